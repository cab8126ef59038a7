// What the runtime core asks of the network and database layer. net/ sits
// above the runtime, so the runtime defines this interface and the network
// layer installs its object into the runtime; until one is installed (and
// always on a headless client without links) NullNetLink answers.
// Replaced by net/'s network-data object, which implements this interface.
#pragma once
#include <cstdint>

namespace VokD3D {

struct SInstance;

constexpr int32_t kDBLinkReady = 4;

class IVokNetLink {
public:
    virtual ~IVokNetLink() = default;

    virtual bool InitNetData() = 0;
    virtual void ProcessUGDMsg() = 0;
    virtual void ActorInstanceSend(SInstance* instance) = 0;
    virtual void ModifyInstanceCast(SInstance* instance) = 0;
    // The backup takes the link's lock; Lock/UnLock let the tick hold it
    // across a pass of its own.
    virtual void BackupNetData() = 0;
    virtual void Lock() = 0;
    virtual void UnLock() = 0;
    virtual void CheckHeartBeat() = 0;
    virtual void ProcClientMsg() = 0;
    // Null when no instance has that network id.
    virtual SInstance* GetInstanceFromNetID(uint32_t netId) = 0;
    // Game time in milliseconds, shared by every server of a game.
    virtual uint32_t GetGlobalTime() = 0;
    virtual uint32_t GetCrossTime() = 0;
    // Field `part` (0 year, 1 month, 2 day, 3 hour, 4 minute, 5 second; 0
    // for any other) of the real date and time (`game` 0) or of the game's.
    // Without a link that knows better: the local clock, and no game time.
    virtual int32_t GetGlobalTimeField(int32_t game, int32_t part);
    // An instance being deleted leaves the group and area lists; its
    // connected user (a server's actor) is let go.
    virtual void DelGroupAreaList(SInstance* instance) = 0;
    virtual void DelLineUser(SInstance* instance) = 0;
    // On a zone server: whether the network id is the actor of an online
    // user (movement leaves those to their clients).
    virtual bool IsLineUserActor(uint32_t) { return false; }
    virtual void ProcessDBMsg() = 0;
    virtual void ProcSvrMsg() = 0;
    // The database link's state; kDBLinkReady once a server may start.
    virtual int32_t GetDBState() = 0;
    virtual int32_t GetNetState() = 0;
    virtual void SetNetState(int32_t state) = 0;
    virtual int32_t GetJumpState() = 0;
    virtual void SetJumpState(int32_t state) = 0;
    virtual bool OpenZoneLink() = 0;
    virtual void ReleaseZoneLink() = 0;
    // Closes every link; called once as the runtime goes down.
    virtual void NetRelease() = 0;
};

// No links: nothing is sent or received, no instance has a network id, and
// game time is the runtime's clock.
class NullNetLink : public IVokNetLink {
public:
    bool InitNetData() override { return true; }
    void ProcessUGDMsg() override {}
    void ActorInstanceSend(SInstance*) override {}
    void ModifyInstanceCast(SInstance*) override {}
    void BackupNetData() override {}
    void Lock() override {}
    void UnLock() override {}
    void CheckHeartBeat() override {}
    void ProcClientMsg() override {}
    SInstance* GetInstanceFromNetID(uint32_t) override { return nullptr; }
    uint32_t GetGlobalTime() override;
    uint32_t GetCrossTime() override;
    void DelGroupAreaList(SInstance*) override {}
    void DelLineUser(SInstance*) override {}
    void ProcessDBMsg() override {}
    void ProcSvrMsg() override {}
    // Without a database there is nothing to wait for.
    int32_t GetDBState() override { return kDBLinkReady; }
    int32_t GetNetState() override { return m_nNetState; }
    void SetNetState(int32_t state) override { m_nNetState = state; }
    int32_t GetJumpState() override { return m_nJumpState; }
    void SetJumpState(int32_t state) override { m_nJumpState = state; }
    bool OpenZoneLink() override { return false; }
    void ReleaseZoneLink() override {}
    void NetRelease() override {}

private:
    int32_t m_nNetState = 0;
    int32_t m_nJumpState = 0;
};

}  // namespace VokD3D
