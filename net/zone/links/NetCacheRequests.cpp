// What the rules and function libraries ask of the cache, main and login
// servers on a zone server: rooms and player state kept by the cache,
// another server's player's integer, gold, inviter and diamonds, scores and
// bet settlement through the main server, the inviter check through the
// login server. Each builds one message and queues it; the answers come in
// later ticks.
//
// Every request that goes to the cache sets the head's source fields: the
// player concerned, or 0 when there is none, so that no earlier message's
// client address travels with it.
#include <cstring>
#include <string>

#include "engine/foundation/core/Log.h"
#include "game/runtime/base/RuntimeBase.h"
#include "net/data/VokNetData.h"
#include "net/transport/NetUtil.h"

namespace VokNet {

using VokD3D::EDT_INT;
using VokD3D::EDT_STRING;
using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::PLog;
using VokD3D::SInstance;
using VokD3D::SLineUserInfo;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
// Refused by SlotArgOk as a slot number, just like 0.
constexpr uint16_t kNoSlot = 0xFFFF;

std::string Dotted(uint32_t ip) { return BNetIntIPToPointSplitIp(ip); }

// A cache request names as its source the client of the user whose actor it
// is about, where that user is listed; a request of the server's own, none.
void SetSource(CVokNetMsg& m, const SLineUserInfo* user) {
    // Address and port are written together, so a null user clears both and never leaves half of
    // an earlier source.
    m.m_head.srcIp = user ? user->ndClientIp : 0;
    m.m_head.srcPort = user ? user->ndClientPort : 0;
}

// Null means the slot is out of range or not text, while a text slot without a buffer gives an
// empty string. Callers rely on that difference: null is an argument error, an empty name is not.
// A null instance is accepted, so it can be called before the caller's own null test.
const char* TextOf(const SInstance* instance, uint32_t slot) {
    if (!instance || !instance->pndType || slot >= instance->nwSlotCount || instance->pndType[slot] != EDT_STRING)
        return nullptr;
    return instance->uData[slot].pcData ? instance->uData[slot].pcData : "";
}

// Sets the modified mark and, if the instance has net flags, the slot's net flag as well. Code
// here that writes a result straight into uData calls this afterwards.
void MarkBoth(SInstance* instance, uint32_t slot) {
    VokD3D::MarkModified(instance, slot);
    if (instance->pcNetFlag) instance->pcNetFlag.Set(slot, 1);
}

}  // namespace

void CVokNetData::LogRequest(const char* name) {
    PLog(0)->Output(kSinks, LOG_INFO, "%s", std::string(65, '-').c_str());
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==%s()=============", name);
}

// ---- rooms and players, to the cache ----

bool CVokNetData::NewRoom(const uint32_t (&s)[9], int32_t roomType, int32_t camp, int32_t sceneID, int32_t maxNumber,
                          int32_t minNumber, SInstance* requester, SInstance* room) {
    // The array s holds slot numbers, not values: in order room id, camp's current users, current
    // users, room name, password, master id, unit id and list flag, going by the log below, then
    // the slot of the fight mode.
    LogRequest("NewRoom");
    PLog(0)->Output(kSinks, LOG_INFO,
                    "传入参数：ndRoomIDAttr:%u, ndCampCurUserAttr:%u, ndCurUserAttr:%u, ndRoomNameAttr:%u, "
                    "ndPasswordAttr:%u, nCamp:%d, nSceneID:%d, nMaxNumber:%d, nMinNumber:%d, ndMasterIDAttr:%u, "
                    "ndUnitIDAttr:%u, nRoomType:%d, ndListFlagAttr:%u",
                    s[0], s[1], s[2], s[3], s[4], camp, sceneID, maxNumber, minNumber, s[5], s[6], roomType, s[7]);
    if (!requester || !room || !m_rt.InstanceValid(requester) || !m_rt.InstanceValid(room)) return false;
    // The room needs its cache id before FillMsgForCache builds it into the message, so running
    // out of ids ends the request with false.
    if (!GetEmptyCacheID(room)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[error]:NewRoom() 新建房间实例失败：服务端上无可用的ChatID！");
        return false;
    }
    // From here on the result is true even when nothing is sent: a class without send masks, or a
    // room that could not be filled in, still returns true.
    if (!HasSendMasks(room->ndSubID)) return true;
    CVokNetMsg& m = *m_pNetMsg;
    m.m_head.id = EMT_NEW_ROOM;
    if (!MakeSvrAttrSendState(room, EAST_PUBLIC_ALL) || !FillMsgForCache(room, nullptr)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:NewRoom() 填充房间实例到消息缓冲区失败！");
        return true;
    }
    // The fight mode travels as a value, unlike the other entries of s, which go as slot numbers.
    // If s[8] is not an integer slot of the room, 0 is sent.
    const int32_t fightMode = SlotFits(room, int32_t(s[8]), EDT_INT) ? room->uData[s[8]].nData : 0;
    const int32_t items[] = {camp,         sceneID,      int32_t(s[1]), int32_t(s[2]), int32_t(s[0]),
                             maxNumber,    minNumber,    int32_t(s[4]), int32_t(s[3]), int32_t(s[5]),
                             int32_t(s[6]), roomType,    int32_t(s[7]), fightMode};
    // The fourteen items follow the room's own data in the same message, so BNetAddMsgBegin is not
    // called here. Keys run from 8002 for camp to 8015 for fightMode; the order is fixed by the
    // array, with the password slot at 8009 before the name slot at 8010.
    int key = 8002;
    for (int32_t v : items) m.BNetAddMsgIntData(key++, v, 0);
    // The requester's user pointer is looked up in the online list before it is read, because an
    // instance may still point to a user that is no longer listed.
    SLineUserInfo* user = requester->psLineUser && m_lineUsers.Contains(requester->psLineUser) ? requester->psLineUser
                                                                                             : nullptr;
    SetSource(m, user);
    ToCache();
    PLog(0)->Output(kSinks, LOG_INFO,
                    "发送消息到Cache服务器请求新建房间：\n\t\t数据：消息ID[%d] 场景ID[%d] 最小开局人数[%d] 类型[%d] "
                    "房间名[Attr:%u] 密码[Attr:%u] 房主ID[Attr:%u] 单元ID[Attr:%u] 链表标识[Attr:%u] 战斗模式[Val:%d] "
                    "\n\t\t地址：Client[%s/%d] GVSvr[%s/%d] CacheSvr[%s/%d]",
                    int(EMT_NEW_ROOM), sceneID, minNumber, roomType, s[3], s[4], s[5], s[6], s[7], fightMode,
                    Dotted(m.m_head.srcIp).c_str(), int(m.m_head.srcPort), Dotted(m_cMsgServer.m_serverIp).c_str(),
                    int(m_cMsgServer.ListenPort()), Dotted(m_rt.m_cacheServer.ip).c_str(), m_rt.m_cacheServer.port);
    return true;
}

// True means that the message was built and handed to ToCache; it does not report delivery. Key 0
// is the room, key 1 the scene.
bool CVokNetData::UpdateRoom(int32_t roomID, int32_t sceneID) {
    LogRequest("UpdateRoom");
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_UPDATE_ROOM);
    SetSource(m, nullptr);
    m.BNetAddMsgIntData(0, roomID, 0);
    m.BNetAddMsgIntData(1, sceneID, 0);
    ToCache();
    return true;
}

// The actor serves only to find the source client and may be null. The id sent is actorID as
// passed in, not one read from the actor, so the caller must supply the right one.
bool CVokNetData::UpdateActor(uint32_t stateAttr, int32_t stateValue, int32_t actorID, SInstance* actor) {
    LogRequest("UpdateActor");
    CVokNetMsg& m = *m_pNetMsg;
    SLineUserInfo* user = actor && m_lineUsers.IsActorOfListedUser(actor) ? actor->psLineUser : nullptr;
    m.BNetAddMsgBegin(EMT_UPDATE_ACTOR);
    SetSource(m, user);
    m.BNetAddMsgIntData(0, actorID, 0);
    m.BNetAddMsgIntData(1, int32_t(stateAttr), 0);
    m.BNetAddMsgIntData(2, stateValue, 0);
    ToCache();
    return true;
}

bool CVokNetData::ReelectRoomMaster(SInstance* actor, const uint32_t (&s)[4], int32_t roomID) {
    LogRequest("ReelectRoomMaster");
    const uint32_t idAttr = m_rt.ActorIdAttrib();
    // s[1] to s[3] are read from the actor and so must pass SlotsOfType before uData is touched.
    // s[0] is merely forwarded as a number, so it is tested for zero and nothing more. The
    // instance is checked for validity before its slots are.
    if (!actor || !idAttr || !s[0] || !s[1] || !s[2] || !s[3] || !m_rt.InstanceValid(actor) ||
        !SlotsOfType(actor, {int32_t(idAttr), int32_t(s[1]), int32_t(s[2]), int32_t(s[3])}, "ReelectRoomMaster")) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]:ReelectRoomMaster() 传入的属性值数据错误：m_ndActorIDAttrID:%u, ndRoomMasterAttr:%u, "
                        "ndMaxRoomerAttr:%u, ndFieldTimeAttr:%u, ndFightModeAttr:%u",
                        idAttr, s[0], s[1], s[2], s[3]);
        return false;
    }
    CVokNetMsg& m = *m_pNetMsg;
    SLineUserInfo* user = m_lineUsers.IsActorOfListedUser(actor) ? actor->psLineUser : nullptr;
    m.BNetAddMsgBegin(EMT_REELECT_ROOM_MASTER);
    SetSource(m, user);
    // Ten items under keys 0 to 9: each slot number is followed by the actor's value in it, except
    // s[0], which stands alone at key 2, and the room id, which closes the message at key 9.
    const int32_t items[] = {int32_t(idAttr),        actor->uData[idAttr].nData, int32_t(s[0]),
                             int32_t(s[1]),          actor->uData[s[1]].nData,   int32_t(s[2]),
                             actor->uData[s[2]].nData, int32_t(s[3]),            actor->uData[s[3]].nData,
                             roomID};
    int key = 0;
    for (int32_t v : items) m.BNetAddMsgIntData(key++, v, 0);
    ToCache();
    return true;
}

// Sends the target's current value of one integer slot, so a caller that wants a new value
// mirrored must write it before calling. The actor id goes along with its own slot number, which
// lets the receiver find the record by slot and value. Slot 0 is refused for synAttr.
bool CVokNetData::SynActIntData(SInstance* target, uint32_t synAttr, int32_t synType) {
    if (m_rt.NetType() != VokD3D::NET_ZONE_SERVER) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:SynActIntData() 非法调用SynActIntData()接口，该接口为服务端专用接口！");
        return false;
    }
    const uint32_t idAttr = m_rt.ActorIdAttrib();
    if (!target || !synAttr || !m_rt.InstanceValid(target) ||
        !SlotsOfType(target, {int32_t(idAttr), int32_t(synAttr)}, "SynActIntData")) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:SynActIntData() 传入的消息数据错误：psInstance=%d, ndSynAttr=%u",
                        target ? 1 : 0, synAttr);
        return false;
    }
    CVokNetMsg& m = *m_pNetMsg;
    SLineUserInfo* user = m_lineUsers.IsActorOfListedUser(target) ? target->psLineUser : nullptr;
    m.BNetAddMsgBegin(EMT_SYN_ACT_INT_DATA);
    SetSource(m, user);
    m.BNetAddMsgIntData(0, int32_t(idAttr), 0);
    m.BNetAddMsgIntData(1, target->uData[idAttr].nData, 0);
    m.BNetAddMsgIntData(2, int32_t(synAttr), 0);
    m.BNetAddMsgIntData(3, target->uData[synAttr].nData, 0);
    m.BNetAddMsgIntData(4, synType, 0);
    ToCache();
    return true;
}

bool CVokNetData::CacheActLineInfo(SInstance* requester, const uint32_t (&s)[3], int32_t targetActorID,
                                   const char* targetName) {
    LogRequest("CacheActLineInfo");
    if (m_rt.NetType() != VokD3D::NET_ZONE_SERVER) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:CacheActLineInfo() 客户端无权限调用该函数！");
        return false;
    }
    // The requester's actor id is read from the slot the rules name: it must
    // be an integer slot of the requester's class.
    const uint32_t idAttr = s[0];
    // The limit on idAttr protects the cast to a signed number: 4294967295 would otherwise reach
    // SlotsOfType as -1. The slot check must pass before the id is read from uData further down.
    if (!requester || !m_rt.InstanceValid(requester) || idAttr > uint32_t(INT32_MAX) ||
        !SlotsOfType(requester, {int32_t(idAttr)}, "CacheActLineInfo")) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:CacheActLineInfo() 传入的消息数据错误：psInstance=%d, ndActorIDAttr=%u",
                        requester ? 1 : 0, idAttr);
        return false;
    }
    const char* name = targetName ? targetName : "";
    // The terminator is counted, so the longest name accepted is kNameField - 1 bytes. A null name
    // becomes an empty one and is sent as a single zero byte.
    const size_t nameBytes = std::strlen(name) + 1;
    if (nameBytes > size_t(kNameField)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:CacheActLineInfo() 目标名字过长[%u]", unsigned(nameBytes));
        return false;
    }
    CVokNetMsg& m = *m_pNetMsg;
    SLineUserInfo* user = m_lineUsers.IsActorOfListedUser(requester) ? requester->psLineUser : nullptr;
    m.BNetAddMsgBegin(EMT_CACHE_ACT_LINE_INFO);
    SetSource(m, user);
    m.BNetAddMsgIntData(0, int32_t(idAttr), 0);
    m.BNetAddMsgIntData(1, requester->uData[idAttr].nData, 0);
    m.BNetAddMsgIntData(2, targetActorID, 0);
    m.BNetAddMsgData(3, int(nameBytes), name, 0);
    // The last two slot numbers are passed on as given, without a check against the requester's
    // class.
    m.BNetAddMsgIntData(4, int32_t(s[1]), 0);
    m.BNetAddMsgIntData(5, int32_t(s[2]), 0);
    PLog(0)->Output(kSinks, LOG_INFO, "传入参数：ndActorIDAttr:%u, ndActorID:%d, ndTargetActorID:%d, ndGetFlagAttr:%u, ndGetInsAttr:%u",
                    idAttr, requester->uData[idAttr].nData, targetActorID, s[1], s[2]);
    ToCache();
    return true;
}

void CVokNetData::SendBonusPoolUpdate(int32_t type, int32_t amount) {
    // Returns without a log entry when this is not a zone server or the cache link is down, and
    // the update is then not queued for later. The void result means callers cannot tell.
    if (m_rt.NetType() != VokD3D::NET_ZONE_SERVER || !CacheWorking()) return;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_BONUS_POOL);
    SetSource(m, nullptr);
    m.BNetAddMsgIntData(0, type, 0);
    m.BNetAddMsgIntData(1, amount, 0);
    ToCache();
    PLog(0)->Output(kSinks, LOG_INFO,
                    "发送消息到CacheSvr请求更新奖金池：\n\t\t数据：消息ID[%d] 类型[%d] 数量[%d] \n\t\t地址：GVSvr[%s/%d] "
                    "CacheSvr[%s/%d]",
                    int(EMT_BONUS_POOL), type, amount, Dotted(m_cMsgServer.m_serverIp).c_str(),
                    int(m_cMsgServer.ListenPort()), Dotted(m_rt.m_cacheServer.ip).c_str(), m_rt.m_cacheServer.port);
}

// ---- gold, inviter and diamonds, to the cache ----

SLineUserInfo* CVokNetData::CurrencyUser(SInstance* actor, uint16_t nameSlot, const char* what) {
    // The user is found by the name stored in the given slot, not through the actor's own user
    // pointer, so the instance passed in only has to carry the name of a listed user.
    const char* name = TextOf(actor, nameSlot);
    if (!CacheWorking()) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:%s() 获取玩家(%s)信息失败，与CacheSvr连接中断！", what,
                        BNetShownText(name).c_str());
        return nullptr;
    }
    SLineUserInfo* user = name ? m_lineUsers.ByActorName(name) : nullptr;
    // A listed user may still have no actor, and such a user is refused as well. Callers can
    // therefore rely on both the user and its psActor when the result is not null.
    if (!user || !user->psActor) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::%s(): 玩家(%s)信息失败，在线玩家列表中无该玩家实例信息！", what,
                        BNetShownText(name).c_str());
        return nullptr;
    }
    return user;
}

namespace {

// A range test on the number alone; whether the slot exists in the class and has the right type is
// not checked here.
bool SlotArgOk(uint16_t slot) { return slot != 0 && slot != kNoSlot; }

}  // namespace

// Asks for the gold and returns at once; nothing is written to the actor here. The slot number
// travels with the request, so the answer can say where the amount belongs.
bool CVokNetData::ReadUserGold(SInstance* actor, uint16_t nameSlot, uint16_t goldSlot) {
    if (!actor || !SlotArgOk(nameSlot) || !SlotArgOk(goldSlot)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:ReadUserGold() 传入参数错误！");
        return false;
    }
    SLineUserInfo* user = CurrencyUser(actor, nameSlot, "ReadUserGold");
    if (!user) return false;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_READ_USER_GOLD);
    // Text items include their terminator: an account of 5 characters goes out as 6 bytes.
    m.BNetAddMsgData(0, int(std::strlen(user->szAccount) + 1), user->szAccount, 0);
    m.BNetAddMsgData(1, int(std::strlen(user->szActorName) + 1), user->szActorName, 0);
    // The slot number is sent as a raw item of two bytes, not as an integer item, so its reader
    // must expect a length of 2.
    m.BNetAddMsgData(2, 2, &goldSlot, 0);
    SendSpecMsgToCache(user);
    PLog(0)->Output(kSinks, LOG_INFO,
                    "ReadUserGold() 请求CacheSvr玩家金豆信息：\n\t\t消息：消息ID[%d] 账号[%s] 角色名[%s] 金豆属性下标[%d] "
                    "\n\t\t地址：Client[%s/%d] CacheSvr[%s/%d]",
                    int(EMT_READ_USER_GOLD), user->szAccount, user->szActorName, int(goldSlot),
                    Dotted(user->ndClientIp).c_str(), int(user->ndClientPort), Dotted(m_rt.m_cacheServer.ip).c_str(),
                    m_rt.m_cacheServer.port);
    return true;
}

// Amount and type are passed on unchanged, with no range test, and the actor's own slots are left
// as they are. True means the request was built; the result of SendSpecMsgToCache is not looked
// at.
bool CVokNetData::WriteUserGold(SInstance* actor, uint16_t nameSlot, int32_t amount, int32_t goldType) {
    if (!actor || !SlotArgOk(nameSlot)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:WriteUserGold() 传入参数错误！");
        return false;
    }
    SLineUserInfo* user = CurrencyUser(actor, nameSlot, "WriteUserGold");
    if (!user) return false;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_WRITE_USER_GOLD);
    m.BNetAddMsgData(0, int(std::strlen(user->szAccount) + 1), user->szAccount, 0);
    m.BNetAddMsgData(1, int(std::strlen(user->szActorName) + 1), user->szActorName, 0);
    m.BNetAddMsgIntData(2, amount, 0);
    m.BNetAddMsgIntData(3, goldType, 0);
    SendSpecMsgToCache(user);
    PLog(0)->Output(kSinks, LOG_INFO,
                    "WriteUserGold() 写入CacheSvr玩家金豆信息：\n\t\t消息：消息ID[%d] 账号[%s] 角色名[%s] 金豆数量[%d] "
                    "金豆类型[%d] \n\t\t地址：Client[%s/%d] CacheSvr[%s/%d]",
                    int(EMT_WRITE_USER_GOLD), user->szAccount, user->szActorName, amount, goldType,
                    Dotted(user->ndClientIp).c_str(), int(user->ndClientPort), Dotted(m_rt.m_cacheServer.ip).c_str(),
                    m_rt.m_cacheServer.port);
    return true;
}

bool CVokNetData::GetUserReferee(SInstance* actor, uint16_t nameSlot, uint16_t inviterSlot) {
    if (!actor || !SlotArgOk(nameSlot) || !SlotArgOk(inviterSlot)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:GetUserReferee() 传入参数错误！");
        return false;
    }
    // CurrencyUser runs before BNetAddMsgBegin, so a refused request leaves the shared message as
    // it was.
    SLineUserInfo* user = CurrencyUser(actor, nameSlot, "GetUserReferee");
    if (!user) return false;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_GET_USER_REFEREE);
    m.BNetAddMsgData(0, int(std::strlen(user->szAccount) + 1), user->szAccount, 0);
    m.BNetAddMsgData(1, int(std::strlen(user->szActorName) + 1), user->szActorName, 0);
    m.BNetAddMsgData(2, 2, &inviterSlot, 0);
    SendSpecMsgToCache(user);
    return true;
}

// Follows the same steps as GetUserReferee, with account, actor name and a two-byte slot number
// under keys 0 to 2; the message id is what tells the requests apart.
bool CVokNetData::GetUserBuyDiamonds(SInstance* actor, uint16_t nameSlot, uint16_t diamondSlot) {
    if (!actor || !SlotArgOk(nameSlot) || !SlotArgOk(diamondSlot)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:GetUserBuyDiamonds() 传入参数错误！");
        return false;
    }
    SLineUserInfo* user = CurrencyUser(actor, nameSlot, "GetUserBuyDiamonds");
    if (!user) return false;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_GET_USER_DIAMONDS);
    m.BNetAddMsgData(0, int(std::strlen(user->szAccount) + 1), user->szAccount, 0);
    m.BNetAddMsgData(1, int(std::strlen(user->szActorName) + 1), user->szActorName, 0);
    m.BNetAddMsgData(2, 2, &diamondSlot, 0);
    SendSpecMsgToCache(user);
    return true;
}

// ---- scores and bets, through the main server ----

bool CVokNetData::KibWriteScore(const char* text, int32_t a, int32_t b, int32_t c) {
    if (!text || !*text) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:KibWriteScore() 参数错误！");
        return false;
    }
    // A lost link to the main server is not reported as an error: the score is not queued and the
    // result is still true. False is kept for bad arguments and for text that does not fit.
    if (!LinkWorking(m_cMsgClient)) return true;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_KIB_WRITE_SCORE);
    SetSource(m, nullptr);
    // The text has had no length test so far, so the result of adding it decides whether the
    // message is sent.
    if (!m.BNetAddMsgData(0, int(std::strlen(text) + 1), text, 0)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:KibWriteScore() 参数错误！");
        return false;
    }
    m.BNetAddMsgIntData(1, a, 0);
    m.BNetAddMsgIntData(2, b, 0);
    m.BNetAddMsgIntData(3, c, 0);
    m_cMsgClient.MsgIn(m);
    return true;
}

bool CVokNetData::KibAdjust(SInstance* actor, uint16_t gameAttr, uint16_t betAttr, uint16_t orderAttr) {
    if (!actor) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:KibAdjust() 参数错误：psInstance=NULL");
        return false;
    }
    // The three slots must be checked before the debug branch, because that branch writes to them
    // directly.
    if (!gameAttr || !betAttr || !orderAttr ||
        !SlotsOfType(actor, {int32_t(gameAttr), int32_t(betAttr), int32_t(orderAttr)}, "KibAdjust")) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]:KibAdjust() 实例属性下标错误：nwGameScoreAttr=%d, nwBetScoreAttr=%d, "
                        "nwMasterOrderAttr=%d",
                        int(gameAttr), int(betAttr), int(orderAttr));
        return false;
    }
    // With debug set to 1 the settlement is completed on the spot: the values 0, 0 and 2 are
    // written and marked, and no server is asked.
    if (m_rt.m_nDebug == 1) {
        actor->uData[gameAttr].nData = 0;
        actor->uData[betAttr].nData = 0;
        actor->uData[orderAttr].nData = 2;
        for (uint16_t s : {gameAttr, betAttr, orderAttr}) MarkBoth(actor, s);
        return true;
    }
    const uint32_t nameAttr = m_rt.NameAttrib();
    const char* name = TextOf(actor, nameAttr);
    // The test for a zero name attribute is separate because TextOf would accept slot 0 if that
    // slot held text.
    if (!nameAttr || !name) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:KibAdjust() 实例属性下标错误：m_nwActorNameAttr=%d", int(nameAttr));
        return false;
    }
    if (!LinkWorking(m_cMsgClient)) return true;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_KIB_ADJUST);
    SetSource(m, nullptr);
    // The request identifies the player by actor name, which is also how KibProcAdjustRes picks
    // the user to write to.
    m.BNetAddMsgData(0, int(std::strlen(name) + 1), name, 0);
    m.BNetAddMsgData(1, 2, &gameAttr, 0);
    m.BNetAddMsgData(2, 2, &betAttr, 0);
    m.BNetAddMsgData(3, 2, &orderAttr, 0);
    m_cMsgClient.MsgIn(m);
    return true;
}

// Reads a settlement from the shared message, writes it to the matching actor, then rebuilds that
// same message for the chat server. Everything needed must therefore be in local variables before
// the second BNetAddMsgBegin.
bool CVokNetData::KibProcAdjustRes() {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t nameAttr = m_rt.NameAttrib();
    if (!nameAttr) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:KibProcAdjustRes() 实例属性下标错误：m_nwActorNameAttr=%d", 0);
        return false;
    }
    char name[kNameField] = {};
    // Slot numbers and order start at zero, and the name buffer is zeroed and read one byte short
    // of its size, so it stays terminated.
    uint16_t gameAttr = 0, betAttr = 0, orderAttr = 0;
    int32_t game = 0, bet = 0;
    uint8_t order = 0;
    m.BNetGetMsgBegin();
    // The items are read strictly in sequence: name, then three pairs of slot number and value.
    // The length tests reject an item shorter than its variable, which would otherwise be filled
    // only in part. Nothing is applied unless the whole chain succeeds.
    const bool ok = m.BNetGetMsgData(name, sizeof name - 1) && m.BNetGetMsgData(&gameAttr, 2) &&
                    m.m_lastItemLength == 2 && m.BNetGetMsgIntData(game) && m.BNetGetMsgData(&betAttr, 2) &&
                    m.m_lastItemLength == 2 && m.BNetGetMsgIntData(bet) && m.BNetGetMsgData(&orderAttr, 2) &&
                    m.m_lastItemLength == 2 && m.BNetGetMsgData(&order, 1) && m.m_lastItemLength == 1;
    if (!ok) return Refuse("settlement without its seven items", int(m.m_head.itemCount));
    // Users without actor are passed over, not the end of the walk.
    for (SLineUserInfo* u = m_lineUsers.Head(); u; u = u->psNext) {
        SInstance* actor = u->psActor;
        if (!actor || !m_rt.InstanceValid(actor)) continue;
        const char* own = TextOf(actor, nameAttr);
        if (!own || std::strcmp(own, name) != 0) continue;
        // The slot numbers come from the message, so they are checked against this actor's class
        // before they index uData. If they do not fit, nothing is written, but the search still
        // ends with this user.
        if (SlotsOfType(actor, {int32_t(gameAttr), int32_t(betAttr), int32_t(orderAttr)}, "KibProcAdjustRes")) {
            actor->uData[gameAttr].nData = game;
            actor->uData[betAttr].nData = bet;
            actor->uData[orderAttr].nData = order;
            for (uint16_t s : {gameAttr, betAttr, orderAttr}) MarkBoth(actor, s);
        }
        break;
    }
    // The chat server gets the result whether or not a matching user was found here. The order of
    // items differs from the one received: name, order, game score, bet score.
    m.BNetAddMsgBegin(EMT_KIB_ADJUST);
    SetSource(m, nullptr);
    m.BNetAddMsgData(0, int(std::strlen(name) + 1), name, 0);
    m.BNetAddMsgData(1, 1, &order, 0);
    m.BNetAddMsgIntData(2, game, 0);
    m.BNetAddMsgIntData(3, bet, 0);
    // Without a working chat link the notice is dropped, and the settlement still counts as
    // processed.
    if (LinkWorking(m_cChatClient)) m_cChatClient.MsgIn(m);
    return true;
}

// ---- the inviter, through the login server ----

bool CVokNetData::CheckInviter(SInstance* actor, uint16_t inviterSlot, const char* inviter) {
    if (!actor) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:CheckInviter() 参数错误：psInstance=NULL");
        return false;
    }
    if (!inviterSlot || !SlotsOfType(actor, {int32_t(inviterSlot)}, "CheckInviter")) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:CheckInviter() 实例属性下标错误：nwCheckInviterAttr=%d", int(inviterSlot));
        return false;
    }
    const uint32_t nameAttr = m_rt.NameAttrib();
    const char* name = TextOf(actor, nameAttr);
    if (!nameAttr || !name) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:CheckInviter() 实例属性下标错误：m_nwActorNameAttr=%d", int(nameAttr));
        return false;
    }
    // With no login server to ask, the slot gets -1 at once and is marked, so whoever watches it
    // sees an outcome. That counts as handled, hence true.
    if (!LinkWorking(m_cLoginClient)) {
        actor->uData[inviterSlot].nData = -1;
        MarkBoth(actor, inviterSlot);
        return true;
    }
    // A null inviter is sent as an empty text, one zero byte long.
    const std::string text = inviter ? inviter : "";
    CVokNetMsg& m = *m_pNetMsg;
    SLineUserInfo* user = m_lineUsers.IsActorOfListedUser(actor) ? actor->psLineUser : nullptr;
    m.BNetAddMsgBegin(EMT_LOGIN_SET_ATTRIB);
    SetSource(m, user);
    m.BNetAddMsgData(0, int(text.size() + 1), text.c_str(), 0);
    m.BNetAddMsgData(1, int(std::strlen(name) + 1), name, 0);
    // The slot number accompanies the two names, so a reply can refer to the slot that is to
    // receive the outcome.
    m.BNetAddMsgData(2, 2, &inviterSlot, 0);
    m_cLoginClient.MsgIn(m);
    return true;
}

bool CVokNetData::SetNickname(SInstance* actor, uint16_t nameSlot, const char* name) {
    // TextOf copes with a null actor, which is why it may run before the test below. The pointer
    // leads into the slot's own buffer and must not be used once that buffer is freed.
    const char* old = TextOf(actor, nameSlot);
    if (!actor || !SlotArgOk(nameSlot) || !old || !name) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:SetNickname() 传入参数错误！");
        return false;
    }
    // The lookup needs the old name, so it has to come before the slot and the online list are
    // changed.
    SLineUserInfo* user = m_lineUsers.ByActorName(old);
    if (!user || !user->psActor) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::SetNickname(): 修改玩家角色名(%s)失败，在线玩家列表中无该玩家实例信息！",
                        BNetShownText(old).c_str());
        return false;
    }
    PLog(0)->Output(kSinks, LOG_INFO, "SetNickname(): 修改玩家角色名(%s - %s)", BNetShownText(old).c_str(),
                    BNetShownText(name).c_str());
    // The slot owns its text, so it receives a fresh copy and the old buffer is freed. The
    // argument must not point into that old buffer, since name is read again by SetActorName after
    // the release.
    char* copy = VokD3D::DupText(name, std::strlen(name));
    VokD3D::FreeText(actor->uData[nameSlot].pcData);
    actor->uData[nameSlot].pcData = copy;
    // The user is found by its actor's name from now on under the new one.
    m_lineUsers.SetActorName(user, name);
    return true;
}

}  // namespace VokNet
