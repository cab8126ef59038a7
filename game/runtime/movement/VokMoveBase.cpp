// The base state: orders, arrival, the choice of the moving action, stops
// and the turn in place.
#include <cmath>

#include "engine/foundation/core/Log.h"
#include "game/display/VokDisplay.h"
#include "game/runtime/base/RuntimeBase.h"
#include "game/runtime/movement/VokMoveFSM.h"

namespace VokD3D::VOKMOVE {

namespace {
using namespace motion;
// Turns move orders into values on the walker's record that later steps read back. SetSceneTarget
// sorts an order by type, and its handler may write a target point, EUA_MOVE_DIR, EUA_MOVE_MODE
// and an action code; the FSM picks the next state to run from that code. UpdateMove turns the
// walker, waits out stops through CheckStop and, for a remote walker, picks the moving action and
// re-enters the FSM. One state object serves many instances, so what must last between steps lives
// in the slots and in p->motion. EUA_MOVE_DIR changes meaning with the order: a heading, the
// degrees left to turn, or a jump's height.
constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

float HDist(const SInstance* p, float x, float z) {
    const float dx = x - F(p, EUA_POS_X), dz = z - F(p, EUA_POS_Z);
    return std::sqrt(dx * dx + dz * dz);
}
bool Moves(ENetType mode) { return mode == NET_CLIENT || mode == NET_ZONE_SERVER || mode == NET_CLIENT_DATA_PATH; }
float Rad(float degrees) { return float(degrees * kMovePi / 180.0); }
}  // namespace

// True also covers orders that are ignored, such as those for static and remote walkers. False has
// consequences: CVokMoveFSM::CanAttack drops the target instance on it outside NET_CLIENT, and
// SetTargetToObject then attaches no target.
bool CVokMoveState::SetSceneTarget(SInstance* p, float x, float y, float z, int32_t type, float p1, float p2) {
    const EMoveClass cls = m_pFSM->InstanceMoveClass(p);
    if (cls == MOVECLASS_STATIC || cls == MOVECLASS_REMOTE) return true;
    const ENetType mode = m_pFSM->GetNetType();
    if (mode == NET_WEB_CLIENT) return false;
    if (mode == NET_ENTRY_SERVER) return true;
    if (!Moves(mode)) return false;
    if (m_pFSM->Action(p) == ACT_TO_DROP) return true;
    switch (type) {
        case MOVETYPE_DIRECTION:
        case MOVETYPE_DIRECTION_TURN: return MoveByDirection(p, x, y, z, p1, p2);
        case MOVETYPE_TURN: return SetTurn(p, p1, p2);
        case MOVETYPE_JUMP: return SetSceneTargetForFly(p, x, y, z, p1, p2);
        case MOVETYPE_POINT: return SetPointTarget(p, x, y, z, p1, p2);
        case MOVETYPE_STOP: return StopAtPlace(p);
        default: return false;
    }
}

void CVokMoveState::SetObjectTarget(SInstance* p, SInstance* target, int32_t type, float range, float p1, float p2) {
    const EMoveClass cls = m_pFSM->InstanceMoveClass(p);
    if (cls == MOVECLASS_LOCAL || cls == MOVECLASS_REMOTE)
        SetTargetToObject(p, target, type, range, p1, p2, cls == MOVECLASS_LOCAL);
}

void CVokMoveState::SetTargetToObject(SInstance* p, SInstance* target, int32_t type, float range, float p1, float p2,
                                      bool) {
    if (!Moves(m_pFSM->GetNetType()) || !target) return;
    if (type != MOVETYPE_DIRECTION && type != MOVETYPE_DIRECTION_TURN && type != MOVETYPE_POINT) return;
    // The order goes through the FSM so that its ban and number checks apply and the state is
    // picked from the current action. The target is attached only after acceptance. A remote
    // walker's order returns true without moving its point, so it only gains the target and range.
    if (m_pFSM->SetSceneTarget(p, F(target, EUA_POS_X), F(target, EUA_POS_Y), F(target, EUA_POS_Z), type, p1, p2))
        m_pFSM->SetTargetInstance(p, target, range, true);
}

// Not a pure query: with a target instance, CanAttack recomputes the place to stand and, when the
// walker is not there yet, rewrites the target point or issues a new point order. A walker without
// speed counts as arrived, since it could not get closer.
bool CVokMoveState::IsArrived(SInstance* p) {
    if (Ref(p, EUA_TARGET_INS) && p->motion.nGroundMode != 2) return m_pFSM->CanAttack(p) != 0;
    return HDist(p, F(p, EUA_TARGET_X), F(p, EUA_TARGET_Z)) <= 0.01f || F(p, EUA_SPEED) == 0.0f;
}

bool CVokMoveState::CheckTarget(SInstance*, float, float*, float, float) { return false; }

// Returns true when the current action may stay and false when a new action code was just set.
bool CVokMoveState::MoveStep(SInstance* p) {
    if (!p) return true;
    SMotionBlock& m = p->motion;
    const float mode = F(p, EUA_MOVE_MODE);
    // Modes strictly between 0 and 100 with no target instance mean a jump. MoveByDirection and
    // SetTurn add 100 to their modes, which keeps their non-negative ones out of this range.
    if (!Ref(p, EUA_TARGET_INS) && mode > 0.0f && mode < 100.0f) {
        // The flight is rebuilt from the slots alone: its length is what lies between the present
        // position and the target point.
        m.fFlyLength = HDist(p, F(p, EUA_TARGET_X), F(p, EUA_TARGET_Z));
        m.fFlyDone = 0.0f;
        m.fFlyStartY = F(p, EUA_POS_Y);
        m.fFlySpeedScale = m.fSpeedScale;
        m_pFSM->SetActionCode(p, ACT_TO_FLY);
        if (HasPoint(m.fPendingX, m.fPendingY, m.fPendingZ) && HDist(p, m.fPendingX, m.fPendingZ) <= m.fFlyLength)
            m.fPendingX = m.fPendingY = m.fPendingZ = kNoPoint;
        return false;
    }
    // A negative direction means a walk to a given point rather than along a heading, so the goal
    // is kept as the pending point.
    if (F(p, EUA_MOVE_DIR) < 0.0f) {
        m.fPendingX = F(p, EUA_TARGET_X);
        m.fPendingY = F(p, EUA_TARGET_Y);
        m.fPendingZ = F(p, EUA_TARGET_Z);
    }
    const int32_t a = m_pFSM->Action(p);
    if (F(p, EUA_FLY_HEIGHT) > 0.0f) {
        if (a == ACT_TO_FLAP || a == ACT_FLAPPING) return true;
        m_pFSM->SetActionCode(p, ACT_TO_FLAP);
        return false;
    }
    int32_t start = 0, going = 0;
    // State 0 is dry, 1 shallow and 2 deep enough to swim: with fSwimDeep 1.5, water 1 deep gives
    // 1 and water 2 deep gives 2. Without a display GetWaterState answers 1, so the steep actions
    // are used there.
    switch (m_pFSM->GetWaterState(p)) {
        case 0: start = ACT_TO_WALK, going = ACT_WALKING; break;
        case 1: start = ACT_TO_STEEP, going = ACT_STEEPING; break;
        case 2: start = ACT_TO_SWIM, going = ACT_SWIMMING; break;
        default: return true;
    }
    if (a == start || a == going) return true;
    m_pFSM->SetActionCode(p, start);
    return false;
}

void CVokMoveState::UpdateMove(SInstance* p) {
    // The turn comes before CheckStop, which may replace ACT_TARGET with a stop action. It needs
    // only the right to rotate, so a walker barred from moving can still finish turning.
    if (m_pFSM->CanRotate(p) == 1 && m_pFSM->Action(p) == ACT_TARGET) TurnInPlace(p);
    if (!CheckStop(p)) return;
    const ENetType mode = m_pFSM->GetNetType();
    if (!Moves(mode)) return;
    const EMoveClass cls = m_pFSM->InstanceMoveClass(p);
    if (cls == MOVECLASS_LOCAL) {
        // Called for its side effect: it moves the chase point along with the target and orders
        // the walk there.
        if (Ref(p, EUA_TARGET_INS)) m_pFSM->CanAttack(p);
    } else if (cls == MOVECLASS_REMOTE) {
        if (!IsArrived(p)) {
            MoveStep(p);
            // Runs the state that belongs to the action MoveStep chose within the same update. The
            // FSM caps this nesting, so values that keep sending the walker back here cannot
            // recurse without end.
            m_pFSM->MoveTarget(p);
        } else if (!Ref(p, EUA_TARGET_INS) && F(p, EUA_MOVE_MODE) >= 0.0f && !(F(p, EUA_FLY_HEIGHT) > 0.0f)) {
            const float ty = F(p, EUA_TARGET_Y);
            // Arrival is judged on x and z only, so a remaining height difference is closed here
            // in one write.
            if (std::fabs(F(p, EUA_POS_Y) - ty) > 0.01f) SetF(p, EUA_POS_Y, ty, false);
        }
    }
}

// True means the walker may act. Both limit counters must be clear, and a negative counter makes
// CanMove or CanRotate return -1, which blocks as well.
bool CVokMoveState::CheckStop(SInstance* p) {
    SMotionBlock& m = p->motion;
    if (m_pFSM->CanMove(p) == 1 && m_pFSM->CanRotate(p) == 1) {
        const int32_t a = m_pFSM->Action(p);
        if (a == ACT_TO_STOP || a == ACT_STOPPING) m_pFSM->SetActionCode(p, ACT_STANDDING);
        return true;
    }
    if (m_pFSM->IsExecutingMoveStop(p) == 1) SetI(p, EUA_MOVE_STOP, 0, false);
    if (m_pFSM->IsExecutingRotateStop(p) == 1) m.bRotateStop = 0;
    // nStopElapsed is 0 only at the start of a stop; it grows while the stop is timed and becomes
    // -1 afterwards, so the stop action is not set again on every step. A network flag on EUA_STOP
    // restarts it once and is consumed.
    bool fresh = m.nStopElapsed == 0;
    if (p->pcNetFlag && EUA_STOP < p->nwSlotCount && p->pcNetFlag.Get(EUA_STOP)) {
        p->pcNetFlag.Set(EUA_STOP, 0);
        fresh = true;
    }
    if (fresh) {
        m_pFSM->SetActionCode(p, ACT_TO_STOP);
        // A local walker gives up its remaining way by taking its own position as target;
        // otherwise it would still count as not arrived when the stop ends.
        if (m_pFSM->InstanceMoveClass(p) == MOVECLASS_LOCAL && F(p, EUA_MOVE_MODE) >= 0.0f &&
            HDist(p, F(p, EUA_TARGET_X), F(p, EUA_TARGET_Z)) > 0.01f)
            SetTargetPoint(p, F(p, EUA_POS_X), F(p, EUA_POS_Y), F(p, EUA_POS_Z), true);
    }
    // A stop time of -1 has no end of its own and lasts until the counters are lowered elsewhere.
    // With a time of 500 and frames of 200, the elapsed time runs 200, 400, 600 and the third step
    // releases the limits.
    if (m.nStopTime != -1) {
        // Added in 64 bits and clamped, so a long stop cannot overflow into a negative time.
        const int64_t elapsed = int64_t(m.nStopElapsed) + m_pFSM->GetFrameTime();
        m.nStopElapsed = elapsed > INT32_MAX ? INT32_MAX : int32_t(elapsed);
        if (m.nStopElapsed < m.nStopTime) return false;
        // Type 1 releases the move limit, type 2 the rotate limit and type 0 both. Any other value
        // leaves the counters alone.
        if (m.nAutoLimitType == 0 || m.nAutoLimitType == 1) m_pFSM->ReduceMoveLimitNum(p, true);
        if (m.nAutoLimitType == 0 || m.nAutoLimitType == 2) m_pFSM->ReduceRotateLimitNum(p, true);
        m.nStopTime = -1;
        m.nAutoLimitType = -1;
    }
    m.nStopElapsed = -1;
    return false;
}

void CVokMoveState::TurnInPlace(SInstance* p) {
    SMotionBlock& m = p->motion;
    float a = F(p, EUA_MOVE_DIR);
    const float mode = F(p, EUA_MOVE_MODE);
    // EUA_MOVE_DIR holds the signed degrees still to turn; what is added to the facing is taken
    // off here until it reaches 0.
    if (a != 0.0f) {
        float step;
        // These modes take the whole remaining turn in one step; the others spread it over time.
        if (mode == 104.0f || mode == 105.0f) {
            step = std::fabs(a);
        } else {
            float rate = m.fTurnRate;
            // With speed times rate at 180 and 50 ms frames a step is 9 degrees, doubled in mode
            // 106 while more than 30 remain: 40 goes to 22, 13, 4 and then 0.
            if (mode == 106.0f && std::fabs(a) > 30.0f) rate *= 2.0f;
            step = float(F(p, EUA_SPEED) * rate * m_pFSM->GetFrameTime() * 0.001);
            if (step == 0.0f) return;
        }
        // Never more than what remains, so the facing cannot overshoot and swing back.
        step = std::fmin(std::fabs(step), std::fabs(a));
        if (a < 0) step = -step;
        SetF(p, EUA_MOVE_DIR, a - step, false);
        SetF(p, EUA_DIR, Wrap360(F(p, EUA_DIR) + step), true);
        return;
    }
    // The start tick is kept as the clock's own unsigned value, so the
    // difference stays right across its wrap.
    const bool over =
        m.bRotateStop || (mode == 106.0f && uint32_t(CBase::GetTick() - m.ndTurnStartTick) >= 800u);
    if (!over) {
        Mark(p, EUA_DIR);
        return;
    }
    if (mode == 102.0f || mode == 103.0f || mode == 104.0f) {
        m_pFSM->SetActionCode(p, ACT_STANDDING);
    } else {
        const int32_t stand = m_pFSM->GetWaterState(p) == 2 ? ACT_TO_SWIM_STAND : ACT_TO_STAND;
        m_pFSM->SetActionCode(p, stand);
        m.nShownAction = stand;
        // Leaves the direction of the finished turn behind in the form SetTurn accepts for an
        // open-ended turn: 361 for positive, 362 for negative.
        if (m.fTurnAmount > 0) SetF(p, EUA_MOVE_DIR, 361.0f, false);
        else if (m.fTurnAmount < 0) SetF(p, EUA_MOVE_DIR, 362.0f, false);
        m.fTurnAmount = 0.0f;
    }
    m.fFlyDone = 0.0f;
    m.ndTurnStartTick = 0;
    m.bRotateStop = 0;
    Mark(p, EUA_DIR);
}

bool CVokMoveState::MoveByDirection(SInstance* p, float x, float y, float z, float d, float m) {
    if (m_pFSM->CanMove(p) != 1 || m_pFSM->IsExecutingMoveStop(p) == 1 || m_pFSM->IsExecutingRotateStop(p) == 1)
        return true;
    SMotionBlock& mo = p->motion;
    const float x0 = F(p, EUA_POS_X), y0 = F(p, EUA_POS_Y), z0 = F(p, EUA_POS_Z);
    float px = x, py = y, pz = z;
    // A heading is relative to the base direction or the facing, and the order's own point is then
    // replaced by one a fifth of speed times scale ahead: speed 5 at scale 1 gives 1 unit. A
    // negative d keeps the given point.
    if (d >= 0.0f) {
        const float a = Rad(d + (mo.bRelativeDir ? mo.fBaseDir : F(p, EUA_DIR)));
        const float s = F(p, EUA_SPEED) * mo.fSpeedScale * 0.2f;
        px = x0 + std::cos(a) * s;
        // Subtracted because angles grow towards -z, the same convention as CVokMoveFSM::GetDir:
        // 90 degrees leads to a smaller z.
        pz = z0 - std::sin(a) * s;
    }
    if (!Reachable(p, px, pz)) return RefuseOrder(p, MOVETYPE_DIRECTION);
    if (d >= 0.0f) {
        mo.fPendingX = mo.fPendingY = mo.fPendingZ = kNoPoint;
        py = m_pFSM->SceneHeight(px, pz, m_pFSM->AdjustH() + y0);
        if (mo.bRelativeDir == 1 && (m == 1.0f || m == 3.0f)) SetF(p, EUA_DIR, Wrap360(mo.fBaseDir + d), false);
    }
    IVokDisplay* display = m_pFSM->Display();
    if (display && mo.nRideMode < 2) {
        // The plan is kept because the route check can move px and pz to where the way is blocked;
        // the difference shows that it did, and JumpObstacle needs both points.
        const float planX = px, planZ = pz;
        const int r = display->DoesRouteBlocked(x0, y0, z0, px, py, pz, m_pFSM->AdjustH(), mo.fRouteParam1,
                                                mo.fRouteParam2, mo.fMaxSlope, true);
        if (r != 0 && (px != planX || pz != planZ)) {
            if (m_pFSM->m_bAutoJump && r == 1 && d != -2.0f && m_pFSM->GetWaterState(p) < 2 &&
                JumpObstacle(p, planX, py, planZ, px, pz, d))
                return true;
            const float vx = planX - x0, vz = planZ - z0, wx = px - x0, wz = pz - z0;
            if (vx * wx + vz * wz < 0.866f) {
                px = x0;
                py = y0;
                pz = z0;
            }
        }
    }
    int32_t code = 0;
    switch (m_pFSM->GetWaterState(p)) {
        case 0: code = ACT_TO_WALK; break;
        case 1: code = ACT_TO_STEEP; break;
        case 2: code = ACT_TO_SWIM; break;
        default: return false;
    }
    // Repeating the same heading while its start action is shown must not begin that action anew.
    if (!(mo.nShownAction == code && d == mo.fLastMoveDir)) m_pFSM->SetActionCode(p, code);
    if (d < 0.0f) {
        mo.fPendingX = px;
        mo.fPendingY = py;
        mo.fPendingZ = pz;
        SetF(p, EUA_START_Y, y0, true);
    }
    SetTargetPoint(p, px, py, pz, true);
    SetF(p, EUA_MOVE_DIR, d, true);
    SetF(p, EUA_MOVE_MODE, m + 100.0f, true);
    // 361 means no turn under way, so AdjustDir takes the present facing as the start of the next
    // gradual turn.
    if (mo.fLastMoveDir != d) mo.fTurnStart = 361.0f;
    mo.fLastMoveDir = d;
    return true;
}

bool CVokMoveState::SetTurn(SInstance* p, float a, float m) {
    SMotionBlock& mo = p->motion;
    if (m_pFSM->CanRotate(p) != 1 || (m == 3.0f && m_pFSM->CanMove(p) != 1) || m_pFSM->IsExecutingMoveStop(p) == 1 ||
        m_pFSM->IsExecutingRotateStop(p) == 1 || m_pFSM->Action(p) == ACT_TO_FLY)
        return true;
    float k;
    // Above 360 the value is a direction, not an angle: 361 turns positive, anything else
    // negative. The amount becomes speed times turn rate, so 2 and 90 give 180 degrees per order.
    if (a > 360.0f) {
        const bool positive = a == 361.0f;
        a = F(p, EUA_SPEED) * mo.fTurnRate;
        if (!positive) a = -a;
        k = m;
    } else {
        k = m > 3.0f ? 6.0f : m == 3.0f ? 4.0f : 5.0f;
        if (m > 3.0f) {
            if (mo.nShownAction == ACT_TO_FLY) return true;
            const int32_t act = m_pFSM->Action(p);
            // The clock starts only when no turn is under way, so repeated orders do not keep
            // pushing back the 800 tick limit TurnInPlace applies to mode 106.
            if (act != ACT_TO_TARGET && act != ACT_TARGET) mo.ndTurnStartTick = CBase::GetTick();
        }
    }
    if (mo.nShownAction == ACT_TO_FLY) {
        // Only open-ended turns can have k this low. They steer a jump by one frame's turn and
        // leave its action, target and mode untouched.
        if (k <= 3.0f) {
            float step = float(F(p, EUA_SPEED) * mo.fTurnRate * m_pFSM->GetFrameTime() * 0.001);
            step = a > 0 ? std::fabs(step) : -std::fabs(step);
            // Wrapped: a turn held through a jump would otherwise leave
            // the facing range.
            SetF(p, EUA_DIR, Wrap360(F(p, EUA_DIR) + step), true);
            return true;
        }
    }
    mo.fPendingX = mo.fPendingY = mo.fPendingZ = kNoPoint;
    if (m == 1.0f || m == 3.0f || mo.nShownAction == ACT_TO_TARGET) {
        m_pFSM->SetActionCode(p, ACT_TARGET);
    } else if (!IsArrived(p)) {
        // A walker still on its way is halted first and does not turn on this order; a later order
        // finds it arrived and starts the turn.
        SetTargetPoint(p, F(p, EUA_POS_X), F(p, EUA_POS_Y), F(p, EUA_POS_Z), true);
        SetF(p, EUA_MOVE_DIR, 360.0f, true);
        return true;
    } else {
        mo.fTurnAmount = a;
        m_pFSM->SetActionCode(p, ACT_TO_TARGET);
    }
    SetF(p, EUA_MOVE_DIR, a, false);
    SetF(p, EUA_MOVE_MODE, k + 100.0f, false);
    if (m == 3.0f) {
        // Must run while the action is still ACT_TARGET, since UpdateMove turns only then. The
        // walking action set below replaces it.
        m_pFSM->MoveTarget(p);
        int32_t code = 0;
        switch (m_pFSM->GetWaterState(p)) {
            case 0: code = mo.nShownAction == ACT_TO_WALK ? ACT_WALKING : ACT_TO_WALK; break;
            case 1: code = mo.nShownAction == ACT_TO_STEEP ? ACT_STEEPING : ACT_TO_STEEP; break;
            case 2: code = mo.nShownAction == ACT_TO_SWIM ? ACT_SWIMMING : ACT_TO_SWIM; break;
            default: return false;
        }
        m_pFSM->SetActionCode(p, code);
    }
    return true;
}

bool CVokMoveState::SetPointTarget(SInstance* p, float x, float, float z, float p1, float p2) {
    if (m_pFSM->CanMove(p) != 1) return true;
    if (!Reachable(p, x, z)) return RefuseOrder(p, MOVETYPE_POINT);
    const float y0 = F(p, EUA_POS_Y);
    // The order's own height is ignored; the ground is looked up from one step height above the
    // walker.
    const float h = m_pFSM->SceneHeight(x, z, F(p, EUA_STEP_HEIGHT) + y0);
    SetF(p, EUA_START_Y, y0, false);
    // A chase repeats this order with the same values, so they are written and marked only when
    // they differ.
    if (F(p, EUA_MOVE_DIR) != p1) SetF(p, EUA_MOVE_DIR, p1, true);
    if (F(p, EUA_MOVE_MODE) != p2) SetF(p, EUA_MOVE_MODE, p2, true);
    SetTargetPoint(p, x, h, z, false);
    const int32_t a = m_pFSM->Action(p);
    if (F(p, EUA_FLY_HEIGHT) > 0.0f) {
        // The moving action is set only if neither its start nor its continuing form is active, so
        // repeated orders do not restart it.
        if (a != ACT_TO_FLAP && a != ACT_FLAPPING) m_pFSM->SetActionCode(p, ACT_TO_FLAP);
        return true;
    }
    switch (m_pFSM->GetWaterState(p)) {
        case 0:
            if (a != ACT_TO_WALK && a != ACT_WALKING) m_pFSM->SetActionCode(p, ACT_TO_WALK);
            break;
        case 1:
            if (a != ACT_TO_STEEP && a != ACT_STEEPING) m_pFSM->SetActionCode(p, ACT_TO_STEEP);
            break;
        case 2:
            if (a != ACT_TO_SWIM && a != ACT_SWIMMING) m_pFSM->SetActionCode(p, ACT_TO_SWIM);
            break;
        default: m_pFSM->SetActionCode(p, ACT_TO_WALK); break;
    }
    return true;
}

// A walk ends by making the present position the target and raising EUA_MOVE_STOP, which makes
// later direction, turn and jump orders return early until CheckStop clears it. A turn ends by
// zeroing what remains; bRotateStop then lets TurnInPlace finish without waiting. Other actions
// are left as they are.
bool CVokMoveState::StopAtPlace(SInstance* p) {
    const int32_t a = m_pFSM->Action(p);
    if (a == ACT_TO_WALK || a == ACT_WALKING || a == ACT_TO_STEEP || a == ACT_STEEPING || a == ACT_TO_SWIM ||
        a == ACT_SWIMMING) {
        float y = F(p, EUA_POS_Y);
        if (p->motion.fFlyOffset != -1.0f) y -= p->motion.fFlyOffset;
        SetTargetPoint(p, F(p, EUA_POS_X), y, F(p, EUA_POS_Z), true);
        SetI(p, EUA_MOVE_STOP, 1, true);
    } else if (a == ACT_TO_TARGET || a == ACT_TARGET) {
        SetF(p, EUA_MOVE_DIR, 0.0f, false);
        p->motion.bRotateStop = 1;
    }
    return true;
}

// Writes all three coordinates or none, so a bad value cannot leave a position mixed from two
// steps.
bool CVokMoveState::SetPosition(SInstance* p, float x, float y, float z, bool mark) {
    if (!p) return false;
    // Steps from values at the edge of the float range can overflow; such
    // a step is not taken.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return RefuseStep(p);
    SetF(p, EUA_POS_X, x, mark);
    SetF(p, EUA_POS_Y, y, mark);
    SetF(p, EUA_POS_Z, z, mark);
    return true;
}

bool CVokMoveState::SetTargetPoint(SInstance* p, float x, float y, float z, bool mark) {
    if (!p) return false;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return RefuseStep(p);
    SetF(p, EUA_TARGET_X, x, mark);
    SetF(p, EUA_TARGET_Y, y, mark);
    SetF(p, EUA_TARGET_Z, z, mark);
    return true;
}

// Finite coordinates can still be too far apart: an offset of 1e20 squares to 1e40, beyond the
// float range, and the distance becomes infinite.
bool CVokMoveState::Reachable(const SInstance* p, float x, float z) { return std::isfinite(HDist(p, x, z)); }

bool CVokMoveState::RefuseOrder(SInstance* p, int32_t type) {
    PLog(0)->Output(kSinks, LOG_ERROR,
                    "instance %d: move order %d refused: its distance or speed is beyond the range of numbers",
                    I(p, EUA_ID), int(type));
    // As a step that cannot be taken: the walker stays where it stands.
    const float x = F(p, EUA_POS_X), y = F(p, EUA_POS_Y), z = F(p, EUA_POS_Z);
    // A position that is itself not finite is not copied; SetTargetPoint would refuse it and log a
    // second message.
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) SetTargetPoint(p, x, y, z, true);
    return false;
}

bool CVokMoveState::RefuseStep(SInstance* p) {
    // The flag is shared with CVokMoveFSM::JudgeMotion, so a walker failing on every step is
    // reported once.
    if (!p->motion.ucBadMotionLogged) {
        p->motion.ucBadMotionLogged = 1;
        PLog(0)->Output(kSinks, LOG_ERROR, "instance %d does not move: its step leaves the range of numbers",
                        I(p, EUA_ID));
    }
    return false;
}

// ---- jump orders -------------------------------------------------------------

bool CVokMoveState::SetSceneTargetForFly(SInstance* p, float, float y, float, float d, float length) {
    SMotionBlock& m = p->motion;
    const int32_t act = m_pFSM->Action(p);
    if (act == ACT_TO_FLY || act == ACT_START_FLY || act == ACT_SLIPPING || m_pFSM->CanMove(p) != 1 ||
        m_pFSM->IsExecutingMoveStop(p) == 1 || m_pFSM->IsExecutingRotateStop(p) == 1)
        return true;
    const bool pending = HasPoint(m.fPendingX, m.fPendingY, m.fPendingZ);
    float a;
    // A pending point means the jump interrupts a walk: its length then comes from fJumpLength,
    // not from the order. A d of -1 means straight along the facing.
    if (pending || d == -1.0f) {
        a = (d == -1.0f ? 0.0f : d) + F(p, EUA_DIR);
        if (pending) length = m.fJumpLength;
    } else {
        a = d + (m.bRelativeDir == 1 ? m.fBaseDir : F(p, EUA_DIR));
    }
    const float x0 = F(p, EUA_POS_X), y0 = F(p, EUA_POS_Y), z0 = F(p, EUA_POS_Z);
    const float ar = Rad(a);
    float tx = x0 + std::cos(ar) * length, ty = y, tz = z0 - std::sin(ar) * length;
    if (!Reachable(p, tx, tz)) return RefuseOrder(p, MOVETYPE_JUMP);
    m.fFlyLength = HDist(p, tx, tz);
    // Rounding in the sine and cosine can put the landing point slightly beyond the length. It is
    // pulled back along the same line, and its height is read again because the point moved.
    if (m.fFlyLength > length) {
        const float k = length / m.fFlyLength;
        tx = x0 + (tx - x0) * k;
        tz = z0 + (tz - z0) * k;
        m.fFlyLength = length;
        if (!m_pFSM->SceneY(tx, tz, std::fabs(m.fJumpHeight) + y0, ty) && m_pFSM->Display()) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[SetSceneTargetForFly]：无法获得场景Y值，则退出");
            return false;
        }
    }
    m.fFlyDone = 0.0f;
    m.fFlyStartY = y0;
    m.fFlySpeedScale = m.fSpeedScale;
    SetTargetPoint(p, tx, ty, tz, true);
    // During a jump these two slots carry its height and mode, not a heading.
    SetF(p, EUA_MOVE_DIR, m.fJumpHeight, true);
    SetF(p, EUA_MOVE_MODE, m.fJumpMode, true);
    m_pFSM->SetActionCode(p, ACT_TO_FLY);
    // A pending goal the jump already covers is dropped.
    if (pending && HDist(p, m.fPendingX, m.fPendingZ) <= m.fFlyLength)
        m.fPendingX = m.fPendingY = m.fPendingZ = kNoPoint;
    return true;
}

bool CVokMoveState::JumpObstacle(SInstance* p, float ax, float ay, float az, float bx, float bz, float d) {
    SMotionBlock& m = p->motion;
    // Jumps only when the obstacle is nearer than half a jump: with a length of 4, closer than 2.
    if (HDist(p, bx, bz) >= m.fJumpLength * 0.5f) return false;
    const float x = F(p, EUA_POS_X), y = F(p, EUA_POS_Y), z = F(p, EUA_POS_Z);
    const float dir = CVokMoveFSM::GetDir(x, z, ax, az);
    const float r = Rad(dir);
    const float tx = x + m.fJumpLength * std::cos(r), tz = z - m.fJumpLength * std::sin(r);
    const float ty = m_pFSM->SceneHeight(tx, tz, m.fJumpHeight + y);
    // Stored before the jump order, because SetSceneTargetForFly reads the pending point to choose
    // its direction and length.
    m.fPendingX = ax;
    m.fPendingY = ay;
    m.fPendingZ = az;
    float pass = d;
    // The walker is first turned to face the way, so the jump needs no angle of its own; passing d
    // as well would turn it twice.
    if (m.bRelativeDir == 1) {
        SetF(p, EUA_DIR, Wrap360(dir), true);
        pass = -1.0f;
    }
    SetSceneTarget(p, tx, ty, tz, MOVETYPE_JUMP, pass, m.fJumpLength);
    return true;
}

}  // namespace VokD3D::VOKMOVE
