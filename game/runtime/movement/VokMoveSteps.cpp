// Walking, swimming, jumping and falling: the per-tick steps and the
// step operations of the base class that only they use.
#include <cmath>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/math/Vector3.h"
#include "game/display/VokDisplay.h"
#include "game/runtime/movement/VokMoveFSM.h"

namespace VokD3D::VOKMOVE {

namespace {
using namespace motion;
constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// The climb allowed between two samples of a ground trace 0.4 apart
// (0.4 * tan 60 degrees).
constexpr float kTraceClimb = 0.6928200f;
constexpr float kTraceSpacing = 0.4f;
// A trace longer than this many samples is not a step of one tick.
constexpr int kMaxTraceSamples = 4096;

float HDist(const SInstance* p, float x, float z) {
    const float dx = x - F(p, EUA_POS_X), dz = z - F(p, EUA_POS_Z);
    return std::sqrt(dx * dx + dz * dz);
}
bool Moves(ENetType mode) { return mode == NET_CLIENT || mode == NET_ZONE_SERVER || mode == NET_CLIENT_DATA_PATH; }
void ClearPending(SInstance* p) { p->motion.fPendingX = p->motion.fPendingY = p->motion.fPendingZ = kNoPoint; }
bool Flies(const SInstance* p) { return F(p, EUA_FLY_HEIGHT) > 0.0f; }
// A step from (x, z) to (px, pz) along the line to (tx, tz), short of it:
// the direction worked out from (x, z) holds from (px, pz) too.
void CarryAim(SInstance* p, float x, float z, float px, float pz, float lineX, float lineZ, float tx, float tz) {
    SMotionBlock& m = p->motion;
    // AdjustStepHeight may have moved the point off the line, so the cached direction is carried
    // on only for an unaltered step that moved and still stops short of the target.
    if (px != lineX || pz != lineZ || (px == tx && pz == tz) || (px == x && pz == z)) return;
    // The cache must describe exactly this start and target, otherwise a direction belonging to
    // another course would be relabelled as valid for the new position.
    if (m.fAimFromX != x || m.fAimFromZ != z || m.fAimToX != tx || m.fAimToZ != tz) return;
    m.fAimFromX = px;
    m.fAimFromZ = pz;
}
// A glide's offset worked out from heights far apart may overflow: the
// next step judges the values again.
void SetFlyOffset(SInstance* p, float offset) {
    p->motion.fFlyOffset = offset;
    if (!std::isfinite(offset)) NoteMotionWritten(p);
}
}  // namespace

// ---- walk and swim ---------------------------------------------------------------

void CVokMoveStateWalk::UpdateMove(SInstance* p) {
    if (m_pFSM->CanMove(p) == 0) {
        CheckStop(p);
        return;
    }
    const EMoveClass cls = m_pFSM->InstanceMoveClass(p);
    if (cls != MOVECLASS_STATIC) ProcessWalk(p, cls == MOVECLASS_LOCAL, false);
}

void CVokMoveStateSwim::UpdateMove(SInstance* p) {
    if (m_pFSM->CanMove(p) == 0) {
        CheckStop(p);
        return;
    }
    const EMoveClass cls = m_pFSM->InstanceMoveClass(p);
    if (cls != MOVECLASS_STATIC) ProcessWalk(p, cls == MOVECLASS_LOCAL, true);
}

bool CVokMoveStateSwim::SetSceneTarget(SInstance* p, float x, float y, float z, int32_t type, float p1, float p2) {
    return CVokMoveState::SetSceneTarget(p, x, y, z, type, p1, p2);
}

bool CVokMoveStateWalk::CheckTarget(SInstance* p, float x, float* y, float z, float) {
    return TraceGround(p, x, y, z, false);
}

bool CVokMoveStateSwim::CheckTarget(SInstance* p, float x, float* y, float z, float) {
    return TraceGround(p, x, y, z, true);
}

// Walks the straight line in samples, taking each height as the base for the next, so the climb
// limit applies along the way and not between the two ends. Without a display there is no ground
// to ask and the answer is height 0.
bool CVokMoveState::TraceGround(SInstance* p, float x, float* y, float z, bool swim) {
    if (!y) return false;
    *y = 0.0f;
    if (!m_pFSM->Display()) return true;
    const float x0 = F(p, EUA_POS_X), z0 = F(p, EUA_POS_Z);
    const float dist = HDist(p, x, z);
    // Refuses overflowed coordinates and bounds the loop: 4096 samples of 0.4 make about 1638
    // units.
    if (!std::isfinite(dist) || dist / kTraceSpacing > kMaxTraceSamples) return false;
    float prev = F(p, EUA_POS_Y);
    float done = 0.0f;
    // For a distance of 1.0 the samples lie at 0.4 and 0.8; the remaining 0.2 is left to the final
    // lookup below.
    for (int i = 1; float(i) * kTraceSpacing < dist; ++i) {
        done = float(i) * kTraceSpacing;
        prev = m_pFSM->SceneHeight(x0 + (x - x0) * done / dist, z0 + (z - z0) * done / dist, prev + kTraceClimb);
    }
    // Walking takes whatever height the last lookup gives, while swimming can still fail in
    // SceneY.
    if (!swim) {
        *y = m_pFSM->SceneHeight(x, z, prev + kTraceClimb);
        return true;
    }
    // The climb allowed on the last piece follows the instance's own slope limit and the length
    // left, 0.2 in the example above.
    return m_pFSM->SceneY(x, z, prev + std::tan(p->motion.fMaxSlope) * (dist - done), *y);
}

// True means the tick is used up and ProcessWalk takes no step. Ground mode 2 marks a side-step
// under way, which an attack may not cut short.
bool CVokMoveState::CheckAttackPos(SInstance* p) {
    if (!Ref(p, EUA_TARGET_INS) || p->motion.nGroundMode == 2 || m_pFSM->CanAttack(p) == 0) return false;
    if (Flies(p)) {
        // Still settling: the stand action waits for a later tick, but the walk is held already.
        if (!SettleFlyHeight(p)) return true;
        m_pFSM->SetActionCode(p, ACT_TO_FLAP_STAND);
    } else {
        m_pFSM->SetActionCode(p, m_pFSM->GetWaterState(p) == 2 ? ACT_TO_SWIM_STAND : ACT_TO_STAND);
    }
    SetI(p, EUA_MOVE_STOP, 0, false);
    p->motion.bRotateStop = 0;
    return true;
}

// False means the instance is still turning, and ProcessWalk then ends the tick without a step. A
// negative direction means facing the target point; 360 asks for no turn.
bool CVokMoveState::FaceMoveDir(SInstance* p) {
    const float d = F(p, EUA_MOVE_DIR);
    const float x = F(p, EUA_POS_X), z = F(p, EUA_POS_Z), tx = F(p, EUA_TARGET_X), tz = F(p, EUA_TARGET_Z);
    if (d < 0.0f) return m_pFSM->AdjustDir(p, x, z, tx, tz, false);
    const float mode = F(p, EUA_MOVE_MODE);
    if (d < 360.0f && mode >= 100.0f) {
        if (m_pFSM->InstanceMoveClass(p) != MOVECLASS_LOCAL) return m_pFSM->AdjustDir(p, x, z, tx, tz, true);
        if (p->motion.bRelativeDir == 1 && mode != 101.0f && mode != 103.0f) {
            const float w = Wrap360(d + p->motion.fBaseDir);
            // 361 lies outside the directions and marks that no turn has begun; the facing is
            // noted once, at the turn's first tick.
            if (p->motion.fTurnStart == 361.0f) p->motion.fTurnStart = F(p, EUA_DIR);
            return m_pFSM->TurnStep(p, w);
        }
    }
    return true;
}

// Height flows in opposite ways: a local instance writes its own height into the target, any other
// takes the target's height once they differ by more than 0.01. With a target instance neither is
// touched.
void CVokMoveState::SyncTargetY(SInstance* p) {
    if (Ref(p, EUA_TARGET_INS)) return;
    if (m_pFSM->InstanceMoveClass(p) == MOVECLASS_LOCAL) {
        SetF(p, EUA_TARGET_Y, F(p, EUA_POS_Y), true);
        return;
    }
    const float ty = F(p, EUA_TARGET_Y);
    if (std::fabs(F(p, EUA_POS_Y) - ty) > 0.01f) SetF(p, EUA_POS_Y, ty, false);
}

// Closes the gap to the wanted fly height by at most a quarter of that height per call and returns
// true once there. From offset 0 to height 8 the offset goes 2, 4, 6, then 8 with true. The height
// must not be 0, since the quarter would then be 0 too; the callers here test Flies first.
bool CVokMoveState::SettleFlyHeight(SInstance* p) {
    const float fly = F(p, EUA_FLY_HEIGHT);
    const float delta = fly - p->motion.fFlyOffset;
    if (std::fabs(delta) <= 0.01f) return true;
    const float quarter = std::fabs(fly * 0.25f);
    if (std::fabs(delta) > quarter) {
        const float step = delta > 0 ? quarter : -quarter;
        // Position and offset change by the same amount, so position minus offset stays the ground
        // height that TryWalkPass starts from.
        SetF(p, EUA_POS_Y, F(p, EUA_POS_Y) + step, false);
        p->motion.fFlyOffset += step;
        return false;
    }
    SetF(p, EUA_POS_Y, F(p, EUA_POS_Y) + delta, false);
    p->motion.fFlyOffset = fly;
    return true;
}

// Asks the display whether the way to the point is passable, measured between ground heights with
// the fly offset taken off. py is written only when the display agrees; without a display the
// answer is true and py stays as it was.
bool CVokMoveState::TryWalkPass(SInstance* p, float px, float& py, float pz) {
    IVokDisplay* display = m_pFSM->Display();
    if (!display) return true;
    const float y = F(p, EUA_POS_Y);
    const float g = m_pFSM->SceneHeight(px, pz, m_pFSM->AdjustH() + y);
    if (display->WalkPassToTarget(F(p, EUA_POS_X), y - p->motion.fFlyOffset, F(p, EUA_POS_Z), px, g, pz,
                                  F(p, EUA_STEP_HEIGHT)) != 1)
        return false;
    py = g + p->motion.fFlyOffset;
    return true;
}

// True tells ProcessWalk to commit px, py and pz, which may have been changed here. False means
// the step is dropped and a new target point has been set in its place.
bool CVokMoveState::AdjustStepHeight(SInstance* p, float& px, float& py, float& pz, bool local) {
    if (!m_pFSM->Display()) return true;
    SMotionBlock& m = p->motion;
    const float x = F(p, EUA_POS_X), y = F(p, EUA_POS_Y), z = F(p, EUA_POS_Z);
    const float adjustH = m_pFSM->AdjustH();
    if (F(p, EUA_MOVE_MODE) >= 0.0f && m.nRideMode < 2) {
        m.nGroundMode = 0;
        py = m_pFSM->SceneHeight(px, pz, adjustH + y);
        if (std::fabs(py - y) <= adjustH) return true;
        // A local instance is stopped by a height difference that is too great: its target becomes
        // the place where it stands.
        if (local) {
            px = x, py = y, pz = z;
            SetTargetPoint(p, x, y, z, true);
            return false;
        }
        // Other instances are not stopped. One moving by direction keeps its height; one moving to
        // a point looks again from its start height. With an adjustH of 1, a height of 10 and a
        // start of 12, a second lookup of 15 is still too far off, so 12 is used.
        if (F(p, EUA_MOVE_DIR) >= 0.0f) {
            py = y;
        } else {
            py = m_pFSM->SceneHeight(px, pz, F(p, EUA_START_Y) + m.fPointClimb);
            if (std::fabs(py - y) > adjustH) py = F(p, EUA_START_Y);
        }
        m.nGroundMode = 1;
        return true;
    }
    const float fly = F(p, EUA_FLY_HEIGHT);
    // -1 stands for an offset not set yet; it begins at the full fly height. An instance that does
    // not fly has offset 0.
    if (m.fFlyOffset == -1.0f) m.fFlyOffset = fly;
    if (fly <= 0.0f) m.fFlyOffset = 0.0f;
    const float g = m_pFSM->SceneHeight(px, pz, 999.0f);
    py = g + fly;
    // A side-step's way was tested when its target was chosen, so the height checks below are
    // skipped until the mode is reset.
    if (m.nGroundMode == 2) return true;
    // A rise above 2 is put to the display first; if passable, py becomes the ground there plus
    // the current offset, not the full fly height.
    if (py - y > 2.0f && TryWalkPass(p, px, py, pz)) return true;
    if (std::fabs(py - y) > F(p, EUA_STEP_HEIGHT)) {
        if (m.nRideMode == 2) {
            if (local) {
                // Position minus offset is the ground, so the new target is the same spot at full
                // fly height.
                SetTargetPoint(p, x, y - m.fFlyOffset + fly, z, true);
                return false;
            }
            if (F(p, EUA_MOVE_DIR) >= 0.0f) {
                py = y;
            } else {
                py = fly + m_pFSM->SceneHeight(px, pz, F(p, EUA_START_Y) + m.fPointClimb);
                if (std::fabs(py - y) > adjustH) py = F(p, EUA_START_Y);
            }
            m.nGroundMode = 1;
            return true;
        }
        if (m.nRideMode == 1)
            PLog(0)->Output(kSinks, LOG_WARNING, "[Warning]::玩家非飞行骑宠状态， 执行了NPC移动代码...");
        // Side-step: a quarter turn to the left first, then to the right.
        const float len = HDist(p, px, pz);
        const float ux = len > 0 ? (px - x) / len : 0.0f, uz = len > 0 ? (pz - z) / len : 0.0f;
        // Speed counts per second, so the side-step reaches as far as half a second of movement: 3
        // units at speed 6 and scale 1.
        const float r = F(p, EUA_SPEED) * m.fSpeedScale * 0.5f;
        // With r 3 and a heading along +z (ux 0, uz 1) the first candidate is x + 3 and the second
        // x - 3, both at the old z.
        for (double theta : {1.57079632679485, 4.71238898038455}) {
            const float c = float(std::cos(theta)), s = float(std::sin(theta));
            const float cx = x + r * (ux * c + uz * s), cz = z + r * (uz * c - ux * s);
            float cy = y;
            if (TryWalkPass(p, cx, cy, cz)) {
                SetTargetPoint(p, cx, cy, cz, false);
                // Mode 2 lets the following steps towards this point through without height checks
                // and holds off CheckAttackPos.
                if (m.nRideMode < 2) m.nGroundMode = 2;
                return false;
            }
        }
        // Neither side is passable: the target is put under the instance itself, which ends the
        // course.
        SetTargetPoint(p, x, y - m.fFlyOffset + fly, z, false);
        return false;
    }
    if (fly <= 0.0f) return true;
    SInstance* target = Ref(p, EUA_TARGET_INS);
    const float h = target ? F(target, EUA_POS_Y) : F(p, EUA_TARGET_Y);
    const float l2 = HDist(p, F(p, EUA_TARGET_X), F(p, EUA_TARGET_Z));
    // No glide over a distance too short to divide by.
    if (!(l2 >= 0.01f)) return true;
    const float l1 = HDist(p, px, pz);
    // Height change per unit of horizontal distance left. At height 20, with target height 5, fly
    // height 3 and 12 units to go, k is -1, so a step of 2 leads to 18; over ground at 10 the
    // offset becomes 8.
    const float k = (h + fly - y) / l2;
    const float b = y + l1 * k;
    if (g <= b) {
        py = b;
        SetFlyOffset(p, b - g);
        return true;
    }
    // The glide line runs below the ground here. Within 1 unit of it the instance sets down and
    // its offset becomes 0.
    if (std::fabs(y - g) <= 1.0f) {
        py = g;
        m.fFlyOffset = 0.0f;
        return true;
    }
    // Too far from the ground to set down: the horizontal step is given up and this tick corrects
    // the height alone.
    px = x;
    pz = z;
    if (y > g) {
        py = y - 0.5f;
        SetFlyOffset(p, py - g);
    } else {
        m.fFlyOffset += 0.5f;
        py = y + m.fFlyOffset;
    }
    return true;
}

// Matches the action to the water state after a step. Actions that already suit the state are left
// alone, so they are not started afresh each tick.
void CVokMoveState::CheckMoveType(SInstance* p, bool remote) {
    if (remote && CheckMoveTypeForOtherCtrl(p)) {
        p->motion.fTurnStart = 361.0f;
        return;
    }
    const int32_t a = m_pFSM->Action(p);
    switch (m_pFSM->GetWaterState(p)) {
        case 0:
            if (a == ACT_TO_STEEP || a == ACT_TO_SWIM || a == ACT_STEEPING || a == ACT_SWIMMING)
                m_pFSM->SetActionCode(p, ACT_TO_WALK);
            break;
        case 1:
            if (a != ACT_TO_STEEP && a != ACT_STEEPING && a != ACT_TO_STAND) m_pFSM->SetActionCode(p, ACT_TO_STEEP);
            break;
        case 2:
            if (a != ACT_TO_SWIM && a != ACT_SWIMMING && a != ACT_TO_SWIM_STAND)
                m_pFSM->SetActionCode(p, a == ACT_END_FLY ? ACT_TO_SWIM_STAND : ACT_TO_SWIM);
            break;
        default:
            PLog(0)->Output(kSinks, LOG_ERROR, "[error]:CVokMoveState::CheckMoveType() 获取水面信息失败！ ");
            break;
    }
}

// Restarts the moving action of a remote instance when its direction changes while that action
// runs. True means the action is chosen and CheckMoveType must not choose again; otherwise the
// direction is just remembered.
bool CVokMoveState::CheckMoveTypeForOtherCtrl(SInstance* p) {
    const int ws = m_pFSM->GetWaterState(p);
    if (ws < 0 || ws > 2) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[error]:CVokMoveState::CheckMoveTypeForOtherCtrl() 获取水面信息失败！ ");
        return false;
    }
    // Both tables are indexed by the water state, which is why the range test comes first.
    static constexpr int32_t kGoing[3] = {ACT_WALKING, ACT_STEEPING, ACT_SWIMMING};
    static constexpr int32_t kStart[3] = {ACT_TO_WALK, ACT_TO_STEEP, ACT_TO_SWIM};
    const float dir = F(p, EUA_MOVE_DIR);
    if (m_pFSM->Action(p) == kGoing[ws]) {
        if (dir == p->motion.fLastMoveDir) return false;
        p->motion.fLastMoveDir = dir;
        m_pFSM->SetActionCode(p, kStart[ws]);
        return true;
    }
    p->motion.fLastMoveDir = dir;
    return false;
}

// One tick of walking or swimming. Attack position and arrival come before facing, and facing
// before the step, since each of them can end the tick. The position is written before
// CheckMoveType sets the action.
int CVokMoveState::ProcessWalk(SInstance* p, bool local, bool swim) {
    if (!Moves(m_pFSM->GetNetType())) return swim ? 1 : 0;
    if (CheckAttackPos(p)) return 1;
    SMotionBlock& m = p->motion;
    if (IsArrived(p)) {
        const float dir = F(p, EUA_MOVE_DIR);
        // A move by direction with no stop asked for does not stand at its point; it keeps its
        // action until a further target arrives. 360 means no direction.
        if (I(p, EUA_MOVE_STOP) == 0 && dir >= 0.0f && dir != 360.0f && !Ref(p, EUA_TARGET_INS)) return 1;
        if (swim) SetI(p, EUA_MOVE_STOP, 0, false);
        ClearPending(p);
        if (Flies(p)) {
            // Standing waits until the fly height is reached, which can take several ticks; until
            // then this branch runs again.
            if (!SettleFlyHeight(p)) return 1;
            m_pFSM->SetActionCode(p, ACT_TO_FLAP_STAND);
            m.nShownAction = ACT_TO_FLAP_STAND;
            if (!swim) m.nGroundMode = 0;
        } else {
            if (F(p, EUA_MOVE_MODE) >= 0.0f) SyncTargetY(p);
            else if (!swim) m.nGroundMode = 0;
            const int32_t stand = swim && m_pFSM->GetWaterState(p) == 2 ? ACT_TO_SWIM_STAND : ACT_TO_STAND;
            m_pFSM->SetActionCode(p, stand);
            m.nShownAction = stand;
        }
        SetI(p, EUA_MOVE_STOP, 0, false);
        return 1;
    }
    if (!swim && !local && !MoveStep(p)) {
        m_pFSM->MoveTarget(p);
        return 1;
    }
    if (!FaceMoveDir(p)) return 1;
    // Frame time is in milliseconds: speed 5 at scale 1 over 40 ms gives a step of 0.2.
    const float s = float(F(p, EUA_SPEED) * m.fSpeedScale * m_pFSM->GetFrameTime() * 0.001);
    if (s == 0.0f) {
        PLog(0)->Output(kSinks, LOG_WARNING,
                        swim ? "[ProcessSwim]：同一时间片重复调用" : "[ProcessWalk]: no step this tick (speed or frame time 0)");
        return 0;
    }
    const float x = F(p, EUA_POS_X), z = F(p, EUA_POS_Z);
    const float tx = F(p, EUA_TARGET_X), tz = F(p, EUA_TARGET_Z);
    const float dist = HDist(p, tx, tz);
    float px = x, py = 0.0f, pz = z;
    if (dist > 0.0f) {
        // The step is capped at the distance left, so the target is not overshot, and a negative
        // speed still leads towards it.
        const float step = std::fmin(std::fabs(s), dist);
        // The last step lands on the target exactly.
        if (step >= dist) {
            px = tx;
            pz = tz;
        } else {
            px = x + (tx - x) / dist * step;
            pz = z + (tz - z) / dist * step;
        }
    }
    // Kept before AdjustStepHeight can change the point, so that CarryAim can tell whether the
    // step stayed on the line.
    const float lineX = px, lineZ = pz;
    // Only a local or remote instance walks, so `local` decides both.
    if (AdjustStepHeight(p, px, py, pz, local)) {
        if (SetPosition(p, px, py, pz, false)) CarryAim(p, x, z, px, pz, lineX, lineZ, tx, tz);
        CheckMoveType(p, !local);
    }
    return 1;
}

// ---- jump ------------------------------------------------------------------------

bool CVokMoveStateJump::SetSceneTarget(SInstance* p, float x, float y, float z, int32_t type, float p1, float p2) {
    // In mid-jump only a turn is carried out; other targets are dropped though the answer is true.
    // The fall answers false for them instead.
    if (type == MOVETYPE_TURN) return CVokMoveState::SetSceneTarget(p, x, y, z, type, p1, p2);
    return true;
}

// Arrival is judged by the length flown, not by the distance to the target point.
bool CVokMoveStateJump::IsArrived(SInstance* p) { return p->motion.fFlyLength - p->motion.fFlyDone <= 0.01f; }

void CVokMoveStateJump::UpdateMove(SInstance* p) {
    // An instance that may no longer move goes over to falling, so it does not hang in the air.
    if (m_pFSM->CanMove(p) == 0) {
        EndJump(p);
        return;
    }
    const EMoveClass cls = m_pFSM->InstanceMoveClass(p);
    if (cls != MOVECLASS_STATIC) MoveInstance(p, cls == MOVECLASS_LOCAL);
}

// Hands over to the fall: the flown lengths are cleared and the first fall speed is the movement
// speed pointing down, -5 for speed 5 at scale 1.
int CVokMoveStateJump::EndJump(SInstance* p) {
    SMotionBlock& m = p->motion;
    m.fFlyDone = 0.0f;
    m.fFlyLength = 0.0f;
    m.fFallSpeed = -F(p, EUA_SPEED) * m.fSpeedScale;
    // A speed from the wire may be anything: the fall starts at a speed it
    // can integrate.
    if (!std::isfinite(m.fFallSpeed)) m.fFallSpeed = 0.0f;
    m_pFSM->SetActionCode(p, ACT_SLIPPING);
    m_pFSM->MoveTarget(p);
    return 1;
}

int CVokMoveStateJump::MoveInstance(SInstance* p, bool local) {
    if (!Moves(m_pFSM->GetNetType())) return 0;
    if (IsArrived(p)) return EndJump(p);
    SMotionBlock& m = p->motion;
    const float x = F(p, EUA_POS_X), z = F(p, EUA_POS_Z);
    const float tx = F(p, EUA_TARGET_X), tz = F(p, EUA_TARGET_Z);
    if (!local) m_pFSM->AdjustDir(p, x, z, tx, tz, true);
    const float dist = HDist(p, tx, tz);
    const float ux = dist > 0 ? (tx - x) / dist : 0.0f, uz = dist > 0 ? (tz - z) / dist : 0.0f;
    // A jump cut short is slowed in proportion and lasts as long as the full one: 4 units of an 8
    // unit jump run at half speed.
    const float k = m.fJumpLength - m.fFlyLength > 0.01f && m.fJumpLength > 0 ? m.fFlyLength / m.fJumpLength : 1.0f;
    float h = float(k * m.fSpeedScale * F(p, EUA_SPEED) * m_pFSM->GetFrameTime() * 0.001);
    if (h == 0.0f || !std::isfinite(h)) return 0;
    // Keeps the flown length within the whole, so CheckTarget's t does not pass 1.
    h = std::fmin(h, m.fFlyLength - m.fFlyDone);
    float px = x + ux * h, py = 0.0f, pz = z + uz * h;
    // CheckTarget adds h to the flown length, so it must run once per step.
    if (CheckTarget(p, px, &py, pz, h)) {
        SetPosition(p, px, py, pz, false);
        return 1;
    }
    return EndJump(p);
}

// Advances the jump and works out its height. False ends the jump; where a new position is needed,
// it has been written here already.
bool CVokMoveStateJump::CheckTarget(SInstance* p, float x, float* y, float z, float h) {
    SMotionBlock& m = p->motion;
    m.fFlyDone += h;
    // IsArrived ends a jump whose remaining length is 0.01 or less, so the
    // length divided by here is above that.
    const float t = m.fFlyLength > 0.01f ? m.fFlyDone / m.fFlyLength : 1.0f;
    // A parabola over the flown share: from start 10 with jump height 3 it gives 12.25 at a
    // quarter, 13 at half and 10 again at the end.
    float height = m.fFlyStartY + 4.0f * m.fJumpHeight * t * (1.0f - t);
    *y = height;
    IVokDisplay* display = m_pFSM->Display();
    if (!display) return true;
    const EMoveClass cls = m_pFSM->InstanceMoveClass(p);
    if (cls == MOVECLASS_LOCAL) {
        float px = x, py = height, pz = z, ox = 0, oy = 0, oz = 0;
        // Answer 0 ends the jump where the instance is and 2 ends it at the returned point. Any
        // other answer goes on, taking over just the returned height.
        const int r = display->FlyToTarget(m.fFlyStartY, m.fJumpHeight, F(p, EUA_POS_X), F(p, EUA_POS_Y),
                                           F(p, EUA_POS_Z), px, py, pz, ox, oy, oz, m_pFSM->AdjustH(), m.fRouteParam1,
                                           m.fRouteParam2, true);
        if (r == 0) {
            SetPosition(p, F(p, EUA_POS_X), F(p, EUA_POS_Y), F(p, EUA_POS_Z), false);
            return false;
        }
        if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(pz)) return false;
        *y = py;
        if (r == 2) {
            SetPosition(p, px, py, pz, false);
            return false;
        }
        return true;
    }
    // A zone server does not test a remote jump against the ground and keeps the computed arc.
    if (m_pFSM->GetNetType() == NET_ZONE_SERVER) return true;
    const float g = m_pFSM->SceneHeight(x, z, m.fJumpHeight + m.fFlyStartY);
    // The ground has risen above the arc, so the instance is set on it and the jump ends.
    if (g > height) {
        *y = g;
        SetPosition(p, x, g, z, false);
        return false;
    }
    return true;
}

// ---- fall ------------------------------------------------------------------------

bool CVokMoveStateSlip::SetSceneTarget(SInstance* p, float x, float y, float z, int32_t type, float p1, float p2) {
    if (type == MOVETYPE_TURN) return CVokMoveState::SetSceneTarget(p, x, y, z, type, p1, p2);
    return false;
}

// Unlike the other states this one does not ask CanMove: an instance that may not move still falls
// to the ground.
void CVokMoveStateSlip::UpdateMove(SInstance* p) {
    const EMoveClass cls = m_pFSM->InstanceMoveClass(p);
    if (cls != MOVECLASS_STATIC) MoveInstance(p, cls == MOVECLASS_LOCAL);
}

int CVokMoveStateSlip::MoveInstance(SInstance* p, bool) {
    if (!Moves(m_pFSM->GetNetType())) return 0;
    SMotionBlock& m = p->motion;
    const float t = float(m_pFSM->GetFrameTime() * 0.001);
    const float x = F(p, EUA_POS_X), y = F(p, EUA_POS_Y), z = F(p, EUA_POS_Z);
    // The last term already holds this tick's acceleration, so the speed is updated afterwards. At
    // speed -5 over 0.1 s the height drops by 0.549 and the speed becomes -5.98.
    const float y2 = y + m.fFallSpeed * t - 4.9f * t * t;
    m.fFallSpeed -= 9.8f * t;
    IVokDisplay* display = m_pFSM->Display();
    if (!display) return Land(p, x, 0.0f, z);
    const float adjustH = m_pFSM->AdjustH();
    // The ground is looked up from the height before the fall step, so a fast fall does not miss a
    // floor between the two heights.
    float g = m_pFSM->SceneHeight(x, z, adjustH + y);
    if (m.nRideMode == 2) g += F(p, EUA_FLY_HEIGHT);
    if (y2 > g) {
        SetPosition(p, x, y2, z, false);
        return 1;
    }
    Vector3 n(0, 1, 0);
    Entity* hit = nullptr;
    if (!display->GetSceneNormal(x, z, &n, hit, y + 0.5f) || !std::isfinite(n.x) || !std::isfinite(n.y) ||
        !std::isfinite(n.z))
        return Land(p, x, g, z);
    // For a unit normal, 0.5 is a slope of 60 degrees: up to that the instance lands, on anything
    // steeper it slides on.
    if (n.y >= 0.5f) return Land(p, x, g, z);
    // 1.732 is about tan 60 degrees, so a drop of 1.732 moves the instance 1 unit sideways.
    const float k = (y - y2) / 1.732f;
    const float len = std::sqrt(n.x * n.x + n.z * n.z);
    if (!(len > 0.0f)) return Land(p, x, g, z);
    const float mx = n.x / len, mz = n.z / len;
    float px = x + mx * k, pz = z + mz * k, g2 = 0;
    if (!m_pFSM->SceneY(px, pz, adjustH + y2, g2)) return Land(p, x, g, z);
    // The ground there is above the instance, so this way leads into the slope; the opposite one
    // is tried.
    if (y < g2) {
        px = x - mx * k;
        pz = z - mz * k;
        if (!m_pFSM->SceneY(px, pz, adjustH + y2, g2)) return Land(p, x, g, z);
    }
    // The slide may not end below the ground found at its new place.
    SetPosition(p, px, std::fmax(y2, g2), pz, false);
    return 1;
}

// The order matters: FiniFly measures the drop from the position written first, and CheckMoveType
// reads the action FiniFly sets. A local instance that can move then resumes its pending target or
// takes the landing point as its target.
int CVokMoveStateSlip::Land(SInstance* p, float x, float y, float z) {
    SetPosition(p, x, y, z, false);
    FiniFly(p);
    const EMoveClass cls = m_pFSM->InstanceMoveClass(p);
    CheckMoveType(p, cls == MOVECLASS_REMOTE);
    SMotionBlock& m = p->motion;
    if (cls == MOVECLASS_LOCAL && m_pFSM->CanMove(p) == 1) {
        if (HasPoint(m.fPendingX, m.fPendingY, m.fPendingZ)) {
            m_pFSM->SetActionCode(p, ACT_TO_WALK);
            m_pFSM->SetSceneTarget(p, m.fPendingX, m.fPendingY, m.fPendingZ, MOVETYPE_DIRECTION, -2.0f, 0.0f);
        } else {
            SetTargetPoint(p, x, y, z, true);
        }
    }
    return 0;
}

void CVokMoveStateSlip::FiniFly(SInstance* p) {
    SMotionBlock& m = p->motion;
    // Landing more than four jump heights below the start counts as a drop: from 20 with jump
    // height 3, anything under 8. The pending target is cleared, so Land does not walk on.
    if (4.0f * m.fJumpHeight + F(p, EUA_POS_Y) < m.fFlyStartY) {
        m_pFSM->SetActionCode(p, ACT_TO_DROP);
        ClearPending(p);
    } else {
        m_pFSM->SetActionCode(p, m_pFSM->CanMove(p) == 0 ? ACT_TO_STOP : ACT_END_FLY);
    }
    m.fSpeedScale = m.fFlySpeedScale;
    // With direction 360 FaceMoveDir asks for no turn, and ProcessWalk does not treat the instance
    // as moving by direction.
    SetF(p, EUA_MOVE_MODE, 100.0f, false);
    SetF(p, EUA_MOVE_DIR, 360.0f, false);
}

}  // namespace VokD3D::VOKMOVE
