// The network layer's side of the zone server's online users: whether a
// net id is a user's actor (asked by the movement layer for every instance
// it steps) and the release of a user whose actor was deleted.
#include "engine/foundation/core/Log.h"
#include "net/VokNetData.h"

namespace VokNet {

using VokD3D::PLog;
using VokD3D::SInstance;
using VokD3D::SLineUserInfo;

namespace {
constexpr unsigned char kUserSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
}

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

void CVokNetData::DelLineUser(SInstance* actor) {
    SLineUserInfo* user = actor ? actor->psLineUser : nullptr;
    if (!user || !m_lineUsers.Contains(user)) return;
    if (user->nRemoved == 0)
        PLog(0)->Output(kUserSinks, VokD3D::LOG_WARNING, "删除尚未断线实例：帐号[%s]名字[%s]\r\n", user->szAccount,
                        user->szActorName);
    // Stopping the account's billing, saving the actor, the user log and
    // answering a waiting replacement belong to the billing, database and
    // cache links, which this runtime does not have yet.
    if (!m_bUserReleaseLogged) {
        m_bUserReleaseLogged = true;
        PLog(0)->Output(kUserSinks, VokD3D::LOG_WARNING,
                        "network: a released user's billing stop, save and log are not built in this runtime yet");
    }
    m_lineUsers.Remove(user);
}

}  // namespace VokNet
