// The network layer's side of the zone server's online users: whether a
// net id is a user's actor (asked by the movement layer for every instance
// it steps).
#include "net/data/VokNetData.h"

namespace VokNet {

using VokD3D::SInstance;

bool CVokNetData::ActorNetId(const SInstance* actor, uint32_t& netId) const {
    const std::vector<VokD3D::SSubstance>& classes = m_rt.Substances();
    if (actor->ndSubID >= classes.size() || classes[actor->ndSubID].TypeOf(0) != VokD3D::EDT_INT || !actor->Slot(0))
        return false;
    netId = actor->uData[0].ndData;
    return true;
}

bool CVokNetData::IsLineUserActor(uint32_t netId) {
    if (!m_lineUsers.Head()) return false;
    return m_rt.AnyInstanceWithNetId(netId, [this](SInstance* i) { return m_lineUsers.IsActorOfListedUser(i); });
}

}  // namespace VokNet
