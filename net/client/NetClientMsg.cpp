// The client's message loop on its primary link: each message goes to the
// road that owns it, or to the small answers here (online players, cached
// player data, the heartbeat, receipts, web addresses); chat messages go to
// the chat client and what nobody here knows is left for the shell.
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "game/runtime/base/RuntimeBase.h"
#include "game/runtime/events/VokEvent.h"
#include "net/client/NetState.h"
#include "net/data/VokNetData.h"

namespace VokNet {

using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::PLog;
using VokD3D::SInstance;
using VokD3D::SSubstance;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr int32_t kInsListRefresh = 62;  // "[列表刷新实例删除]"
constexpr uint32_t kSlotNetState = 1;
// Counts the closing NUL, so the address itself may have up to 259 bytes.
constexpr int kUrlMax = 260;

}  // namespace

// A result of 0 from the loop means the shared message still holds a message nobody took. The hook
// reads it in place through CurrentMsgId, CurrentMsgInstanceId and the ReadMsg methods, so nothing
// may reuse the shared message before the hook is called. Without a hook the message is logged and
// dropped.
void CVokNetData::ProcClientMsg() {
    if (ProcClientLoop() != 0) return;
    if (m_shellHook) m_shellHook(*this);
    else PLog(0)->Output(kSinks, LOG_ERROR, "客户端不识别的消息ID[%d]", int(m_pNetMsg->m_head.id));
}

// The same loop for a caller that handles the 0 itself; neither the hook nor the log line runs
// here.
int CVokNetData::ClientMsg() { return ProcClientLoop(); }

// Answers 1 when the queue is empty or a message was refused, and 0 as soon as a message is left
// for the shell. What is queued behind that one stays there until the next call.
int CVokNetData::ProcClientLoop() {
    CMsgLinkScope reading(*this, &m_cMsgClient);
    while (m_cMsgClient.GetMsg(*m_pNetMsg)) {
        // Leaves before another GetMsg can overwrite the message the shell is to read.
        if (DispatchClientMsg() == 0) return 0;
        // A server that sends what cannot be read is dropped; what it
        // queued behind that message goes with it.
        if (m_bRefused) {
            if (m_cMsgClient.Head()) m_cMsgClient.CloseConnection(m_cMsgClient.Head());
            break;
        }
    }
    return 1;
}

// Handles the one message in the shared buffer. 1 means taken, which includes messages ignored
// because of the net state and messages refused; 0 comes from the default branch alone.
int CVokNetData::DispatchClientMsg() {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t id = m.m_head.id;
    // Cleared for each message, so the loop's test afterwards speaks of this message and not of an
    // earlier one.
    m_bRefused = false;
    // Puts the read position on the first item; the handlers below read on from there, in wire
    // order.
    m.BNetGetMsgBegin();
    switch (id) {
    case EMT_NONE: break;
    case EMT_LOGIN:
        // The net state, not the message, decides which request follows. In state 11 the state
        // moves to 12 before the account goes out, and m_bRegister chooses between registering and
        // checking. That flag is cleared on use, so the next login message in state 11 checks an
        // account instead of registering again.
        if (m_eNetState == 36) {
            RestoreMsgToActorSvr(m_sSelActor.szName);
        } else if (m_eNetState == 11) {
            m_eNetState = 12;
            if (m_bRegister) {
                m_bRegister = false;
                RegisterAccountToLoginSvr(m_szAccount, m_szPassword);
            } else {
                CheckAccountToLoginSvr(m_szCheckAccount, m_szCheckPassword);
            }
        } else if (m_eNetState == 37) {
            SendReconnect();
        } else {
            RequestMsgToActorSvr();
        }
        break;
    case EMT_PROGRAM_VER_ERROR:
        m_eNetState = 31;
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:连接服务器失败：程序版本信息和服务器的不一致");
        m_cMsgClient.Release();
        break;
    case EMT_UGD_VER_ERROR:
        m_eNetState = 30;
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:连接服务器失败：UGD版本信息和服务器的不一致");
        m_cMsgClient.Release();
        break;
    case EMT_CONNECT_FAIL:
        m_eNetState = 25;
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:连接游戏服务器失败！");
        break;
    case EMT_CONNECT_LOST:
        PLog(0)->Output(kSinks, LOG_INFO, "客户端网络断线");
        // The next state depends on the one the link was lost in, so the old state has to be
        // passed in before it is overwritten.
        m_eNetState = NextNetState(m_eNetState, ENetEvent::ConnectionLost, false);
        break;
    case EMT_LOGOUT: AnswerLogout(); break;
    case EMT_NEW_ACTOR_OK:
        // The entry just behind the counted ones is the new actor; raising the count takes it into
        // the list. With a full list the count stays as it is, but the state still becomes 9.
        if (m_nActorCount < kActorListMax) {
            SActorInfo& e = m_sActorInfo[m_nActorCount];
            if (e.psInstance && m_rt.InstanceValid(e.psInstance)) m_rt.ActorList().push_back(e.psInstance);
            ++m_nActorCount;
        }
        m_eNetState = 9;
        break;
    case EMT_NEW_INSTANCE:
        // Outside the in-game state the message is taken without being read. The own actor's
        // message below has no such test and is read in any state.
        if (m_eNetState == kNetStateInGame) NetNewInstance(false);
        break;
    case EMT_ACTOR_INSTANCE:
        if (NetNewInstance(true)) {
            // Runs only after the own actor was built; a failed NetNewInstance leaves out both
            // this step and the request for the server's time.
            AfterOwnActor(m_nLoginKind == 3 ? 10001 : 0);
            SendGetTimeMsgToServer();
        }
        break;
    case EMT_DEL_INSTANCE:
        if (m_eNetState == kNetStateInGame) NetDelInstance();
        break;
    case EMT_MODIFY_ATTRIB:
        if (m_eNetState == kNetStateInGame) NetModifyAttrib();
        break;
    case EMT_ACTOR_GV_LINK: ActorGVLink(); break;
    case EMT_JUMP_GV: AnswerJumpGVInfo(); break;
    case EMT_LINE_USER_INFO: AnswerLineUserInfo(); break;
    case EMT_USER_REPLACE: m_eNetState = 40; break;
    case EMT_ACCOUNT_AUTH_FAIL: m_eNetState = 10; break;
    case EMT_SERVER_TIME: DealServerTime(); break;
    case EMT_SELECT_ACTOR: AnswerSelectActor(); break;
    case EMT_DEL_ACTOR_OK: DelActorInfo(); break;
    case EMT_GAME_GATE_INFO: GetGameGateInfo(); break;
    case EMT_ACTOR_LIST:
        // State 34 is for a list that could be read but gave no actors. A refused message leaves
        // the state alone, because the loop closes the connection for it.
        if (!CreateActorInfo() && !m_bRefused) m_eNetState = 34;
        break;
    case EMT_ACTOR_LIST_EMPTY: m_eNetState = 33; break;
    case EMT_GET_ACT_LINE_INFO: AnswerGetActLineInfo(); break;
    case EMT_ALL_ACT_LINE_INFO: AnswerRequestAllActLineInfo(); break;
    case EMT_UPDATE_ACTOR: AnswerUpdateCache(); break;
    case EMT_SYN_ACT_INT_DATA: AnswerSynActIntData(); break;
    case EMT_BROADCAST_PLAYER: AnswerBroadcastPlayer(); break;
    case EMT_STARTING_SVR: AnswerStartingSvr(); break;
    case EMT_HEART_BEAT:
        // The answer is written into the same shared message that was just read, so nothing of the
        // incoming one can be read after this.
        m.BNetAddMsgBegin(EMT_HEART_BEAT);
        m_cMsgClient.MsgIn(m);
        break;
    case EMT_CHECK_ACCOUNT:
    case EMT_REGISTER_ACCOUNT: {
        int32_t result = 0, ip = 0, port = 0;
        // Both answers carry result, gate address and gate port in this order. All three are read
        // before any state or address changes, so a short message leaves everything as it was.
        if (!m.BNetGetMsgIntData(result) || !m.BNetGetMsgIntData(ip) || !m.BNetGetMsgIntData(port)) {
            RefuseClient("account answer without result and gate address", int(m.m_head.itemCount));
            break;
        }
        const bool check = id == EMT_CHECK_ACCOUNT;
        // A check gives a gate for result 1 alone, a registration for 1 and for 0. A registration
        // answered with 0 therefore stores the gate and ends in state 18, while a check answered
        // with 0 stores nothing and ends in state 15.
        const bool gate = result == 1 || (!check && result == 0);
        if (gate) {
            // A login server address that is set wins over the address in the message; the port is
            // taken from the message in both cases.
            m_ndGateIp = m_ndLoginSvrIp ? m_ndLoginSvrIp : uint32_t(ip);
            m_ndGatePort = uint32_t(port);
        }
        if (check) {
            if (result == 1) {
                // The account being checked becomes the current one only once the server confirms
                // it. The copy takes the full size of the target, so the check buffers must be at
                // least as long as the account buffers.
                std::memcpy(m_szAccount, m_szCheckAccount, sizeof m_szAccount);
                std::memcpy(m_szPassword, m_szCheckPassword, sizeof m_szPassword);
                m_eNetState = 14;
            } else {
                m_eNetState = 15;
            }
        } else {
            // Registration results: 1 gives state 16, 0 gives 18, anything else 17.
            m_eNetState = result == 1 ? 16 : result == 0 ? 18 : 17;
        }
        break;
    }
    case EMT_RECONNECT_OK: AnswerReconnect(true); break;
    case EMT_RECONNECT_FAIL: AnswerReconnect(false); break;
    case EMT_RECEIPT_VERIFY_OK: m_nReceiptState = 2; break;
    case EMT_RECEIPT_VERIFY_FAIL: m_nReceiptState = 3; break;
    case EMT_OPEN_URL: AnswerOpenUrl(); break;
    default: {
        // The order matters: room answers are tried first, then the chat road, where one set from
        // outside goes before the own one. With no chat road, or one that does not know the id,
        // the message goes to the shell.
        if (RoomAnswer(id)) break;
        IChatRoad* chat = m_pChat ? m_pChat : m_ownChat.get();
        if (!chat || !chat->ProcessChatMsg(m)) return 0;
        break;
    }
    }
    return 1;
}

// ---- the shell's reading of the message left to it ----

int32_t CVokNetData::CurrentMsgId() { return int32_t(m_pNetMsg->m_head.id); }

// The net id of the message, or 0 when the first item is not a net id. Each call rewinds the
// message, so the shell calls it before reading the other items; a call in between would start the
// reading over.
uint32_t CVokNetData::CurrentMsgInstanceId() {
    uint32_t id = 0;
    // GetNetInstanceID marks the message as refused when the first item does not fit. A question
    // from the shell must not count as that, so the earlier value is put back.
    const bool refused = m_bRefused;
    if (!GetNetInstanceID(id)) id = 0;
    m_bRefused = refused;
    m_pNetMsg->BNetGetMsgBegin();
    // The net id is the first item: the shell reads on after it.
    int32_t skip = 0;
    m_pNetMsg->BNetGetMsgIntData(skip);
    return id;
}

uint32_t CVokNetData::CurrentMsgClass() { return uint32_t(m_pNetMsg->m_head.subId); }

bool CVokNetData::ReadMsgInt(int32_t& value) { return m_pNetMsg->BNetGetMsgIntData(value); }

bool CVokNetData::ReadMsgFloat(float& value) {
    // The room of 4 bytes keeps longer items out; the length test also turns down shorter ones,
    // which would fill just a part of the float.
    return m_pNetMsg->BNetGetMsgData(&value, 4) && m_pNetMsg->m_lastItemLength == 4;
}

bool CVokNetData::ReadMsgText(std::string& text) {
    char buf[1024] = {};
    // One byte less than the buffer is offered, so the last byte stays zero. On failure the
    // caller's text is unchanged.
    if (!m_pNetMsg->BNetGetMsgData(buf, sizeof buf - 1)) return false;
    // The text ends at its first NUL or at the item's length, whichever comes first, so an item
    // sent without a NUL works too.
    text.assign(buf, strnlen(buf, size_t(m_pNetMsg->m_lastItemLength)));
    return true;
}

void CVokNetData::ReleaseGameLink() { m_cMsgClient.Release(); }

// ---- online players and player data ----

bool CVokNetData::AttrOk(const SInstance* instance, uint32_t attr, uint32_t type) {
    // Attribute 0 is turned down because that slot holds the net id. Callers cast signed numbers
    // from the wire: -1 arrives as 4294967295 and fails the slot count test. The class index is
    // tested before it is used below.
    if (!instance || attr == 0 || attr >= instance->nwSlotCount || instance->ndSubID >= m_rt.Substances().size())
        return false;
    const SSubstance& cls = m_rt.Substances()[instance->ndSubID];
    return cls.TypeOf(attr) == type;
}

// The first instance of the class whose slot holds the value, or null. Slots are compared as
// integers whatever their type, so callers run AttrOk on the slot they mean to write before
// writing it.
SInstance* CVokNetData::FindByAttr(uint32_t cls, uint32_t attr, int32_t value) {
    SSubstance* c = m_rt.MutableSubstance(cls);
    if (!c || attr == 0 || c->TypeOf(attr) == VokD3D::EDT_ABSENT) return nullptr;
    for (SInstance* i = c->psHead; i; i = i->psNext)
        if (attr < i->nwSlotCount && i->uData[attr].nData == value) return i;
    return nullptr;
}

namespace {

// Flags the slot as changed by the network. ClientSendAttrib chooses by pcModify, which is a
// different flag.
void Mark(SInstance* i, uint32_t attr) {
    if (i->pcNetFlag) i->pcNetFlag.Set(attr, 1);
}

}  // namespace

void CVokNetData::AnswerGetActLineInfo() {
    CVokNetMsg& m = *m_pNetMsg;
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==AnswerGetActLineInfo()=============");
    int32_t v[5];
    // All five items are read before anything is looked up, so a short message changes no
    // instance.
    for (int32_t& x : v)
        if (!m.BNetGetMsgIntData(x)) {
            RefuseClient("online answer without its five items", int(m.m_head.itemCount));
            return;
        }
    const int32_t targetIdAttr = v[0], actorId = v[1], stateAttr = v[2], state = v[3], mode = v[4];
    PLog(0)->Output(kSinks, LOG_INFO, "AnswerGetActLineInfo: class %d, attr %d = %d, attr %d <- %d, mode %d",
                    int(m.m_head.subId), targetIdAttr, actorId, stateAttr, state, mode);
    // Attribute numbers of 0 are logged and dropped without RefuseClient: the message was
    // readable, it just names no usable slot.
    if (stateAttr == 0 || targetIdAttr == 0) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]:AnswerGetActLineInfo() 传入的消息属性值数据错误：ndTargetStateAttr:%d, "
                        "ndTargetActorIDAttr:%d",
                        stateAttr, targetIdAttr);
        return;
    }
    SInstance* target = FindByAttr(uint32_t(m.m_head.subId), uint32_t(targetIdAttr), actorId);
    if (!target) return;
    if (!AttrOk(target, uint32_t(stateAttr), VokD3D::EDT_INT) ||
        !AttrOk(target, uint32_t(targetIdAttr), VokD3D::EDT_INT)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:AnswerGetActLineInfo() attributes %d, %d are not integers of "
                                           "class %d; refused",
                        stateAttr, targetIdAttr, int(m.m_head.subId));
        return;
    }
    target->uData[stateAttr].nData = 1;
}

// The same handler serves both messages; it tells them apart by the id still in the message head.
void CVokNetData::AnswerRequestAllActLineInfo() { AnswerBroadcastPlayer(); }

void CVokNetData::AnswerBroadcastPlayer() {
    CVokNetMsg& m = *m_pNetMsg;
    const bool broadcast = m.m_head.id == EMT_BROADCAST_PLAYER;
    const char* name = broadcast ? "AnswerBroadcastPlayer" : "AnswerRequestAllActLineInfo";
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==%s()=============", name);
    SSubstance* cls = MsgClass();
    if (!cls) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        broadcast ? "[Error]:AnswerBroadcastPlayer() 创建临时玩家实例失败：类别ID[%d]"
                                  : "[Error]:AnswerRequestAllActLineInfo() 创建在线玩家实例失败：类别ID[%d]",
                        int(m.m_head.subId));
        if (m_cMsgClient.Head()) m_cMsgClient.CloseConnection(m_cMsgClient.Head());
        return;
    }
    const uint32_t sub = uint32_t(m.m_head.subId);
    // Filled from the message first and not yet among the instances of its class. Until
    // FiniAddInstance takes it, this method owns it, so each early return below must delete it.
    SInstance* received = m_rt.CreateInstance(sub, 0, nullptr, nullptr, -1, 0);
    if (!received) return;
    // Also moves the read position behind the instance's items, where a broadcast has its update
    // number.
    if (GetDataFromMsg(received) < 0) {
        m_rt.DelInstanceData(received);
        if (m_cMsgClient.Head()) m_cMsgClient.CloseConnection(m_cMsgClient.Head());
        return;
    }
    int32_t update = 2;
    // The update number is 2 for the answer to a request, which carries none. A broadcast brings
    // its own, and one without it is kept with -1 instead of being refused.
    if (broadcast && !m.BNetGetMsgIntData(update)) update = -1;
    const uint32_t idAttr = uint32_t(m_nPlayerActorIDAttr), updAttr = uint32_t(m_nPlayerUpdateAttr);
    // Both attribute numbers come from members, not from the message. They are tested before they
    // index any slot; one that is still 0 ends here and the instance is deleted.
    if (!AttrOk(received, idAttr, VokD3D::EDT_INT) || !AttrOk(received, updAttr, VokD3D::EDT_INT)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:%s() 传入的消息属性值数据错误：actor id %d, update %d", name,
                        int(idAttr), int(updAttr));
        m_rt.DelInstanceData(received);
        return;
    }
    SInstance* listed = nullptr;
    for (SInstance* i = cls->psHead; i; i = i->psNext)
        if (i->uData[idAttr].nData == received->uData[idAttr].nData) {
            listed = i;
            break;
        }
    if (listed) {
        // A player already listed keeps all its other data. If actor 5 is listed and a broadcast
        // brings actor 5 with update 3, the listed instance gets 3 in its update slot and the
        // received one is deleted.
        listed->uData[updAttr].nData = update;
        m_rt.DelInstanceData(received);
        return;
    }
    received->uData[updAttr].nData = update;
    m_rt.FiniAddInstance(received);
    // Slot answers null when the instance has no such slot, and then there is nothing to mark.
    if (VokD3D::UVokData* state = received->Slot(kSlotNetState)) state->raw = uint32_t(kInsListRefresh);
}

void CVokNetData::AnswerUpdateCache() {
    CVokNetMsg& m = *m_pNetMsg;
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==AnswerUpdateCache()=============");
    int32_t actorId = 0, attr = 0, value = 0;
    if (!m.BNetGetMsgIntData(actorId) || !m.BNetGetMsgIntData(attr) || !m.BNetGetMsgIntData(value)) {
        RefuseClient("cache state answer without its three items", int(m.m_head.itemCount));
        return;
    }
    if (attr == 0 || m_nPlayerActorIDAttr == 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:AnswerUpdateCache() 传入的消息属性值数据错误：%d", attr);
        return;
    }
    // The class and the id attribute come from the client's own settings here; the message names
    // just the actor and the slot to write. An unknown actor is ignored without a log line.
    SInstance* player = FindByAttr(m_rt.ActorClass(), uint32_t(m_nPlayerActorIDAttr), actorId);
    if (!player) return;
    if (!AttrOk(player, uint32_t(attr), VokD3D::EDT_INT)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:AnswerUpdateCache() attribute %d is no integer of the player; "
                                           "refused",
                        attr);
        return;
    }
    player->uData[attr].nData = value;
    Mark(player, uint32_t(attr));
}

void CVokNetData::AnswerSynActIntData() {
    CVokNetMsg& m = *m_pNetMsg;
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==AnswerSynActIntData()=============");
    int32_t idAttr = 0, actorId = 0, attr = 0, value = 0;
    if (!m.BNetGetMsgIntData(idAttr) || !m.BNetGetMsgIntData(actorId) || !m.BNetGetMsgIntData(attr) ||
        !m.BNetGetMsgIntData(value)) {
        RefuseClient("synchronised integer without its four items", int(m.m_head.itemCount));
        return;
    }
    if (idAttr == 0 || attr == 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:AnswerSynActIntData() 传入的消息属性值数据错误：%d, %d", idAttr,
                        attr);
        return;
    }
    // Unlike AnswerUpdateCache, the message itself names the class, in its sub id, and the
    // attribute that identifies the actor.
    SInstance* target = FindByAttr(uint32_t(m.m_head.subId), uint32_t(idAttr), actorId);
    if (!target) return;
    if (!AttrOk(target, uint32_t(attr), VokD3D::EDT_INT)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:AnswerSynActIntData() attribute %d is no integer of class %d; "
                                           "refused",
                        attr, int(m.m_head.subId));
        return;
    }
    // The signed index is within the slots because AttrOk has already turned down 0, negative and
    // too large numbers.
    target->uData[attr].nData = value;
    Mark(target, uint32_t(attr));
}

void CVokNetData::AnswerOpenUrl() {
    char url[kUrlMax] = {};
    if (!m_pNetMsg->BNetGetMsgData(url, kUrlMax - 1))
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: web-address answer without a text of at most %d bytes",
                        kUrlMax - 1);
}

}  // namespace VokNet
