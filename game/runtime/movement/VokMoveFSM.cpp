#include "game/runtime/movement/VokMoveFSM.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/foundation/core/Log.h"
#include "game/display/VokDisplay.h"
#include "game/runtime/base/RuntimeBase.h"
#include "platform/Random.h"

namespace VokD3D {

namespace {
constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
using namespace motion;

// Which of the five states (base 0, walk 1, swim 2, jump 3, fall 4) moves
// each action code from 64 on.
constexpr int8_t kStateOfCode[32] = {
    0, 1, 0, 1, 0, 3, 0, 0, 2, 2, 0, 0, 0, 1, 0, 0,  // 64-79
    1, 0, 1, 0, 3, 3, 3, 4, 2, 2, 0, 0, 0, 1, 0, 0,  // 80-95
};

// Nested MoveTarget calls follow action changes; a chain longer than this
// means the instance's values keep sending it round, and it stops there.
constexpr int kMaxMoveDepth = 6;

// How far along its class list a step asks for a walker's lines: far enough
// that they arrive before its turn when memory is busy.
constexpr int kFetchAhead = 4;

float Hypot2(float dx, float dz) { return std::sqrt(dx * dx + dz * dz); }

// A step reads the motion block, the record's last fields and the motion
// slots (0 to EUA_MOVE_STOP), one stretch of about ten cache lines. Found as
// the code meets them they come one wait after another (the values only once
// the record's pointer to them has arrived); asked for together at the start
// they arrive in one wait. The values' place is where a record made in one
// block keeps them; for any other record it is a harmless guess, so it is
// computed as a number and only ever prefetched.
void FetchMotionLines(const SInstance* p) {
    // The stretch's length is fixed; where it starts in its first line is
    // not, so it spans at most one line more than it fills. Asking for
    // that many lines whatever the start needs no loop.
    // The record is no standard-layout type, where offsetof is only
    // conditionally supported; GCC and Clang support it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr size_t kSpan = sizeof(SInstance) + (EUA_MOVE_STOP + 1) * sizeof(UVokData) - offsetof(SInstance, motion);
#pragma GCC diagnostic pop
    constexpr size_t kLines = (kSpan + 63) / 64 + 1;
    const uintptr_t from = reinterpret_cast<uintptr_t>(&p->motion) & ~uintptr_t(63);
#pragma GCC unroll 16
    for (size_t i = 0; i < kLines; ++i) __builtin_prefetch(reinterpret_cast<const void*>(from + 64 * i));
}

// The motion values a step reads: a step with any of them infinite or not a
// number would carry it into the position.
constexpr uint32_t kMotionSlots[] = {EUA_POS_X,       EUA_POS_Y,   EUA_POS_Z,     EUA_TARGET_X,   EUA_TARGET_Y,
                                     EUA_TARGET_Z,    EUA_DIR,     EUA_SPEED,     EUA_HOLD_RANGE, EUA_FLY_HEIGHT,
                                     EUA_STEP_HEIGHT, EUA_START_Y, EUA_MOVE_MODE, EUA_MOVE_DIR};
constexpr bool JudgedSlotsAgree() {
    uint64_t mask = 0;
    for (uint32_t slot : kMotionSlots) mask |= 1ull << slot;
    return mask == kJudgedMotionSlots;
}
static_assert(JudgedSlotsAgree(), "a write spoiling a judged slot clears the instance's mark");
constexpr size_t kMotionMembers[] = {
    offsetof(SMotionBlock, fSpeedScale), offsetof(SMotionBlock, fTurnRate),      offsetof(SMotionBlock, fBaseDir),
    offsetof(SMotionBlock, fTurnStart),  offsetof(SMotionBlock, fFlyDone),       offsetof(SMotionBlock, fFlyLength),
    offsetof(SMotionBlock, fFlyStartY),  offsetof(SMotionBlock, fFlySpeedScale), offsetof(SMotionBlock, fJumpLength),
    offsetof(SMotionBlock, fJumpHeight), offsetof(SMotionBlock, fFallSpeed),     offsetof(SMotionBlock, fFlyOffset),
    offsetof(SMotionBlock, fSwimDeep),   offsetof(SMotionBlock, fPointClimb),    offsetof(SMotionBlock, fMaxSlope)};

#if defined(__SSE2__)
// The checks run on words four at a time: the slots in groups of four, the
// block's first words as they lie. A lane is checked only where a group or
// the block holds a checked value, so other slots and the block's whole
// numbers are read but never judged.
constexpr uint32_t kSlotGroups[] = {6, 12, 16, 20, 32, 36};
constexpr size_t kBlockLoads = 6;  // the first 96 bytes

constexpr uint32_t SlotLanes(uint32_t from) {
    uint32_t lanes = 0;
    for (uint32_t slot : kMotionSlots)
        if (slot >= from && slot < from + 4) lanes |= 1u << (slot - from);
    return lanes;
}
constexpr bool GroupsCoverTheSlots() {
    uint32_t found = 0;
    for (uint32_t from : kSlotGroups) {
        if (from + 3 > EUA_MOVE_DIR) return false;
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t slot : kMotionSlots) found += slot == from + k;
    }
    return found == std::size(kMotionSlots);
}
static_assert(GroupsCoverTheSlots(), "each checked slot lies in one group, and no group reads past the last");
static_assert(sizeof(UVokData) == 8, "a slot's number is the first four of its eight bytes");

constexpr uint32_t BlockLanes(size_t load) {
    uint32_t lanes = 0;
    for (size_t at : kMotionMembers)
        if (at / 16 == load) lanes |= 1u << (at % 16 / 4);
    return lanes;
}
constexpr bool BlockLoadsAreWhole() {
    for (size_t at : kMotionMembers)
        if (at % 4 != 0) return false;
    return kBlockLoads * 16 <= sizeof(SMotionBlock);
}
static_assert(BlockLoadsAreWhole(), "the block's loads read whole words within it");

// The judged lanes of each group and each load as all-ones words. They are
// tables the compiler fills: called with a loop's running value, SlotLanes
// and BlockLanes would walk the value lists on every check.
struct alignas(16) SLaneWords {
    int32_t word[4];
};
constexpr SLaneWords LaneWords(uint32_t lanes) {
    return {{lanes & 1 ? -1 : 0, lanes & 2 ? -1 : 0, lanes & 4 ? -1 : 0, lanes & 8 ? -1 : 0}};
}
constexpr std::array<SLaneWords, std::size(kSlotGroups)> kSlotLaneWords = [] {
    std::array<SLaneWords, std::size(kSlotGroups)> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = LaneWords(SlotLanes(kSlotGroups[i]));
    return out;
}();
constexpr std::array<SLaneWords, kBlockLoads> kBlockLaneWords = [] {
    std::array<SLaneWords, kBlockLoads> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = LaneWords(BlockLanes(i));
    return out;
}();
// The block's checked members past the loads.
constexpr size_t kBlockTailCount = [] {
    size_t n = 0;
    for (size_t at : kMotionMembers) n += at >= kBlockLoads * 16;
    return n;
}();
constexpr std::array<size_t, kBlockTailCount> kBlockTail = [] {
    std::array<size_t, kBlockTailCount> out{};
    size_t n = 0;
    for (size_t at : kMotionMembers)
        if (at >= kBlockLoads * 16) out[n++] = at;
    return out;
}();
inline __m128i LaneMask(const SLaneWords& lanes) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.word));
}
// All ones in each lane whose exponent bits are all set: an infinity or NaN.
inline __m128i NonFinite(__m128i words) {
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    return _mm_cmpeq_epi32(_mm_and_si128(words, exponent), exponent);
}
#endif

bool CheckedSlotsFinite(const uint32_t* type, const UVokData* value) {
#if defined(__SSE2__)
    __m128i bad = _mm_setzero_si128();
    const __m128i absent = _mm_set1_epi32(int32_t(EDT_ABSENT));
#pragma GCC unroll 8
    for (size_t group = 0; group < std::size(kSlotGroups); ++group) {
        const uint32_t from = kSlotGroups[group];
        const __m128i types = _mm_loadu_si128(reinterpret_cast<const __m128i*>(type + from));
        const __m128 first = _mm_loadu_ps(reinterpret_cast<const float*>(value + from));
        const __m128 second = _mm_loadu_ps(reinterpret_cast<const float*>(value + from + 2));
        // Each slot's first word: its float.
        const __m128i numbers = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i judged = _mm_andnot_si128(_mm_cmpeq_epi32(types, absent), LaneMask(kSlotLaneWords[group]));
        bad = _mm_or_si128(bad, _mm_and_si128(NonFinite(numbers), judged));
    }
    return _mm_movemask_epi8(bad) == 0;
#else
    bool ok = true;
    for (uint32_t slot : kMotionSlots)
        if (type[slot] != EDT_ABSENT && !std::isfinite(value[slot].fData)) ok = false;
    return ok;
#endif
}

bool MotionBlockFinite(const SMotionBlock& m) {
#if defined(__SSE2__)
    const char* const at = reinterpret_cast<const char*>(&m);
    __m128i bad = _mm_setzero_si128();
#pragma GCC unroll 8
    for (size_t load = 0; load < kBlockLoads; ++load) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * load));
        bad = _mm_or_si128(bad, _mm_and_si128(NonFinite(words), LaneMask(kBlockLaneWords[load])));
    }
    bool ok = _mm_movemask_epi8(bad) == 0;
    // Members past the loads, one at a time.
    for (size_t member : kBlockTail) {
        float v;
        std::memcpy(&v, at + member, sizeof v);
        if (!std::isfinite(v)) ok = false;
    }
    return ok;
#else
    bool ok = true;
    for (size_t member : kMotionMembers) {
        float v;
        std::memcpy(&v, reinterpret_cast<const char*>(&m) + member, sizeof v);
        if (!std::isfinite(v)) ok = false;
    }
    return ok;
#endif
}
}  // namespace

float motion::Wrap360(float degrees) {
    // Nearly every facing is in range already, and the remainder of one is
    // itself: no division for it.
    if (degrees >= 0.0f && degrees < 360.0f) return degrees;
    if (!std::isfinite(degrees)) return 0.0f;
    float d = std::fmod(degrees, 360.0f);
    if (d < 0) d += 360.0f;
    // A tiny negative remainder rounds up to 360 itself.
    if (d >= 360.0f) d = 0.0f;
    return d;
}

void BuildSlotTables(float angles[16], float opposite[16]) {
    for (int i = 0; i < 16; ++i) {
        const int slot = i % 2 == 0 ? i / 2 : 8 + (i - 1) / 2;
        angles[slot] = float(i * 22.5 * kMovePi / 180.0);
    }
    for (int k = 0; k < 8; ++k) {
        opposite[k] = float((k + 4) % 8);
        opposite[8 + k] = float(8 + (k + 4) % 8);
    }
}

CVokMoveFSM::CVokMoveFSM() { BuildSlotTables(m_fSlotAngle, m_fOppositeSlot); }
CVokMoveFSM::~CVokMoveFSM() = default;

void CVokMoveFSM::Init(ENetType mode, const SSubstance* classes, uint32_t classCount, uint16_t actorClass,
                       const uint32_t* ownActorId, const uint32_t* frameTime, const int32_t* moveBan) {
    m_eNetType = mode;
    m_psSubstance = classes;
    m_nClassCount = classes ? classCount : 0;
    m_nwActorClass = actorClass;
    m_pnOwnActorID = ownActorId;
    m_pnFrameTime = frameTime;
    m_pnMoveBanTime = moveBan;
}

float CVokMoveFSM::AdjustH() const {
    IVokDisplay* d = Display();
    return d && std::isfinite(d->m_fAdjustH) ? d->m_fAdjustH : 2.0f;
}

int CVokMoveFSM::Rand() { return m_pRandom ? m_pRandom->Next() : vokplat::Rand(); }

const SSubstance* CVokMoveFSM::ClassOf(const SInstance* p) const {
    if (!p || !m_psSubstance || p->ndSubID >= m_nClassCount) return nullptr;
    return &m_psSubstance[p->ndSubID];
}

void CVokMoveFSM::MakeStates() {
    if (m_states[0]) return;
    m_states[0] = std::make_unique<VOKMOVE::CVokMoveState>(this, ACT_STANDDING);
    m_states[1] = std::make_unique<VOKMOVE::CVokMoveStateWalk>(this);
    m_states[2] = std::make_unique<VOKMOVE::CVokMoveStateSwim>(this);
    m_states[3] = std::make_unique<VOKMOVE::CVokMoveStateJump>(this);
    m_states[4] = std::make_unique<VOKMOVE::CVokMoveStateSlip>(this);
}

bool CVokMoveFSM::GetState(int32_t code) {
    if (code < 64 || code > 95) return false;
    MakeStates();
    m_pCurState = m_states[kStateOfCode[code - 64]].get();
    return true;
}

bool CVokMoveFSM::SetActionCode(SInstance* p, int32_t code) {
    if (!p) return false;
    SetI(p, EUA_ACTION, code, false);
    // Another action comes with the values its steps start from (a jump's
    // length, a fall's speed): judged before its first step.
    NoteMotionWritten(p);
    return true;
}

EMoveClass CVokMoveFSM::InstanceMoveClass(const SInstance* p) const {
    if (!p || !p->pndType || !p->uData || p->nwSlotCount <= EUA_SPEED) return MOVECLASS_STATIC;
    // Within the arrays: only the types decide.
    for (uint32_t slot : {EUA_POS_X, EUA_POS_Y, EUA_POS_Z, EUA_TARGET_X, EUA_TARGET_Y, EUA_TARGET_Z, EUA_SPEED})
        if (p->pndType[slot] == EDT_ABSENT) return MOVECLASS_STATIC;
    const uint32_t id = uint32_t(I(p, EUA_ID));
    const int32_t control = I(p, EUA_CONTROL_ID);
    if (m_eNetType == NET_CLIENT) {
        const uint32_t own = m_pnOwnActorID ? *m_pnOwnActorID : 0;
        if (id == own || own == uint32_t(control) || id == 0) return MOVECLASS_LOCAL;
        return MOVECLASS_REMOTE;
    }
    if (m_eNetType == NET_ZONE_SERVER) return ServerMoveClass(id, control);
    return MOVECLASS_STATIC;
}

EMoveClass CVokMoveFSM::ServerMoveClass(uint32_t id, int32_t control) const {
    if (!m_isUserActor) return MOVECLASS_LOCAL;
    if (id != 0 && m_isUserActor(id)) return MOVECLASS_REMOTE;
    if (control > 0 && m_isUserActor(uint32_t(control))) return MOVECLASS_REMOTE;
    return MOVECLASS_LOCAL;
}

int CVokMoveFSM::CanMove(SInstance* p) {
    if (!p) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[error]:CVokMoveFSM::CanMove() 传入的实例为空！");
        return -1;
    }
    const int32_t n = I(p, EUA_MOVE_LIMIT_NUM), l = p->motion.nMoveLimitNum;
    if (n < 0 || l < 0) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "CVokMoveFSM::CanMove() 实例行走限制计数器值错误：EUA_MOVE_LIMIT_NUM=%d, nMoveLimitNum=%d", n, l);
        return -1;
    }
    if (n > 0) return 0;
    if (m_eNetType == NET_CLIENT && l > 0) return 0;
    return 1;
}

int CVokMoveFSM::CanRotate(SInstance* p) {
    if (!p) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[error]:CVokMoveFSM::CanRotate() 传入的实例为空！");
        return -1;
    }
    const int32_t n = I(p, EUA_ROTATE_LIMIT_NUM), l = p->motion.nRotateLimitNum;
    if (n < 0 || l < 0) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "CVokMoveFSM::CanRotate() 实例转向限制计数器值错误：EUA_ROTATE_LIMIT_NUM=%d, nRotateLimitNum=%d", n,
                        l);
        return -1;
    }
    if (n > 0) return 0;
    if (m_eNetType == NET_CLIENT && l > 0) return 0;
    return 1;
}

namespace {
// The counters saturate instead of wrapping past the int range.
int32_t Inc(int32_t v) { return v < INT32_MAX ? v + 1 : v; }
}  // namespace

int CVokMoveFSM::AddMoveLimitNum(SInstance* p, bool mark) {
    if (!p) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[error]:CVokMoveFSM::AddMoveLimitNum() 传入的实例为空！");
        return -1;
    }
    if (m_eNetType == NET_CLIENT) return p->motion.nMoveLimitNum = Inc(p->motion.nMoveLimitNum);
    const int32_t v = Inc(I(p, EUA_MOVE_LIMIT_NUM));
    SetI(p, EUA_MOVE_LIMIT_NUM, v, mark);
    return v;
}

int CVokMoveFSM::AddRotateLimitNum(SInstance* p, bool mark) {
    if (!p) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[error]:CVokMoveFSM::AddRotateLimitNum() 传入的实例为空！");
        return -1;
    }
    if (m_eNetType == NET_CLIENT) return p->motion.nRotateLimitNum = Inc(p->motion.nRotateLimitNum);
    const int32_t v = Inc(I(p, EUA_ROTATE_LIMIT_NUM));
    SetI(p, EUA_ROTATE_LIMIT_NUM, v, mark);
    return v;
}

int CVokMoveFSM::ReduceMoveLimitNum(SInstance* p, bool mark) {
    if (!p) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[error]:CVokMoveFSM::ReduceMoveLimitNum() 传入的实例为空！");
        return -1;
    }
    if (m_eNetType == NET_CLIENT) {
        if (p->motion.nMoveLimitNum > 0) return --p->motion.nMoveLimitNum;
        p->motion.nMoveLimitNum = 0;
        PLog(0)->Output(kSinks, LOG_ERROR, "CVokMoveFSM::ReduceMoveLimitNum() 实例本地行走限制计数器值错误：nMoveLimitNum=%d",
                        0);
        return 0;
    }
    int32_t v = I(p, EUA_MOVE_LIMIT_NUM);
    if (v > 0) {
        --v;
    } else {
        v = 0;
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "CVokMoveFSM::ReduceMoveLimitNum() 实例网络行走限制计数器值错误：EUA_MOVE_LIMIT_NUM=%d", 0);
    }
    SetI(p, EUA_MOVE_LIMIT_NUM, v, mark);
    return v;
}

int CVokMoveFSM::ReduceRotateLimitNum(SInstance* p, bool mark) {
    if (!p) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[error]:CVokMoveFSM::ReduceRotateLimitNum() 传入的实例为空！");
        return -1;
    }
    if (m_eNetType == NET_CLIENT) {
        if (p->motion.nRotateLimitNum > 0) return --p->motion.nRotateLimitNum;
        p->motion.nRotateLimitNum = 0;
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "CVokMoveFSM::ReduceRotateLimitNum() 实例本地转向限制计数器值错误：nRotateLimitNum=%d", 0);
        return 0;
    }
    int32_t v = I(p, EUA_ROTATE_LIMIT_NUM);
    if (v > 0) {
        --v;
    } else {
        v = 0;
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "CVokMoveFSM::ReduceRotateLimitNum() 实例网络转向限制计数器值错误：EUA_ROTATE_LIMIT_NUM=%d", 0);
    }
    SetI(p, EUA_ROTATE_LIMIT_NUM, v, mark);
    return v;
}

int CVokMoveFSM::IsExecutingMoveStop(SInstance* p) {
    if (!p) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[error]:CVokMoveFSM::IsExecutingMoveStop() 传入的实例为空！");
        return -1;
    }
    return I(p, EUA_MOVE_STOP) != 0 ? 1 : 0;
}

int CVokMoveFSM::IsExecutingRotateStop(SInstance* p) {
    if (!p) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[error]:CVokMoveFSM::IsExecutingRotateStop() 传入的实例为空！");
        return -1;
    }
    return p->motion.bRotateStop == 1 ? 1 : 0;
}

bool CVokMoveFSM::IsDataPlaceEffect(int32_t kind) const {
    if (m_eNetType == NET_CLIENT) return kind == 144 || kind == 145 || kind == 146 || kind == 148;
    return kind == 142 || kind == 145 || kind == 146 || kind == 147 || kind == 148;
}

bool CVokMoveFSM::SetTargetInstance(SInstance* p, SInstance* target, float range, bool mark) {
    if (!p) return false;
    const SSubstance* cls = ClassOf(p);
    if (cls && EUA_TARGET_INS < cls->placeKind.size() && !IsDataPlaceEffect(cls->placeKind[EUA_TARGET_INS]))
        return false;
    if (Ref(p, EUA_TARGET_INS) != target) ClearAttackAttr(p);
    SetRef(p, EUA_TARGET_INS, target, mark);
    SetF(p, EUA_HOLD_RANGE, range, mark);
    return true;
}

bool CVokMoveFSM::ClearAttackAttr(SInstance* p) {
    if (!p || p->motion.nFollowMode == 1) return false;
    const SSubstance* cls = ClassOf(p);
    if (cls && cls->scope == 160) return false;
    SInstance* target = Ref(p, EUA_TARGET_INS);
    if (!target) return false;
    const int32_t slot = I(p, EUA_ATTACK_SLOT);
    if (slot != -1) {
        // The slot may come from the wire: only the sixteen real places
        // have a bit in the mask.
        if (slot >= 0 && slot < 16)
            SetI(target, EUA_ATTACK_MASK, int32_t(uint32_t(I(target, EUA_ATTACK_MASK)) & ~(1u << slot)), false);
        SetI(p, EUA_ATTACK_SLOT, -1, false);
    }
    return true;
}

void CVokMoveFSM::AddAttackAttr(SInstance* p) {
    if (!p || InstanceMoveClass(p) == MOVECLASS_REMOTE) return;
    SInstance* target = Ref(p, EUA_TARGET_INS);
    if (!target || p->motion.nFollowMode == 1) return;
    if (!ClearAttackAttr(p)) return;
    int slot = 0;
    const uint32_t mask = uint32_t(I(target, EUA_ATTACK_MASK));
    if (Ref(target, EUA_TARGET_INS) == p) {
        const int32_t other = I(target, EUA_ATTACK_SLOT);
        slot = other >= 0 && other < 16 ? int(m_fOppositeSlot[other]) : 0;
    } else {
        const float d = GetDir(F(target, EUA_POS_X), F(target, EUA_POS_Z), F(p, EUA_POS_X), F(p, EUA_POS_Z));
        int a = 0;
        if (d != -1.0f && std::isfinite(d)) a = (int(d + 360.0f + 22.5f) % 360) / 45;
        static constexpr int kOrder[8] = {0, 1, -1, 2, -2, 3, -3, 4};
        slot = -1;
        for (int ring = 0; ring < 2 && slot < 0; ++ring)
            for (int k : kOrder) {
                const int s = ring * 8 + (a + k + 8) % 8;
                if (!(mask & (1u << s))) {
                    slot = s;
                    break;
                }
            }
        if (slot < 0) {
            PLog(0)->Output(kSinks, LOG_ERROR, "NPC(%d)选择方位时失败：全部方位都被占用!!", I(p, EUA_ID));
            slot = a;
        }
    }
    SetI(p, EUA_ATTACK_SLOT, slot, false);
    SetI(target, EUA_ATTACK_MASK, int32_t(uint32_t(I(target, EUA_ATTACK_MASK)) | (1u << slot)), false);
}

bool CVokMoveFSM::AimPoint(SInstance* p, float& ax, float& az) {
    SInstance* target = Ref(p, EUA_TARGET_INS);
    if (!target) return false;
    const float x = F(p, EUA_POS_X), z = F(p, EUA_POS_Z);
    const float tx = F(target, EUA_POS_X), tz = F(target, EUA_POS_Z);
    float r = F(p, EUA_HOLD_RANGE);
    const float d = Hypot2(tx - x, tz - z);
    if (p->motion.nFollowMode == 1) {
        if (r >= d || d <= 0.0f) {
            ax = x;
            az = z;
        } else {
            ax = x + (tx - x) / d * (d - r);
            az = z + (tz - z) / d * (d - r);
        }
        return true;
    }
    AddAttackAttr(p);
    const int32_t slot = I(p, EUA_ATTACK_SLOT);
    float angle = 0.0f;
    if (slot >= 0 && slot < 16) angle = m_fSlotAngle[slot];
    else if (slot >= 16 && slot < 24) angle = m_fSlotAngle[slot - 16];
    if (Has(target, EUA_HOLD_RANGE) && Ref(target, EUA_TARGET_INS) == p && F(target, EUA_HOLD_RANGE) < r)
        r = F(target, EUA_HOLD_RANGE);
    ax = tx + std::cos(angle) * r;
    az = tz - std::sin(angle) * r;
    return true;
}

int CVokMoveFSM::CanAttack(SInstance* p) {
    if (!p) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[CanAttack]：传入实例不存在!!");
        return -1;
    }
    float ax = 0, az = 0;
    if (!AimPoint(p, ax, az)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[CanAttack]：传入实例的目标实例不存在!!");
        return -1;
    }
    const float x = F(p, EUA_POS_X), y = F(p, EUA_POS_Y), z = F(p, EUA_POS_Z);
    if (Hypot2(ax - x, az - z) <= 0.01f) return 1;
    const float ay = SceneHeight(ax, az, F(p, EUA_STEP_HEIGHT) + y);
    SetF(p, EUA_TARGET_Y, ay, false);
    if (GetState(Action(p))) {
        if (InstanceMoveClass(p) == MOVECLASS_REMOTE) {
            SetF(p, EUA_TARGET_X, ax, false);
            SetF(p, EUA_TARGET_Z, az, false);
        } else if (!m_pCurState->SetSceneTarget(p, ax, ay, az, MOVETYPE_POINT, 0.0f, -1.0f) &&
                   m_eNetType != NET_CLIENT) {
            SetTargetInstance(p, nullptr, 0.0f, true);
        }
    }
    return 0;
}

int CVokMoveFSM::GetWaterState(SInstance* p) {
    IVokDisplay* d = Display();
    if (!d) return 1;
    float ground = 0, surface = 0;
    const float y = F(p, EUA_POS_Y);
    if (!d->WaterAt(F(p, EUA_POS_X), y, F(p, EUA_POS_Z), ground, surface)) return 0;
    if (!(surface + 0.1f > y)) return 0;
    return p->motion.fSwimDeep > surface - ground ? 1 : 2;
}

void CVokMoveFSM::SetStandAction(SInstance* p) {
    const int32_t a = Action(p);
    if (F(p, EUA_FLY_HEIGHT) > 0) {
        if (a != ACT_TO_FLAP_STAND && a != ACT_FLAP_STANDDING) SetActionCode(p, ACT_TO_FLAP_STAND);
        return;
    }
    const int ws = GetWaterState(p);
    if (ws == 2) {
        if (a != ACT_TO_SWIM_STAND && a != ACT_STANDDING) SetActionCode(p, ACT_TO_SWIM_STAND);
    } else if (a != ACT_TO_STAND && a != ACT_STANDDING) {
        SetActionCode(p, ACT_TO_STAND);
    }
}

float CVokMoveFSM::GetDir(float x0, float z0, float x1, float z1) {
    const float dx = x1 - x0, dz = z0 - z1;
    if (dx == 0 && dz == 0) return -1.0f;
    if (dx == 0) return dz > 0 ? 90.0f : -90.0f;
    const float a = float(std::atan(dz / dx) * 180.0 / kMovePi);
    if (dx > 0) return dz >= 0 ? a : a + 360.0f;
    return a + 180.0f;
}

bool CVokMoveFSM::AdjustDir(SInstance* p, float x, float z, float tx, float tz, bool atOnce) {
    SMotionBlock& m = p->motion;
    float d;
    if (x == m.fAimFromX && z == m.fAimFromZ && tx == m.fAimToX && tz == m.fAimToZ) {
        d = m.fAimDir;
    } else {
        d = GetDir(x, z, tx, tz);
        m.fAimFromX = x, m.fAimFromZ = z, m.fAimToX = tx, m.fAimToZ = tz, m.fAimDir = d;
    }
    // Only -1 means no direction: 0 faces +x, and GetDir's -90 is 270.
    if (d == -1.0f || !std::isfinite(d)) return true;
    d = Wrap360(d);
    if (atOnce) {
        SetF(p, EUA_DIR, d, false);
        return true;
    }
    if (p->motion.fTurnStart == 361.0f) p->motion.fTurnStart = F(p, EUA_DIR);
    return TurnStep(p, d);
}

bool CVokMoveFSM::TurnStep(SInstance* p, float w) {
    float f = F(p, EUA_DIR);
    const float a = std::fabs(f - w);
    if (a < 0.1f || std::fabs(a - 360.0f) < 0.1f) {
        p->motion.fTurnStart = 361.0f;
        return true;
    }
    const float d = p->motion.fTurnStart - w;
    float r = 0.0f;
    if ((d > -180.0f && d < 0.0f) || (d >= 0.0f && d < 180.0f)) r = -d;
    else if (d <= -180.0f) r = -(d + 360.0f);
    else if (d >= 180.0f) r = 360.0f - d;
    const float ar = std::fabs(r);
    const int n = ar <= 30.0f ? 1 : ar <= 60.0f ? 2 : 3;
    const float s = r / float(n);
    if (n == 1 || std::fabs(s) >= a) {
        SetF(p, EUA_DIR, Wrap360(w), false);
        p->motion.fTurnStart = 361.0f;
        return true;
    }
    f += s;
    if (f >= 360.0f) f -= 360.0f;
    if (f < 0.0f) f += 360.0f;
    SetF(p, EUA_DIR, Wrap360(f), false);
    return false;
}

bool CVokMoveFSM::SetSceneTarget(SInstance* p, float x, float y, float z, int32_t type, float p1, float p2) {
    if (!p) return false;
    if (m_eNetType == NET_CLIENT && MoveBan() > 0) return false;
    if (x == kNoPoint || y == kNoPoint || z == kNoPoint || !std::isfinite(x) || !std::isfinite(y) ||
        !std::isfinite(z)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "目标点在边界外");
        return false;
    }
    if (!std::isfinite(p1) || !std::isfinite(p2)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "move order %d refused: its parameters are not numbers", int(type));
        return false;
    }
    if (!GetState(Action(p))) return false;
    // An order sets up the motion values its steps read.
    NoteMotionWritten(p);
    return m_pCurState->SetSceneTarget(p, x, y, z, type, p1, p2);
}

void CVokMoveFSM::SetObjectTarget(SInstance* p, SInstance* target, int32_t type, float range, float p1, float p2) {
    if (!p || !target || !GetState(Action(p))) return;
    NoteMotionWritten(p);
    m_pCurState->SetObjectTarget(p, target, type, range, p1, p2);
}

bool CVokMoveFSM::JudgeMotion(SInstance* p) {
    bool ok = true;
    if (p->pndType && p->uData && p->nwSlotCount > EUA_MOVE_DIR) {
        // Every checked slot lies within the arrays: only its type decides.
        ok = CheckedSlotsFinite(p->pndType, p->uData.get());
    } else {
        for (uint32_t slot : kMotionSlots)
            if (Has(p, slot) && !std::isfinite(F(p, slot))) ok = false;
    }
    const SMotionBlock& m = p->motion;
    ok = MotionBlockFinite(m) && ok;
    p->motion.ucMotionChecked = ok;
    if (!ok && !m.ucBadMotionLogged) {
        p->motion.ucBadMotionLogged = 1;
        PLog(0)->Output(kSinks, LOG_ERROR, "instance %d does not move: its position, speed or flight values are not numbers",
                        I(p, EUA_ID));
    }
    return ok;
}

void CVokMoveFSM::MoveTarget(SInstance* p) {
    static thread_local int depth = 0;
    if (!p || depth >= kMaxMoveDepth) return;
    // A walk along the class list asked for this record's lines a few steps
    // ago; asking again would only queue behind the lines now on their way.
    if (reinterpret_cast<uintptr_t>(p) != m_fetchedNext) FetchMotionLines(p);
    m_fetchedNext = reinterpret_cast<uintptr_t>(p->psNext);
    // The links of the records between were asked for on earlier steps.
    const SInstance* ahead = p;
    for (int i = 0; i < kFetchAhead && ahead; ++i) ahead = ahead->psNext;
    if (ahead) FetchMotionLines(ahead);
    if (!MotionFinite(p)) return;
    struct Depth {
        Depth() { ++depth; }
        ~Depth() { --depth; }
    } guard;
    SInstance* target = Ref(p, EUA_TARGET_INS);
    if (target && CanRotate(p) == 1)
        AdjustDir(p, F(p, EUA_POS_X), F(p, EUA_POS_Z), F(target, EUA_POS_X), F(target, EUA_POS_Z), true);
    if (m_eNetType == NET_CLIENT && MoveBan() > 0 && InstanceMoveClass(p) == MOVECLASS_LOCAL) {
        SetStandAction(p);
        SetF(p, EUA_TARGET_X, F(p, EUA_POS_X), true);
        SetF(p, EUA_TARGET_Y, F(p, EUA_POS_Y), true);
        SetF(p, EUA_TARGET_Z, F(p, EUA_POS_Z), true);
    }
    if (GetState(Action(p))) m_pCurState->UpdateMove(p);
}

bool CVokMoveFSM::SceneY(float x, float z, float start, float& y) const {
    y = 0.0f;
    IVokDisplay* d = Display();
    if (!d || !std::isfinite(x) || !std::isfinite(z) || !std::isfinite(start)) return false;
    Entity* hit = nullptr;
    float out = 0.0f;
    const bool ok = d->GetSceneY(x, z, out, hit, start);
    if (!std::isfinite(out)) return false;
    y = out;
    return ok;
}

}  // namespace VokD3D
