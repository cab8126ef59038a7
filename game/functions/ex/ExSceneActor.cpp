// Library numbers 35-49: the view-resized flag, background, talk and effect
// sounds, animations, and the actor functions that stop, release, place,
// carry and show actors. They reach the display only through the display
// interface and the movement only through its facade.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/events/VokEvent.h"
#include "game/runtime/movement/VokMoveFSM.h"

namespace VokD3D {

namespace {

// Turns the argument block of a library call into changes on the display and on an actor's
// attributes and motion block. SceneFunc and ActorFunc choose the case by id, read the arguments
// by position and leave the answer in the block's result. Sounds are kept as handles and tested
// again before each use, because their instance may be gone by then. Stops are counted holds:
// SetStop takes them, SetRestore gives them back and SetReset clears them. ActorDisplay picks
// animations from the actor's action and moves that action on to its follow-up state.
constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// Turns degrees into radians: attributes and script arguments hold degrees, while std::cos and
// std::sin take radians.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

using motion::F;
using motion::Has;
using motion::I;

// A motion value is written only into a slot of a number type: a class may
// give a motion number to a text, a reference or a display object, whose
// value must never be overwritten with a number.
void SetI(SInstance* p, uint32_t slot, int32_t v, bool mark) {
    // A slot of another type is skipped silently, so callers cannot tell from here whether the
    // number was stored.
    if (Has(p, slot) && (p->pndType[slot] == EDT_INT || p->pndType[slot] == EDT_BOOL)) motion::SetI(p, slot, v, mark);
}
void SetF(SInstance* p, uint32_t slot, float v, bool mark) {
    if (Has(p, slot) && p->pndType[slot] == EDT_FLOAT) motion::SetF(p, slot, v, mark);
}

// Kind 0 holds both movement and rotation, 1 only movement and 2 only rotation. Any other number
// satisfies neither test, so callers check the range first.
bool NeedsMove(int32_t kind) { return kind == 0 || kind == 1; }
bool NeedsRotate(int32_t kind) { return kind == 0 || kind == 2; }

bool OneOf(int32_t v, std::initializer_list<int32_t> set) {
    for (int32_t x : set)
        if (v == x) return true;
    return false;
}

}  // namespace

// ---- the runtime as these functions see it ----

IVokDisplay* CVokExFunc::SceneDisplay() const { return m_runtime ? m_runtime->Display() : nullptr; }

// Not the opposite of OnClient. Without a runtime this is false and OnClient is true, and a
// runtime of a third net type is neither. A function that tests OnServer is therefore stricter
// than one that only refuses clients.
bool CVokExFunc::OnServer() const { return m_runtime && m_runtime->NetType() == NET_ZONE_SERVER; }

bool CVokExFunc::OnClient() const { return !m_runtime || m_runtime->NetType() == NET_CLIENT; }

// On a runtime that is not a CVokExpress there is no list to ask, and each non-null pointer passes
// as live.
bool CVokExFunc::LiveInstance(SInstance* instance) const {
    if (!instance) return false;
    auto* express = dynamic_cast<CVokExpress*>(m_runtime);
    if (!express || express->InstanceValid(instance)) return true;
    // The rule spaces' variables hold display objects on their variable
    // instances, which live as long as the game.
    for (int k = 0; k < kRuleSpaceCount; ++k)
        if (instance == m_runtime->RuleSpace(k).m_variableInstance) return true;
    return false;
}

bool CVokExFunc::PairExists(SInstance* instance, uint32_t slot) const {
    // No instance names an object of the display's own list by its key.
    if (!instance) return true;
    // The order matters: the slot count may be read only after the instance is known to be live.
    return LiveInstance(instance) && slot < instance->nwSlotCount;
}

// Notes the serial along with the address, so that SoundStillThere can later recognise the same
// record. The serial is 0 when the instance is null or not live.
CVokExFunc::SSoundHandle CVokExFunc::SoundArg(int i) const {
    SSoundHandle h;
    h.used = true;
    h.instance = m_block->valueInstances[i];
    h.slot = m_block->values[i].ndData;
    h.serial = h.instance && LiveInstance(h.instance) ? h.instance->ndSerial : 0;
    return h;
}

bool CVokExFunc::SoundStillThere(const SSoundHandle& h) const {
    if (!h.used) return false;
    if (!h.instance) return true;
    // A record given back and made again at the same address has another
    // serial: the channel forgets it rather than scale a stranger's object.
    return LiveInstance(h.instance) && h.instance->ndSerial == h.serial && h.slot < h.instance->nwSlotCount;
}

// Does nothing for an unused handle or one whose object is gone, so callers may pass a channel's
// old handle without testing it.
void CVokExFunc::ScaleSound(const SSoundHandle& h, float x, float y, float z) {
    IVokDisplay* d = SceneDisplay();
    if (!d || !SoundStillThere(h)) return;
    d->ActScale(h.instance, h.slot, x, y, z, nullptr, 0);
}

// ---- 35-43 ----

bool CVokExFunc::SceneFunc() {
    SFuncCallParam& b = *m_block;
    // A false return means the call was refused: an unknown id, a channel outside 0 to 2, or an
    // animation without display or object. A sound that is gone is no refusal and returns true
    // with nothing changed.
    const int32_t n = b.funcId;
    switch (n) {
    case 35: b.result.raw = m_runtime && m_runtime->ViewResized() ? 1 : 0; return true;
    case 36:
        if (m_runtime) m_runtime->ClearViewResized();
        b.result.raw = 1;
        return true;
    case 37: {
        const int32_t channel = b.values[0].nData;
        if (channel < 0 || channel > 2) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[ChangeBgSound]: channel %d does not exist (0-2); refused", channel);
            return false;
        }
        const SSoundHandle sound = SoundArg(1);
        // Tested before the channel is touched, so a dead handle leaves the sound that is playing
        // there alone.
        if (!SoundStillThere(sound)) return true;
        if (IVokDisplay* d = SceneDisplay()) d->SetSoundEntityTrackID(sound.slot, channel);
        // The old sound is silenced before the new one starts. If both are the same object, the
        // reverse order would end with it silent.
        ScaleSound(m_soundChannels[channel], 0, 0, 0);
        m_soundChannels[channel] = sound;
        ScaleSound(sound, 1, -1, 0);
        return true;
    }
    case 38: {
        const SSoundHandle sound = SoundArg(0);
        if (!SoundStillThere(sound)) return true;
        ScaleSound(m_soundChannels[kTalkChannel], 0, 0, 0);
        m_soundChannels[kTalkChannel] = sound;
        ScaleSound(sound, 1, 1, 0);
        return true;
    }
    case 39: {
        // This sound belongs to no channel, so nothing remembers it and a later call does not
        // silence it.
        const int32_t mode = b.values[0].nData;
        const SSoundHandle sound = SoundArg(1);
        if (mode == -1) ScaleSound(sound, 1, -2, 0);
        else if (mode == 0) ScaleSound(sound, 0, 0, 0);
        else ScaleSound(sound, 1, 1, 0);
        return true;
    }
    case 40: {
        SInstance* p = b.values[0].psData;
        const uint32_t slot = b.values[1].ndData;
        // Set before the checks: the result is 1 even when the display or the object is missing,
        // and only the return value tells the difference.
        b.result.raw = 1;
        IVokDisplay* d = SceneDisplay();
        if (!d || !PairExists(p, slot)) return false;
        return d->ActAnimation(p, slot, b.values[2].ndData, b.values[3].nData, b.values[4].fData, b.values[5].fData,
                               b.values[6].ndData, b.values[7].nData, b.values[8].fData, b.values[9].nData,
                               b.values[10].nData);
    }
    case 41:
    case 43:
        // Number 41 shows the action the actor is in, while 43 also carries the action on to its
        // next state.
        ActorDisplay(b.values[0].psData, b.values[1].ndData, b.values[2].ndData, b.values[3].nData, b.values[4].fData,
                     n == 43);
        return true;
    case 42: {
        SInstance* p = b.values[0].psData;
        const int32_t id = b.values[1].nData;
        if (p && id != 0 && id != -1) {
            p->nDefAnimationID = id;
            b.result.raw = 1;
            return true;
        }
        PLog(0)->Output(5, LOG_ERROR,
                        "[SetActDefAnimationID]：设置角色默认动作ID失败：psInstance[%d] ndDefAnimationID[%d]",
                        p ? 1 : 0, id != 0 && id != -1 ? 1 : 0);
        b.result.raw = 0;
        return true;
    }
    default: return false;
    }
}

// Looks up the text of the first row whose low and high slots enclose value, both ends included.
// With rows 0-9 and 10-19, value 10 takes the second; where rows overlap, the earlier one wins. If
// no row matches, the answer is true with an empty text. False means there is no usable list or
// the matching row has no name.
bool CVokExFunc::GetTitle(char* out, size_t size, SPick* condition, uint32_t low, uint32_t high, uint32_t name,
                          int32_t value) {
    if (out && size) out[0] = 0;
    if (!out || size == 0 || !condition || condition->slotCount == 0 || !condition->tuples[0].head) return false;
    const auto hasAll = [&](const SInstance* p) {
        return p && Has(p, low) && Has(p, high) && Has(p, name) && p->pndType[name] == EDT_STRING;
    };
    int chosen = -1;
    const int lists = std::min<int>(condition->slotCount, kMaxSlots);
    // Searched from the last list to the first, judging each by its head alone, so the highest
    // list with all three slots is used. The first list must not be empty even when a later one is
    // chosen.
    for (int k = lists - 1; k >= 0 && chosen < 0; --k) {
        const SInstanceIndex* head = condition->tuples[k].head;
        if (head && hasAll(head->instance)) chosen = k;
    }
    if (chosen < 0) return false;
    for (const SInstanceIndex* e = condition->tuples[chosen].head; e; e = e->next) {
        const SInstance* p = e->instance;
        // Every entry of the list is of the class of its head; one that is
        // not is passed over, never read as that class.
        if (!hasAll(p) || I(p, low) > value || value > I(p, high)) continue;
        const char* text = p->uData[name].pcData;
        if (!text) {
            PLog(0)->Output(5, LOG_ERROR, "未定义好称号表！无称号名称！类别[%d]", chosen);
            return false;
        }
        // A buffer of 8 bytes takes at most 7 of the text, leaving one for the terminator.
        const size_t n = std::min(std::strlen(text), size - 1);
        std::memcpy(out, text, n);
        out[n] = 0;
        return true;
    }
    return true;
}

// ---- 44-49 ----

bool CVokExFunc::ActorFunc() {
    SFuncCallParam& b = *m_block;
    SInstance* p = b.values[0].psData;
    bool r = false;
    switch (b.funcId) {
    case 44:
        // Checked before the arguments are used. A refusal leaves r false, so the script gets 0
        // while the call itself counts as handled; only an unknown id returns false.
        if (!OnServer()) {
            PLog(0)->Output(5, LOG_ERROR, "[Error]:ShiftMoveControl() 客户端无权限调用该函数！");
            break;
        }
        r = ShiftMoveControl(p, b.values[1].psData);
        break;
    case 45: r = SetStop(p, b.values[1].nData, b.values[2].nData); break;
    case 46: r = SetRestore(p, b.values[1].nData); break;
    case 47:
        if (!OnServer()) {
            PLog(0)->Output(5, LOG_ERROR, "[Error]:SetReset() 客户端无权限调用该函数！");
            break;
        }
        r = SetReset(p);
        break;
    case 48: r = SetBirthPos(p, b.values[1].nData, b.values[2].nData, b.values[3].fData); break;
    case 49:
        r = AdjustIns(p, b.values[1].fData, b.values[2].fData, b.values[3].fData, b.values[4].fData, b.values[5].fData,
                      0);
        break;
    default: return false;
    }
    b.result.raw = r ? 1 : 0;
    return true;
}

// Gives instance the id of other as its control id; other itself is not changed.
bool CVokExFunc::ShiftMoveControl(SInstance* instance, SInstance* other) {
    if (!instance || !other) {
        PLog(0)->Output(5, LOG_ERROR, "[Error]:CVokExFunc::ShiftMoveControl() 传进实例错误！");
        return false;
    }
    SetI(instance, EUA_CONTROL_ID, I(other, EUA_ID), true);
    return true;
}

// Gives back one hold for each side the kind names, the counterpart of an untimed SetStop of the
// same kind. It writes neither the recorded stop time nor EUA_STOP itself.
bool CVokExFunc::SetRestore(SInstance* p, int32_t flag) {
    if (!p) {
        PLog(0)->Output(5, LOG_ERROR, "[error]:CVokExFunc::SetRestore() 传入移动实例为空!!");
        return false;
    }
    if (flag < 0 || flag > 2) {
        PLog(0)->Output(5, LOG_ERROR, "[error]:CVokExFunc::SetRestore() 传入参数错误 [ nFlag=%d ]，参数取值范围为:0-2",
                        flag);
        return false;
    }
    CVokMove& move = m_runtime->Move();
    if (NeedsMove(flag)) move.ReduceMoveLimitNum(p, true);
    if (NeedsRotate(flag)) move.ReduceRotateLimitNum(p, true);
    return true;
}

bool CVokExFunc::SetReset(SInstance* p) {
    if (!p) {
        PLog(0)->Output(5, LOG_ERROR, "[SetReset]：传入移动实例为空!!");
        return false;
    }
    if (OnClient()) {
        PLog(0)->Output(5, LOG_ERROR, "[SetReset]：客户端无权限调用该函数");
        return false;
    }
    // Both counters go straight to 0, however many holds were stacked, where SetRestore takes off
    // one.
    SetI(p, EUA_MOVE_LIMIT_NUM, 0, true);
    SetI(p, EUA_ROTATE_LIMIT_NUM, 0, true);
    // A stop time of -1 is what SetStop reads as no timed stop running. Left at its old value, the
    // next timed stop would try to take over holds that were just cleared.
    p->motion.nStopElapsed = -1;
    p->motion.nStopTime = -1;
    SetI(p, EUA_STOP, 0, false);
    return true;
}

// Used when the running timed stop and the new one hold the same side: the old hold carries over,
// so nothing is added. The counter must then be above 0; if it is not, the mismatch is logged and
// one hold is put in place. A client looks at its local counter, others at the attribute.
void CVokExFunc::KeepHold(SInstance* p, bool moveSide, int32_t running, int32_t flag) {
    const bool client = OnClient();
    int32_t& local = moveSide ? p->motion.nMoveLimitNum : p->motion.nRotateLimitNum;
    const uint32_t slot = moveSide ? EUA_MOVE_LIMIT_NUM : EUA_ROTATE_LIMIT_NUM;
    const int32_t value = client ? local : I(p, slot);
    if (value > 0) return;
    const char* text = client ? (moveSide ? "CVokExFunc::SetStop() 实例本地行走限制计数器值错误：nAutoLimitType=%d, "
                                            "nFlag=%d, nMoveLimitNum=%d"
                                          : "CVokExFunc::SetStop() 实例本地转向限制计数器值错误：nAutoLimitType=%d, "
                                            "nFlag=%d, nRotateLimitNum=%d")
                              : (moveSide ? "CVokExFunc::SetStop() 实例网络行走限制计数器值错误：nAutoLimitType=%d, "
                                            "nFlag=%d, EUA_MOVE_LIMIT_NUM=%d"
                                          : "CVokExFunc::SetStop() 实例网络转向限制计数器值错误：nAutoLimitType=%d, "
                                            "nFlag=%d, EUA_ROTATE_LIMIT_NUM=%d");
    PLog(0)->Output(5, LOG_ERROR, text, running, flag, value);
    if (client) local = 1;
    else SetI(p, slot, 1, true);
}

// A duration of -1 is a stop without a time limit, which stacks holds until they are released. A
// timed stop is recorded in the motion block, and a second one replaces it instead of stacking.
bool CVokExFunc::SetStop(SInstance* p, int32_t duration, int32_t flag) {
    if (!p) {
        PLog(0)->Output(5, LOG_ERROR, "[error]:CVokExFunc::SetStop() 传入移动实例为空!!");
        return false;
    }
    // A kind outside 0-2 is refused before anything is recorded: kept as the
    // running kind, it would leave holds that no release matches.
    if (flag < 0 || flag > 2) {
        PLog(0)->Output(5, LOG_ERROR, "[error]:CVokExFunc::SetStop() 传入参数错误 [ nFlag=%d ]，参数取值范围为:0-2",
                        flag);
        return false;
    }
    CVokMove& move = m_runtime->Move();
    SMotionBlock& m = p->motion;
    m.nStopElapsed = 0;
    // The holds change only by the difference between the two kinds. From running kind 0 to new
    // kind 1 the movement hold stays and the rotation hold is given back; from 1 to 2 movement is
    // given back and rotation taken. Adding blindly would leave a hold over from the replaced
    // stop.
    if (duration != -1 && m.nStopTime != -1) {
        const int32_t running = m.nAutoLimitType;
        if (running < 0 || running > 2)
            PLog(0)->Output(5, LOG_ERROR, "[error]:CVokExFunc::SetStop() 实例自动限制的类型值错误：nAutoLimitType=%d",
                            running);
        if (NeedsMove(flag) && NeedsMove(running)) KeepHold(p, true, running, flag);
        else if (NeedsMove(flag)) move.AddMoveLimitNum(p, true);
        else if (NeedsMove(running)) move.ReduceMoveLimitNum(p, true);
        if (NeedsRotate(flag) && NeedsRotate(running)) KeepHold(p, false, running, flag);
        else if (NeedsRotate(flag)) move.AddRotateLimitNum(p, true);
        else if (NeedsRotate(running)) move.ReduceRotateLimitNum(p, true);
        // Recorded only after the exchange above, which needs the old kind. The next timed stop
        // finds here what it has to take over.
        m.nAutoLimitType = flag;
        m.nStopTime = duration;
        SetI(p, EUA_STOP, 1, true);
        return true;
    }
    // An untimed stop leaves the record of a timed one as it is, so its own holds come on top of
    // that stop's.
    if (duration != -1) {
        m.nAutoLimitType = flag;
        m.nStopTime = duration;
    }
    if (NeedsMove(flag)) move.AddMoveLimitNum(p, true);
    if (NeedsRotate(flag)) move.AddRotateLimitNum(p, true);
    SetI(p, EUA_STOP, 1, true);
    return true;
}

bool CVokExFunc::SetBirthPos(SInstance* p, int32_t count, int32_t index, float radius) {
    if (OnClient()) {
        PLog(0)->Output(5, LOG_ERROR, "[SetBirthPos]：客户端无权限调用该函数");
        return false;
    }
    if (!p) {
        PLog(0)->Output(5, LOG_ERROR, "[SetBirthPos]：传入移动实例为空!!");
        return false;
    }
    if (count == 0) {
        PLog(0)->Output(5, LOG_ERROR, "[SetBirthPos]：传入参数错误：[ 房间队员人数=%d]", count);
        return false;
    }
    // A single member keeps its place, and this counts as success.
    if (count == 1) return true;
    // Spreads the members on a circle in whole-degree steps. For count 4, index 1 and direction 0
    // the angle is 90 - 90 = 0, which moves the actor by radius along x. The division drops the
    // remainder: 7 members stand 51 degrees apart.
    float a = float(int64_t(index) * (360 / count)) + (F(p, EUA_DIR) - 90.0f);
    if (a >= 360.0f) a -= 360.0f;
    if (a < 0.0f) a += 360.0f;
    // Both coordinates are worked out from the old position before either is written.
    const float x = F(p, EUA_POS_X) + radius * float(std::cos(a * kDegree));
    const float z = F(p, EUA_POS_Z) - radius * float(std::sin(a * kDegree));
    SetF(p, EUA_POS_X, x, true);
    SetF(p, EUA_POS_Z, z, true);
    // The target moves along with the position, so the actor is not left with a target at its old
    // place.
    SetF(p, EUA_TARGET_X, x, true);
    SetF(p, EUA_TARGET_Z, z, true);
    return true;
}

// Carries an actor from a frame at (ax, az) to one at (bx, bz) that is turned by e degrees. With a
// = (10, 10), b = (20, 20), e = 90 and the actor at (11, 10), the offset (1, 0) becomes (0, -1)
// and the actor lands at (20, 19), its direction 90 degrees further on.
bool CVokExFunc::AdjustIns(SInstance* p, float ax, float az, float bx, float bz, float e, int32_t) {
    if (!p) return false;
    for (float v : {ax, az, bx, bz, e}) {
        if (!std::isfinite(v)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "AdjustIns: a frame value that is not a number; nothing moved");
            return false;
        }
    }
    const double X = double(F(p, EUA_POS_X)) - ax, Z = double(F(p, EUA_POS_Z)) - az;
    const double c = std::cos(e * kDegree), s = std::sin(e * kDegree);
    const float x = float(bx + X * c + Z * s), z = float(bz + Z * c - X * s);
    // Finite inputs can still overflow a float. Testing before the first write means the actor is
    // moved completely or not at all.
    if (!std::isfinite(x) || !std::isfinite(z)) return false;
    SetF(p, EUA_POS_X, x, true);
    SetF(p, EUA_POS_Z, z, true);
    SetF(p, EUA_DIR, motion::Wrap360(F(p, EUA_DIR) + e), false);
    return true;
}

// The depth is a threshold: GetWaterInfo and GetInstanceSceneY compare it with the distance from
// ground to surface.
void CVokExFunc::SetSwimDeep(SInstance* p, float depth) {
    if (!p) return;
    p->motion.fSwimDeep = depth;
    NoteMotionWritten(p);
}

// Answers 0 for not in water, 1 for water shallower than the swim depth and 2 for water at least
// that deep. With ground 2 and surface 5, a swim depth of 4 gives 1 and one of 1.5 gives 2. A
// missing actor or display also gives 1.
int32_t CVokExFunc::GetWaterInfo(SInstance* p) {
    IVokDisplay* d = SceneDisplay();
    if (!p || !d) return 1;
    float ground = 0, surface = 0;
    int kind = 0;
    const float y = F(p, EUA_POS_Y);
    d->GetSpecialInfo(F(p, EUA_POS_X), y, F(p, EUA_POS_Z), ground, surface, kind);
    if (kind != 12) return 0;
    const bool airborne = OneOf(I(p, EUA_ACTION), {69, 70, 71, 84, 85, 86, 87});
    // Above the surface by 0.1 or more is out of the water, except during the listed actions,
    // which count at any height.
    if (!(surface + 0.1f > y) && !airborne) return 0;
    return p->motion.fSwimDeep > surface - ground ? 1 : 2;
}

float CVokExFunc::GetInstanceSceneY(SInstance* p, bool inFlight) {
    IVokDisplay* d = SceneDisplay();
    if (!p || !d) return 0.0f;
    float y = F(p, EUA_POS_Y);
    float ground = 0, surface = 0;
    int kind = 0;
    // Without scene information the actor keeps its own height, and m_fWaterDeep keeps the value
    // of an earlier call.
    if (!d->GetSpecialInfo(F(p, EUA_POS_X), y, F(p, EUA_POS_Z), ground, surface, kind)) return y;
    const int32_t a = I(p, EUA_ACTION);
    // Raised before the water test, so that test and the later returns of y work with the lifted
    // height.
    if ((a == 64 || a == 83) && y < surface) y = surface;
    const bool overWater = kind == 12 && y < surface + 0.1f;
    m_fWaterDeep = overWater ? surface - ground : 0.0f;
    if (overWater) {
        if (a == 72 || a == 88) return ground;
        // In water shallower than the swim depth these actions stand on the ground; otherwise the
        // actor is put at the surface.
        if (p->motion.fSwimDeep > surface - ground && OneOf(a, {64, 66, 76, 81, 83, 92})) return ground;
        return surface;
    }
    if (F(p, EUA_FLY_HEIGHT) > 0 || p->motion.nGroundMode == 1) return y;
    // In flight, actions 70 and 71 are not in the list and fall through to the surface, while
    // outside flight they keep the actor's own height.
    if (inFlight) {
        if (OneOf(a, {69, 84, 85, 86, 87})) return p->motion.fFlyStartY;
    } else if (OneOf(a, {69, 70, 71, 84, 85, 86, 87})) {
        return y;
    }
    return surface;
}

void CVokExFunc::ActorTarget(SInstance*, uint8_t, float, float, uint8_t) {}

int32_t CVokExFunc::ShownYaw(float dir, float yaw) {
    // The sum is truncated to a whole degree; what is not a number or lies
    // past the integers faces 0.
    const double t = double(dir) + double(yaw) + 360.0;
    if (!std::isfinite(t) || t >= 2147483648.0 || t <= -2147483649.0) return 0;
    const int32_t r = int32_t(t) % 360;
    // The remainder keeps the sign of the sum. A direction of -500 with yaw 0 gives -140, which
    // becomes 220; 350 with yaw 45 gives 755 and so 35.
    return r < 0 ? r + 360 : r;
}

// Works out the animation offsets from mode and move direction, plays what the action asks for and
// turns the object. Only with apply set does it also move EUA_ACTION on.
void CVokExFunc::ActorDisplay(SInstance* p, uint32_t key, uint32_t base, int32_t mode, float speed, bool apply) {
    if (!p) return;
    IVokDisplay* d = SceneDisplay();
    const bool pair = PairExists(p, key);
    // Offsets count down from the base; no lead-in is animation id 0.
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    // With base 1000, lead 26 and main 27 this plays 974 and then 973. Without a display or a
    // valid object it does nothing, yet the actor's state below still advances.
    const auto play = [&](uint32_t lead, float leadSpeed, uint32_t main, float mainSpeed, int loops) {
        if (d && pair)
            d->ActAnimation(p, key, lead == kNone ? 0 : base - lead, 0, leadSpeed, 0.0f, base - main, 0, mainSpeed,
                            loops, 0);
    };
    // Each decimal digit of mode is a separate choice and the sign is ignored; widening first
    // keeps the smallest int32 representable. Mode 2103 has ones 3, hundreds 1 and thousands 2,
    // which gives S = 1, turn = 24, W = 94 and stop = 34.
    const int64_t digits = std::llabs(int64_t(mode));
    const int ones = int(digits % 10), tens = int(digits / 10 % 10), hundreds = int(digits / 100 % 10),
              thousands = int(digits / 1000 % 10), tenThousands = int(digits / 10000 % 10);
    const uint32_t S = tenThousands ? 4 : tens ? 37 : hundreds ? 1 : 0;
    const uint32_t turn = tens ? 37 : hundreds ? 24 : 22;
    const uint32_t W = ones == 1 ? 14 : ones == 2 ? (hundreds ? 82 : 58) : ones == 3 ? (hundreds ? 94 : 70) : 6;
    const uint32_t stop = thousands == 2 ? 34 : thousands == 3 ? 33 : S;

    const float moveDir = F(p, EUA_MOVE_DIR);
    const bool relative = p->motion.bRelativeDir != 0;
    uint32_t walk = W;
    float yaw = 0.0f;
    // Compared exactly, so only the eight listed headings count and any other value walks straight
    // ahead. Diagonals have no animation of their own: they use the forward or backward walk with
    // the body turned by 45 degrees.
    if (moveDir <= 0.0f) {
    } else if (moveDir == 180.0f) {
        walk = W + 1;
    } else if (moveDir == 90.0f) {
        walk = W + 2;
    } else if (moveDir == 270.0f) {
        walk = W + 3;
    } else if (moveDir == 45.0f) {
        yaw = 45.0f;
    } else if (moveDir == 315.0f) {
        yaw = -45.0f;
    } else if (moveDir == 135.0f) {
        walk = W + 1;
        yaw = -45.0f;
    } else if (moveDir == 225.0f) {
        walk = W + 1;
        yaw = 45.0f;
    }
    // With a relative direction the plain walk is used and the stored yaw stays untouched.
    if (relative) walk = W;
    else p->motion.fShowYaw = yaw;

    const int32_t action = I(p, EUA_ACTION);
    if (!apply) {
        // Shows the settled actions, those the other branch leads into; whatever is not listed
        // shows S.
        uint32_t main = S;
        switch (action) {
        case 80: main = walk; break;
        case 81: main = turn; break;
        case 84: main = 27; break;
        case 88: main = W; break;
        case 89: main = 31; break;
        default: break;
        }
        play(kNone, 1.0f, main, speed, -1);
    } else {
        int32_t next = -1;
        switch (action) {
        case 64: {
            // The lead-in depends on the heading that is ending, which is why moveDir was read
            // before EUA_MOVE_DIR is cleared here.
            uint32_t lead = W + 4;
            if (moveDir == 361.0f || moveDir == 362.0f) lead = S;
            else if (!relative && moveDir == 180.0f) lead = W + 9;
            else if (!relative && moveDir == 90.0f) lead = W + 10;
            else if (!relative && moveDir == 270.0f) lead = W + 11;
            play(lead, speed, S, speed, -1);
            SetF(p, EUA_MOVE_DIR, 0.0f, false);
            p->motion.fShowYaw = 0.0f;
            next = 83;
            break;
        }
        case 65:
            play(kNone, 1.0f, walk, speed, -1);
            next = 80;
            break;
        // Plays nothing itself; the turn animation comes when action 81 is shown without apply.
        case 66: next = 81; break;
        case 69:
            play(26, speed, 27, speed, -1);
            next = 84;
            break;
        case 70:
            play(28, speed, S, speed, -1);
            next = 83;
            break;
        case 71: {
            if (d && pair) {
                // Starts as straight up, then the display gets the chance to replace it with the
                // ground's normal, looked up from half a unit above the actor.
                Vector3 normal(0.0f, 1.0f, 0.0f);
                Entity* hit = nullptr;
                d->GetSceneNormal(F(p, EUA_POS_X), F(p, EUA_POS_Z), &normal, hit, F(p, EUA_POS_Y) + 0.5f);
                d->RotateUp2Vec(p, key, normal);
            }
            play(kNone, 1.0f, 29, speed, 1);
            next = 83;
            break;
        }
        case 72:
            play(kNone, 1.0f, walk, 0.7f, -1);
            next = 88;
            break;
        case 73: {
            // Replaces the yaw worked out above: sideways headings turn the body by 90 degrees
            // here instead of choosing another animation.
            float swim = 0.0f;
            if (moveDir == 90.0f) swim = 90.0f;
            else if (moveDir == 270.0f) swim = -90.0f;
            else if (moveDir == 45.0f || moveDir == 225.0f) swim = 45.0f;
            else if (moveDir == 315.0f || moveDir == 135.0f) swim = -45.0f;
            if (!relative) p->motion.fShowYaw = swim;
            play(kNone, 1.0f, 31, speed, -1);
            next = 89;
            break;
        }
        case 74:
            play(kNone, speed, 30, 1.0f, -1);
            p->motion.fShowYaw = 0.0f;
            next = 83;
            break;
        case 76:
            // With any other thousands digit no animation is started, and only the action and yaw
            // change.
            if (thousands == 2) play(stop, 1.0f, S, speed, -1);
            else if (thousands == 3) play(kNone, 1.0f, stop, speed, 1);
            if (!relative) p->motion.fShowYaw = 0.0f;
            next = 92;
            break;
        case 77:
            play(kNone, 1.0f, W, speed, -1);
            next = 93;
            break;
        case 78:
            play(kNone, 1.0f, S, 1.0f, -1);
            next = 94;
            break;
        default: break;
        }
        // An action without a case leaves next at -1 and is not changed, so calling again in a
        // settled state does not advance it twice. The action just shown is kept in nShownAction
        // before it is overwritten.
        if (next >= 0) {
            p->motion.nShownAction = action;
            SetI(p, EUA_ACTION, next, false);
        }
    }
    // Comes last because the cases above may have changed fShowYaw. It runs for both 41 and 43.
    if (!relative && d && pair)
        d->ActRotate(p, key, 0.0f, float(ShownYaw(F(p, EUA_DIR), p->motion.fShowYaw)), 0.0f, nullptr);
}

}  // namespace VokD3D
