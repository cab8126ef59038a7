/*
 * Sets up the motion of new instances, turns them, picks random wander points and answers range
 * and sight tests, leaving the actual state changes to the state machine behind m_pFSM. The
 * methods share little state of their own: they work on the instance's target slots, so a wander
 * point written by RandomTarget is judged by ArriveTarget, which may first refresh that point from
 * the target instance. Init has to run before the mode-dependent methods, because until then the
 * mode is NET_CLIENT and the actor class 0.
 */
#include "game/runtime/movement/VokMove.h"

#include <cmath>

#include "engine/foundation/core/Log.h"
#include "game/display/VokDisplay.h"

namespace VokD3D {

namespace {
using namespace motion;
constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
}  // namespace

CVokMove::CVokMove() : m_pFSM(std::make_unique<CVokMoveFSM>()) { BuildSlotTables(m_fSlotAngle, m_fOppositeSlot); }
CVokMove::~CVokMove() = default;

// The pointers are kept, not what they point to, so the caller's variables must outlive this
// object. The state machine gets the same values, and the two must stay in agreement.
void CVokMove::Init(ENetType mode, const SSubstance* classes, uint32_t classCount, uint16_t actorClass,
                    const uint32_t* ownActorId, const uint32_t* frameTime, const int32_t* moveBanCountdown) {
    m_eNetType = mode;
    m_psSubstance = classes;
    m_nwActorClass = actorClass;
    m_pnOwnActorID = ownActorId;
    m_pnFrameTime = frameTime;
    m_pnMoveBanTime = moveBanCountdown;
    m_bInitialised = true;
    m_pFSM->Init(mode, classes, classCount, actorClass, ownActorId, frameTime, moveBanCountdown);
}

void CVokMove::SetMoveParam(SInstance* p, float maxSlope, float param2, float pointClimb, float route1, float route2,
                            float swimDeep) {
    if (!p) return;
    SMotionBlock& m = p->motion;
    m.fMaxSlope = maxSlope;
    m.fMoveParam2 = param2;
    m.fPointClimb = pointClimb;
    m.fRouteParam1 = route1;
    m.fRouteParam2 = route2;
    m.fSwimDeep = swimDeep;
    NoteMotionWritten(p);
}

bool CVokMove::AdjustDir(SInstance* p) {
    if (!p) return false;
    return m_pFSM->AdjustDir(p, F(p, EUA_POS_X), F(p, EUA_POS_Z), F(p, EUA_TARGET_X), F(p, EUA_TARGET_Z), false);
}

// A target instance's position takes precedence over the stored target point. When both points
// coincide GetDir gives -1, and the old direction stays.
void CVokMove::AdjustTarInsDir(SInstance* p) {
    if (!p) return;
    SInstance* target = Ref(p, EUA_TARGET_INS);
    const float tx = target ? F(target, EUA_POS_X) : F(p, EUA_TARGET_X);
    const float tz = target ? F(target, EUA_POS_Z) : F(p, EUA_TARGET_Z);
    const float d = GetDir(F(p, EUA_POS_X), F(p, EUA_POS_Z), tx, tz);
    if (d != -1.0f) SetF(p, EUA_DIR, Wrap360(d), false);
}

void CVokMove::FiniAddInstance(SInstance* p) {
    if (!p) return;
    if (m_eNetType == NET_ZONE_SERVER && Has(p, EUA_TARGET_INS)) AddAttackAttr(p);
    if (Has(p, EUA_ACTION)) {
        SetMoveParam(p, 1.0471976f, 0.6f, 2.0f, 0.8f, 0.5f, 1.2f);
        int32_t a = I(p, EUA_ACTION);
        // These codes are replaced by another one at creation, for example 89 becomes 73; others
        // pass unchanged. The shown action takes the same result, so the two start equal.
        switch (a) {
            case 74:
            case 89: a = 73; break;
            case 80: a = 65; break;
            case 82: a = 67; break;
            case 83: a = 64; break;
            case 88: a = 72; break;
            default: break;
        }
        SetI(p, EUA_ACTION, a, false);
        p->motion.nShownAction = a;
    }
    // A remotely moved actor gets its height from the local scene: the higher of scene and
    // terrain, so 3 and 5 give 5. Without a display it is 0. The target height is set equal,
    // leaving no vertical distance to cover.
    if (m_eNetType == NET_CLIENT && p->ndSubID == m_nwActorClass && InstanceMoveClass(p) == MOVECLASS_REMOTE) {
        IVokDisplay* display = m_pFSM->Display();
        float y = 0.0f;
        if (display) {
            const float x = F(p, EUA_POS_X), z = F(p, EUA_POS_Z);
            float terrain = 0.0f;
            display->GetTerrainY(x, z, terrain);
            y = m_pFSM->SceneHeight(x, z, F(p, EUA_POS_Y) + 0.5f);
            if (std::isfinite(terrain) && terrain > y) y = terrain;
        }
        SetF(p, EUA_POS_Y, y, false);
        SetF(p, EUA_TARGET_Y, y, false);
    }
}

// Each axis is tested separately, so this is a box and not a sphere: with tolerance 1, offsets of
// 0.9 on all three axes count as arrived. With a target instance the call can move the target
// point before testing.
bool CVokMove::ArriveTarget(SInstance* p, float tolerance) {
    if (!p) return false;
    if (Ref(p, EUA_TARGET_INS)) AdjustAimTarget(p);
    return std::fabs(F(p, EUA_POS_X) - F(p, EUA_TARGET_X)) <= tolerance &&
           std::fabs(F(p, EUA_POS_Y) - F(p, EUA_TARGET_Y)) <= tolerance &&
           std::fabs(F(p, EUA_POS_Z) - F(p, EUA_TARGET_Z)) <= tolerance;
}

void CVokMove::AdjustAimTarget(SInstance* p) {
    if (InstanceMoveClass(p) != MOVECLASS_LOCAL) return;
    float ax = 0, az = 0;
    if (!m_pFSM->AimPoint(p, ax, az)) return;
    const float ay = m_pFSM->SceneHeight(ax, az, 999.0f);
    // If the aim point can't be set as target, a server lets the target instance go, while a
    // client keeps it.
    if (!m_pFSM->SetSceneTarget(p, ax, ay, az, MOVETYPE_POINT, 0.0f, -1.0f) && m_eNetType != NET_CLIENT)
        m_pFSM->SetTargetInstance(p, nullptr, 0.0f, true);
}

void CVokMove::RandomTarget(SInstance* p, float cx, float cz, float rx, float rz) {
    if (!p || CanMove(p) == 0 || CanRotate(p) == 0) return;
    // With a target instance, ArriveTarget below could overwrite the drawn point with the aim
    // point.
    if (Ref(p, EUA_TARGET_INS)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "CVokMove::RandomTarget() 目标实例不为NULL，不执行随机移动函数！");
        return;
    }
    // A NaN fails every comparison in ArriveTarget, which would make the point look far enough
    // away and be accepted.
    if (!std::isfinite(cx) || !std::isfinite(cz) || !std::isfinite(rx) || !std::isfinite(rz)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "CVokMove::RandomTarget(): centre or range is not a number");
        return;
    }
    // Candidates are written into the live target slots for ArriveTarget to read, so each exit
    // without a new target must put the old values back.
    const float oldX = F(p, EUA_TARGET_X), oldY = F(p, EUA_TARGET_Y), oldZ = F(p, EUA_TARGET_Z);
    auto restore = [&] {
        SetF(p, EUA_TARGET_X, oldX, false);
        SetF(p, EUA_TARGET_Y, oldY, false);
        SetF(p, EUA_TARGET_Z, oldZ, false);
    };
    IVokDisplay* display = m_pFSM->Display();
    bool away = false;
    for (int draw = 0; draw < kMaxWanderDraws && !away; ++draw) {
        const bool negX = m_pFSM->Rand() % 2 == 1;
        const int mx = m_pFSM->Rand() % 100;
        const bool negZ = m_pFSM->Rand() % 2 == 1;
        const int mz = m_pFSM->Rand() % 100;
        // The offset is a signed percentage of the range, at most 99: centre 100, range 10 and a
        // negative 37 give 96.3.
        const float x = cx + rx * float(negX ? -mx : mx) / 100.0f;
        const float z = cz + rz * float(negZ ? -mz : mz) / 100.0f;
        float y = 0.0f;
        // With a display, a point without a scene height ends the whole wander instead of costing
        // one draw.
        if (!m_pFSM->SceneY(x, z, 999.0f, y) && display) {
            restore();
            return;
        }
        SetF(p, EUA_TARGET_X, x, false);
        SetF(p, EUA_TARGET_Y, y, false);
        SetF(p, EUA_TARGET_Z, z, false);
        // Distance counts from the instance, not from the centre, and half of rx serves as
        // tolerance on all axes. With rx 10, a point 3 away in x and 6 in z is accepted.
        away = !ArriveTarget(p, rx * 0.5f);
    }
    if (!away) {
        // A wander whose every candidate lies within the tolerance (a range
        // of 0 at the instance's own place) would draw for ever.
        restore();
        PLog(0)->Output(kSinks, LOG_WARNING,
                        "CVokMove::RandomTarget(): no wander target outside the tolerance in %d draws; target kept",
                        kMaxWanderDraws);
        return;
    }
    SetF(p, EUA_MOVE_MODE, -1.0f, false);
    SetF(p, EUA_MOVE_DIR, -1.0f, false);
    // Marking waits until a point is accepted, so rejected draws are not marked.
    if (InstanceMoveClass(p) == MOVECLASS_LOCAL)
        for (uint32_t slot : {EUA_TARGET_X, EUA_TARGET_Y, EUA_TARGET_Z, EUA_MOVE_DIR, EUA_MOVE_MODE}) Mark(p, slot);
    const int32_t a = I(p, EUA_ACTION);
    if (F(p, EUA_FLY_HEIGHT) > 0.0f) {
        m_pFSM->SetActionCode(p, ACT_TO_FLAP);
        return;
    }
    // An action already starting or running for this water state is not restarted.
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
}

bool CVokMove::AimInRange(SInstance* p, float range) {
    if (!p) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[AimInRange]：传入实例不存在!!");
        return false;
    }
    SInstance* target = Ref(p, EUA_TARGET_INS);
    if (!target) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[AimInRange]：传入实例的目标实例不存在!!");
        return false;
    }
    const float dx = F(target, EUA_POS_X) - F(p, EUA_POS_X), dz = F(target, EUA_POS_Z) - F(p, EUA_POS_Z);
    // Horizontal distance decides first, then height on its own: at range 5, offsets of 3 and 4
    // pass, and the height may differ by up to 5.01.
    if (std::sqrt(dx * dx + dz * dz) - range <= 0.01f)
        return std::fabs(F(target, EUA_POS_Y) - F(p, EUA_POS_Y)) <= range + 0.01f;
    SMotionBlock& m = p->motion;
    const float tx = F(p, EUA_TARGET_X), ty = F(p, EUA_TARGET_Y), tz = F(p, EUA_TARGET_Z);
    // Out of horizontal range, the pending point follows the target point once an axis differs by
    // more than 0.01.
    if (std::fabs(tx - m.fPendingX) > 0.01f || std::fabs(ty - m.fPendingY) > 0.01f ||
        std::fabs(tz - m.fPendingZ) > 0.01f) {
        m.fPendingX = tx;
        m.fPendingY = ty;
        m.fPendingZ = tz;
    }
    return false;
}

// True when the target is within sight range on both axes and strictly inside the rectangle, or
// else when it targets this instance in return. An instance targeting itself loses that target.
bool CVokMove::SeeCurrentAim(SInstance* p, float x, float z, float w, float h) {
    SInstance* target = Ref(p, EUA_TARGET_INS);
    if (!target) return false;
    if (target == p) {
        m_pFSM->SetTargetInstance(p, nullptr, 0.0f, true);
        return false;
    }
    const float tx = F(target, EUA_POS_X), tz = F(target, EUA_POS_Z);
    const float sight = F(p, EUA_SIGHT_RANGE);
    if (std::fabs(tx - F(p, EUA_POS_X)) <= sight && std::fabs(tz - F(p, EUA_POS_Z)) <= sight && x < tx &&
        tx < x + w && z < tz && tz < z + h)
        return true;
    return Ref(target, EUA_TARGET_INS) == p;
}

// Unlike AimInRange this measures in three dimensions, and it changes no target: offsets 2, 3 and
// 6 make 7, which range 7 admits.
bool CVokMove::FindNewAim(SInstance* p, SInstance* other, float range) {
    if (!p || !other || p == other) return false;
    const float dx = F(other, EUA_POS_X) - F(p, EUA_POS_X), dy = F(other, EUA_POS_Y) - F(p, EUA_POS_Y),
                dz = F(other, EUA_POS_Z) - F(p, EUA_POS_Z);
    return std::sqrt(dx * dx + dy * dy + dz * dz) - range <= 0.01f;
}

}  // namespace VokD3D
