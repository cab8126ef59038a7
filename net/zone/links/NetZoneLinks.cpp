// The zone server's chat, login and billing links: what the chat server
// sends back (chat lines for the server's clients, the online-player list),
// the login server's attribute settings, and the billing adaptor's
// decisions on users that want to enter.
//
// A chat or login server that sends what cannot be read is logged and its
// link closed; the link connects again by itself and the server goes on.
#include <cstring>
#include <memory>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "game/runtime/base/RuntimeBase.h"
#include "net/data/VokNetData.h"
#include "net/transport/NetUtil.h"

namespace VokNet {

using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::LOG_WARNING;
using VokD3D::PLog;
using VokD3D::SInstance;
using VokD3D::SLineUserInfo;
using VokD3D::SSubstance;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr uint32_t kSlotNetState = 1;
constexpr int32_t kInsNetCreated = 57;
constexpr int32_t kInsNetDeleted = 63;
// Slots the login server may not set: net id, net state and cache id.
constexpr uint32_t kFirstSettableSlot = 3;
constexpr int kNameRoom = 256;
constexpr int kChatTextRoom = 4096;
constexpr char kChatSeparator = '\x02';

std::string Dotted(uint32_t ip) { return BNetIntIPToPointSplitIp(ip); }

// The next item as one NUL-terminated text with no NUL inside.
bool ReadText(CVokNetMsg& m, char* out, int room) {
    if (!m.BNetGetMsgData(out, room)) return false;
    const int n = m.m_lastItemLength;
    return n > 0 && n <= room && out[n - 1] == 0 && std::memchr(out, 0, size_t(n)) == out + n - 1;
}

bool IsChatLine(uint32_t id) {
    switch (id) {
    case EMT_CHAT_CHANNEL:
    case EMT_CHAT_CHANNEL_4:
    case EMT_CHAT_CHANNEL_3:
    case EMT_CHAT_CHANNEL_5:
    case EMT_CHAT_P2P:
    case EMT_CHAT_OFFLINE:
    case EMT_CHAT_CHANNEL_6: return true;
    default: return false;
    }
}

const char* SlotText(const SInstance* instance, uint32_t slot) {
    if (!instance || !instance->pndType || slot >= instance->nwSlotCount ||
        instance->pndType[slot] != VokD3D::EDT_STRING)
        return nullptr;
    return instance->uData[slot].pcData;
}

}  // namespace

// ---- names ----

bool CVokNetData::SameNameFolded(const char* a, const char* b) {
    if (!a || !b) return false;
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;;) {
        if (*x >= 0x81 && *x <= 0xFE && x[1]) {
            // A double-byte character: its trail byte may look like an
            // ASCII letter and is not folded.
            if (x[0] != y[0] || x[1] != y[1]) return false;
            x += 2;
            y += 2;
            continue;
        }
        const unsigned char cx = *x >= 'A' && *x <= 'Z' ? *x + 32 : *x;
        const unsigned char cy = *y >= 'A' && *y <= 'Z' ? *y + 32 : *y;
        if (cx != cy) return false;
        if (!cx) return true;
        ++x;
        ++y;
    }
}

const char* CVokNetData::UserChatName(const SLineUserInfo* user) {
    if (!user) return "";
    if (user->psActor && m_rt.InstanceValid(user->psActor)) {
        const char* name = SlotText(user->psActor, m_rt.NameAttrib());
        if (name && *name) return name;
    }
    // A user that entered without an actor name (171) chats under its
    // account, the one name the server knows it by.
    return user->szActorName[0] ? user->szActorName : user->szAccount;
}

bool CVokNetData::ChatSenderIsOwn(const SLineUserInfo* sender) {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t id = m.m_head.id;
    bool own = false;
    std::string claimed;
    if (sender) {
        m.BNetGetMsgBegin();
        if (id == EMT_CHAT_LOGIN) {
            char account[kNameRoom] = {}, name[kNameRoom] = {};
            if (ReadText(m, account, sizeof account) && ReadText(m, name, sizeof name)) {
                claimed = name;
                own = std::strcmp(account, sender->szAccount) == 0 && claimed == UserChatName(sender);
            }
        } else {
            int32_t channel = 0;
            auto text = std::make_unique<char[]>(kChatTextRoom);
            if (m.BNetGetMsgIntData(channel) && ReadText(m, text.get(), kChatTextRoom)) {
                const char* sep = std::strchr(text.get(), kChatSeparator);
                if (sep) {
                    claimed.assign(text.get(), size_t(sep - text.get()));
                    own = claimed == UserChatName(sender);
                }
            }
        }
        m.BNetGetMsgBegin();
    }
    if (!own)
        PLog(0)->Output(kSinks, LOG_WARNING,
                        "[Warning]: chat message %u from %s:%u under the name [%s], not the sender's [%s]; refused",
                        unsigned(id), Dotted(m.m_clientIp).c_str(), unsigned(m.m_clientPort),
                        BNetShownText(claimed.c_str()).c_str(),
                        sender ? BNetShownText(UserChatName(sender)).c_str() : "(no online user)");
    return own;
}

// ---- the billing adaptor's decisions ----

bool CVokNetData::ChargeUserCheckOK() {
    if (!m_bServerLinks) return true;
    const bool entry = m_rt.NetType() == VokD3D::NET_ENTRY_SERVER;
    std::list<SChargeRecord>& records = m_cChargeClient.Records();
    for (auto it = records.begin(); it != records.end();) {
        if (!it->answered) {
            ++it;
            continue;
        }
        // Decided: the record leaves the list before anything it starts
        // can look at the list again.
        const SChargeRecord r = std::move(*it);
        it = records.erase(it);
        const uint32_t ip = r.value1, port = r.value2;
        if (r.state <= 0) {
            PLog(0)->Output(kSinks, LOG_INFO, "billing refused account [%s] (%d); client %s:%u told 33",
                            BNetShownText(r.account.c_str()).c_str(), int(r.state), Dotted(ip).c_str(), unsigned(port));
            ListAnswered(ip, port);
            CVokNetMsg& m = *m_pNetMsg;
            m.BNetAddMsgBegin(EMT_ACCOUNT_AUTH_FAIL);
            SendToClient(ip, port);
            continue;
        }
        // What the database is asked now is answered to the user's client.
        const uint32_t keptIp = m_ndCurClientIp, keptPort = m_ndCurClientPort;
        m_ndCurClientIp = ip;
        m_ndCurClientPort = port;
        // A log-in for the actor list (42) always ends in the list; only a
        // start of billing for an entry asks whether the actor may enter.
        if (entry || r.request == kChargeForActorList)
            m_rt.ActorRequest(r.account.c_str(), r.name.c_str(), r.password.c_str());
        else
            m_rt.CanActorIn(0, r.account.c_str(), r.name.c_str(), r.password.c_str());
        m_ndCurClientIp = keptIp;
        m_ndCurClientPort = keptPort;
    }
    return true;
}

void CVokNetData::InitChargeClient(const char* dataVersion) {
    const VokD3D::SServerAddr& at = m_rt.m_chargeServer;
    if (!m_cChargeClient.InitClient(at.ip, uint32_t(at.port), dataVersion))
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: link GV-AD客户端 to %s:%d could not be made", Dotted(at.ip).c_str(),
                        int(at.port));
    VokD3D::ConfigFile ini;
    int seconds = int(kChargeAnswerTimeoutMs / 1000);
    if (m_rt.SvrIniPath()[0] && ini.ReadFile(m_rt.SvrIniPath()) >= 0)
        ini.GetInt("ChargeServer", "AnswerTimeout", &seconds, seconds);
    if (seconds <= 0 || seconds > 24 * 3600) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: [ChargeServer] AnswerTimeout %d refused; %u s kept", seconds,
                        unsigned(kChargeAnswerTimeoutMs / 1000));
        seconds = int(kChargeAnswerTimeoutMs / 1000);
    }
    m_cChargeClient.SetAnswerTimeout(uint32_t(seconds) * 1000u);
}

void CVokNetData::ChargeLoop() {
    if (!m_bServerLinks) return;
    if (m_cChargeClient.GateLoop() == 0) PLog(0)->Output(kSinks, LOG_ERROR, "GV和Adaptor之间的连接被断开了");
}

bool CVokNetData::sendBuyItem(const char* account, int32_t count, int32_t value) {
    if (count < 1 || !account || !m_cChargeClient.IsBilled(account)) return false;
    m_cChargeClient.sendBuyItem(account, count, value);
    return true;
}

// ---- chat and login links ----

void CVokNetData::RefuseLink(CMsgClient& link, const char* which, const char* what) {
    PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: %s server message %u refused: %s; the link is closed", which,
                    unsigned(m_pNetMsg->m_head.id), what);
    if (link.Head()) link.CloseConnection(link.Head());
}

bool CVokNetData::TranslateChatMsg() {
    if (!m_bChatLinkMade) return true;
    if (m_cChatClient.Timer() != NL_WORKING) return true;
    CVokNetMsg& m = *m_pNetMsg;
    while (m_cChatClient.GetMsg(m)) {
        PLog(0)->Output(kSinks, LOG_INFO, "-----------------------------------------------------------------");
        PLog(0)->Output(kSinks, LOG_INFO, "GV服务端处理Chat->GV网络消息:%d", int(m.m_head.id));
        const uint32_t id = m.m_head.id;
        if (id == kNetMsgConnectionLost) {
            // The link connects again by itself on a later step.
            PLog(0)->Output(5, LOG_ERROR, "GV和Chat服务器之间的连接被断开了！");
            return true;
        }
        if (IsChatLine(id)) {
            // The listener drops a line for a client that has gone.
            AnswerClient();
        } else if (id == EMT_BROADCAST_PLAYER) {
            ProcChatBroadcastPlayer();
            if (m_bRefused) {
                RefuseLink(m_cChatClient, "chat", "online notice that cannot be read");
                return true;
            }
        }
    }
    return true;
}

bool CVokNetData::ProcChatBroadcastPlayer() {
    CVokNetMsg& m = *m_pNetMsg;
    m_bRefused = false;
    m.BNetGetMsgBegin();
    int32_t online = 0;
    char name[kNameRoom] = {};
    if (!m.BNetGetMsgIntData(online) || !ReadText(m, name, sizeof name)) {
        m_bRefused = true;
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: online notice without state and name (%u items)",
                        unsigned(m.m_head.itemCount));
        return false;
    }
    PLog(0)->Output(kSinks, LOG_INFO, "消息数据：在线状态=%d, 名字=%s", int(online), name);
    // An online notice carries the player's data; without it the message
    // is malformed, whatever the game's classes.
    if (online != 0 && m.m_cursor + kNetItemHeadSize > m.m_head.dataLength) {
        m_bRefused = true;
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: online notice of [%s] without the player's data", name);
        return false;
    }
    SSubstance* cls = m_ndOnlinePlayerClass ? m_rt.MutableSubstance(m_ndOnlinePlayerClass) : nullptr;
    if (!cls) return false;
    uint32_t nameSlot = 0;
    for (uint32_t j = 2; j < cls->nwAttribNum; ++j)
        if (cls->TypeOf(j) != VokD3D::EDT_ABSENT) {
            nameSlot = j;
            break;
        }
    if (nameSlot == 0 || cls->TypeOf(nameSlot) != VokD3D::EDT_STRING) {
        PLog(0)->Output(kSinks, LOG_ERROR, "ProcChatBroadcastPlayer(): 在线玩家类属性定义错误");
        return false;
    }
    if (online == 0) {
        for (SInstance* i = cls->psHead; i; i = i->psNext) {
            const char* listed = SlotText(i, nameSlot);
            if (!listed || std::strcmp(listed, name) != 0) continue;
            SetActorNetState(i, kInsNetDeleted);
            PLog(0)->Output(kSinks, LOG_INFO, "删除在线玩家：NetID=%d, 名字=%s", int(i->uData[0].nData), name);
            return true;
        }
        PLog(0)->Output(5, LOG_WARNING, "在线玩家不存在删除失败：NetID=%d, 名字=%s", 0, name);
        return true;
    }
    // The player's data in place: every slot of the class after 0 and 1.
    const uint32_t length = VokD3D::ByteCursor::U16At(m.Items() + m.m_cursor + 2);
    const uint8_t* data = m.Items() + m.m_cursor + kNetItemHeadSize;
    if (m.m_cursor + kNetItemHeadSize + length > m.m_head.dataLength) {
        m_bRefused = true;
        return false;
    }
    SInstance* player = m_rt.CreateInstance(m_ndOnlinePlayerClass, 0, nullptr, nullptr, -1, 0);
    if (!player) return false;
    size_t cursor = 0;
    bool ok = true;
    int read = 0;
    for (uint32_t j = 2; ok && j < cls->nwAttribNum; ++j) {
        if (cls->TypeOf(j) == VokD3D::EDT_ABSENT) continue;
        const uint32_t elements = j < cls->arrayLength.size() && cls->arrayLength[j] > 1 ? cls->arrayLength[j] : 1;
        for (uint32_t e = 0; ok && e < elements && j + e < cls->nwAttribNum; ++e) {
            ok = m_rt.DBReadInstanceDataByAttrID(player, j + e, data, length, cursor);
            read += ok;
        }
        j += elements - 1;
    }
    if (!ok || read == 0) {
        m_rt.DelInstanceData(player);
        if (read == 0 && ok) {
            PLog(0)->Output(kSinks, LOG_ERROR, "ProcChatBroadcastPlayer(): 在线玩家类属性定义错误");
        } else {
            m_bRefused = true;
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: the online player data of [%s] does not fit its class", name);
        }
        return false;
    }
    // The listed name is the one the data carries; a notice whose data
    // names another player is not believed.
    const char* listed = SlotText(player, nameSlot);
    if (!listed || std::strcmp(listed, name) != 0) {
        m_bRefused = true;
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: online notice of [%s] whose data names [%s]", name,
                        listed ? listed : "");
        m_rt.DelInstanceData(player);
        return false;
    }
    for (SInstance* i = cls->psHead; i; i = i->psNext)
        if (SameNameFolded(SlotText(i, nameSlot), name)) {
            PLog(0)->Output(kSinks, LOG_WARNING, "ProcChatBroadcastPlayer(): 在线玩家已经存在，名字=%s", name);
            m_rt.DelInstanceData(player);
            return true;
        }
    m_rt.FiniAddInstance(player);
    SetActorNetState(player, kInsNetCreated);
    PLog(0)->Output(kSinks, LOG_INFO, "添加在线玩家：NetID=%d, 名字=%s", int(player->uData[0].nData), name);
    return true;
}

bool CVokNetData::TranslateLoginMsg() {
    if (m_cLoginClient.Timer() != NL_WORKING) return true;
    CVokNetMsg& m = *m_pNetMsg;
    while (m_cLoginClient.GetMsg(m)) {
        PLog(0)->Output(kSinks, LOG_INFO, "-----------------------------------------------------------------");
        PLog(0)->Output(kSinks, LOG_INFO, "GV服务端处理Login->GV网络消息:%d", int(m.m_head.id));
        if (m.m_head.id == kNetMsgConnectionLost) {
            PLog(0)->Output(5, LOG_ERROR, "GV和Login服务器之间的连接被断开了！");
            return true;
        }
        if (m.m_head.id == EMT_LOGIN_SET_ATTRIB && !LoginSetAttrib()) {
            RefuseLink(m_cLoginClient, "login", "attribute setting that cannot be read");
            return true;
        }
    }
    return true;
}

bool CVokNetData::LoginSetAttrib() {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetGetMsgBegin();
    char name[kNameRoom] = {};
    uint16_t slot = 0;
    int32_t value = 0;
    if (!ReadText(m, name, sizeof name) || !m.BNetGetMsgData(&slot, 2) || m.m_lastItemLength != 2 ||
        !m.BNetGetMsgIntData(value))
        return false;
    // The slot is checked against the actor class before anything is
    // written: below its slot count, present, an integer, and not one of
    // the slots the network itself keeps.
    const std::vector<SSubstance>& classes = m_rt.Substances();
    const uint32_t actorClass = m_rt.ActorClass();
    if (actorClass >= classes.size() || slot < kFirstSettableSlot ||
        classes[actorClass].TypeOf(slot) != VokD3D::EDT_INT) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]: login server's setting of slot %u on [%s]: not an integer slot it may set",
                        unsigned(slot), name);
        return false;
    }
    const uint32_t nameSlot = m_rt.NameAttrib();
    // Every user whose actor has the name; a user without actor is passed
    // over, not the end of the walk.
    for (SLineUserInfo* u = m_lineUsers.Head(); u; u = u->psNext) {
        SInstance* actor = u->psActor;
        if (!actor || !m_rt.InstanceValid(actor) || !AttrOk(actor, slot, VokD3D::EDT_INT)) continue;
        const char* listed = SlotText(actor, nameSlot);
        if (!listed || std::strcmp(listed, name) != 0) continue;
        actor->uData[slot].nData = value;
        if (actor->pcModify) actor->pcModify[slot] = 1;
        if (actor->pcNetFlag) actor->pcNetFlag.Set(slot, 1);
    }
    return true;
}

}  // namespace VokNet
