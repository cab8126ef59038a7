// The movement facade: instances walking, flying and taking attack places
// around their targets. This holds what the runtime core hands it at start
// and the calls the core makes; the motion itself comes with the movement
// work, which replaces these bodies (instances stay where the rules put
// them until then).
#pragma once
#include <cstdint>

#include "game/data/Instance.h"
#include "game/runtime/VokData.h"

namespace VokD3D {

class CVokMove {
public:
    // The run mode, the class table and the actor class, the online users
    // (owned by the network layer; null without one) and the addresses of
    // the own actor's id, the frame time and the move-ban countdown, which
    // stay the caller's.
    void Init(ENetType mode, const SSubstance* classes, uint16_t actorClass, const void* lineUsers,
              const uint32_t* ownActorId, const uint32_t* frameTime, const int32_t* moveBanCountdown) {
        m_eNetType = mode;
        m_psClasses = classes;
        m_nActorClass = actorClass;
        m_pLineUsers = lineUsers;
        m_pOwnActorId = ownActorId;
        m_pFrameTime = frameTime;
        m_pMoveBan = moveBanCountdown;
        m_bInitialised = true;
    }
    // A created instance joins the moving ones.
    void FiniAddInstance(SInstance*) {}
    // Reserves an attack place around the instance's target.
    void AddAttackAttr(SInstance*) {}
    // Frees the attack places the instance's target holds for it.
    void ClearAttackAttr(SInstance*) {}

    bool Initialised() const { return m_bInitialised; }
    ENetType NetType() const { return m_eNetType; }
    const SSubstance* Classes() const { return m_psClasses; }
    uint16_t ActorClass() const { return m_nActorClass; }
    const uint32_t* FrameTime() const { return m_pFrameTime; }
    const int32_t* MoveBan() const { return m_pMoveBan; }

private:
    bool m_bInitialised = false;
    ENetType m_eNetType = NET_CLIENT;
    const SSubstance* m_psClasses = nullptr;
    uint16_t m_nActorClass = 0;
    const void* m_pLineUsers = nullptr;
    const uint32_t* m_pOwnActorId = nullptr;
    const uint32_t* m_pFrameTime = nullptr;
    const int32_t* m_pMoveBan = nullptr;
};

}  // namespace VokD3D
