// The movement facade: the runtime's one entry to actor movement. It holds
// what movement needs of the runtime, owns the state machine that moves
// instances (VokMoveFSM.h), turns instances, sets new instances up, picks
// wander targets and answers a few aim tests. Motion travels to other
// machines only as changed attributes.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "game/data/Instance.h"
#include "game/runtime/data/VokData.h"
#include "game/runtime/movement/VokMoveFSM.h"

namespace vokplat {
class Random15;
}

namespace VokD3D {

class IVokDisplay;

class CVokMove {
public:
    CVokMove();
    ~CVokMove();
    CVokMove(const CVokMove&) = delete;
    CVokMove& operator=(const CVokMove&) = delete;

    // The run mode, the class table of classCount classes and the actor
    // class, and the addresses of the own actor's id, the frame time and
    // the move-ban countdown, which stay the caller's.
    void Init(ENetType mode, const SSubstance* classes, uint32_t classCount, uint16_t actorClass,
              const uint32_t* ownActorId, const uint32_t* frameTime, const int32_t* moveBanCountdown);
    // Where the display is read on each use; null or pointing to null: no
    // display (heights 0, routes free).
    void SetDisplaySource(IVokDisplay* const* display) { m_pFSM->SetDisplaySource(display); }
    // On a zone server: whether a network id is an online user's actor.
    void SetUserActorTest(std::function<bool(uint32_t)> test) { m_pFSM->SetUserActorTest(std::move(test)); }
    void SetRandom(vokplat::Random15* random) { m_pFSM->SetRandom(random); }
    void SetMoveParam(SInstance* p, float maxSlope, float param2, float pointClimb, float route1, float route2,
                      float swimDeep);
    void SetAutoJump(bool on) { m_pFSM->m_bAutoJump = on; }

    // ---- forwarded to the state machine ----
    EMoveClass InstanceMoveClass(const SInstance* p) const { return m_pFSM->InstanceMoveClass(p); }
    bool IsDataPlaceEffect(int32_t netKind) const { return m_pFSM->IsDataPlaceEffect(netKind); }
    bool ClearAttackAttr(SInstance* p) { return m_pFSM->ClearAttackAttr(p); }
    void AddAttackAttr(SInstance* p) { m_pFSM->AddAttackAttr(p); }
    bool SetSceneTarget(SInstance* p, float x, float y, float z, int32_t type, float p1, float p2) {
        return m_pFSM->SetSceneTarget(p, x, y, z, type, p1, p2);
    }
    void MoveTarget(SInstance* p) { m_pFSM->MoveTarget(p); }
    void SetObjectTarget(SInstance* p, SInstance* target, int32_t type, float range, float p1, float p2) {
        m_pFSM->SetObjectTarget(p, target, type, range, p1, p2);
    }
    int CanMove(SInstance* p) { return m_pFSM->CanMove(p); }
    int CanRotate(SInstance* p) { return m_pFSM->CanRotate(p); }
    int AddMoveLimitNum(SInstance* p, bool mark) { return m_pFSM->AddMoveLimitNum(p, mark); }
    int ReduceMoveLimitNum(SInstance* p, bool mark) { return m_pFSM->ReduceMoveLimitNum(p, mark); }
    int AddRotateLimitNum(SInstance* p, bool mark) { return m_pFSM->AddRotateLimitNum(p, mark); }
    int ReduceRotateLimitNum(SInstance* p, bool mark) { return m_pFSM->ReduceRotateLimitNum(p, mark); }

    // ---- the facade's own ----
    // Degrees from (x0, z0) toward (x1, z1); -1 for one point.
    static float GetDir(float x0, float z0, float x1, float z1) { return CVokMoveFSM::GetDir(x0, z0, x1, z1); }
    // One step of a turn toward the target point; true once facing it.
    bool AdjustDir(SInstance* p);
    void AdjustTarInsDir(SInstance* p);
    // A created instance's motion set-up.
    void FiniAddInstance(SInstance* p);
    bool ArriveTarget(SInstance* p, float tolerance);
    void RandomTarget(SInstance* p, float centreX, float centreZ, float rangeX, float rangeZ);
    void SetDistanceToHoldTarget(float d) { m_fDistanceToHoldTarget = d; }
    float GetDistanceToHoldTarget() const { return m_fDistanceToHoldTarget; }
    bool AimInRange(SInstance* p, float range);
    bool SeeCurrentAim(SInstance* p, float x, float z, float w, float h);
    bool FindNewAim(SInstance* p, SInstance* other, float range);

    CVokMoveFSM& Machine() { return *m_pFSM; }
    bool Initialised() const { return m_bInitialised; }
    ENetType NetType() const { return m_eNetType; }
    const SSubstance* Classes() const { return m_psSubstance; }
    uint16_t ActorClass() const { return m_nwActorClass; }
    const uint32_t* FrameTime() const { return m_pnFrameTime; }
    const int32_t* MoveBan() const { return m_pnMoveBanTime; }
    float SlotAngle(int slot) const { return m_fSlotAngle[slot]; }
    float OppositeSlot(int slot) const { return m_fOppositeSlot[slot]; }

    // Draws per wander before the old target is kept.
    static constexpr int kMaxWanderDraws = 16;

private:
    void AdjustAimTarget(SInstance* p);

    bool m_bInitialised = false;
    ENetType m_eNetType = NET_CLIENT;
    const SSubstance* m_psSubstance = nullptr;
    uint16_t m_nwActorClass = 0;
    const uint32_t* m_pnOwnActorID = nullptr;
    const uint32_t* m_pnFrameTime = nullptr;
    const int32_t* m_pnMoveBanTime = nullptr;
    std::unique_ptr<CVokMoveFSM> m_pFSM;
    float m_fDistanceToHoldTarget = 1.0f;
    float m_fSlotAngle[16] = {};
    float m_fOppositeSlot[16] = {};
};

}  // namespace VokD3D
