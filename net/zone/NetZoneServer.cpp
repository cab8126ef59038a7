// The zone server's client listener: every message a game client sends is
// taken here, handled or relayed to the cache, chat or main server.
//
// Nothing a client sends is trusted further than its connection: a message
// that does not hold its items, or asks for what its connection may not
// have (another account's receipt, an actor the database never listed to
// it), is logged and the connection closed; the server goes on.
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "game/runtime/base/RuntimeBase.h"
#include "net/data/VokNetData.h"
#include "net/transport/NetUtil.h"
#include "platform/Platform.h"

namespace VokNet {

using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::LOG_WARNING;
using VokD3D::PLog;
using VokD3D::SInstance;
using VokD3D::SLineUserInfo;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr int kTextMax = 1024;
// Credential checks (175, and 171 on a linked server) waiting on the
// database at once (a quarter of the 64 the database takes waiting from one
// link), from one client address, and how long one waits.
constexpr size_t kCredentialChecksMax = 16;
constexpr int kCredentialChecksPerAddress = 2;
constexpr uint32_t kCredentialCheckMaxMs = 60000;
constexpr uint32_t kCheckTokenBase = 0x80000000u;
// The net state a refused request is answered with: "the server is busy".
constexpr int32_t kSelectBusy = 26;

std::string Dotted(uint32_t ip) { return BNetIntIPToPointSplitIp(ip); }

// The next item as one NUL-terminated text of at most `room` - 1 bytes.
bool ReadText(CVokNetMsg& m, char* out, int room) {
    if (!m.BNetGetMsgData(out, room)) return false;
    const int n = m.m_lastItemLength;
    return n > 0 && n <= room && out[n - 1] == 0 && std::memchr(out, 0, size_t(n)) == out + n - 1;
}

}  // namespace

bool CVokNetData::LinkWorking(const CMsgClient& link) const {
    return m_bServerLinks && link.GetConnectState() == NL_WORKING;
}

void CVokNetData::SendToClient(uint32_t ip, uint32_t port) {
    CVokNetMsg& m = *m_pNetMsg;
    m.m_clientIp = ip;
    m.m_clientPort = port;
    m.m_serverIp = m_cMsgServer.m_serverIp;
    m.m_serverPort = m_cMsgServer.m_serverPort;
    m_cMsgServer.MsgIn(m);
}

void CVokNetData::Relay(CMsgClient& link) {
    // A link without a connection drops it.
    if (m_bServerLinks) link.MsgIn(*m_pNetMsg);
}

void CVokNetData::DropClient(const char* what, int value) {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t ip = m.m_clientIp, port = m.m_clientPort;
    PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: client %s:%u message %u refused: %s (%d); connection closed",
                    Dotted(ip).c_str(), unsigned(port), unsigned(m.m_head.id), what, value);
    m.m_serverIp = m_cMsgServer.m_serverIp;
    m.m_serverPort = m_cMsgServer.m_serverPort;
    m_cMsgServer.DelSockConn(m);
}

void CVokNetData::SendToMain(unsigned id, int32_t a, int32_t b) {
    if (!LinkWorking(m_cMsgClient)) return;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(id);
    m.BNetAddMsgIntData(0, a, 0);
    m.BNetAddMsgIntData(1, b, 0);
    m_cMsgClient.MsgIn(m);
}

int CVokNetData::ProcSvrMsgOnce() {
    if (!m_cMsgServer.GetMsg(*m_pNetMsg)) return 1;
    return DispatchSvrMsg();
}

int CVokNetData::DispatchSvrMsg() {
    CVokNetMsg& m = *m_pNetMsg;
    m_bRefused = false;
    m.BNetGetMsgBegin();
    const uint32_t ip = m.m_clientIp, port = m.m_clientPort;
    m_ndCurClientIp = ip;
    m_ndCurClientPort = port;
    // Every line written while a client's message is handled is that
    // client's address's to spend.
    ClientLogScope lines(*this, ip);
    switch (m.m_head.id) {
    case EMT_NONE:
    case EMT_LOGIN:  // answered by the listener
    case EMT_CAN_ACTOR_IN: break;
    case EMT_CONNECT_LOST: {
        NetOut(1, ip, port);
        ForgetClient(ip, port);
        m.BNetAddMsgBegin(EMT_USER_LOST);
        m.m_head.srcIp = ip;
        m.m_head.srcPort = port;
        if (LinkWorking(m_cChatClient)) m_cChatClient.MsgIn(m);
        if (LinkWorking(m_cCacheClient)) m_cCacheClient.MsgIn(m);
        return 0;
    }
    case EMT_LOGOUT: ZoneLogout(); return 0;
    case EMT_MODIFY_ATTRIB: {
        SLineUserInfo* sender = m_lineUsers.ByAddress(ip, port, [](const SLineUserInfo* u) { return u->nRemoved == 0; });
        if (!sender) {
            if (ClientLogAllowed(ip, port))
                PLog(0)->Output(kSinks, LOG_WARNING,
                                "[Warning]: attribute message from %s:%u, which has no online user; dropped",
                                Dotted(ip).c_str(), unsigned(port));
            break;
        }
        if (!NetModifyAttrib(sender) && m_bRefused) DropClient("attribute message", int(m.m_head.subId));
        break;
    }
    case EMT_RESTORE_ACTOR: ServerActorIn(); break;
    case EMT_NEW_ACTOR: NewActor(); break;
    case EMT_JUMP_GV:
    case EMT_FIGHT_UNIT_ID: ZoneMainRequest(m.m_head.id); break;
    case EMT_JUMP_SPACE: ZoneJumpSpace(); break;
    case EMT_SERVER_TIME:
        if (!CheckCurrentTime()) break;
        SendToClient(ip, port);
        break;
    case EMT_DEL_ACTOR: ZoneDelActor(); break;
    case EMT_REQUEST_ACTOR: ZoneActorRequest(); return 0;
    case EMT_GET_ACT_LINE_INFO:
    case EMT_ALL_ACT_LINE_INFO:
    case EMT_CACHE_LOGIN:
    case EMT_CACHE_REQUEST:
    case EMT_CACHE_REQUEST_74:
    case EMT_CACHE_REQUEST_75:
    case EMT_CACHE_REQUEST_76:
    case EMT_CACHE_REQUEST_77:
    case EMT_ADD_ROOM:
    case EMT_QUIT_ROOM:
    case EMT_REQUEST_ROOM:
    case EMT_REQUEST_ROOM_PLAYER:
    case EMT_ON_PREP:
    case EMT_OFF_PREP:
    case EMT_CHANGE_CAMP:
    case 145: Relay(m_cCacheClient); break;
    case EMT_CHAT_CHANNEL:
    case EMT_CHAT_CHANNEL_4:
    case EMT_CHAT_CHANNEL_3:
    case EMT_CHAT_CHANNEL_5:
    case EMT_CHAT_P2P:
    case EMT_CHAT_CHANNEL_6:
    case EMT_CHAT_LOGIN: {
        if (!m_bChatLinkMade) break;
        // A client chats under its own actor's name only.
        const SLineUserInfo* sender =
            m_lineUsers.ByAddress(ip, port, [](const SLineUserInfo* u) { return u->nRemoved == 0; });
        if (ChatSenderIsOwn(sender)) Relay(m_cChatClient);
        break;
    }
    case EMT_HEART_BEAT: ZoneHeartBeatEcho(); break;
    case EMT_TAVIK_ACT_ENTER_GV: TavikActEnterGV(); break;
    case EMT_RECONNECT: ZoneReconnect(); break;
    case EMT_VERIFY_ORDER_RECEIPT: ZoneOrderReceipt(); break;
    case EMT_OPEN_URL: ZoneOpenUrl(); break;
    default: return 0;
    }
    return 0;
}

void CVokNetData::ZoneLogout() {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t ip = m.m_clientIp, port = m.m_clientPort;
    uint8_t first[4] = {};
    int32_t quit = 0;
    if (!m.BNetGetMsgData(first, 4) || m.m_lastItemLength != 4 || !m.BNetGetMsgIntData(quit)) {
        DropClient("logout without its two items", int(m.m_head.itemCount));
        return;
    }
    NetOut(0, ip, port);
    if (quit == 0) {
        m.BNetAddMsgBegin(EMT_LOGOUT);
        SendToClient(ip, port);
    }
    m.BNetAddMsgBegin(EMT_LOGOUT);
    m.m_head.srcIp = ip;
    m.m_head.srcPort = port;
    m.BNetAddMsgData(0, 4, first, 0);
    m.BNetAddMsgIntData(1, quit, 0);
    if (LinkWorking(m_cChatClient)) m_cChatClient.MsgIn(m);
    if (LinkWorking(m_cCacheClient)) m_cCacheClient.MsgIn(m);
}

void CVokNetData::ZoneMainRequest(unsigned id) {
    CVokNetMsg& m = *m_pNetMsg;
    if (m_rt.m_mainServer.ip == 0) return;
    const uint32_t ip = m.m_clientIp, port = m.m_clientPort;
    int32_t unit = 0, map = 0, a = 0, b = 0;
    uint8_t bytes[3] = {};
    bool ok = m.BNetGetMsgIntData(unit) && m.BNetGetMsgIntData(map);
    if (id == EMT_JUMP_GV) {
        for (uint8_t& v : bytes) ok = ok && m.BNetGetMsgData(&v, 1) && m.m_lastItemLength == 1;
    } else {
        ok = ok && m.BNetGetMsgIntData(a) && m.BNetGetMsgIntData(b);
    }
    if (!ok) {
        DropClient("request for the main server without its items", int(m.m_head.itemCount));
        return;
    }
    m.BNetAddMsgBegin(id);
    m.BNetAddMsgIntData(0, int32_t(ip), 0);
    m.BNetAddMsgIntData(1, int32_t(port), 0);
    m.BNetAddMsgIntData(2, unit, 0);
    m.BNetAddMsgIntData(3, map, 0);
    if (id == EMT_JUMP_GV) {
        for (int i = 0; i < 3; ++i) m.BNetAddMsgData(4 + i, 1, &bytes[i], 0);
    } else {
        m.BNetAddMsgIntData(4, a, 0);
        m.BNetAddMsgIntData(5, b, 0);
    }
    m_cMsgClient.MsgIn(m);
}

void CVokNetData::ZoneJumpSpace() {
    CVokNetMsg& m = *m_pNetMsg;
    if (LinkWorking(m_cCacheClient)) {
        m_cCacheClient.MsgIn(m);
        return;
    }
    const uint32_t ip = m.m_clientIp, port = m.m_clientPort;
    int32_t v[4] = {};
    for (int32_t& x : v)
        if (!m.BNetGetMsgIntData(x)) {
            DropClient("space jump without its items", int(m.m_head.itemCount));
            return;
        }
    if (m_rt.m_mainServer.ip == 0) return;
    m.BNetAddMsgBegin(EMT_JUMP_GV);
    m.BNetAddMsgIntData(0, int32_t(ip), 0);
    m.BNetAddMsgIntData(1, int32_t(port), 0);
    m.BNetAddMsgIntData(2, v[0], 0);
    m.BNetAddMsgIntData(3, v[1], 0);
    const uint8_t one = 1;
    for (int i = 0; i < 3; ++i) m.BNetAddMsgData(4 + i, 1, &one, 0);
    PLog(0)->Output(kSinks, LOG_INFO,
                    "发送消息给Main请求服务器信息：\n\t\t数据：消息ID[%d] 单元ID[%d] 地图ID[%d] bReserved[%d] bAddSvr[%d] "
                    "bJumpSpace[%d] \n\t\t地址：Client[%s/%d] GVSvr[%s/%d] MainSvr[%s/%d]",
                    int(EMT_JUMP_GV), v[0], v[1], 1, 1, 1, Dotted(ip).c_str(), int(port),
                    Dotted(m_cMsgServer.m_serverIp).c_str(), int(m_cMsgServer.ListenPort()),
                    Dotted(m_rt.m_mainServer.ip).c_str(), int(m_rt.m_mainServer.port));
    m_cMsgClient.MsgIn(m);
}

void CVokNetData::ZoneHeartBeatEcho() {
    const CVokNetMsg& m = *m_pNetMsg;
    for (SLineUserInfo* u : m_lineUsers.AllAtAddress(m.m_clientIp, m.m_clientPort)) {
        u->ndLastHeard = 0;
        u->ndProbeSent = 0;
    }
}

void CVokNetData::ZoneReconnect() {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t ip = m.m_clientIp, port = m.m_clientPort;
    char account[kNameField] = {}, credential[kNameField] = {};
    if (!ReadText(m, account, sizeof account)) {
        DropClient("reconnect without account", int(m.m_head.itemCount));
        return;
    }
    const bool logged = ClientLogAllowed(ip, port);
    const std::string shown = BNetShownText(account);
    if (logged) PLog(0)->Output(kSinks, LOG_INFO, "[断线重连]: 客户端[%s]异常退出，请求重新连接...", shown.c_str());
    auto refuse = [&](const char* why) {
        if (logged)
            PLog(0)->Output(kSinks, LOG_WARNING, "[断线重连]: 客户端[%s]重连失败，重新载入 (%s; from %s:%u)", shown.c_str(),
                            why, Dotted(ip).c_str(), unsigned(port));
        m.BNetAddMsgBegin(EMT_RECONNECT_FAIL);
        SendToClient(ip, port);
    };
    // Without a credential nobody's session can be handed over; the client
    // is told so (177) and enters anew.
    const bool hasCredential = m.m_head.itemCount >= 2 && ReadText(m, credential, sizeof credential) && credential[0];
    if (!hasCredential) return refuse("no credential");
    const SLineUserInfo* user = m_lineUsers.ByAccount(account);
    if (!user) return refuse("no such user");
    // A session made without a credential (the direct entry) has nothing a
    // reconnect could prove: it goes to nobody else; its own client enters
    // anew, which takes a lost session over.
    if (!user->szPassword[0]) return refuse("the session holds no credential");
    const char* refused = nullptr;
    if (!AskCredentialCheck(account, credential, user, false, refused)) return refuse(refused);
}

bool CVokNetData::AskCredentialCheck(const char* account, const char* credential, const SLineUserInfo* user,
                                     bool direct, const char*& refused) {
    const CVokNetMsg& m = *m_pNetMsg;
    const uint32_t ip = m.m_clientIp, port = m.m_clientPort;
    // The credential is checked where the login's was: by the database,
    // hashed and limited per account and per client address. Without the
    // database nothing can check it as strictly, so nothing is let through.
    if (m_rt.m_bOnlyStart || !DBLinkWorking()) {
        refused = "no database to check the credential";
        return false;
    }
    const uint32_t now = vokplat::Tick();
    int ofAddress = 0;
    for (auto it = m_credentialChecks.begin(); it != m_credentialChecks.end();) {
        // A check the database never answered (its link went) is given up.
        if (uint32_t(now - it->second.since) > kCredentialCheckMaxMs) {
            it = m_credentialChecks.erase(it);
            continue;
        }
        if (it->second.ip == ip && it->second.port == port) {
            refused = "a check of this connection is waiting";
            return false;
        }
        ofAddress += it->second.ip == ip;
        ++it;
    }
    if (ofAddress >= kCredentialChecksPerAddress) {
        refused = "checks of this address are waiting";
        return false;
    }
    if (m_credentialChecks.size() >= kCredentialChecksMax) {
        refused = "too many checks waiting";
        return false;
    }
    const uint32_t token = kCheckTokenBase | (m_nextCheckToken++ & ~kCheckTokenBase);
    m_credentialChecks[token] = {account, ip, port, now, direct};
    // The actor-list request checks the password and changes nothing.
    const uint32_t keptPort = m_ndCurClientPort;
    m_ndCurClientPort = token;
    m_rt.ActorRequest(account, user ? user->szActorName : "", credential);
    m_ndCurClientPort = keptPort;
    return true;
}

bool CVokNetData::CredentialChecked(uint32_t id, uint32_t srcPort) {
    if (id != EMT_ACTOR_LIST && id != EMT_ACTOR_LIST_EMPTY && id != EMT_SELECT_ACTOR) return false;
    if ((srcPort & kCheckTokenBase) == 0) return false;
    auto it = m_credentialChecks.find(srcPort);
    // An answer for a check whose connection went: nobody waits on it.
    if (it == m_credentialChecks.end()) return true;
    const SCredentialCheck check = std::move(it->second);
    m_credentialChecks.erase(it);
    // A list, full or empty, answers only a credential that held.
    const bool held = id != EMT_SELECT_ACTOR;
    if (!check.direct) {
        FinishReconnect(check.account, check.ip, check.port, held);
        return true;
    }
    if (!held) {
        RefuseDirect(check.account.c_str(), check.ip, check.port, "the database refused the credential");
        return true;
    }
    // The entry's own message is handled as the client's.
    CVokNetMsg& m = *m_pNetMsg;
    m.m_clientIp = check.ip;
    m.m_clientPort = check.port;
    EnterDirect(check.account.c_str(), check.ip, check.port);
    return true;
}

void CVokNetData::FinishReconnect(const std::string& account, uint32_t ip, uint32_t port, bool held) {
    CVokNetMsg& m = *m_pNetMsg;
    SLineUserInfo* user = held ? m_lineUsers.ByAccount(account.c_str()) : nullptr;
    if (!user) {
        if (ClientLogAllowed(ip, port))
            PLog(0)->Output(kSinks, LOG_WARNING, "[断线重连]: 客户端[%s]重连失败，重新载入 (%s; from %s:%u)",
                            BNetShownText(account.c_str()).c_str(),
                            held ? "the user is gone" : "the database refused the credential", Dotted(ip).c_str(),
                            unsigned(port));
        m.BNetAddMsgBegin(EMT_RECONNECT_FAIL);
        SendToClient(ip, port);
        return;
    }
    TakeSession(user, ip, port);
    user->nRemoved = 0;
    user->ndLossTime = 0;
    user->ndLastHeard = 0;
    user->ndProbeSent = 0;
    UserEntered(user);
    m.BNetAddMsgBegin(EMT_RECONNECT_OK);
    SendToClient(ip, port);
    PLog(0)->Output(kSinks, LOG_INFO, "[断线重连]: 客户端[账号=%s，角色名=%s]重连成功",
                    BNetShownText(user->szAccount).c_str(), BNetShownText(user->szActorName).c_str());
}

void CVokNetData::TakeSession(SLineUserInfo* user, uint32_t ip, uint32_t port) {
    const uint32_t oldIp = user->ndClientIp, oldPort = user->ndClientPort;
    m_lineUsers.SetAddress(user, ip, port);
    if (oldIp == ip && oldPort == port) return;
    // The connection that held the session, if still open, is told as a
    // replaced client is, then closed: its client would otherwise play on
    // into nothing and be answered for a session it no longer has. Its
    // loss then finds no user at its address.
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_USER_REPLACE);
    SendToClient(oldIp, oldPort);
    m_cMsgServer.DelSockConn(m, true);
}

bool CVokNetData::ListRequestRoom(uint32_t ip, uint32_t port) {
    const uint32_t now = vokplat::Tick();
    const uint64_t key = AddrKey(ip, port);
    int ofAddress = 0;
    bool ofConnection = false;
    for (auto it = m_listRequests.begin(); it != m_listRequests.end();) {
        // A request nobody answered (a link went meanwhile) is given up.
        if (uint32_t(now - it->second) > kCredentialCheckMaxMs) {
            it = m_listRequests.erase(it);
            continue;
        }
        ofConnection = ofConnection || it->first == key;
        ofAddress += uint32_t(it->first >> 32) == ip;
        ++it;
    }
    const char* why = ofConnection                         ? "a request of this connection is waiting"
                      : ofAddress >= kListRequestsPerAddress ? "requests of this address are waiting"
                      : m_listRequests.size() >= kListRequestsMax ? "too many requests waiting"
                                                                  : nullptr;
    if (!why) {
        m_listRequests[key] = now;
        return true;
    }
    if (ClientLogAllowed(ip, port))
        PLog(0)->Output(kSinks, LOG_WARNING, "[Warning]: actor list request from %s:%u answered busy (%s)",
                        Dotted(ip).c_str(), unsigned(port), why);
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_SELECT_ACTOR);
    m.BNetAddMsgIntData(0, kSelectBusy, 0);
    SendToClient(ip, port);
    return false;
}

void CVokNetData::ForgetClient(uint32_t ip, uint32_t port) {
    const uint64_t key = AddrKey(ip, port);
    m_requestValues.erase(key);
    m_requestClasses.erase(key);
    m_listedNames.erase(key);
    m_listRequests.erase(key);
    for (auto it = m_credentialChecks.begin(); it != m_credentialChecks.end();)
        it = it->second.ip == ip && it->second.port == port ? m_credentialChecks.erase(it) : ++it;
}

bool CVokNetData::ClientLogAllowed(uint32_t ip, uint32_t) {
    // Inside a client's scope each line is counted as it is written.
    return m_logScopes > 0 || m_cMsgServer.PeerLogAllowed(ip);
}

CVokNetData::ClientLogScope::ClientLogScope(CVokNetData& net, uint32_t ip)
    : m_net(net), m_gate([&net, ip] { return net.m_cMsgServer.PeerLogAllowed(ip); }) {
    ++m_net.m_logScopes;
}

CVokNetData::ClientLogScope::~ClientLogScope() { --m_net.m_logScopes; }

void CVokNetData::ZoneOpenUrl() {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t ip = m.m_clientIp, port = m.m_clientPort;
    char url[kTextMax] = {};
    if (!ReadText(m, url, sizeof url)) {
        DropClient("open-url without its text", int(m.m_head.itemCount));
        return;
    }
    // The setting was read with the server ini at start-up: a client
    // cannot make the server read its ini file once per message.
    if (m_rt.m_nOpenUrl != 1) return;
    m.BNetAddMsgBegin(EMT_OPEN_URL);
    m.BNetAddMsgData(0, int(std::strlen(url) + 1), url, 0);
    SendToClient(ip, port);
}

void CVokNetData::ZoneOrderReceipt() {
    CVokNetMsg& m = *m_pNetMsg;
    char account[kNameField] = {}, text[kTextMax] = {};
    int32_t value = 0;
    bool ok = ReadText(m, account, sizeof account) && ReadText(m, text, sizeof text) && m.BNetGetMsgIntData(value) &&
              ReadText(m, text, sizeof text) && m.BNetGetMsgIntData(value) && m.BNetGetMsgIntData(value);
    if (!ok) {
        DropClient("order receipt without its six items", int(m.m_head.itemCount));
        return;
    }
    const SLineUserInfo* sender =
        m_lineUsers.ByAddress(m.m_clientIp, m.m_clientPort, [](const SLineUserInfo* u) { return u->nRemoved == 0; });
    if (!sender || std::strcmp(sender->szAccount, account) != 0) {
        DropClient("order receipt for an account that is not the sender's", 0);
        return;
    }
    if (LinkWorking(m_cCacheClient)) m_cCacheClient.MsgIn(m);
}

void CVokNetData::ZoneDelActor() {
    CVokNetMsg& m = *m_pNetMsg;
    char name[kNameField] = {};
    if (!ReadText(m, name, sizeof name)) {
        DropClient("actor deletion without a name", int(m.m_head.itemCount));
        return;
    }
    auto listed = m_listedNames.find(AddrKey(m.m_clientIp, m.m_clientPort));
    if (listed == m_listedNames.end() || !listed->second.count(name)) {
        DropClient("deletion of an actor the database did not list to this connection", 0);
        return;
    }
    listed->second.erase(name);
    VokD3D::CDBItemList received(EMT_DEL_ACTOR);
    received.srcIp = m.m_clientIp;
    received.srcPort = m.m_clientPort;
    received.AddText(0, name);
    m_rt.DBDelActor(received);
}

void CVokNetData::ZoneActorRequest() {
    CVokNetMsg& m = *m_pNetMsg;
    char account[kNetUserInfoField] = {}, name[kNetUserInfoField] = {}, password[kNetUserInfoField] = {};
    int32_t value = 0;
    if (!m.BNetGetMsgUserInfo(account, name, password) || !m.BNetGetMsgIntData(value)) {
        DropClient("actor list request without user info and value", int(m.m_head.itemCount));
        return;
    }
    // Each request is a password check at the database: a connection's and
    // an address's waiting ones are capped, as the reconnect's are.
    if (!ListRequestRoom(m.m_clientIp, m.m_clientPort)) return;
    // Each connection keeps its own request value and class; one shared
    // value would let the next request overwrite the one still answered.
    const uint64_t key = AddrKey(m.m_clientIp, m.m_clientPort);
    m_requestValues[key] = value;
    m_requestClasses[key] = uint32_t(value);
    // With the billing adaptor there, the list follows its acceptance
    // (ChargeUserCheckOK); without it, at once.
    if (m_bServerLinks && m_cChargeClient.GetConnectState() == NL_WORKING) {
        m_cChargeClient.sendLogIn(account, name, password, m.m_clientIp, m.m_clientPort, kChargeForActorList);
        return;
    }
    m_rt.ActorRequest(account, name, password);
}

int32_t CVokNetData::RequestValue(uint32_t ip, uint32_t port) const {
    auto at = m_requestValues.find(AddrKey(ip, port));
    return at == m_requestValues.end() ? 0 : at->second;
}

}  // namespace VokNet
