// Which attributes a zone server sends, per class and per occasion, and the
// three ways a message leaves for a user's client or the cache server.
#include "engine/foundation/core/Log.h"
#include "game/runtime/movement/VokMoveFSM.h"
#include "net/data/VokNetData.h"

namespace VokNet {

using VokD3D::EDT_ABSENT;
using VokD3D::SInstance;
using VokD3D::SLineUserInfo;
using VokD3D::SSubstance;

namespace {

constexpr int32_t kScopeSelf = 160, kScopeArea = 161, kScopeAreaGroup = 163;
constexpr int32_t kNetBoth = 146, kNetToClient = 147;
constexpr uint32_t kSlotAction = 10;
constexpr int32_t kActionWalking = 80;

}  // namespace

// One of the three kinds is enough: store 178 alone fails, but with chat 167 the slot is stored. A
// class whose kind arrays are shorter reads as 0, which matches none.
bool CacheStored(const SSubstance& cls, uint32_t j) {
    const int32_t store = j < cls.storeKind.size() ? cls.storeKind[j] : 0;
    const int32_t chat = j < cls.chatKind.size() ? cls.chatKind[j] : 0;
    const int32_t dev = j < cls.devKind.size() ? cls.devKind[j] : 0;
    return (store >= 170 && store <= 177) || chat == 167 || chat == 168 || dev == 165;
}

// Builds one entry per class at the class's own index. An entry left null means the class has no
// masks, and HasSendMasks then answers false for it.
void CVokNetData::InitSubAttrSendType() {
    const std::vector<SSubstance>& classes = m_rt.Substances();
    const bool server = IsServer();
    m_masks.clear();
    m_masks.resize(classes.size());
    for (size_t c = 0; c < classes.size(); ++c) {
        const SSubstance& cls = classes[c];
        if (cls.scope == kScopeSelf || cls.ucLocalOnly) continue;
        if (cls.scope == kScopeArea || cls.scope == kScopeAreaGroup) {
            bool whole = true;
            // A class of these two scopes gets masks only if all five slots exist; one missing
            // slot leaves the class without.
            for (uint32_t slot : {0u, 5u, 7u, 8u, 9u}) whole = whole && cls.TypeOf(slot) != EDT_ABSENT;
            if (!whole) continue;
        }
        auto masks = std::make_unique<SClassMasks>();
        for (std::vector<uint8_t>& m : masks->m) m.assign(cls.nwAttribNum, 0);
        for (uint32_t j = 0; j < cls.nwAttribNum; ++j) {
            if (cls.TypeOf(j) == EDT_ABSENT) continue;
            const int32_t net = j < cls.placeKind.size() ? cls.placeKind[j] : 0;
            const bool pub = j < cls.flag3.size() && cls.flag3[j] != 0;
            const bool both = net == kNetBoth || net == kNetToClient;
            // MakeSvrAttrSendState indexes these by EAttribSendType or by fixed number, so their
            // order is bound to both. A slot of kind 147 that is not public gives 0, 1, 0, 1, 0 on
            // a server; elsewhere the fourth is 0 too.
            masks->m[0][j] = pub && both;
            masks->m[1][j] = both;
            masks->m[2][j] = pub;
            masks->m[3][j] = net == kNetBoth || (server && net == kNetToClient);
            masks->m[4][j] = pub;
        }
        m_masks[c] = std::move(masks);
    }
    m_bMasksMade = true;
}

void CVokNetData::ReleaseSubAttrSendType() {
    m_masks.clear();
    m_bMasksMade = false;
}

// Only a different number of classes is noticed. Classes replaced by as many others need
// ReleaseSubAttrSendType or a new InitSubAttrSendType. A rebuild frees the old masks, so no
// pointer to one may be kept across this call.
bool CVokNetData::HasSendMasks(uint32_t cls) {
    // A server makes its links before it loads its game: masks made then
    // cover no class, and are made again for the classes loaded since.
    if (!m_bMasksMade || m_masks.size() != m_rt.Substances().size()) InitSubAttrSendType();
    return cls < m_masks.size() && m_masks[cls];
}

// Fills the shared send mask, which the next call overwrites, so a message must be filled from it
// first. It is cleared before any check, so missing input leaves no marks of an earlier instance.
bool CVokNetData::MakeSvrAttrSendState(SInstance* instance, EAttribSendType type) {
    uint8_t* mark = SendMask();
    std::fill(mark, mark + m_sendMask.size(), 0);
    if (!instance || !instance->uData || instance->ndSubID >= m_rt.Substances().size()) return false;
    const SSubstance& cls = m_rt.Substances()[instance->ndSubID];
    const uint32_t count = std::min<uint32_t>({cls.nwAttribNum, instance->nwSlotCount, uint32_t(m_sendMask.size())});
    const SClassMasks* masks = HasSendMasks(instance->ndSubID) ? m_masks[instance->ndSubID].get() : nullptr;
    const uint8_t* changed = instance->pcModify.get();
    uint8_t* remote = instance->pcCastFlag.get();
    bool any = false;
    switch (type) {
    case EAST_PUBLIC_CHANGED:
    case EAST_NET_CHANGED:
        if (!masks || !changed) return false;
        // The changed flags are only read here and stay set for other send types.
        for (uint32_t j = 0; j < count; ++j)
            if (changed[j] && masks->m[type][j]) mark[j] = 1, any = true;
        break;
    case EAST_REMOTE_CHANGED:
        if (!masks || !remote) return false;
        // Taking a remote flag clears it, so a client's change goes out to viewers once. Flags of
        // slots that are not public stay set.
        for (uint32_t j = 0; j < count; ++j)
            if (remote[j] && masks->m[2][j]) mark[j] = 1, remote[j] = 0, any = true;
        break;
    case EAST_OWN_ALL:
    case EAST_PUBLIC_ALL:
        if (!masks) return false;
        for (uint32_t j = 0; j < count; ++j) mark[j] = masks->m[type][j];
        any = true;
        break;
    case EAST_NONE: return false;
    case EAST_CACHE_ALL:
        // Needs no masks, so even a class that InitSubAttrSendType passed over can be stored
        // whole.
        for (uint32_t j = 0; j < count; ++j) mark[j] = cls.TypeOf(j) != EDT_ABSENT && CacheStored(cls, j);
        return true;
    case EAST_CACHE_CHANGED:
        if (!changed) return false;
        for (uint32_t j = 0; j < count; ++j)
            if (changed[j] && cls.TypeOf(j) != EDT_ABSENT && CacheStored(cls, j)) mark[j] = 1, any = true;
        return any;
    case EAST_CACHE_REMOTE:
        if (!masks || !remote) return false;
        // The remote flags are left alone, so EAST_REMOTE_CHANGED can still find them afterwards.
        for (uint32_t j = 0; j < count; ++j)
            if (remote[j] && masks->m[1][j] && CacheStored(cls, j)) mark[j] = 1, any = true;
        return any;
    default: return false;
    }
    // The action slot goes out only as an order of a server-moved instance;
    // a movement state is each side's own.
    if (type != EAST_PUBLIC_ALL && any && count > kSlotAction && mark[kSlotAction]) {
        const bool order = m_rt.Move().InstanceMoveClass(instance) == VokD3D::MOVECLASS_LOCAL &&
                           instance->uData[kSlotAction].nData < kActionWalking;
        if (!order) mark[kSlotAction] = 0;
    }
    return any;
}

// Sets all four address fields and leaves the items alone, so one filled message can go to many
// users in turn. The recorder is called even when the listener is not working, and true does not
// mean the message left.
bool CVokNetData::SendSpecMsg(SLineUserInfo* user) {
    CVokNetMsg& m = *m_pNetMsg;
    m.m_serverIp = m_cMsgServer.m_serverIp;
    m.m_serverPort = m_cMsgServer.ListenPort();
    m.m_clientIp = user->ndClientIp;
    m.m_clientPort = user->ndClientPort;
    if (m_userSendRecorder) m_userSendRecorder(user, m);
    if (m_cMsgServer.m_state == NL_WORKING) m_cMsgServer.MsgIn(m);
    return true;
}

// Here this server is the client, and the user's address travels in the head instead, where
// AnswerClient finds it when a reply carries it back.
bool CVokNetData::SendSpecMsgToCache(SLineUserInfo* user) {
    CVokNetMsg& m = *m_pNetMsg;
    m.m_serverIp = m_rt.m_cacheServer.ip;
    m.m_serverPort = uint32_t(m_rt.m_cacheServer.port);
    m.m_clientIp = m_cMsgServer.m_serverIp;
    m.m_clientPort = m_cMsgServer.ListenPort();
    m.m_head.srcIp = user->ndClientIp;
    m.m_head.srcPort = user->ndClientPort;
    if (m_pCacheLink) m_pCacheLink->Send(m);
    else m_cCacheClient.MsgIn(m);
    return true;
}

// Sends to the address in the head, not to the one the message came on. A login message is left
// unsent and still gives true.
bool CVokNetData::AnswerClient() {
    CVokNetMsg& m = *m_pNetMsg;
    if (m.m_head.id == kNetMsgLogin) return true;
    m.m_clientIp = m.m_head.srcIp;
    m.m_clientPort = m.m_head.srcPort;
    m.m_serverIp = m_cMsgServer.m_serverIp;
    m.m_serverPort = m_cMsgServer.ListenPort();
    if (m_cMsgServer.m_state == NL_WORKING) m_cMsgServer.MsgIn(m);
    return true;
}

// Asks the same link SendSpecMsgToCache would use; the two choices must stay alike.
bool CVokNetData::CacheWorking() {
    if (m_pCacheLink) return m_pCacheLink->Working();
    return m_cCacheClient.GetConnectState() == NL_WORKING;
}

}  // namespace VokNet
