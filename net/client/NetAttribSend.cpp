// What a client in game sends of its own changes: the attributes the rules
// modified whose net kind lets the client send them, packed per instance
// into message 14. Changes inside an instance's send-unite set wait at least
// [Other] "UniteAttrMsInTime" milliseconds after its previous send; any other
// change goes at once and takes the waiting ones with it.
#include <cstring>

#include "game/runtime/base/RuntimeBase.h"
#include "game/runtime/events/VokEvent.h"
#include "net/data/VokNetData.h"

namespace VokNet {

using VokD3D::SInstance;
using VokD3D::SSubstance;

namespace {

constexpr int32_t kNetInGame = 8;
constexpr int32_t kScopeSelf = 160;
constexpr int32_t kSvrOrCli = 146;
constexpr int32_t kCliToSvr = 148;
constexpr uint32_t kSlotOwner = 4;

}  // namespace

void CVokNetData::ActorInstanceSend(SInstance*) { ActorInstanceSend(); }

int CVokNetData::ActorInstanceSendScan() {
    if (m_eNetState != kNetInGame || !m_psActorInstance || !m_rt.InstanceValid(m_psActorInstance)) return 1;
    SInstance* own = m_psActorInstance;
    ClientSendAttrib(own);
    const uint32_t ownClass = own->ndSubID;
    const std::vector<SSubstance>& classes = m_rt.Substances();
    for (uint32_t c = 0; c < classes.size(); ++c) {
        const SSubstance& cls = classes[c];
        if (cls.scope == kScopeSelf || cls.ucLocalOnly) continue;
        for (SInstance* i = cls.psHead; i; i = i->psNext) {
            // Other players' actors are theirs to send.
            if (c == ownClass && (!i->Slot(kSlotOwner) || i->uData[kSlotOwner].ndData != m_ndActorNetID)) continue;
            ClientSendAttrib(i);
        }
    }
    return 1;
}

int CVokNetData::ClientSendAttrib(SInstance* instance) {
    uint8_t* mask = SendMask();
    std::memset(mask, 0, m_sendMask.size());
    m_bForceSend = false;
    if (!instance || instance->ndSubID >= m_rt.Substances().size() || !instance->pcModify) return 0;
    const SSubstance& cls = m_rt.Substances()[instance->ndSubID];
    const uint32_t count = std::min<uint32_t>({cls.nwAttribNum, instance->nwSlotCount, uint32_t(m_sendMask.size())});
    if (count == 0) return 0;
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t kind = i < cls.placeKind.size() ? cls.placeKind[i] : 0;
        const bool send = instance->pndType[i] != VokD3D::EDT_ABSENT && instance->pcModify[i] &&
                          (kind == kSvrOrCli || kind == kCliToSvr);
        mask[i] = send;
        if (!send) continue;
        any = true;
        if (!instance->sendUnite || !instance->sendUnite[i]) m_bForceSend = true;
    }
    if (!any) return 0;
    const uint32_t now = VokD3D::CBase::GetTick();
    if (uint32_t(now - instance->ndLastSendTick) <= uint32_t(m_rt.m_nUniteAttrMsInTime) && !m_bForceSend &&
        !m_bFlushing)
        return 0;
    // A link that is down keeps the changes: they go with the first send
    // after it works again.
    if (m_cMsgClient.GetConnectState() != NL_WORKING) return 0;
    m_pNetMsg->m_head.id = EMT_MODIFY_ATTRIB;
    const bool filled = FillMsgFromInstance(instance);
    if (filled) {
        m_pNetMsg->m_head.id = EMT_MODIFY_ATTRIB;
        if (m_sendRecorder) m_sendRecorder(*m_pNetMsg);
        m_cMsgClient.MsgIn(*m_pNetMsg);
        ++m_nSentAttrib;
    }
    instance->ndLastSendTick = now;
    const uint32_t slots = std::min<uint32_t>(cls.nwAttribNum, instance->nwSlotCount);
    std::memset(instance->pcModify.get(), 0, slots);
    if (instance->pcCastFlag) std::memset(instance->pcCastFlag.get(), 0, slots);
    return filled ? 1 : 0;
}

void CVokNetData::ClientSendUnite(SInstance* instance, const uint8_t* mask, size_t count) {
    if (!instance || !mask || !m_rt.InstanceValid(instance)) return;
    SendMask();
    const size_t room = m_sendMask.size();
    if (!instance->sendUnite) instance->sendUnite = std::make_unique<uint8_t[]>(room);
    // The set is as long as the largest class; a mask that is longer
    // names positions no class has.
    for (size_t i = 0; i < count && i < room; ++i)
        if (mask[i]) instance->sendUnite[i] = 1;
}

}  // namespace VokNet
