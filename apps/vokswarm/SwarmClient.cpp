#include "apps/vokswarm/SwarmClient.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "net/client/NetState.h"
#include "net/transport/MsgType.h"

namespace vokswarm {

namespace {

constexpr int32_t kStateEnterWorld = 36;  // the zone link opens and enters on its login
constexpr int kSlotAt[4] = {VokNet::EMT_NEW_INSTANCE, VokNet::EMT_ACTOR_INSTANCE, VokNet::EMT_DEL_INSTANCE,
                            VokNet::EMT_MODIFY_ATTRIB};

// The chat road of a swarm client: no cache or chat logins go out, so a
// zone server without those links sees only the game's own traffic.
class CNoChat : public VokNet::IChatRoad {
public:
    void PrepareCacheLogin(const char*, const char*, int32_t, int32_t, uint32_t, int32_t) override {}
    void PrepareChatLogin(const char*, const char*, int32_t) override {}
    int ProcessChatMsg(VokNet::CVokNetMsg&) override { return 0; }
};
CNoChat g_noChat;

}  // namespace

bool CSwarmClient::Load(const std::string& gameFolder) {
    m_rt = std::make_unique<VokD3D::CVokNetData>();
    m_rt->SetNetType(VokD3D::NET_CLIENT);
    m_rt->SetProgramFolder((gameFolder + "/").c_str());
    if (!m_rt->InitClientWord((gameFolder + "/client.ini").c_str())) return false;
    if (!m_rt->LoadUGD((gameFolder + "/swarm.ugd").c_str(), false)) return false;
    m_rt->CreateVariableInstance();
    m_net = &VokNet::InstallNetData(*m_rt);
    m_net->InitNetData();
    m_net->SetChatRoad(&g_noChat);
    // Every change the client sends is counted as it goes to the link.
    m_net->SetSendRecorder([this](const VokNet::CVokNetMsg& m) {
        ++m_nSent;
        m_nSentBytes += m.MsgSize();
    });
    return true;
}

void CSwarmClient::Start(uint32_t zoneIp, uint32_t zonePort, uint32_t sourceIp, const std::string& account,
                         bool enterByRestore, uint32_t seed, const SWalk& walk, uint32_t nowMs) {
    m_walk = walk;
    m_rng.seed(seed);
    std::uniform_real_distribution<float> at(0.0f, walk.side);
    m_x = at(m_rng);
    m_z = at(m_rng);
    m_tx = at(m_rng);
    m_tz = at(m_rng);
    m_nextMove = nowMs + uint32_t(m_rng() % uint32_t(walk.moveMs));
    std::snprintf(m_net->m_szAccount, sizeof m_net->m_szAccount, "%s", account.c_str());
    std::snprintf(m_net->m_szPassword, sizeof m_net->m_szPassword, "%s", "swarm");
    std::snprintf(m_net->m_sSelActor.szName, sizeof m_net->m_sSelActor.szName, "%s", account.c_str());
    m_zoneIp = zoneIp;
    m_zonePort = zonePort;
    m_sourceIp = sourceIp;
    m_bRestore = enterByRestore;
    m_bStarted = true;
    Open();
}

void CSwarmClient::Open() {
    m_net->m_sSelActor.ndState = 0;
    m_net->m_bEnterWithActor = m_bRestore;
    m_net->m_ndGVSvrIp = m_zoneIp;
    m_net->m_ndGVSvrPort = m_zonePort;
    m_net->MainLink().SetSourceIp(m_sourceIp);
    m_net->SetNetState(kStateEnterWorld);
    m_net->OpenZoneLink();
}

void CSwarmClient::EntryFailed(uint32_t nowMs, SCounts& counts) {
    ++counts.turnedAway;
    m_net->MainLink().Release();
    // Doubling pauses from half a second to eight, each with its own
    // share of jitter, so that the clients a server turned away together
    // do not come back together.
    const uint32_t pause = 500u << std::min(m_failures, 4);
    ++m_failures;
    m_retryAt = nowMs + pause + uint32_t(m_rng() % (pause / 2 + 1));
    m_bWaiting = true;
}

void CSwarmClient::Count(const VokNet::CVokNetMsg& msg, SCounts& counts) {
    const uint32_t id = msg.m_head.id;
    for (int k = 0; k < 4; ++k) {
        if (int(id) == kSlotAt[k]) {
            ++counts.got[k];
            counts.gotBytes[k] += msg.MsgSize();
            return;
        }
    }
    if (id == VokNet::EMT_CONNECT_LOST) ++counts.lost;
    else ++counts.gotOther;
}

void CSwarmClient::Step(uint32_t nowMs, SCounts& counts) {
    if (!m_net || !m_bStarted) return;
    if (m_bWaiting) {
        if (int32_t(nowMs - m_retryAt) < 0) return;
        m_bWaiting = false;
        ++counts.retries;
        Open();
    }
    VokNet::CMsgClient& link = m_net->MainLink();
    VokNet::CVokNetMsg& msg = m_net->Msg();
    // The client's network step, with each message counted before the
    // client's own dispatch takes it.
    const int state = link.Timer();
    if (state == VokNet::NL_FAILED)
        m_net->SetNetState(VokNet::NextNetState(m_net->GetNetState(), VokNet::ENetEvent::LinkFailed, false));
    // A link that failed (at once, when nobody listens, or later) is idle
    // or failed after its timer: it does not try again by itself.
    if (!m_bEntered && (state == VokNet::NL_FAILED || state == VokNet::NL_IDLE)) {
        EntryFailed(nowMs, counts);
        return;
    }
    while (link.GetMsg(msg)) {
        if (!m_bEntered && msg.m_head.id == VokNet::EMT_CONNECT_LOST) {
            EntryFailed(nowMs, counts);
            return;
        }
        Count(msg, counts);
        const bool modify = msg.m_head.id == VokNet::EMT_MODIFY_ATTRIB;
        uint32_t netId = 0;
        if (modify && m_net->GetNetInstanceID(netId) && m_bEntered && netId == m_net->m_ndActorNetID)
            m_bEchoed = true;
        m_net->DispatchClientMsg();
        if (m_net->Refused()) {
            ++counts.refused;
            if (link.Head()) link.CloseConnection(link.Head());
            if (!m_bEntered) {
                EntryFailed(nowMs, counts);
                return;
            }
            break;
        }
    }
    // Instances the server took away go now: there is no rule pass to
    // finish them.
    m_rt->FinishDelInstances();
    if (!m_bEntered && m_net->GetNetState() == VokNet::kNetStateInGame && m_net->m_psActorInstance) {
        m_bEntered = true;
        m_nextMove = nowMs + uint32_t(m_rng() % uint32_t(m_walk.moveMs));
    }
    if (m_bEntered && m_net->GetNetState() == VokNet::kNetStateInGame) {
        Walk(nowMs, counts);
        m_net->ActorInstanceSend();
    }
}

void CSwarmClient::Walk(uint32_t nowMs, SCounts& counts) {
    VokD3D::SInstance* actor = m_net->m_psActorInstance;
    if (!actor || !m_rt->InstanceValid(actor) || !actor->pcModify || actor->nwSlotCount <= kSlotPosZ) return;
    if (!m_bUnited) {
        // Positions wait for the send-unite interval; anything else goes
        // at once.
        uint8_t mask[VokD3D::IVokNetLink::kAttribSetSize] = {};
        mask[kSlotPosX] = mask[kSlotPosY] = mask[kSlotPosZ] = 1;
        m_net->ClientSendUnite(actor, mask);
        m_bUnited = true;
    }
    if (int32_t(nowMs - m_nextMove) < 0) return;
    ++counts.movesAsked;
    // A late tick does not move twice: the next move is one period on.
    m_nextMove += uint32_t(m_walk.moveMs);
    if (int32_t(nowMs - m_nextMove) > 0) m_nextMove = nowMs + uint32_t(m_walk.moveMs);
    const float dx = m_tx - m_x, dz = m_tz - m_z;
    const float d = std::sqrt(dx * dx + dz * dz);
    if (d <= m_walk.step) {
        m_x = m_tx;
        m_z = m_tz;
        std::uniform_real_distribution<float> at(0.0f, m_walk.side);
        m_tx = at(m_rng);
        m_tz = at(m_rng);
    } else {
        m_x += dx / d * m_walk.step;
        m_z += dz / d * m_walk.step;
    }
    actor->uData[kSlotPosX].fData = m_x;
    actor->uData[kSlotPosY].fData = 0.0f;
    actor->uData[kSlotPosZ].fData = m_z;
    actor->pcModify[kSlotPosX] = actor->pcModify[kSlotPosY] = actor->pcModify[kSlotPosZ] = 1;
    ++counts.movesMade;
}

void CSwarmClient::Leave() {
    if (!m_net || m_net->GetNetState() != VokNet::kNetStateInGame) return;
    m_net->ClientLogout(1);
    m_net->MainLink().Timer();
}

size_t CSwarmClient::Seen() const {
    if (!m_rt || !m_net) return 0;
    size_t n = 0;
    for (const VokD3D::SSubstance& cls : m_rt->Substances())
        for (VokD3D::SInstance* i = cls.psHead; i; i = i->psNext)
            if (i != m_net->m_psActorInstance) ++n;
    return n;
}

}  // namespace vokswarm
