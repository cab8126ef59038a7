#pragma once
#include <cstdint>
#include <memory>

#include "game/runtime/database/VokDBData.h"
#include "game/runtime/netlink/VokNetLink.h"

namespace VokD3D {

// Everything the core asks of the network and the database goes through the
// installed link; NullNetLink until the network layer installs its own.
class CVokNetData : public CVokDBData {
public:
    CVokNetData();
    ~CVokNetData() override;

    // Takes the link over; null puts the null link back.
    void SetNetLink(std::unique_ptr<IVokNetLink> link);
    IVokNetLink& NetLink() { return *m_netLink; }

    uint32_t GetGlobalTime() override { return m_netLink->GetGlobalTime(); }
    uint32_t GetCrossTime() override { return m_netLink->GetCrossTime(); }
    int32_t GlobalTimeField(int32_t game, int32_t part) override { return m_netLink->GetGlobalTimeField(game, part); }
    uint32_t CrossTime() override { return m_netLink->GetCrossTime(); }
    void DelGroupAreaList(SInstance* instance) override { m_netLink->DelGroupAreaList(instance); }
    void DelLineUser(SInstance* instance) override { m_netLink->DelLineUser(instance); }
    virtual void ProcessDBMsg() { m_netLink->ProcessDBMsg(); }
    virtual void ProcSvrMsg() { m_netLink->ProcSvrMsg(); }
    virtual void ProcClientMsg() { m_netLink->ProcClientMsg(); }
    void NetRelease() { m_netLink->NetRelease(); }
    // A host build may move the point a player enters at; here it stays.
    bool AdjustEnterPoint() { return true; }

protected:
    IVokNetLink* DBNetLink() override { return m_netLink.get(); }

private:
    std::unique_ptr<IVokNetLink> m_netLink;
};

}  // namespace VokD3D
