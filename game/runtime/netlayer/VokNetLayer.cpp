#include "game/runtime/netlayer/VokNetLayer.h"

#include <memory>

namespace VokD3D {

CVokNetData::CVokNetData() : m_netLink(std::make_unique<NullNetLink>()) {
    // The online users are the network layer's; movement asks through the
    // link installed at the time.
    m_move.SetUserActorTest([this](uint32_t netId) { return m_netLink->IsLineUserActor(netId); });
}
CVokNetData::~CVokNetData() = default;

void CVokNetData::SetNetLink(std::unique_ptr<IVokNetLink> link) {
    m_netLink = link ? std::move(link) : std::make_unique<NullNetLink>();
}

}  // namespace VokD3D
