// Rooms and battles on the client: the requests a game's scripts make of
// the cache server through the zone server, and the answers that turn
// rooms and players into instances whose attributes the rules read.
//
// Attribute indexes arrive in the messages themselves. Each one is checked
// before it is written: it must lie inside its instance's slots, be a slot
// the class has, and hold the type written; otherwise the answer logs and
// writes nothing there.
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "game/runtime/base/RuntimeBase.h"
#include "game/runtime/events/VokEvent.h"
#include "net/data/VokNetData.h"

namespace VokNet {

using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::PLog;
using VokD3D::SInstance;
using VokD3D::SSubstance;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
// Put into slot 1 of rooms and players built from a message, just before FiniAddInstance takes
// them in.
constexpr int32_t kInsNetNew = 57;
// Written by DeleteRoom into the room's slot of type kNetStateType before the instance is removed.
constexpr int32_t kInsNetDeleted = 63;
constexpr uint32_t kNetStateType = 25;
// The equipment lies in consecutive attributes, counted from m_nPlayerEquipGridAttr.
constexpr int kEquipSlots = 8;
constexpr int kRoomNameMax = 256;

// Index 0 stands for no attribute here, so an answer that names one is dropped whole. Only
// attribute indexes belong in the list, since ids and values may rightly be 0.
bool AnyZero(std::initializer_list<int32_t> attrs) {
    for (int32_t a : attrs)
        if (a == 0) return true;
    return false;
}

}  // namespace

// ---- helpers ----

SInstance* CVokNetData::PlayerById(int32_t actorId) {
    // Depends on the actor id attribute that RequestRoomPlayer stored, so that request has to come
    // before an answer that names a player.
    return FindByAttr(m_rt.ActorClass(), uint32_t(m_nPlayerActorIDAttr), actorId);
}

// Unlike a player's, a room's class and id attribute are not remembered: callers take them from
// the message being answered.
SInstance* CVokNetData::RoomById(uint32_t cls, uint32_t attr, int32_t roomId) { return FindByAttr(cls, attr, roomId); }

// Writes one integer after checking its slot. A null instance gives false without a log line, a
// bad index is logged, and neither writes anything. With mark set, the attribute's net flag is set
// too, if the instance has flags.
bool CVokNetData::PutInt(SInstance* instance, int32_t attr, int32_t value, bool mark, const char* who) {
    if (!instance) return false;
    // The sign is tested before the cast, because a negative index would turn into a huge unsigned
    // one.
    if (attr <= 0 || !AttrOk(instance, uint32_t(attr), VokD3D::EDT_INT)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:%s() 属性[%d]不是类别[%d]的整数属性，未写入", who, attr,
                        int(instance->ndSubID));
        return false;
    }
    instance->uData[attr].nData = value;
    if (mark && instance->pcNetFlag) instance->pcNetFlag.Set(attr, 1);
    return true;
}

// Changes a counter by delta and always marks it. The result is false if nothing was written.
bool CVokNetData::AddInt(SInstance* instance, int32_t attr, int32_t delta, const char* who) {
    if (!instance) return false;
    // PutInt repeats the same check and fails, so this call writes nothing; it is made for the log
    // line and the false result.
    if (attr <= 0 || !AttrOk(instance, uint32_t(attr), VokD3D::EDT_INT)) return PutInt(instance, attr, 0, false, who);
    // Added as unsigned numbers, since signed overflow is undefined: a count of 5 with delta -1
    // gives 4, and 0x7FFFFFFF plus 1 wraps to the lowest negative value.
    return PutInt(instance, attr, int32_t(uint32_t(instance->uData[attr].nData) + uint32_t(delta)), true, who);
}

// A null room is accepted, so callers can pass the result of RoomById directly. line is a format
// text with one %d for the room id, and null means no log line.
void CVokNetData::DeleteRoom(SInstance* room, const char* line, int32_t roomId) {
    if (!room) return;
    const SSubstance& cls = m_rt.Substances()[room->ndSubID];
    // Bounded by the class's attribute count and by the instance's own slots, so neither table is
    // read past its end. Only the first slot of the type is marked.
    for (uint32_t s = 0; s < cls.nwAttribNum && s < room->nwSlotCount; ++s)
        if (cls.TypeOf(s) == kNetStateType) {
            room->uData[s].nData = kInsNetDeleted;
            break;
        }
    // The room must not be used after this, which is why the log takes the id from the parameter.
    m_rt.DelInstanceBuf(room, 0);
    if (line) PLog(0)->Output(kSinks, LOG_INFO, line, roomId);
}

// Writes the four room fields of a player one by one, so a refused attribute does not hold up the
// others. A null player writes nothing.
void CVokNetData::PlayerTakes(SInstance* player, int32_t room, int32_t camp, int32_t scene, int32_t state,
                              bool markState, const char* who) {
    PutInt(player, m_nPlayerRoomIDAttr, room, true, who);
    PutInt(player, m_nPlayerCampAttr, camp, true, who);
    PutInt(player, m_nPlayerSenceIDAttr, scene, true, who);
    PutInt(player, m_nPlayerStateAttr, state, markState, who);
}

// Reads the next n integers into out, which must have room for them. On a missing item the earlier
// ones are already stored, so callers drop the message and do not use out.
bool CVokNetData::ReadRoomInts(int32_t* out, int n, const char* what) {
    for (int i = 0; i < n; ++i)
        if (!m_pNetMsg->BNetGetMsgIntData(out[i])) return RefuseClient(what, i);
    return true;
}

// ---- requests ----

bool CVokNetData::RequestRoomPlayer(int32_t roomIDAttr, int32_t actorIDAttr, int32_t actorNameAttr, int32_t campAttr,
                                    int32_t senceIDAttr, int32_t stateAttr, int32_t updateAttr, int32_t masterAttr,
                                    int32_t jumpUnitAttr, int32_t jumpMapAttr, int32_t jumpActIDAttr,
                                    int32_t equipGridAttr) {
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==RequestRoomPlayer()=============");
    // The answers use these indexes to find players and to write them, through PlayerById,
    // PlayerTakes and ReceivedPlayer. The three jump attributes are sent but not kept here.
    m_nPlayerRoomIDAttr = roomIDAttr;
    m_nPlayerActorIDAttr = actorIDAttr;
    m_nPlayerActorNameAttr = actorNameAttr;
    m_nPlayerCampAttr = campAttr;
    m_nPlayerSenceIDAttr = senceIDAttr;
    m_nPlayerStateAttr = stateAttr;
    m_nPlayerUpdateAttr = updateAttr;
    m_nPlayerMasterAttr = masterAttr;
    m_nPlayerEquipGridAttr = equipGridAttr;
    BeginOwnAddressed(EMT_REQUEST_ROOM_PLAYER);
    CVokNetMsg& m = *m_pNetMsg;
    // The order of the message is not that of the parameters: the room attribute comes fifth. The
    // update and equipment attributes stay on the client.
    const int32_t items[] = {actorIDAttr, actorNameAttr, campAttr,     senceIDAttr,  roomIDAttr,
                             stateAttr,   masterAttr,    jumpUnitAttr, jumpMapAttr, jumpActIDAttr};
    // The 10 must follow the length of items if an attribute is added or taken out.
    for (int k = 0; k < 10; ++k) m.BNetAddMsgIntData(k, items[k], 0);
    m_cMsgClient.MsgIn(m);
    return true;
}

// Asks for the room list. The room class and the trigger attribute are kept, the latter for the
// EMT_REQUEST_ROOM answer, which also writes the room count into the attribute after it.
bool CVokNetData::RequestRoom(SInstance* player, int32_t trigAttr, int32_t roomSubID, int32_t reqType,
                              int32_t roomCount) {
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==RequestRoom()=============");
    if (!player) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:RequestRoom() 传入的玩家实例为空！");
        return false;
    }
    m_ndRoomSubID = roomSubID;
    m_ndRoomTrigAttr = trigAttr;
    // Reset before the request is sent, so the rooms of the new list are numbered from 0 as they
    // arrive.
    m_ndRoomListSeq = 0;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_REQUEST_ROOM);
    m.BNetAddMsgIntData(0, roomCount, 0);
    m.BNetAddMsgIntData(1, reqType, 0);
    m_cMsgClient.MsgIn(m);
    return true;
}

// The message carries room, camp and scene, so camp and scene change places against the
// parameters. QuitRoom does the same.
bool CVokNetData::AddRoom(int32_t roomID, int32_t sceneID, int32_t camp) {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_ADD_ROOM);
    m.BNetAddMsgIntData(0, roomID, 0);
    m.BNetAddMsgIntData(1, camp, 0);
    m.BNetAddMsgIntData(2, sceneID, 0);
    m_cMsgClient.MsgIn(m);
    return true;
}

bool CVokNetData::QuitRoom(int32_t roomID, int32_t sceneID, int32_t camp, int32_t inFight) {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_QUIT_ROOM);
    // k gives the keys in list order: room, camp, scene, then inFight as key 3. Reordering the
    // list changes what the receiver reads.
    for (int32_t k = 0; int32_t v : {roomID, camp, sceneID, inFight}) m.BNetAddMsgIntData(k++, v, 0);
    m_cMsgClient.MsgIn(m);
    return true;
}

// The attribute indexes travel with the values: key 1 names the attribute for the room state in
// key 2, and key 3 the one for the actor state in key 4.
bool CVokNetData::OnPrep(int32_t prepAttr, int32_t roomStateAttr, int32_t roomID, int32_t roomState,
                         int32_t actState) {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_ON_PREP);
    for (int32_t k = 0; int32_t v : {roomID, roomStateAttr, roomState, prepAttr, actState})
        m.BNetAddMsgIntData(k++, v, 0);
    m_cMsgClient.MsgIn(m);
    return true;
}

bool CVokNetData::OffPrep(int32_t roomID, int32_t actState, int32_t inFight) {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_OFF_PREP);
    for (int32_t k = 0; int32_t v : {roomID, actState, inFight}) m.BNetAddMsgIntData(k++, v, 0);
    m_cMsgClient.MsgIn(m);
    return true;
}

// True says only that the request was handed to the link. The camp changes when the
// EMT_CHANGE_CAMP answer is handled.
bool CVokNetData::ChangeCamp(int32_t camp) {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_CHANGE_CAMP);
    m.BNetAddMsgIntData(0, camp, 0);
    m_cMsgClient.MsgIn(m);
    return true;
}

// Sends a notice to the actor targetActID, with values read from the sender for two of the types:
// one for type 3 and four for type 4, other types none.
bool CVokNetData::Notify(SInstance* sender, int32_t notifyAttr, int32_t senderNameAttr, int32_t senderActIDAttr,
                         int32_t paramAttr, int32_t notifyVal, int32_t targetActID, int32_t notifyType) {
    const uint32_t idAttr = m_rt.ActorIdAttrib();
    if (!sender || !m_rt.InstanceValid(sender) || !AttrOk(sender, idAttr, VokD3D::EDT_INT)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:Notify() 发送者实例无效");
        return false;
    }
    // The parameters are read from the sender: each must be an integer slot
    // of its class.
    const int params = notifyType == 3 ? 1 : notifyType == 4 ? 4 : 0;
    // All parameters are checked before the message is begun, so a refusal leaves nothing half
    // built. Type 4 with paramAttr 20 checks the slots 20 to 23.
    for (int k = 0; k < params; ++k)
        if (paramAttr <= 0 || !AttrOk(sender, uint32_t(paramAttr + k), VokD3D::EDT_INT)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:Notify() 参数属性[%d]不是发送者的整数属性", paramAttr + k);
            return false;
        }
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_NOTIFY);
    // Nine fixed items take the keys 0 to 8 and the parameters follow from key 9, so a notice of
    // type 4 holds 13 items.
    const int32_t items[] = {int32_t(idAttr), sender->uData[idAttr].nData, targetActID, notifyAttr, notifyVal,
                             senderNameAttr,  senderActIDAttr,           paramAttr,   notifyType};
    int key = 0;
    for (int32_t v : items) m.BNetAddMsgIntData(key++, v, 0);
    for (int k = 0; k < params; ++k) m.BNetAddMsgIntData(key++, sender->uData[paramAttr + k].nData, 0);
    // A server reaches the cache server over its own link; a client sends over its m_cMsgClient
    // link.
    if (IsServer()) m_cCacheClient.MsgIn(m);
    else m_cMsgClient.MsgIn(m);
    return true;
}

// Asks about the actor whose id is stored in the player's targetActorIDAttr. Only that attribute
// is read here and so only it is checked; targetStateAttr is just passed on as a number.
bool CVokNetData::GetActLineInfo(SInstance* player, int32_t targetActorIDAttr, int32_t targetStateAttr) {
    if (!player || !m_rt.InstanceValid(player)) return false;
    if (!AttrOk(player, uint32_t(targetActorIDAttr), VokD3D::EDT_INT)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:GetActLineInfo() 属性[%d]不是整数属性", targetActorIDAttr);
        return false;
    }
    BeginOwnAddressed(EMT_GET_ACT_LINE_INFO);
    CVokNetMsg& m = *m_pNetMsg;
    m.m_head.subId = int32_t(player->ndSubID);
    const int32_t items[] = {targetActorIDAttr, targetStateAttr, int32_t(m_rt.ActorIdAttrib()),
                             player->uData[targetActorIDAttr].nData, int32_t(m_rt.NetType())};
    int key = 0;
    for (int32_t v : items) m.BNetAddMsgIntData(key++, v, 0);
    if (IsServer()) m_cCacheClient.MsgIn(m);
    else m_cMsgClient.MsgIn(m);
    return true;
}

bool CVokNetData::RequestAllActLineInfo(int32_t start, int32_t end) {
    BeginOwnAddressed(EMT_ALL_ACT_LINE_INFO);
    m_pNetMsg->BNetAddMsgIntData(0, start, 0);
    m_pNetMsg->BNetAddMsgIntData(1, end, 0);
    m_cMsgClient.MsgIn(*m_pNetMsg);
    return true;
}

// The player's room and actor id are read through the attributes stored by RequestRoomPlayer, so
// without that request the slot checks have nothing sound to test.
bool CVokNetData::ReqFightUnitID(int32_t mapID, int32_t playerCount, SInstance* player) {
    if (!player || !m_rt.InstanceValid(player) || !AttrOk(player, uint32_t(m_nPlayerRoomIDAttr), VokD3D::EDT_INT) ||
        !AttrOk(player, uint32_t(m_nPlayerActorIDAttr), VokD3D::EDT_INT)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:ReqFightUnitID() 玩家实例或其属性无效");
        return false;
    }
    BeginOwnAddressed(EMT_FIGHT_UNIT_ID);
    CVokNetMsg& m = *m_pNetMsg;
    for (int32_t k = 0; int32_t v : {mapID, player->uData[m_nPlayerRoomIDAttr].nData,
                                      player->uData[m_nPlayerActorIDAttr].nData, playerCount})
        m.BNetAddMsgIntData(k++, v, 0);
    ClientSendMsg();
    return true;
}

// ---- answers ----

void CVokNetData::ReceivedPlayer(uint32_t stateAttr, int32_t stateValue, bool withState, SInstance*& kept) {
    // Cleared at the start, so the caller finds null after each early return and can tell that no
    // player was taken in.
    kept = nullptr;
    // got belongs to this method until FiniAddInstance takes it in. Each path that does not get
    // there has to delete it.
    SInstance* got = m_rt.CreateInstance(uint32_t(m_pNetMsg->m_head.subId), 0, nullptr, nullptr, -1, 0);
    if (!got) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:AnswerBroadCasetRoomPlayer() 创建实例失败：类别ID[%d]",
                        int(m_pNetMsg->m_head.subId));
        return;
    }
    if (GetDataFromMsg(got) < 0) {
        m_rt.DelInstanceData(got);
        return;
    }
    const char* who = "AnswerBroadCasetRoomPlayer";
    // Without this check the search below could read the actor id from a slot that got does not
    // have.
    if (!AttrOk(got, uint32_t(m_nPlayerActorIDAttr), VokD3D::EDT_INT)) {
        m_rt.DelInstanceData(got);
        return;
    }
    SInstance* present = nullptr;
    // Looks through the class for a player with the same actor id. The first one found is updated
    // in place, so a repeated message does not make a second instance.
    if (SSubstance* cls = m_rt.MutableSubstance(got->ndSubID))
        for (SInstance* i = cls->psHead; i; i = i->psNext)
            if (i->uData[m_nPlayerActorIDAttr].nData == got->uData[m_nPlayerActorIDAttr].nData) {
                present = i;
                break;
            }
    // An attribute the class lacks reads as 0. That 0 does not reach present, which is of the same
    // class, because PutInt refuses the same index.
    auto intOf = [&](int32_t attr) { return AttrOk(got, uint32_t(attr), VokD3D::EDT_INT) ? got->uData[attr].nData : 0; };
    if (present) {
        // Only room, camp, scene, state and equipment are carried over; the other attributes of
        // the known player keep their values.
        PutInt(present, m_nPlayerRoomIDAttr, intOf(m_nPlayerRoomIDAttr), true, who);
        PutInt(present, m_nPlayerCampAttr, intOf(m_nPlayerCampAttr), true, who);
        PutInt(present, m_nPlayerSenceIDAttr, intOf(m_nPlayerSenceIDAttr), true, who);
        // If the message names a state attribute of its own, its value is written there and the
        // state inside the player data is not used.
        if (withState) PutInt(present, int32_t(stateAttr), stateValue, true, who);
        else PutInt(present, m_nPlayerStateAttr, intOf(m_nPlayerStateAttr), true, who);
        if (m_nPlayerEquipGridAttr > 0)
            for (int e = 0; e < kEquipSlots; ++e)
                PutInt(present, m_nPlayerEquipGridAttr + e, intOf(m_nPlayerEquipGridAttr + e), true, who);
        // The copy has served its purpose and is deleted; the caller gets the instance that was
        // already there.
        m_rt.DelInstanceData(got);
        kept = present;
        return;
    }
    if (withState) PutInt(got, int32_t(stateAttr), stateValue, true, who);
    // These values came in with the player data and not through PutInt, so their net flags are set
    // by hand.
    for (int32_t a : {m_nPlayerRoomIDAttr, m_nPlayerCampAttr, m_nPlayerSenceIDAttr})
        if (AttrOk(got, uint32_t(a), VokD3D::EDT_INT) && got->pcNetFlag) got->pcNetFlag.Set(a, 1);
    if (VokD3D::UVokData* state = got->Slot(1)) state->raw = uint32_t(kInsNetNew);
    m_rt.FiniAddInstance(got);
    kept = got;
}

// Handles one room or battle answer. True means the id belongs here, even if the message was
// refused or found no instance; false is left for ids of other handlers. The cases read the items
// first, then reject attribute indexes of 0, and only then look up and write.
bool CVokNetData::RoomAnswer(uint32_t id) {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t sub = uint32_t(m.m_head.subId);
    // Large enough for the longest answer, the eleven integers of a camp change. The entries not
    // read stay 0.
    int32_t v[16] = {};
    auto zeroLog = [](const char* who) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:%s() 传入的消息属性值数据错误", who);
    };
    switch (id) {
    case EMT_REQUEST_ROOM: {
        if (!ReadRoomInts(v, 2, "room list answer without actor id and count")) return true;
        SInstance* player = PlayerById(v[0]);
        if (!player) return true;
        // Only an odd trigger is moved on: 5 becomes 6, while 6 stays. The room count goes into
        // the next attribute in either case.
        if (m_ndRoomTrigAttr > 0 && AttrOk(player, uint32_t(m_ndRoomTrigAttr), VokD3D::EDT_INT) &&
            (player->uData[m_ndRoomTrigAttr].nData & 1))
            AddInt(player, m_ndRoomTrigAttr, 1, "AnswerRequestRoom");
        PutInt(player, m_ndRoomTrigAttr + 1, v[1], true, "AnswerRequestRoom");
        return true;
    }
    case EMT_NOTIFY_NEW_ROOM: {
        SInstance* room = m_rt.CreateInstance(sub, 0, nullptr, nullptr, -1, 0);
        // The `|| true` makes the result true whatever RefuseClient returns, since the id was
        // recognised.
        if (!room) return RefuseClient("room class names no class", int(sub)) || true;
        // The room's data must be read before the integers, which follow it in the message. If
        // either part fails, the unfinished room is deleted.
        if (GetDataFromMsg(room) < 0 || !ReadRoomInts(v, 4, "new-room notice without its four items")) {
            m_rt.DelInstanceData(room);
            return true;
        }
        const int32_t idAttr = v[0], flagAttr = v[1];
        // The flag slot is checked here because it is written directly below and not through
        // PutInt.
        if (AnyZero({idAttr, flagAttr}) || !AttrOk(room, uint32_t(flagAttr), VokD3D::EDT_INT)) {
            zeroLog("AnswerNotifyNewRoom");
            m_rt.DelInstanceData(room);
            return true;
        }
        int32_t flag = v[2];
        // A flag of 0 asks the client for a number, and the room takes the next one of the list
        // begun by RequestRoom.
        if (flag == 0) {
            flag = m_ndRoomListSeq++;
        } else if (flag == 999) {
            // 999 corrects the flag of the room with id v[3]: -2 becomes -1, -1 stays, and another
            // value takes the next list number. With the counter at 3, a flag of 7 becomes 3 and
            // the counter 4. The new room itself keeps 999.
            if (SInstance* last = RoomById(sub, uint32_t(idAttr), v[3])) {
                int32_t& lf = last->uData[flagAttr].nData;
                if (lf == -2) lf = -1;
                else if (lf != -1) lf = m_ndRoomListSeq++;
                PLog(0)->Output(kSinks, LOG_INFO, "矫正房间链表标识：房间ID[%d] 链表标识[%d]", v[3], lf);
            }
        }
        room->uData[flagAttr].nData = flag;
        if (VokD3D::UVokData* state = room->Slot(1)) state->raw = uint32_t(kInsNetNew);
        m_rt.FiniAddInstance(room);
        return true;
    }
    case EMT_NOTIFY_DEL_ROOM: {
        if (!ReadRoomInts(v, 2, "room deletion without its items")) return true;
        if (v[0] == 0) return zeroLog("AnswerNotifyDelRoom"), true;
        // A room that is not known gives null, which DeleteRoom passes over without a log line.
        DeleteRoom(RoomById(sub, uint32_t(v[0]), v[1]), "删除房间实例：房间ID[%d]", v[1]);
        return true;
    }
    case EMT_NEW_ROOM:
    case EMT_BROADCAST_NEW_ROOM: {
        const bool own = id == EMT_NEW_ROOM;
        SInstance* room = m_rt.CreateInstance(sub, 0, nullptr, nullptr, -1, 0);
        if (!room) {
            PLog(0)->Output(kSinks, LOG_ERROR, "创建实例失败：类别ID[%d]", int(sub));
            return RefuseClient("room class names no class", int(sub)) || true;
        }
        // The maker of the room and the other clients get the room's data in different forms. The
        // maker's message also has a sixth integer, the master value.
        const int read = own ? GetNetInstance(room) : GetDataFromMsg(room);
        if (read < 0 || !ReadRoomInts(v, own ? 6 : 5, "new room without its player items")) {
            m_rt.DelInstanceData(room);
            return true;
        }
        if (VokD3D::UVokData* state = room->Slot(1)) state->raw = uint32_t(kInsNetNew);
        // The room is taken in before the player is looked up, so it stays even when the player is
        // not known here. That is logged only for the maker's own answer.
        m_rt.FiniAddInstance(room);
        SInstance* player = PlayerById(v[0]);
        if (!player) {
            if (own)
                PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:AnswerNewRoom() 查找不到新建房间的玩家实例本身：角色ID[%d]",
                                v[0]);
            return true;
        }
        // The items are actor id, camp, scene, room and state, while PlayerTakes wants the room
        // first; hence v[3] before v[1].
        PlayerTakes(player, v[3], v[1], v[2], v[4], true, own ? "AnswerNewRoom" : "AnswerBroadcastNewRoom");
        if (own) PutInt(player, m_nPlayerMasterAttr, v[5], false, "AnswerNewRoom");
        return true;
    }
    case EMT_ADD_ROOM: {
        // After the five player items come the room's class, its id attribute and two counter
        // attributes. Player and room are handled apart, so a missing player does not stop the
        // counters.
        if (!ReadRoomInts(v, 9, "room join without its nine items")) return true;
        if (AnyZero({v[6], v[7], v[8]})) return zeroLog("AnswerAddRoom"), true;
        if (SInstance* player = PlayerById(v[0])) PlayerTakes(player, v[3], v[1], v[2], v[4], true, "AnswerAddRoom");
        else PLog(0)->Output(kSinks, LOG_ERROR, "[Error]AnswerAddRoom() 查找不到加入房间的玩家实例本身：角色ID[%d]", v[0]);
        if (SInstance* room = RoomById(uint32_t(v[5]), uint32_t(v[6]), v[3])) {
            AddInt(room, v[7], 1, "AnswerAddRoom");
            AddInt(room, v[8], 1, "AnswerAddRoom");
        }
        return true;
    }
    case EMT_BROADCAST_ROOM_PLAYER:
    case EMT_BROADCAST_ADD_ROOM: {
        const bool add = id == EMT_BROADCAST_ADD_ROOM;
        // The items after the player come once the player is read.
        SInstance* probe = m_rt.CreateInstance(sub, 0, nullptr, nullptr, -1, 0);
        if (!probe) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:AnswerBroadCasetRoomPlayer() 创建实例失败：类别ID[%d]", int(sub));
            return RefuseClient("player class names no class", int(sub)) || true;
        }
        // The probe is filled only to move the reading position past the player's data, and is
        // then deleted. This way the items behind it can be checked before a player is created.
        const int after = GetDataFromMsg(probe);
        m_rt.DelInstanceData(probe);
        if (after < 0 || !ReadRoomInts(v, add ? 4 : 2, "room player without its items")) return true;
        if (!add && v[0] == 0) {
            PLog(0)->Output(kSinks, LOG_ERROR,
                            "[Error]:AnswerBroadCasetRoomPlayer() 传入的消息属性值数据错误：ndStateAttr:%d", v[0]);
            return true;
        }
        if (add && AnyZero({v[1], v[2], v[3]})) return zeroLog("AnswerBroadcastAddRoom"), true;
        // Back to the first item, because ReceivedPlayer reads the player's data again, this time
        // to keep it.
        m.BNetGetMsgBegin();
        SInstance* player = nullptr;
        // A joining player brings the state in its own data. In the other message v[0] and v[1]
        // name the state attribute and its value.
        ReceivedPlayer(add ? 0 : uint32_t(v[0]), add ? 0 : v[1], !add, player);
        // The message gives the room's class and id attribute but not its id, which is taken from
        // the player just received. That player is null if ReceivedPlayer gave up.
        if (add && player && AttrOk(player, uint32_t(m_nPlayerRoomIDAttr), VokD3D::EDT_INT))
            if (SInstance* room = RoomById(uint32_t(v[0]), uint32_t(v[1]), player->uData[m_nPlayerRoomIDAttr].nData)) {
                AddInt(room, v[2], 1, "AnswerBroadcastAddRoom");
                AddInt(room, v[3], 1, "AnswerBroadcastAddRoom");
            }
        return true;
    }
    case EMT_BROADCAST_ADD_ROOM_OTHERS: {
        if (!ReadRoomInts(v, 5, "room count change without its items")) return true;
        if (AnyZero({v[1], v[3], v[4]})) return zeroLog("AnswerBroadcastAddRoomOthers"), true;
        // Only the room's two counters go up here; this message carries no player.
        if (SInstance* room = RoomById(uint32_t(v[0]), uint32_t(v[1]), v[2])) {
            AddInt(room, v[3], 1, "AnswerBroadcastAddRoomOthers");
            AddInt(room, v[4], 1, "AnswerBroadcastAddRoomOthers");
        }
        return true;
    }
    case EMT_QUIT_ROOM:
    case EMT_DEL_ROOM: {
        const bool quit = id == EMT_QUIT_ROOM;
        // The quit answer has two items more than the deletion. They are read, so that a short
        // message is refused, but are not used.
        if (!ReadRoomInts(v, quit ? 9 : 7, "room leave without its items")) return true;
        if (v[5] == 0) return zeroLog(quit ? "AnswerQuitRoom" : "AnswerDelRoom"), true;
        // Room 0 is written to the player, meaning that it is in no room; camp, scene and state
        // come from the message.
        if (SInstance* player = PlayerById(v[0]))
            PlayerTakes(player, 0, v[1], v[2], v[3], true, quit ? "AnswerQuitRoom" : "AnswerDelRoom");
        else
            PLog(0)->Output(kSinks, LOG_ERROR,
                            quit ? "[Error]:AnswerQuitRoom() 查找不到玩家实例本身：角色ID[%d]"
                                 : "[Error]:AnswerDelRoom() 查找不到玩家实例本身：角色ID[%d]",
                            v[0]);
        // Both answers remove the room from this client, but only the quit is logged, as the null
        // text shows.
        DeleteRoom(RoomById(uint32_t(v[4]), uint32_t(v[5]), v[6]), quit ? "删除玩家所在的房间实例：房间ID[%d]" : nullptr,
                   v[6]);
        return true;
    }
    case EMT_BROADCAST_QUIT_ROOM:
    case EMT_BROADCAST_DEL_ROOM: {
        const bool quit = id == EMT_BROADCAST_QUIT_ROOM;
        // The player's items start at v[n]: v[5] to v[8] for a quit, v[3] to v[6] for a deletion.
        const int n = quit ? 5 : 3;
        uint8_t same = 0;
        if (!ReadRoomInts(v, n, "room notice without its items")) return true;
        if (!m.BNetGetMsgData(&same, 1) || m.m_lastItemLength != 1)
            return RefuseClient("room notice without its same-room byte", n) || true;
        // The player's four items are in the message only if the byte is not 0, so they must not
        // be asked for otherwise.
        if (same && !ReadRoomInts(v + n, 4, "room notice without its player items")) return true;
        if (v[1] == 0 || (quit && AnyZero({v[3], v[4]}))) return zeroLog("AnswerBroadcastQuitRoom"), true;
        SInstance* room = RoomById(uint32_t(v[0]), uint32_t(v[1]), v[2]);
        // The two counters go down by one. A deletion skips this, since the room itself is removed
        // further down.
        if (quit && room) {
            AddInt(room, v[3], -1, "AnswerBroadcastQuitRoom");
            AddInt(room, v[4], -1, "AnswerBroadcastQuitRoom");
        }
        if (same) {
            if (SInstance* player = PlayerById(v[n]))
                PlayerTakes(player, 0, v[n + 1], v[n + 2], v[n + 3], true, "AnswerBroadcastQuitRoom");
            else
                PLog(0)->Output(kSinks, LOG_ERROR,
                                quit ? "[Error]:AnswerBroadcastQuitRoom() 查找不到客户端上退出房间的玩家实例：角色ID[%d]"
                                     : "[Error]:AnswerBroadcastDelRoom() 查找不到退出房间的玩家实例数据：角色ID[%d]",
                                v[n]);
        }
        if (!quit) DeleteRoom(room, "删除退出房间玩家所在的房间实例：房间ID[%d]", v[2]);
        return true;
    }
    case EMT_BROADCAST_QUIT_ROOM_LOST: {
        if (!ReadRoomInts(v, 8, "lost player's room without its items")) return true;
        if (AnyZero({v[0], v[2], v[4], v[6]})) return zeroLog("AnswerBroadcastQuitRoomLost"), true;
        // The integers from v[2] on are three pairs of attribute and value, written at k = 2, 4
        // and 6.
        if (SInstance* room = RoomById(sub, uint32_t(v[0]), v[1]))
            for (int k = 2; k < 8; k += 2) PutInt(room, v[k], v[k + 1], true, "AnswerBroadcastQuitRoomLost");
        return true;
    }
    case EMT_BROADCAST_DEL_ROOM_LOST: {
        if (!ReadRoomInts(v, 3, "lost player's room without its items")) return true;
        if (v[1] == 0) return zeroLog("AnswerBroadcastDelRoomLost"), true;
        DeleteRoom(RoomById(uint32_t(v[0]), uint32_t(v[1]), v[2]), "删除异常掉线玩家所在的房间实例：房间ID[%d]", v[2]);
        return true;
    }
    case EMT_BROADCAST_PREP: {
        if (!ReadRoomInts(v, 6, "preparation notice without its items")) return true;
        if (AnyZero({v[0], v[2]})) return zeroLog("AnswerBroadCasePrep"), true;
        // The state value goes to the room under the attribute the message names, the actor's to
        // the state attribute kept from RequestRoomPlayer.
        if (SInstance* room = RoomById(sub, uint32_t(v[0]), v[1])) PutInt(room, v[2], v[3], true, "AnswerBroadCasePrep");
        if (SInstance* player = PlayerById(v[4])) PutInt(player, m_nPlayerStateAttr, v[5], true, "AnswerBroadCasePrep");
        return true;
    }
    case EMT_BROADCAST_ROOM_MASTER: {
        char name[kRoomNameMax] = {};
        if (!ReadRoomInts(v, 4, "room master notice without its items")) return true;
        // One byte less than the buffer is asked for, so its last byte stays 0 and the name ends
        // even if the item has no NUL. The master's attribute and id follow the name and go to
        // v[4] and v[5].
        if (!m.BNetGetMsgData(name, kRoomNameMax - 1) || !ReadRoomInts(v + 4, 2, "room master notice without master"))
            return RefuseClient("room master notice without its name", 4) || true;
        if (AnyZero({v[1], v[3], v[4]})) {
            PLog(0)->Output(kSinks, LOG_ERROR,
                            "[Error]:AnswerUpdateCache() 传入的消息属性值数据错误：ndRoomIDAttr:%d, ndRoomNameAttr:%d, "
                            "ndMasterIDAttr:%d",
                            v[1], v[3], v[4]);
            return true;
        }
        SInstance* room = RoomById(uint32_t(v[0]), uint32_t(v[1]), v[2]);
        if (!room) return true;
        // A text slot holds a pointer, so the type is checked before the old value is freed; an
        // integer there would be taken for an address.
        if (AttrOk(room, uint32_t(v[3]), VokD3D::EDT_STRING)) {
            // The instance owns its text: it gets a copy of its own, and the old one is freed
            // before the pointer is replaced.
            char* copy = VokD3D::DupText(name, strnlen(name, sizeof name));
            VokD3D::FreeText(room->uData[v[3]].pcData);
            room->uData[v[3]].pcData = copy;
            if (room->pcNetFlag) room->pcNetFlag.Set(v[3], 1);
        } else {
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:AnswerBroadCaseRetRoomMaster() 属性[%d]不是文本属性", v[3]);
        }
        PutInt(room, v[4], v[5], false, "AnswerBroadCaseRetRoomMaster");
        return true;
    }
    case EMT_BROADCAST_CHANGE_CAMP: {
        uint8_t with = 0;
        if (!ReadRoomInts(v, 6, "camp notice without its items")) return true;
        if (!m.BNetGetMsgData(&with, 1) || m.m_lastItemLength != 1)
            return RefuseClient("camp notice without its player byte", 6) || true;
        if (with && !ReadRoomInts(v + 6, 5, "camp notice without its player items")) return true;
        // The player's attribute indexes are tested only if they were sent. Without the byte v[7]
        // and v[9] are still 0 and would get a sound message refused.
        if (AnyZero({v[0], v[2], v[4]}) || (with && AnyZero({v[7], v[9]})))
            return zeroLog("AnswerBroadcastChangeCamp"), true;
        if (SInstance* room = RoomById(sub, uint32_t(v[0]), v[1])) {
            PutInt(room, v[2], v[3], true, "AnswerBroadcastChangeCamp");
            PutInt(room, v[4], v[5], true, "AnswerBroadcastChangeCamp");
        }
        if (with) {
            // This notice brings the player's class and id attribute itself, so the search does
            // not rest on the indexes kept from RequestRoomPlayer.
            if (SInstance* player = FindByAttr(uint32_t(v[6]), uint32_t(v[7]), v[8]))
                PutInt(player, v[9], v[10], true, "AnswerBroadcastChangeCamp");
            else
                PLog(0)->Output(kSinks, LOG_ERROR,
                                "[Error]:AnswerBroadcastChangeCamp() 查找不到更换阵营的玩家实例：类别ID[%d] "
                                "角色ID[AttrID:%d,Val:%d]",
                                v[6], v[7], v[8]);
        }
        return true;
    }
    case EMT_FIGHT_UNIT_ID: {
        if (!ReadRoomInts(v, 4, "battle server answer without its items")) return true;
        if (AnyZero({v[0], v[2]})) {
            PLog(0)->Output(kSinks, LOG_ERROR,
                            "[Error]:AnswerReqFightSvrInfo() 传入的消息属性值数据错误：ndRoomIDAttr:%d, "
                            "ndRoomStateAttr:%d",
                            v[0], v[2]);
            return true;
        }
        if (SInstance* room = RoomById(sub, uint32_t(v[0]), v[1])) PutInt(room, v[2], v[3], true, "AnswerReqFightUnitID");
        return true;
    }
    case EMT_FIGHT_BUSYNESS: {
        // The jump ends whatever the rest holds.
        m_nJumpState = -1;
        m_nJumpUnitID = 0;
        m_eNetState = 26;
        if (!ReadRoomInts(v, 7, "busy answer without its items")) return true;
        if (AnyZero({v[0], v[2], v[4]})) return zeroLog("AnswerFightBusyness"), true;
        // v[6] chooses the line: 0 reports that the battle server is not running, another value
        // that it is full.
        PLog(0)->Output(kSinks, LOG_ERROR,
                        v[6] == 0 ? "【跳关】战斗服务器未启动：房间ID[%d] 状态[%d] 单元ID[%d]"
                                  : "【跳关】战斗服务器人数已满：房间ID[%d] 状态[%d] 单元ID[%d]",
                        v[1], v[3], v[5]);
        if (SInstance* room = RoomById(sub, uint32_t(v[0]), v[1])) {
            PutInt(room, v[2], v[3], true, "AnswerFightBusyness");
            // The unit is written without its net flag, while the state above is marked.
            PutInt(room, v[4], v[5], false, "AnswerFightBusyness");
        }
        return true;
    }
    case EMT_ON_PREP: {
        if (!ReadRoomInts(v, 9, "preparation answer without its nine items")) return true;
        if (AnyZero({v[0], v[2], v[5], v[7]})) return zeroLog("AnswerPrep"), true;
        if (SInstance* room = RoomById(sub, uint32_t(v[0]), v[1])) PutInt(room, v[2], v[3], true, "AnswerPrep");
        // Here the head's class is the room's and v[4] gives the actor's. In the EMT_CHANGE_CAMP
        // answer it is the other way round.
        if (SInstance* actor = FindByAttr(uint32_t(v[4]), uint32_t(v[5]), v[6])) PutInt(actor, v[7], v[8], true, "AnswerPrep");
        return true;
    }
    case EMT_START_FIGHT:
    case EMT_START_FIGHT_2: {
        if (!ReadRoomInts(v, 6, "battle start without its six items")) return true;
        if (AnyZero({v[1], v[3], v[4]})) return zeroLog("AnswerStartFight"), true;
        // The order differs from the other answers: the room id comes first and its attribute
        // fourth. v[1] with v[2] and v[4] with v[5] are the two pairs to write.
        if (SInstance* room = RoomById(sub, uint32_t(v[3]), v[0])) {
            PutInt(room, v[1], v[2], true, "AnswerStartFight");
            PutInt(room, v[4], v[5], false, "AnswerStartFight");
        }
        return true;
    }
    case EMT_CHANGE_CAMP: {
        if (!ReadRoomInts(v, 11, "camp answer without its eleven items")) return true;
        if (AnyZero({v[0], v[2], v[5], v[7], v[9]})) return zeroLog("AnswerChangeCamp"), true;
        // The actor and the room are looked up independently, so the room's two values are written
        // even if the actor is not known here.
        if (SInstance* actor = FindByAttr(sub, uint32_t(v[0]), v[1])) PutInt(actor, v[2], v[3], true, "AnswerChangeCamp");
        if (SInstance* room = RoomById(uint32_t(v[4]), uint32_t(v[5]), v[6])) {
            PutInt(room, v[7], v[8], true, "AnswerChangeCamp");
            PutInt(room, v[9], v[10], true, "AnswerChangeCamp");
        }
        return true;
    }
    default: return false;
    }
}

}  // namespace VokNet
