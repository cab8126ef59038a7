// The zone server's users from entry to leaving: the entry by the database
// (15, then the database's 37/38) or directly (171), a new actor (16), the
// online record, replacement by the same account, logout and loss, the
// release of a user whose actor went, and the heartbeat.
//
// A login never pushes an online user out before it is accepted: the old
// session is replaced only once the database has let the new one in.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "game/runtime/base/RuntimeBase.h"
#include "net/data/VokNetData.h"
#include "net/transport/NetUtil.h"

namespace VokNet {

using VokD3D::EDT_ABSENT;
using VokD3D::EDT_INT;
using VokD3D::EDT_STRING;
using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::LOG_WARNING;
using VokD3D::PLog;
using VokD3D::SInstance;
using VokD3D::SLineUserInfo;
using VokD3D::SSubstance;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr unsigned char kUserLogSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr uint32_t kSlotNetState = 1;
constexpr int32_t kInsNetNew = 57;
constexpr int32_t kInsNetNewActor = 58;
constexpr int32_t kInsNetDeleted = 63;
constexpr int32_t kStateReplaced = 4;
constexpr int32_t kSelectReplacing = 40;
// Net kinds: sent both ways, from the client to the server.
constexpr int32_t kPlaceSvrOrCli = 146;
constexpr int32_t kPlaceCliToSvr = 148;
constexpr int32_t kStoreNone = 169;
// After the stored values the database's actor answer holds three texts and
// 17 bytes before the login value.
constexpr int kAnswerTexts = 3;
constexpr uint32_t kAnswerSkipBytes = 17;

std::string Dotted(uint32_t ip) { return BNetIntIPToPointSplitIp(ip); }

// The process clock for a field where 0 means "not so".
uint32_t NonZeroTick() {
    const uint32_t now = vokplat::Tick();
    return now ? now : 1;
}

// The manifest's base name: no folder, no extension.
std::string BaseName(const char* path) {
    std::string p = path ? path : "";
    const size_t slash = p.find_last_of("/\\");
    if (slash != std::string::npos) p = p.substr(slash + 1);
    const size_t dot = p.rfind('.');
    if (dot != std::string::npos) p = p.substr(0, dot);
    return p;
}

}  // namespace

// ---- what a user's client is sent of its actor ----

bool CVokNetData::SendOwnActor(SLineUserInfo* user) {
    SInstance* actor = user->psActor;
    // Everything its own client is sent of the actor, as every other
    // server-side send marks it.
    if (!actor || !HasSendMasks(actor->ndSubID) || !MakeSvrAttrSendState(actor, EAST_OWN_ALL)) return false;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_ACTOR_INSTANCE);
    const bool filled = FillMsgFromInstance(actor);
    std::memset(SendMask(), 0, m_sendMask.size());
    if (!filled) return false;
    return SendSpecMsg(user);
}

void CVokNetData::SetActorNetState(SInstance* actor, int32_t state) {
    if (!actor || !m_rt.InstanceValid(actor)) return;
    const std::vector<SSubstance>& classes = m_rt.Substances();
    if (actor->ndSubID >= classes.size() || classes[actor->ndSubID].TypeOf(kSlotNetState) != EDT_INT) return;
    if (VokD3D::UVokData* v = actor->Slot(kSlotNetState)) v->nData = state;
}

void CVokNetData::SaveActor(SLineUserInfo* user, int32_t method) {
    // An actor made on the spot by the direct entry (no name, no login
    // value) is not the database's: saved, it would overwrite the actor the
    // account keeps there. A session a later login took over was saved
    // before it.
    if (!user->szActorName[0] || user->bHandedOver) return;
    // An actor that has just come from the database is not live yet; any
    // other must be.
    if (!user->psActor || (method != VokD3D::CVokDBData::SAVE_ENTER && !m_rt.InstanceValid(user->psActor))) return;
    const std::string unit = std::to_string(m_ndUnitID), map = std::to_string(m_ndMapID);
    // The database answers the save to the user's client.
    const uint32_t ip = m_ndCurClientIp, port = m_ndCurClientPort;
    m_ndCurClientIp = user->ndClientIp;
    m_ndCurClientPort = user->ndClientPort;
    m_rt.DBSaveActor(user->psActor, unit.c_str(), map.c_str(), method, user->szAccount);
    m_ndCurClientIp = ip;
    m_ndCurClientPort = port;
}

// ---- entry ----

bool CVokNetData::ServerActorIn() {
    CVokNetMsg& m = *m_pNetMsg;
    char account[kNetUserInfoField] = {}, name[kNetUserInfoField] = {}, password[kNetUserInfoField] = {};
    if (!m.BNetGetMsgUserInfo(account, name, password)) {
        DropClient("entry without user info", int(m.m_head.itemCount));
        return false;
    }
    PLog(0)->Output(kSinks, LOG_INFO, "[当前在线玩家]: 数量=%u", unsigned(m_lineUsers.Count()));
    SaveLeftForLogin(account);
    // An online user of the account is dealt with once the login is
    // accepted (NetEnter here, the cache's account check after it), not on
    // the word of the newcomer: billing, or the database, decides first.
    if (m_cChargeClient.GetConnectState() == NL_WORKING) {
        m_cChargeClient.sendStartBilling(account, name, password, m.m_clientIp, m.m_clientPort);
        return true;
    }
    m_rt.CanActorIn(0, account, name, password);
    return true;
}

bool CVokNetData::NewActor() {
    CVokNetMsg& m = *m_pNetMsg;
    const std::vector<SSubstance>& classes = m_rt.Substances();
    const uint32_t cls = m_rt.ActorClass();
    if (m.m_head.itemCount < 2 || uint32_t(m.m_head.subId) != cls || cls >= classes.size()) {
        DropClient("new actor of another class or without user info", m.m_head.subId);
        return false;
    }
    // The user info is the last item; the template is read from the others.
    if (!NetCheckItems(m.Items(), m.m_head.dataLength, m.m_head.itemCount)) {
        DropClient("new actor whose items do not add up", int(m.m_head.itemCount));
        return false;
    }
    uint32_t at = 0;
    for (unsigned i = 0; i + 1 < m.m_head.itemCount; ++i) at += kNetItemHeadSize + VokD3D::ByteCursor::U16At(m.Items() + at + 2);
    char info[kNetUserInfoMax + 1] = {};
    const uint32_t infoLength = VokD3D::ByteCursor::U16At(m.Items() + at + 2);
    const char* infoBytes = reinterpret_cast<const char*>(m.Items() + at + kNetItemHeadSize);
    const char* texts[3] = {};
    if (infoLength <= kNetUserInfoMax) {
        std::memcpy(info, infoBytes, infoLength);
        uint32_t p = 0;
        for (int t = 0; t < 3 && p < infoLength; ++t) {
            texts[t] = info + p;
            const void* nul = std::memchr(info + p, 0, infoLength - p);
            p = nul ? uint32_t(static_cast<const char*>(nul) - info) + 1 : infoLength + 1;
            if (!nul) texts[t] = nullptr;
        }
    }
    // Exactly three texts: anything after the third is no user info.
    const bool whole = texts[2] && texts[2] + std::strlen(texts[2]) + 1 == info + infoLength;
    if (!whole || !texts[0] || !texts[1] || std::strlen(texts[0]) >= kNetUserInfoField ||
        std::strlen(texts[1]) >= kNetUserInfoField || std::strlen(texts[2]) >= kNetUserInfoField) {
        DropClient("new actor whose last item is no user info", int(infoLength));
        return false;
    }
    --m.m_head.itemCount;
    m.m_head.dataLength = uint16_t(at);
    SInstance* sent = m_rt.CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
    SInstance* actor = m_rt.CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
    if (!sent || !actor) {
        if (sent) m_rt.DelInstanceData(sent);
        if (actor) m_rt.DelInstanceData(actor);
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: the new actor's template could not be made");
        return false;
    }
    if (GetDataFromMsg(sent) < 0) {
        m_rt.DelInstanceData(sent);
        m_rt.DelInstanceData(actor);
        DropClient("new actor the class cannot hold", m.m_head.subId);
        return false;
    }
    // Of what the client sent only what a client may set and the name are
    // taken; everything else keeps the class's defaults.
    const SSubstance& c = classes[cls];
    const uint32_t nameSlot = m_rt.NameAttrib();
    for (uint32_t j = 1; j < c.nwAttribNum && j < actor->nwSlotCount; ++j) {
        const bool clientSets =
            j < c.placeKind.size() && (c.placeKind[j] == kPlaceSvrOrCli || c.placeKind[j] == kPlaceCliToSvr);
        if (c.TypeOf(j) == EDT_ABSENT || (!clientSets && j != nameSlot)) continue;
        m_rt.AjustAttrib(actor, sent, j);
    }
    m_rt.DelInstanceData(sent);
    m_rt.DBInsertNewActor(texts[0], texts[1], texts[2], actor);
    m_rt.DelInstanceData(actor);
    return true;
}

bool CVokNetData::TavikActEnterGV() {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t ip = m.m_clientIp, port = m.m_clientPort;
    int32_t slot = 0;
    char account[kNameField] = {}, credential[kNameField] = {};
    if (!m.BNetGetMsgIntData(slot) || !m.BNetGetMsgData(account, sizeof account) || m.m_lastItemLength <= 0 ||
        account[m.m_lastItemLength - 1] != 0) {
        DropClient("direct entry without actor-id slot and account", int(m.m_head.itemCount));
        return false;
    }
    const uint32_t cls = uint32_t(m.m_head.subId);
    if (cls != m_rt.ActorClass() || slot != int32_t(m_rt.ActorIdAttrib())) {
        DropClient("direct entry for another class or slot than the actor's", slot);
        return false;
    }
    // The class must be one a client is sent before anything is made.
    if (!HasSendMasks(cls)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[error]:TavikActEnterGV() 玩家实例属性值错误：角色ID=%d", 0);
        return false;
    }
    // A server that stands alone holds no accounts: the direct entry is
    // its way in. On a server linked to a database an account is the
    // database's, and the entry names one: it goes on only once the
    // database held the credential (an optional third item) as it would a
    // login's, so a name alone enters nobody's account.
    if (m_rt.m_bOnlyStart) return EnterDirect(account, ip, port);
    if (m.m_head.itemCount >= 3 && (!m.BNetGetMsgData(credential, sizeof credential) || m.m_lastItemLength <= 0 ||
                                    credential[m.m_lastItemLength - 1] != 0)) {
        DropClient("direct entry whose credential is no text", int(m.m_head.itemCount));
        return false;
    }
    const SLineUserInfo* user = m_lineUsers.ByAccount(account);
    if (const char* why = DirectEntryBarred(user)) {
        RefuseDirect(account, ip, port, why);
        return false;
    }
    const char* refused = nullptr;
    if (!AskCredentialCheck(account, credential, user, true, refused)) {
        RefuseDirect(account, ip, port, refused);
        return false;
    }
    return true;
}

const char* CVokNetData::DirectEntryBarred(const SLineUserInfo* user) const {
    if (!user) return nullptr;
    // A session entered with a credential is taken back by its credential
    // (175) or a login (15), never by a name.
    if (user->szPassword[0]) return "the session entered with a credential";
    // Only a session whose connection is gone is taken over; a second
    // client of a live session is turned away.
    if (user->nRemoved != 1) return "the account is still online";
    return nullptr;
}

void CVokNetData::RefuseDirect(const char* account, uint32_t ip, uint32_t port, const char* why) {
    if (ClientLogAllowed(ip, port))
        PLog(0)->Output(kSinks, LOG_WARNING, "[warning]:TavikActEnterGV() 账号=%s 的直接登入被拒绝 (%s; from %s:%u)",
                        BNetShownText(account).c_str(), why, Dotted(ip).c_str(), unsigned(port));
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_USER_REPLACE);
    SendToClient(ip, port);
}

bool CVokNetData::EnterDirect(const char* account, uint32_t ip, uint32_t port) {
    const uint32_t cls = m_rt.ActorClass(), slot = m_rt.ActorIdAttrib();
    // Looked up again: a check's answer finds the list as it is now.
    SLineUserInfo* user = m_lineUsers.ByAccount(account);
    if (const char* why = DirectEntryBarred(user)) {
        RefuseDirect(account, ip, port, why);
        return false;
    }
    if (user && user->psActor && m_rt.InstanceValid(user->psActor)) {
        TakeSession(user, ip, port);
        SetActorNetState(user->psActor, kInsNetNew);
        user->ndLossTime = 0;
        user->ndLastHeard = user->ndProbeSent = 0;
        const VokD3D::UVokData* id = user->psActor->Slot(slot);
        PLog(0)->Output(kSinks, LOG_WARNING, "[warning]:TavikActEnterGV() 玩家已经登入：账号=%s, 角色ID=%d",
                        BNetShownText(account).c_str(),
                        id ? id->nData : 0);
    } else {
        SInstance* actor = m_rt.CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
        if (!actor) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[error]:TavikActEnterGV() 创建玩家实例失败");
            return false;
        }
        if (m_actorIdCounters.size() <= cls) m_actorIdCounters.resize(cls + 1, 0);
        const uint32_t actorId = ++m_actorIdCounters[cls];
        if (VokD3D::UVokData* v = actor->Slot(slot)) v->ndData = actorId;
        m_rt.FiniAddInstance(actor);
        SetActorNetState(actor, kInsNetNew);
        user = m_lineUsers.Add(account, "", "", 0, actor, int32_t(cls), ip, port);
        if (!user) {
            m_rt.DelInstance(actor);
            return false;
        }
    }
    user->nRemoved = 0;
    UserEntered(user);
    SendOwnActor(user);
    UserLog(user, 0);
    return true;
}

bool CVokNetData::ActorInSucc(bool newActor) {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetGetMsgBegin();
    const uint32_t ip = m.m_head.srcIp, port = m.m_head.srcPort;
    char account[kNetUserInfoField] = {}, name[kNetUserInfoField] = {}, password[kNetUserInfoField] = {};
    if (!m.BNetGetMsgUserInfo(account, name, password) || m.m_head.itemCount < 2) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: actor answer %u without user info and data; dropped",
                        unsigned(m.m_head.id));
        return false;
    }
    // The data item in place: its length from its head.
    uint32_t at = 0;
    at += kNetItemHeadSize + VokD3D::ByteCursor::U16At(m.Items() + 2);
    const uint32_t length = VokD3D::ByteCursor::U16At(m.Items() + at + 2);
    if (at + kNetItemHeadSize + length > m.m_head.dataLength) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: actor answer's data past the message; dropped");
        return false;
    }
    const uint8_t* data = m.Items() + at + kNetItemHeadSize;
    const uint32_t cls = m_rt.ActorClass();
    const std::vector<SSubstance>& classes = m_rt.Substances();
    SInstance* actor = cls < classes.size() ? m_rt.CreateInstance(cls, 0, nullptr, nullptr, -1, 0) : nullptr;
    if (!actor) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: the actor of [%s] could not be made", BNetShownText(account).c_str());
        return false;
    }
    const SSubstance& c = classes[cls];
    size_t cursor = 0;
    bool ok = true;
    for (uint32_t j = 0; ok && j < c.nwAttribNum; ++j) {
        if (c.TypeOf(j) == EDT_ABSENT || j >= c.storeKind.size() || c.storeKind[j] <= kStoreNone) continue;
        const uint32_t elements = j < c.arrayLength.size() && c.arrayLength[j] > 1 ? c.arrayLength[j] : 1;
        for (uint32_t e = 0; ok && e < elements && j + e < c.nwAttribNum; ++e)
            ok = m_rt.DBReadInstanceDataByAttrID(actor, j + e, data, length, cursor);
        j += elements - 1;
    }
    for (int t = 0; ok && t < kAnswerTexts; ++t) {
        const void* nul = cursor < length ? std::memchr(data + cursor, 0, length - cursor) : nullptr;
        ok = nul != nullptr;
        if (ok) cursor = size_t(static_cast<const uint8_t*>(nul) - data) + 1;
    }
    ok = ok && length - cursor >= kAnswerSkipBytes + 4;
    if (!ok) {
        m_rt.DelInstanceData(actor);
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: the database's actor of [%s] does not fit its class; dropped",
                        BNetShownText(account).c_str());
        return false;
    }
    const int32_t loginValue = VokD3D::ByteCursor::I32At(data + cursor + kAnswerSkipBytes);
    // The answer goes on to the client as 10 after the entry's own messages.
    std::unique_ptr<CVokNetMsg> forward;
    if (newActor) {
        forward = std::make_unique<CVokNetMsg>();
        forward->CopyFrom(m);
        m_rt.FiniAddInstance(actor);
        SetActorNetState(actor, kInsNetNewActor);
    }
    if (!NetEnter(account, name, password, loginValue, actor, ip, port)) {
        if (newActor) m_rt.DelInstance(actor);
        else m_rt.DelInstanceData(actor);
        return false;
    }
    SLineUserInfo* user = actor->psLineUser;
    if (forward) {
        m.CopyFrom(*forward);
        m.m_head.id = EMT_NEW_ACTOR_OK;
        SendToClient(ip, port);
    }
    if (m_rt.NetType() != VokD3D::NET_ZONE_SERVER) {
        // An entry server goes no further, so an existing actor is made
        // live here; otherwise its record would never be freed.
        if (!newActor) m_rt.FiniAddInstance(actor);
        user->nRemoved = 0;
        return true;
    }
    // With the cache, the account must be free on every server before the
    // player's stored instances are asked for (188, then 189 and 138).
    if (LinkWorking(m_cCacheClient)) return SendAccountCheck(user);
    if (!newActor) m_rt.FiniAddInstance(actor);
    user->nRemoved = 0;
    m_rt.AddActInstance(actor);
    SendOwnActor(user);
    PLog(0)->Output(kSinks, LOG_INFO,
                    "发送消息通知客户端角色进入成功：\n\t\t数据：消息ID[%d] 名字[%s] \n\t\t地址：Client[%s/%d] GVSvr[%s/%d]",
                    int(EMT_ACTOR_INSTANCE), BNetShownText(user->szActorName).c_str(), Dotted(ip).c_str(), int(port),
                    Dotted(m_cMsgServer.m_serverIp).c_str(), int(m_cMsgServer.ListenPort()));
    return true;
}

// A session of the account that has left (or was lost) but is not removed
// yet holds its actor's latest state, which only its removal would save:
// saved now, the database's answer to this login, asked for next, reads
// it. The actor is saved as it stands, once; whoever asks, nothing but the
// truth is written.
void CVokNetData::SaveLeftForLogin(const char* account) {
    for (SLineUserInfo* u = m_lineUsers.Head(); u; u = u->psNext) {
        if (u->nRemoved != 1 || u->bSavedForLogin || u->bHandedOver || std::strcmp(u->szAccount, account) != 0)
            continue;
        u->bSavedForLogin = true;
        SaveActor(u, u->ndLossTime ? VokD3D::CVokDBData::SAVE_ONLINE : VokD3D::CVokDBData::SAVE_LEAVE);
        PLog(0)->Output(kSinks, LOG_INFO, "[登入前保存]：帐号[%s]名字[%s]", BNetShownText(u->szAccount).c_str(),
                        BNetShownText(u->szActorName).c_str());
    }
}

// An earlier session of the same actor still listed (replaced by this
// login, or left and not removed yet) may have played on after the save the
// database's answer was read from: the new actor takes that session's stored
// values, and the earlier session ends at once without saving again (its
// actor would otherwise stand on in the world beside the new one until the
// rules or the grace remove it, and its leaving could put an older state
// back over the new session's).
void CVokNetData::TakeOverEarlierSessions(const char* account, const char* name, SInstance* actor) {
    if (!actor) return;
    const std::vector<SSubstance>& classes = m_rt.Substances();
    if (actor->ndSubID >= classes.size()) return;
    const SSubstance& c = classes[actor->ndSubID];
    const uint16_t idSlot = m_rt.ActorIdAttrib();
    std::vector<SLineUserInfo*> over;
    for (SLineUserInfo* u = m_lineUsers.Head(); u; u = u->psNext) {
        SInstance* old = u->psActor;
        if (u->nRemoved != 1 || u->bHandedOver || std::strcmp(u->szAccount, account) != 0 || !old ||
            old == actor || old->ndSubID != actor->ndSubID || !m_rt.InstanceValid(old))
            continue;
        // The same stored actor: its id when the game names an id slot (slot
        // 0 is the net id, no actor id), else its name.
        const bool byId = idSlot > 0 && idSlot < c.nwAttribNum && idSlot < old->nwSlotCount && idSlot < actor->nwSlotCount;
        if (byId ? old->uData[idSlot].raw != actor->uData[idSlot].raw : std::strcmp(u->szActorName, name) != 0)
            continue;
        const uint32_t slots = std::min<uint32_t>({c.nwAttribNum, old->nwSlotCount, actor->nwSlotCount});
        for (uint32_t j = 0; j < slots; ++j) {
            if (c.TypeOf(j) == EDT_ABSENT || j >= c.storeKind.size() || c.storeKind[j] <= kStoreNone) continue;
            const uint32_t elements = j < c.arrayLength.size() && c.arrayLength[j] > 1 ? c.arrayLength[j] : 1;
            for (uint32_t e = 0; e < elements && j + e < slots; ++e) {
                const uint32_t k = j + e;
                if (c.TypeOf(k) == EDT_STRING) {
                    const char* text = old->uData[k].pcData;
                    char* copy = text ? VokD3D::DupText(text, std::strlen(text)) : nullptr;
                    VokD3D::FreeText(actor->uData[k].pcData);
                    actor->uData[k].pcData = copy;
                } else {
                    actor->uData[k] = old->uData[k];
                }
            }
            j += elements - 1;
        }
        u->bHandedOver = true;
        over.push_back(u);
        PLog(0)->Output(kSinks, LOG_INFO, "[玩家登入]：新的登入接过旧会话的角色状态：帐号[%s]名字[%s]",
                        BNetShownText(u->szAccount).c_str(), BNetShownText(u->szActorName).c_str());
    }
    for (SLineUserInfo* u : over)
        if (m_lineUsers.Contains(u)) EndUser(u);
}

bool CVokNetData::NetEnter(const char* account, const char* name, const char* password, int32_t loginValue,
                           SInstance* actor, uint32_t ip, uint32_t port) {
    // A session lost while "DisOverTime" kept its actor ends now that the
    // same account is in again.
    if (SLineUserInfo* lost = m_lineUsers.ByAccount(account); lost && lost->nRemoved == 1 && lost->ndLossTime) {
        lost->ndLossTime = 0;
        SetActorNetState(lost->psActor, kInsNetDeleted);
        PLog(0)->Output(kSinks, LOG_INFO, "[重新登入]: 删除旧的在线玩家数据：角色名=%s", BNetShownText(lost->szActorName).c_str());
    }
    const bool replaced = UserReplace(account);
    TakeOverEarlierSessions(account, name, actor);
    if (SLineUserInfo* old = m_lineUsers.ByAccount(account))
        PLog(0)->Output(kSinks, LOG_INFO, "[玩家登入]：服务器上旧的在线玩家尚未删除：角色名=%s", BNetShownText(old->szActorName).c_str());
    SLineUserInfo* user =
        m_lineUsers.Add(account, name, password, loginValue, actor, actor ? int32_t(actor->ndSubID) : 0, ip, port);
    if (!user) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: [%s] entered with an actor that already has a user",
                        BNetShownText(account).c_str());
        return false;
    }
    user->nReserved = -1;
    UserEntered(user);
    if (replaced) {
        CVokNetMsg& m = *m_pNetMsg;
        m.BNetAddMsgBegin(EMT_SELECT_ACTOR);
        m.BNetAddMsgIntData(0, kSelectReplacing, 0);
        SendToClient(ip, port);
    }
    SaveActor(user, VokD3D::CVokDBData::SAVE_ENTER);
    UserLog(user, replaced ? 1 : 0);
    if (m_rt.NetType() == VokD3D::NET_ZONE_SERVER) SendToMain(EMT_NET_ENTER, m_ndUnitID, m_ndMapID);
    return true;
}

bool CVokNetData::UserReplace(const char* account) {
    SLineUserInfo* user = m_lineUsers.ByAccount(account);
    if (!user || (user->nRemoved != 0 && user->nRemoved != 2)) return false;
    user->nRemoved = 1;
    SetActorNetState(user->psActor, kInsNetDeleted);
    user->nState = kStateReplaced;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_USER_REPLACE);
    SendToClient(user->ndClientIp, user->ndClientPort);
    SaveActor(user, VokD3D::CVokDBData::SAVE_LEAVE);
    PLog(0)->Output(kSinks, LOG_INFO, "[顶替保存]：帐号[%s]名字[%s]", BNetShownText(user->szAccount).c_str(), BNetShownText(user->szActorName).c_str());
    return true;
}

// ---- leaving ----

void CVokNetData::NetOut(int abnormal, uint32_t ip, uint32_t port) {
    SLineUserInfo* user = m_lineUsers.ByAddress(ip, port, [](const SLineUserInfo* u) { return u->nRemoved == 0; });
    if (!user) {
        // An entry still waiting for the cache server: the answer finds the
        // client gone (or never comes), and the record must not outlive it.
        SLineUserInfo* waiting = m_lineUsers.ByAddress(
            ip, port, [](const SLineUserInfo* u) { return u->nRemoved == 2 && u->ndDroppedAt == 0; });
        if (!waiting) return;
        waiting->ndDroppedAt = NonZeroTick();
        PLog(0)->Output(kSinks, LOG_INFO, "客户端在Cache应答前断线: [账号=%s 角色名=%s]", BNetShownText(waiting->szAccount).c_str(),
                        BNetShownText(waiting->szActorName).c_str());
        return;
    }
    user->nRemoved = 1;
    if (m_rt.m_nDisOverTime == 0 || !abnormal) {
        SetActorNetState(user->psActor, kInsNetDeleted);
        if (m_rt.m_nDisOverTime != 0)
            PLog(0)->Output(kSinks, LOG_INFO, "客户端主动退出: [角色名=%s]", BNetShownText(user->szActorName).c_str());
    } else {
        user->ndLossTime = NonZeroTick();
        PLog(0)->Output(kSinks, LOG_INFO, "客户端异常断线: [角色名=%s]", BNetShownText(user->szActorName).c_str());
    }
    // A server that stands alone keeps no sight for a user who left: an
    // actor kept for a reconnect sees afresh when it comes back.
    if (m_rt.m_bOnlyStart) ClearVisibleList(user);
}

void CVokNetData::DelLineUser(SInstance* actor) {
    SLineUserInfo* user = actor ? actor->psLineUser : nullptr;
    if (!user || !m_lineUsers.Contains(user)) return;
    DelLineUser(user);
}

void CVokNetData::DelLineUser(SLineUserInfo* user) {
    if (!m_lineUsers.Contains(user)) return;
    if (user->nRemoved == 0)
        PLog(0)->Output(kSinks, LOG_WARNING, "删除尚未断线实例：帐号[%s]名字[%s]\r\n", BNetShownText(user->szAccount).c_str(),
                        BNetShownText(user->szActorName).c_str());
    if (m_bServerLinks) m_cChargeClient.sendStopBilling(user->szAccount);
    if (DBLinkWorking() && !user->bHandedOver) {
        SaveActor(user, VokD3D::CVokDBData::SAVE_LEAVE);
        PLog(0)->Output(kSinks, LOG_INFO, "[下线保存]：帐号[%s]名字[%s]", BNetShownText(user->szAccount).c_str(), BNetShownText(user->szActorName).c_str());
    }
    UserLog(user, 2);
    if (user->nReplace1 != 0 && user->nReplace2 != 0 && LinkWorking(m_cCacheClient)) {
        CVokNetMsg& m = *m_pNetMsg;
        m.BNetAddMsgBegin(EMT_ACCOUNT_FREE);
        m.m_head.srcIp = user->ndReplaceIp;
        m.m_head.srcPort = user->ndReplacePort;
        m.BNetAddMsgData(0, int(std::strlen(user->szAccount) + 1), user->szAccount, 0);
        m.BNetAddMsgData(1, int(std::strlen(user->szActorName) + 1), user->szActorName, 0);
        m.BNetAddMsgData(2, int(std::strlen(user->szPassword) + 1), user->szPassword, 0);
        m.BNetAddMsgIntData(3, user->nReplace1, 0);
        m.BNetAddMsgIntData(4, user->nReplace2, 0);
        m_cCacheClient.MsgIn(m);
        PLog(0)->Output(kSinks, LOG_INFO, "[同名顶替]：帐号[%s]名字[%s]", BNetShownText(user->szAccount).c_str(), BNetShownText(user->szActorName).c_str());
    }
    PLog(0)->Output(kSinks, LOG_INFO, "[删除在线玩家]: 角色名=%s", BNetShownText(user->szActorName).c_str());
    DropCachePending(user);
    m_lineUsers.Remove(user);
    PLog(0)->Output(kSinks, LOG_INFO, "[剩余在线玩家]: 数量=%u", unsigned(m_lineUsers.Count()));
    if (m_rt.NetType() == VokD3D::NET_ZONE_SERVER) SendToMain(EMT_NET_LEAVE, m_ndUnitID, m_ndMapID);
}

// A server whose game's rules never delete a leaver waits this long for
// nothing at every logout: its tests, and a world that wants the save
// sooner, set it shorter.
void CVokNetData::ReadClientLimits() {
    // The listener's slots are shared out: connections not yet in hold half
    // of them at most, one address a fiftieth, and each must be in within
    // the deadline; an address's messages are taken a budget a tick, and
    // what waits for later ticks is a few ticks' worth.
    const bool zone = m_rt.NetType() == VokD3D::NET_ZONE_SERVER;
    const int maxConnections = m_cMsgServer.m_maxConnections;
    VokNet::SClientLimits l =
        VokNet::ClientLimitsFor(maxConnections, zone ? kEnterDeadlineSeconds : kEntryServerDeadlineSeconds);
    int enterSeconds = l.enterDeadlineMs / 1000;
    const VokNet::SClientLimits defaults = l;
    VokD3D::ConfigFile ini;
    if (m_rt.SvrIniPath()[0] && ini.ReadFile(m_rt.SvrIniPath()) >= 0) {
        ini.GetInt("Gorvane", "EnterDeadline", &enterSeconds, enterSeconds);
        ini.GetInt("Gorvane", "PendingPerAddress", &l.pendingPerAddress, l.pendingPerAddress);
        ini.GetInt("Gorvane", "PendingTotal", &l.pendingTotal, l.pendingTotal);
        ini.GetInt("Gorvane", "ConnectionsPerAddress", &l.connectionsPerAddress, l.connectionsPerAddress);
        ini.GetInt("Gorvane", "ClientMessagesPerTick", &l.messagesPerTick, l.messagesPerTick);
        ini.GetInt("Gorvane", "AddressMessagesPerTick", &l.addressMessagesPerTick, l.addressMessagesPerTick);
        ini.GetInt("Gorvane", "ReadQueueTicks", &l.readQueueTicks, l.readQueueTicks);
    }
    auto within = [](const char* key, int& v, int low, int high, int kept) {
        if (v >= low && v <= high) return;
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: [Gorvane] %s %d refused; %d kept", key, v, kept);
        v = kept;
    };
    within("EnterDeadline", enterSeconds, 1, 3600, defaults.enterDeadlineMs / 1000);
    within("PendingPerAddress", l.pendingPerAddress, 1, 100000, defaults.pendingPerAddress);
    within("PendingTotal", l.pendingTotal, 1, 100000, defaults.pendingTotal);
    within("ConnectionsPerAddress", l.connectionsPerAddress, 1, 100000, defaults.connectionsPerAddress);
    within("ClientMessagesPerTick", l.messagesPerTick, 1, 1000000, defaults.messagesPerTick);
    within("AddressMessagesPerTick", l.addressMessagesPerTick, 1, 1000000, defaults.addressMessagesPerTick);
    within("ReadQueueTicks", l.readQueueTicks, 1, 1000, defaults.readQueueTicks);
    l.enterDeadlineMs = enterSeconds * 1000;
    m_cMsgServer.SetClientLimits(l);
}

void CVokNetData::UserEntered(const SLineUserInfo* user) {
    if (user) m_cMsgServer.MarkEntered(user->ndClientIp, user->ndClientPort);
}

void CVokNetData::ReadLeftUserGrace() {
    m_leftUserGraceMs = kLeftUserGraceMs;
    VokD3D::ConfigFile ini;
    int ms = int(kLeftUserGraceMs);
    if (m_rt.SvrIniPath()[0] && ini.ReadFile(m_rt.SvrIniPath()) >= 0) ini.GetInt("Other", "LeftUserGraceMs", &ms, ms);
    if (ms < 0 || ms > 3600 * 1000) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: [Other] LeftUserGraceMs %d refused; %u ms kept", ms,
                        unsigned(kLeftUserGraceMs));
        return;
    }
    m_leftUserGraceMs = uint32_t(ms);
}

void CVokNetData::FreeLeftUsers() {
    if (!m_lineUsers.Count()) return;
    const uint32_t now = vokplat::Tick();
    const uint32_t lossBound = m_rt.m_nDisOverTime > 0 ? uint32_t(m_rt.m_nDisOverTime) : 0;
    const uint32_t grace = m_leftUserGraceMs;
    std::vector<SLineUserInfo*> done;
    for (SLineUserInfo* u = m_lineUsers.Head(); u; u = u->psNext) {
        if (u->nRemoved == 2) {
            if (u->ndDroppedAt && now - u->ndDroppedAt >= kCacheAnswerWaitMs) done.push_back(u);
            continue;
        }
        // A lost session is kept for its client to come back within
        // "DisOverTime"; past it, the session is over as if it had logged out.
        if (u->nRemoved == 1 && u->ndLossTime && lossBound && now - u->ndLossTime >= lossBound) {
            u->ndLossTime = 0;
            SetActorNetState(u->psActor, kInsNetDeleted);
            PLog(0)->Output(kSinks, LOG_INFO, "客户端断线超时: [角色名=%s]", BNetShownText(u->szActorName).c_str());
        }
        // Net state 63 asks the rules to delete the actor; a game whose rules
        // do not would keep the record, its actor and its lists for good.
        if (u->nRemoved != 1 || u->ndLossTime) {
            u->ndLeftAt = 0;
            continue;
        }
        if (!u->ndLeftAt) u->ndLeftAt = NonZeroTick();
        else if (now - u->ndLeftAt >= grace) done.push_back(u);
    }
    for (SLineUserInfo* u : done) {
        if (!m_lineUsers.Contains(u)) continue;
        SInstance* actor = u->psActor;
        const bool live = actor && m_rt.InstanceValid(actor);
        if (u->nRemoved == 2)
            PLog(0)->Output(kSinks, LOG_WARNING, "[Warning]: Cache未应答，释放已断线的登入：账号[%s]", BNetShownText(u->szAccount).c_str());
        if (actor && m_rt.InstanceValid(actor))
            PLog(0)->Output(kSinks, LOG_INFO, "[删除离线角色]: 规则未删除，角色名=%s", BNetShownText(u->szActorName).c_str());
        EndUser(u);
    }
}

void CVokNetData::EndUser(SLineUserInfo* u) {
    SInstance* actor = u->psActor;
    const bool live = actor && m_rt.InstanceValid(actor);
    u->nRemoved = 1;
    if (live) m_rt.DelInstance(actor);
    // An actor that never went live is the record's to free.
    if (m_lineUsers.Contains(u)) DelLineUser(u);
    if (actor && !live) m_rt.DelInstanceData(actor);
}

void CVokNetData::UserLog(const SLineUserInfo* user, int kind) {
    static const char* const kLines[] = {"LOGIN:【角色进入%s】", "LOGIN:【同名账号登入%s】", "LOGOUT:【角色退出%s】"};
    if (!user || kind < 0 || kind > 2) return;
    const std::string stars(61, '*');
    const std::string game = BaseName(m_rt.UgdPath());
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    auto* log = PLog(0);
    log->Output(kUserLogSinks, VokD3D::LOG_BRIDGE, "%s", stars.c_str());
    log->Output(kUserLogSinks, VokD3D::LOG_BRIDGE, kLines[kind], game.c_str());
    log->Output(kUserLogSinks, VokD3D::LOG_BRIDGE, "角色信息：账号[%s] 名字[%s] 地址[%s/%d]", BNetShownText(user->szAccount).c_str(),
                BNetShownText(user->szActorName).c_str(), Dotted(user->ndClientIp).c_str(), int(user->ndClientPort));
    log->Output(kUserLogSinks, VokD3D::LOG_BRIDGE, "时间：%d-%d-%d_%d:%d:%d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    log->Output(kUserLogSinks, VokD3D::LOG_BRIDGE, "%s", stars.c_str());
}

bool CVokNetData::GetActorAccount(std::string& account, const char* actorName) {
    const SLineUserInfo* user = m_lineUsers.ByActorName(actorName);
    if (!user) return false;
    account = user->szAccount;
    return true;
}

// ---- heartbeat ----

bool CVokNetData::CheckHeartBeatNow() {
    const uint32_t beat = uint32_t(m_rt.m_nHeartBeatTime);
    if (beat == 0) return true;
    const uint32_t wait = uint32_t(m_rt.m_nMaxResponseTime);
    const uint32_t now = GetCrossTime();
    std::vector<SLineUserInfo*> late;
    for (SLineUserInfo* u = m_lineUsers.Head(); u; u = u->psNext) {
        if (u->nRemoved != 0) continue;
        if (u->ndProbeSent == 0) {
            if (u->ndLastHeard == 0) u->ndLastHeard = now;
            if (now - u->ndLastHeard < beat) continue;
            CVokNetMsg& m = *m_pNetMsg;
            m.BNetAddMsgBegin(EMT_HEART_BEAT);
            SendToClient(u->ndClientIp, u->ndClientPort);
            // 0 means "no probe out": a probe at cross time 0 counts from 1.
            u->ndProbeSent = now ? now : 1;
        }
        if (now - u->ndProbeSent > wait) late.push_back(u);
    }
    // NetOut and the closing change the list's marks, not its links; they
    // run after the walk all the same.
    for (SLineUserInfo* u : late) {
        const uint32_t ip = u->ndClientIp, port = u->ndClientPort;
        PLog(0)->Output(kUserLogSinks, VokD3D::LOG_BRIDGE, "【心跳测试】：客户端响应超时：账号[%s] 名字[%s] 地址[%s/%d]",
                        BNetShownText(u->szAccount).c_str(), BNetShownText(u->szActorName).c_str(), Dotted(ip).c_str(), int(port));
        NetOut(1, ip, port);
        CVokNetMsg& m = *m_pNetMsg;
        m.m_clientIp = ip;
        m.m_clientPort = port;
        m.m_serverIp = m_cMsgServer.m_serverIp;
        m.m_serverPort = m_cMsgServer.m_serverPort;
        m_cMsgServer.DelSockConn(m);
    }
    return true;
}

}  // namespace VokNet
