// The zone server's cache link: link-up, loss and what the cache sends.
//
// The cache server names players by the client address in the head, by
// account or by cache id, and instances by (class, slot, value) with the
// slot indexes in the message. Nothing from it is trusted: every slot index
// is checked against its instance's class (inside the slots, present, of
// the type written) before anything is written, sub ids must name a class,
// sizes are checked before any copy. A message whose items are missing or
// do not add up is refused, logged and dropped; the link stays. Only a
// link the cache server lost ends the zone server (users saved, lists
// dropped): closing it ourselves over one bad message would end the server
// for every player on it.
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "game/runtime/base/RuntimeBase.h"
#include "game/runtime/zone/VokZone.h"
#include "net/data/VokNetData.h"
#include "net/transport/NetUtil.h"

namespace VokNet {

using VokD3D::EDT_INT;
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
// GetInstanceByCacheID and ActorCacheID read this slot, and CacheActorData writes slot 6 below. A
// class may lack either one, so its presence is tested before use.
constexpr uint32_t kSlotCacheId = 2;
constexpr uint32_t kSlotCacheData = 6;
constexpr int32_t kInsNetNew = 57;
constexpr int32_t kInsNetDeleted = 63;
// The net state of a room is found by this slot type and not by a fixed index, so room classes may
// keep it at different places.
constexpr uint32_t kNetStateType = 25;
constexpr int32_t kStateReplaced = 4;
// The class index is the remainder of a head's subId by this factor: 30012 gives class 12.
constexpr uint32_t kSubSlotsFactor = 10000;

std::string Dotted(uint32_t ip) { return BNetIntIPToPointSplitIp(ip); }

// Reads a cache message's items in order; the first item that is missing or
// of another size marks the whole message bad.
class CCacheItems {
public:
    // Reading goes on from wherever the message's read position stands; DispatchCacheMsg rewinds
    // it before a handler runs. A handler that has to read the items a second time must call
    // BNetGetMsgBegin itself.
    explicit CCacheItems(CVokNetMsg& m) : m_m(m) {}
    bool Ok() const { return m_ok; }
    int32_t Int() {
        int32_t v = 0;
        // The failure sticks: once m_ok is false the message is not touched again and the
        // remaining reads give 0 or empty. That lets a handler read its whole list and test Ok()
        // once, provided it does so before using a value.
        if (m_ok && !m_m.BNetGetMsgIntData(v)) m_ok = false;
        return m_ok ? v : 0;
    }
    void Ints(int32_t* out, int n) {
        for (int i = 0; i < n; ++i) out[i] = Int();
    }
    uint16_t U16() {
        uint16_t v = 0;
        // The length test catches an item shorter than two bytes, which would otherwise leave v
        // only partly written.
        if (m_ok && (!m_m.BNetGetMsgData(&v, 2) || m_m.m_lastItemLength != 2)) m_ok = false;
        return m_ok ? v : 0;
    }
    uint8_t Byte() {
        uint8_t v = 0;
        if (m_ok && (!m_m.BNetGetMsgData(&v, 1) || m_m.m_lastItemLength != 1)) m_ok = false;
        return m_ok ? v : 0;
    }
    // A text item: its bytes up to the first NUL (or the whole item).
    std::string Text() {
        // A failed read gives an empty text, the same as an item that is really empty, so only
        // Ok() tells the two apart. An item holding "ab", a NUL and "cd" gives "ab".
        std::vector<uint8_t> bytes = Bytes();
        const auto nul = std::find(bytes.begin(), bytes.end(), uint8_t(0));
        return std::string(bytes.begin(), nul);
    }
    std::vector<uint8_t> Bytes() {
        std::vector<uint8_t> out;
        if (!m_ok) return out;
        // The buffer starts at the largest size an item can have, because the real length is known
        // only after the read; it is then cut down to m_lastItemLength.
        out.resize(kNetMsgItemArea);
        if (!m_m.BNetGetMsgData(out.data(), int(out.size())) || m_m.m_lastItemLength < 0) {
            m_ok = false;
            out.clear();
            return out;
        }
        // Negative lengths were turned away above, so the cast cannot wrap to a huge size. A
        // length of 0 is accepted and leaves Ok() true.
        out.resize(size_t(m_m.m_lastItemLength));
        return out;
    }

private:
    CVokNetMsg& m_m;
    bool m_ok = true;
};

}  // namespace

// ---- the link ----

bool CVokNetData::TranslateCacheMsg() {
    // The link-up messages go out before anything is read, so the cache server learns this unit's
    // ids ahead of the answers to its own messages.
    if (m_cCacheClient.Timer() == NL_CONNECTED) CacheLinkUp();
    CVokNetMsg& m = *m_pNetMsg;
    // The link state is tested again on each round because a handler can change it. One message
    // object serves all rounds, so whatever a handler wants to keep must be copied out before the
    // next GetMsg.
    while (m_cCacheClient.GetConnectState() == NL_WORKING && m_cCacheClient.GetMsg(m))
        if (!DispatchCacheMsg()) break;
    // The result is true even after a loss; the end of the server is signalled through the exit
    // flag that CacheLost sets.
    return true;
}

// Introduces the unit to the cache server in a fixed order: unit and map ids, then the bonus table
// if a pool is set and its class has a database table, then the lists of instances to keep in
// step. It runs again on each new connection.
void CVokNetData::CacheLinkUp() {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_CACHE_UNIT_INFO);
    // The head carries a player's client address in other messages; zeros mark one that concerns
    // no player.
    m.m_head.srcIp = 0;
    m.m_head.srcPort = 0;
    m.BNetAddMsgIntData(0, m_ndUnitID, 0);
    m.BNetAddMsgIntData(1, m_ndMapID, 0);
    ToCache();
    uint16_t cls = 0, typeSlot = 0, amountSlot = 0;
    std::string table;
    if (BonusPool(cls, typeSlot, amountSlot) && m_rt.GetDBTableName(cls, table) && !table.empty()) {
        m.BNetAddMsgBegin(EMT_CACHE_BONUS_TABLE);
        m.m_head.srcIp = 0;
        m.m_head.srcPort = 0;
        // The size counts the closing NUL, so the receiver gets a terminated text. The other text
        // items built here are sent the same way.
        m.BNetAddMsgData(0, int(table.size() + 1), table.c_str(), 0);
        ToCache();
        PLog(0)->Output(kSinks, LOG_INFO,
                        "发送消息到CacheSvr请求初始化奖金池：\n\t\t数据：消息ID[%d] \n\t\t地址：GVSvr[%s/%d] CacheSvr[%s/%d]",
                        int(EMT_CACHE_BONUS_TABLE), Dotted(m_cMsgServer.m_serverIp).c_str(),
                        int(m_cMsgServer.ListenPort()), Dotted(m_rt.m_cacheServer.ip).c_str(), m_rt.m_cacheServer.port);
    }
    SendAllCacheSynList();
}

// Sends whatever m_pNetMsg holds at that moment, so the caller must have finished head and items.
// A link set in m_pCacheLink takes the place of the server's own client connection.
void CVokNetData::ToCache() {
    CVokNetMsg& m = *m_pNetMsg;
    if (m_pCacheLink) m_pCacheLink->Send(m);
    else m_cCacheClient.MsgIn(m);
}

// Winds the server down after the cache link is gone. Users are saved first, then the sync lists
// are dropped, and the exit flag comes last, so that the saves are handed over before the server
// is told to stop.
void CVokNetData::CacheLost() {
    PLog(0)->Output(kSinks, LOG_WARNING, "GV和Cache服务器之间的连接被断开了！");
    // What the users did since their last save would go with the server.
    if (DBLinkWorking()) {
        // Only actors already in the game are saved. One still waiting for its stored instances
        // has not been through CacheActorArrived, and its data may not be filled yet.
        for (SLineUserInfo* u = m_lineUsers.Head(); u; u = u->psNext)
            if (u->psActor && m_rt.InstanceValid(u->psActor)) SaveActor(u, VokD3D::CVokDBData::SAVE_LEAVE);
        m_pDBLink->Flush();
    }
    DelAllCacheSynList();
    m_linkFailure = "the link to the cache server at " + Dotted(m_rt.m_cacheServer.ip) + ":" +
                    std::to_string(m_rt.m_cacheServer.port) + " was lost";
    m_rt.SetExitFlag(true);
}

bool CVokNetData::RefuseCache(const char* what, int value) { return Refuse(what, value); }

// Routes one received message to its handler. The item check comes before the switch, so handlers
// deal with missing or wrongly sized items but not with a broken item table. False from the loss
// case stops the loop in TranslateCacheMsg.
bool CVokNetData::DispatchCacheMsg() {
    CMsgLinkScope reading(*this, &m_cCacheClient);
    CVokNetMsg& m = *m_pNetMsg;
    // The flag belongs to one message, so it is cleared here; otherwise a refusal would carry over
    // to the next one.
    m_bRefused = false;
    m.BNetGetMsgBegin();
    if (!NetCheckItems(m.Items(), m.m_head.dataLength, m.m_head.itemCount))
        return RefuseCache("items do not add up", int(m.m_head.itemCount));
    switch (m.m_head.id) {
    case kNetMsgConnectionLost: CacheLost(); return false;
    case EMT_JUMP_SPACE: return CacheJumpSpaceUnitID();
    case EMT_GET_ACT_LINE_INFO:
        // AnswerGetActLineInfo reads the items itself, so the five integers are checked beforehand
        // and the read position is put back to the start for it.
        if (!CacheShape(5)) return false;
        AnswerGetActLineInfo();
        return true;
    case EMT_CACHE_ACT_LINE_INFO:
        // The player's copy comes first: its class must be one the game has.
        if (m.m_head.subId < 0 || size_t(m.m_head.subId) >= m_rt.Substances().size())
            return RefuseCache("online answer for no class", m.m_head.subId);
        AnswerChatActLineInfo();
        return true;
    case EMT_CHAT_ACT_LOGOUT:
        if (!CacheShape(4)) return false;
        AnswerChatActLogout();
        return true;
    case EMT_DB_READ_INS_ATTR: return CacheReturnSearchID();
    case EMT_SEARCH_END: return CacheEndSearchID();
    case EMT_QUIT_ROOM_LOST: return CacheRoomLost(false);
    case EMT_DEL_ROOM_LOST: return CacheRoomLost(true);
    case EMT_NEW_ROOM: return CacheNRModify();
    case EMT_ADD_ROOM:
    case EMT_QUIT_ROOM:
    case EMT_DEL_ROOM: return CacheRoomPlayer(m.m_head.id);
    case EMT_ON_PREP: return CacheRoomAnswer(9);
    case EMT_START_FIGHT: return CacheRoomAnswer(6);
    case EMT_CHANGE_CAMP: return CacheRoomAnswer(11);
    case EMT_REELECT_ROOM_MASTER: return CacheReelectRoomMaster();
    case EMT_CACHE_ACTOR_DATA: return CacheActorData();
    case EMT_PRO_CACHE_ACTOR_DATA: return ProCacheActorData();
    case EMT_NOTIFY: return AnswerNotify();
    case EMT_BONUS_POOL: return CacheNotifyBonusPool();
    case EMT_READ_USER_GOLD:
    case EMT_GET_USER_REFEREE:
    case EMT_GET_USER_DIAMONDS: return CacheNotifyCurrency(m.m_head.id);
    case EMT_RECEIPT_VERIFY_OK: return CacheNotifyReceiptVerify(true);
    case EMT_RECEIPT_VERIFY_FAIL: return CacheNotifyReceiptVerify(false);
    case EMT_ACCOUNT_ONLINE_CHECK: return CacheAccountCheck();
    case EMT_ACCOUNT_FREE: return CacheAccountFree();
    // An id with no case of its own is passed on to the client it names, without a look at its
    // items.
    default: AnswerClient(); return true;
    }
}

// Proves that the message starts with the given number of integer items, then rewinds it, so that
// the handler called next reads from the first item again. The values themselves are not looked
// at.
bool CVokNetData::CacheShape(int ints) {
    CVokNetMsg& m = *m_pNetMsg;
    CCacheItems r(m);
    for (int i = 0; i < ints; ++i) r.Int();
    if (!r.Ok()) return RefuseCache("message without its integer items", ints);
    m.BNetGetMsgBegin();
    return true;
}

// Walks the instances of the class from its head and returns the first whose cache id matches, or
// null for an unknown class or no match. Instances without the slot are passed over. The cost
// grows with the number of instances in the class.
SInstance* CVokNetData::GetInstanceByCacheID(uint32_t cls, uint32_t cacheId) {
    SSubstance* c = m_rt.MutableSubstance(cls);
    if (!c) return nullptr;
    for (SInstance* i = c->psHead; i; i = i->psNext)
        if (const VokD3D::UVokData* v = i->Slot(kSlotCacheId); v && v->raw == cacheId) return i;
    return nullptr;
}

// Leaving either slot at 0 means no pool is set here, and BonusPool then asks the zone's host
// state.
void CVokNetData::SetBonusPool(uint16_t cls, uint16_t typeSlot, uint16_t amountSlot) {
    m_bonusClass = cls;
    m_bonusTypeSlot = typeSlot;
    m_bonusAmountSlot = amountSlot;
}

// Gives the pool set by SetBonusPool or, failing that, the one in the zone's host state. Slots 3
// and 0, for example, count as unset and are replaced whole, class included. The three outputs are
// written even when the result is false, so a caller must test the result before using them.
bool CVokNetData::BonusPool(uint16_t& cls, uint16_t& typeSlot, uint16_t& amountSlot) {
    cls = m_bonusClass;
    typeSlot = m_bonusTypeSlot;
    amountSlot = m_bonusAmountSlot;
    // Class 0 is a class like any other: the two slots say whether a pool is set.
    if (!(typeSlot && amountSlot))
        if (const auto* zone = dynamic_cast<const VokD3D::CVokZone*>(&m_rt)) {
            const VokD3D::SHostState host = zone->HostState();
            cls = host.bonusClass;
            typeSlot = host.bonusSlot1;
            amountSlot = host.bonusSlot2;
        }
    return typeSlot && amountSlot;
}

size_t CVokNetData::CachePendingCount(const SLineUserInfo* user) const {
    auto at = m_cachePending.find(user);
    return at == m_cachePending.end() ? 0 : at->second.size();
}

// Forgets what was waiting for a user who goes before the entry is complete. The stored instances
// are deleted, as they never entered the game and this list is their only owner; the actor is
// merely taken off the waiting set, which leaves its deletion to the caller's side.
void CVokNetData::DropCachePending(const SLineUserInfo* user) {
    if (user->psActor) m_cacheWaitActors.erase(user->psActor);
    m_accountWait.erase(user);
    auto at = m_cachePending.find(user);
    if (at == m_cachePending.end()) return;
    for (SInstance* i : at->second) m_rt.DelInstanceData(i);
    m_cachePending.erase(at);
}

// Ties the clean-up of waiting instances to the life of a member: when the guard goes, its deleter
// runs FreeCachePending. The deleter uses m_rt and both waiting containers, so these must still
// exist at that moment. Repeated calls keep the first guard.
void CVokNetData::MakeCacheGuard() {
    if (m_cachePendingGuard) return;
    // A non-null pointer, so that the guard counts as made.
    m_cachePendingGuard = std::shared_ptr<void>(static_cast<void*>(this), [this](void*) { FreeCachePending(); });
}

void CVokNetData::FreeCachePending() {
    for (auto& [who, list] : m_cachePending)
        for (SInstance* i : list) m_rt.DelInstanceData(i);
    m_cachePending.clear();
    // An actor that is valid by now belongs to the runtime and must not be deleted from here; only
    // those that never entered are.
    for (SInstance* actor : m_cacheWaitActors)
        if (!m_rt.InstanceValid(actor)) m_rt.DelInstanceData(actor);
    m_cacheWaitActors.clear();
}

// ---- helpers of the handlers ----

bool CVokNetData::SlotFits(const SInstance* instance, int32_t slot, uint32_t type) {
    // Slot 0 stands for "none" in these messages. Negative values must stop here as well, because
    // the cast would turn -1 into 4294967295 before AttrOk sees it.
    return instance && slot > 0 && AttrOk(instance, uint32_t(slot), type);
}

// Turns a signed class number from a message into an index that fits Substances(). On failure cls
// keeps its old value, so callers must not use it then.
bool CVokNetData::ClassIndex(int32_t sub, uint32_t& cls) {
    if (sub < 0 || size_t(sub) >= m_rt.Substances().size()) return false;
    cls = uint32_t(sub);
    return true;
}

// Starts an answer in the same message object that held the request. The request's items and
// address are gone afterwards, so callers copy them into locals first.
void CVokNetData::BeginAnswer(unsigned id, uint32_t ip, uint32_t port, int32_t sub) {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(id);
    m.m_head.srcIp = ip;
    m.m_head.srcPort = port;
    m.m_head.subId = sub;
}

// ---- 21: a jump to another unit asked through the cache ----

bool CVokNetData::CacheJumpSpaceUnitID() {
    CVokNetMsg& m = *m_pNetMsg;
    CCacheItems r(m);
    // The declarators of one declaration are evaluated from left to right, so the items are read
    // in the order written. The same reads placed as arguments of one call would have no fixed
    // order.
    const int32_t unit = r.Int(), map = r.Int();
    const uint8_t reserved = r.Byte(), addSvr = r.Byte();
    if (!r.Ok()) return RefuseCache("jump without unit, map and two flags", int(m.m_head.itemCount));
    // Saved now because the jump request is built in this same message. The address then travels
    // as items 0 and 1, since the request goes over the main server's link.
    const uint32_t ip = m.m_head.srcIp, port = m.m_head.srcPort;
    m.BNetAddMsgBegin(EMT_JUMP_GV);
    m.BNetAddMsgIntData(0, int32_t(ip), 0);
    m.BNetAddMsgIntData(1, int32_t(port), 0);
    m.BNetAddMsgIntData(2, unit, 0);
    m.BNetAddMsgIntData(3, map, 0);
    m.BNetAddMsgData(4, 1, &reserved, 0);
    m.BNetAddMsgData(5, 1, &addSvr, 0);
    const uint8_t jumpSpace = 1;
    m.BNetAddMsgData(6, 1, &jumpSpace, 0);
    // Without a working link to the main server the request is dropped here, not queued.
    if (LinkWorking(m_cMsgClient)) m_cMsgClient.MsgIn(m);
    PLog(0)->Output(kSinks, LOG_INFO, "【跳关】请求主服务器跳转：单元ID[%d] 地图ID[%d] 地址[%s/%d]", unit, map,
                    Dotted(ip).c_str(), int(port));
    return true;
}

// ---- 53, 54: searches the cache answered ----

bool CVokNetData::CacheReturnSearchID() {
    CVokNetMsg& m = *m_pNetMsg;
    CCacheItems r(m);
    const int32_t id = r.Int();
    const int32_t cls = r.Int();
    const int32_t n = r.Int();
    const int32_t third = r.Int();
    std::vector<uint8_t> offsets, data;
    // Offsets and rows exist only when there is at least one row; an answer with n = 0 consists of
    // the four integers alone. For n = 3 the offsets item must hold 12 bytes.
    if (r.Ok() && n >= 1) {
        offsets = r.Bytes();
        // The rows come cut into four items that are joined in order, so an offset counts from the
        // start of the joined bytes and may point into any part.
        for (int k = 0; k < 4 && r.Ok(); ++k) {
            std::vector<uint8_t> part = r.Bytes();
            data.insert(data.end(), part.begin(), part.end());
        }
    }
    if (!r.Ok()) return RefuseCache("search answer without its items", int(m.m_head.itemCount));
    // Sizes before any copy: n offsets of 4 bytes, each inside the rows.
    if (n < 0 || (n >= 1 && (offsets.size() != size_t(n) * 4 || data.size() > VokD3D::SSearchInfo::kDataBytes)))
        return RefuseCache("search answer whose sizes do not match its count", n);
    for (int32_t k = 0; k < n; ++k)
        if (VokD3D::ByteCursor::U32At(offsets.data() + size_t(k) * 4) >= data.size() && !data.empty())
            return RefuseCache("search answer offset past its rows", k);
    uint32_t clsIndex = 0;
    if (!ClassIndex(cls, clsIndex)) return RefuseCache("search answer for no class", cls);
    // A search already known under this id keeps its rows and the new answer is dropped. This
    // counts as handled, since the message itself is well formed.
    if (VokD3D::SSearchInfo* old = m_rt.GetDBSearchInfo(uint32_t(id))) {
        PLog(0)->Output(kSinks, LOG_WARNING, "[Warning]:CacheReturnSearchID() 查询对象已存在: 查询对象ID[%d] 查询类别ID[%d]",
                        id, int(old->ndClass));
        return true;
    }
    VokD3D::SSearchInfo* s = m_rt.AddDBSearchInfo(uint32_t(id));
    if (!s) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:CacheReturnSearchID() 添加查询对象失败: 查询对象ID[%d]", id);
        return true;
    }
    s->ndClass = clsIndex;
    s->nRowCount = n;
    s->nMaximum = third;
    if (n >= 1) {
        s->offsets.assign(size_t(n), 0xFFFFFFFFu);
        for (int32_t k = 0; k < n; ++k) s->offsets[size_t(k)] = VokD3D::ByteCursor::U32At(offsets.data() + size_t(k) * 4);
        // The buffer gets its full fixed size whatever arrived, with zeros behind the rows. The
        // copy fits because the joined size was held to kDataBytes above.
        s->data.assign(VokD3D::SSearchInfo::kDataBytes, 0);
        std::copy(data.begin(), data.end(), s->data.begin());
    }
    return true;
}

bool CVokNetData::CacheEndSearchID() {
    CVokNetMsg& m = *m_pNetMsg;
    CCacheItems r(m);
    const int32_t id = r.Int(), flag = r.Int();
    if (!r.Ok()) return RefuseCache("search end without id and flag", int(m.m_head.itemCount));
    // With flag 1 the database is told of the end as well, if its link works. The local search is
    // deleted in either case, even when the database could not be told.
    if (flag == 1 && DBLinkWorking()) {
        VokD3D::CDBItemList end(EMT_SEARCH_END);
        end.AddInt(0, id);
        m_pDBLink->Send(VokD3D::EDBPeer::Database, end);
    }
    m_rt.DelSearchByID(uint32_t(id));
    return true;
}

// ---- rooms ----

bool CVokNetData::CacheRoomLost(bool deleted) {
    // Handles a room whose player was lost. Both forms begin with room class, id slot and id
    // value; the quit form adds the slots of the two player counts. A room that is not here is
    // passed over without a log line.
    CVokNetMsg& m = *m_pNetMsg;
    CCacheItems r(m);
    int32_t v[5] = {};
    r.Ints(v, deleted ? 3 : 5);
    if (!r.Ok()) return RefuseCache("lost player's room without its items", int(m.m_head.itemCount));
    const char* who = deleted ? "CacheDelRoomLostModify" : "CacheQuitRoomLostModify";
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==%s()=============", who);
    uint32_t cls = 0;
    if (v[1] == 0 || (!deleted && (v[3] == 0 || v[4] == 0)) || !ClassIndex(v[0], cls)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:%s() 传入的消息属性值数据错误：ndRoomSubID:%d, ndRoomIDAttr:%d", who,
                        v[0], v[1]);
        return true;
    }
    SInstance* room = FindByAttr(cls, uint32_t(v[1]), v[2]);
    if (!room) return true;
    if (deleted) {
        const SSubstance& c = m_rt.Substances()[room->ndSubID];
        // The room is only marked as deleted, not removed. The loop is bounded by the class's
        // attribute count and by the instance's own slot count, as the instance is written
        // directly.
        for (uint32_t s = 0; s < c.nwAttribNum && s < room->nwSlotCount; ++s)
            if (c.TypeOf(s) == kNetStateType) {
                room->uData[s].nData = kInsNetDeleted;
                break;
            }
        PLog(0)->Output(kSinks, LOG_INFO, "删除异常掉线玩家所在的房间实例：房间ID[AttrID:%d,Val:%d]", v[1], v[2]);
        return true;
    }
    // Both slots are checked before either is written, so the camp count and the room count change
    // together or not at all.
    if (!SlotFits(room, v[3], EDT_INT) || !SlotFits(room, v[4], EDT_INT)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:%s() 属性不是房间的整数属性：ndCampCurUserAttr:%d, ndCurUserAttr:%d",
                        who, v[3], v[4]);
        return true;
    }
    room->uData[v[3]].nData -= 1;
    room->uData[v[4]].nData -= 1;
    if (room->pcNetFlag) room->pcNetFlag.Set(v[4], 1);
    return true;
}

// Tells a client about a new room and notes the room on its creator's actor. The room instance
// made here never enters the game: it is filled from the message, used to build the answer, and
// deleted on every way out.
bool CVokNetData::CacheNRModify() {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t ip = m.m_head.srcIp, port = m.m_head.srcPort;
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==CacheNRModify()=============");
    uint32_t cls = 0;
    // The remainder of a negative subId can still be 0, as for -10000, which would pass as class
    // 0; hence the separate sign test.
    if (!ClassIndex(m.m_head.subId % int32_t(kSubSlotsFactor), cls) || m.m_head.subId < 0)
        return RefuseCache("new room of no class", m.m_head.subId);
    SInstance* room = m_rt.CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
    if (!room) return true;
    if (GetDataFromMsg(room) < 0) {
        m_rt.DelInstanceData(room);
        return RefuseCache("new room the class cannot hold", int(cls));
    }
    // Reading continues behind the attributes that GetDataFromMsg took, because nothing rewinds
    // the message between the two. The order of these two steps is therefore part of the message
    // format.
    CCacheItems r(m);
    int32_t v[13];
    r.Ints(v, 13);
    if (!r.Ok()) {
        m_rt.DelInstanceData(room);
        return RefuseCache("new room without its player items", int(m.m_head.itemCount));
    }
    const int32_t actorSub = v[0], idAttr = v[1], actorId = v[2], campAttr = v[3], camp = v[4], sceneAttr = v[5],
                  scene = v[6], roomAttr = v[7], stateAttr = v[8], state = v[9], roomId = v[10], masterAttr = v[11],
                  master = v[12];
    if (!idAttr || !campAttr || !sceneAttr || !roomAttr || !stateAttr || !masterAttr) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]:CacheNRModify() 传入的消息属性值数据错误：ndActorIDAttr:%d, ndCampAttr:%d, "
                        "ndSceneIDAttr:%d, ndActorRoomIDAttr:%d, ndActorStateAttr:%d, ndMasterAttr:%d",
                        idAttr, campAttr, sceneAttr, roomAttr, stateAttr, masterAttr);
        m_rt.DelInstanceData(room);
        return true;
    }
    uint32_t actorCls = 0;
    SInstance* actor = ClassIndex(actorSub, actorCls) ? FindByAttr(actorCls, uint32_t(idAttr), actorId) : nullptr;
    // A creator who is not found, or whose class does not fit, leaves the actor unchanged but does
    // not stop the answer: the client still gets the room below.
    if (!actor) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:CacheNRModify() 查找不到新建房间的玩家实例：类别ID[%d] 角色ID[AttrID:%d,Val:%d]",
                        actorSub, idAttr, actorId);
    } else if (!SlotsOfType(actor, {roomAttr, campAttr, sceneAttr, stateAttr, masterAttr}, "CacheNRModify")) {
        actor = nullptr;
    } else {
        actor->uData[roomAttr].nData = roomId;
        actor->uData[campAttr].nData = camp;
        actor->uData[sceneAttr].nData = scene;
        actor->uData[stateAttr].nData = state;
        actor->uData[masterAttr].nData = master;
        if (actor->pcNetFlag) actor->pcNetFlag.Set(roomAttr, 1);
    }
    BeginAnswer(EMT_NEW_ROOM, ip, port, 0);
    // Marking the attributes to send comes before filling the message from the instance. If either
    // step fails, nothing is sent.
    const bool filled = MakeSvrAttrSendState(room, EAST_PUBLIC_ALL) && FillMsgFromInstance(room);
    // The address is written again after the filling, so the answer goes to the client whatever
    // the filling left in the head.
    m.m_head.srcIp = ip;
    m.m_head.srcPort = port;
    // The six player values follow the room's attributes under keys of their own: actorId gets
    // 8002, camp 8003, and so on up to master at 8007.
    int key = 8002;
    for (int32_t x : {actorId, camp, scene, roomId, state, master}) m.BNetAddMsgIntData(key++, x, 0);
    if (filled) AnswerClient();
    m_rt.DelInstanceData(room);
    return true;
}

// Lets a handler check its whole set of slots before the first write, so that an instance is never
// changed halfway. The first slot that does not fit is logged and ends the check.
bool CVokNetData::SlotsOfType(const SInstance* instance, const std::vector<int32_t>& slots, const char* who) {
    for (int32_t s : slots)
        if (!SlotFits(instance, s, EDT_INT)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:%s() 属性[%d]不是类别[%d]的整数属性，未写入", who, s,
                            int(instance->ndSubID));
            return false;
        }
    return true;
}

// Handles joining, quitting and deleting a room in three steps: the actor's slots, the room
// instance, and the answer to the client. The first two do not depend on each other, and the
// answer goes out even if the actor or the room is not here.
bool CVokNetData::CacheRoomPlayer(uint32_t id) {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t ip = m.m_head.srcIp, port = m.m_head.srcPort;
    const bool join = id == EMT_ADD_ROOM, quit = id == EMT_QUIT_ROOM;
    const char* who = join ? "CacheARModify" : quit ? "CacheQRModify" : "CacheDRModify";
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==%s()=============", who);
    CCacheItems r(m);
    int32_t v[15] = {};
    r.Ints(v, id == EMT_DEL_ROOM ? 13 : 15);
    if (!r.Ok()) return RefuseCache("room message without its items", int(m.m_head.itemCount));
    // Items in the message's own order, then by name.
    int32_t actorSub = v[0], idAttr = v[1], actorId = v[2], campAttr = v[3], camp = v[4], sceneAttr = v[5],
            scene = v[6], roomAttr = v[7];
    // The room id sits at item 8 in a join but at item 12 in the other two messages, which moves
    // the items in between by one. The names are filled per message kind so that the rest can
    // ignore the difference.
    int32_t roomId, stateAttr, state, roomSub, roomIdAttr, campCountAttr = 0, countAttr = 0;
    if (join) {
        roomId = v[8], stateAttr = v[9], state = v[10], roomSub = v[11], roomIdAttr = v[12], campCountAttr = v[13],
        countAttr = v[14];
    } else {
        stateAttr = v[8], state = v[9], roomSub = v[10], roomIdAttr = v[11], roomId = v[12];
        if (quit) campCountAttr = v[13], countAttr = v[14];
    }
    // Only joining and quitting change player counts, so a delete message carries no count slots
    // and must not be rejected for lacking them.
    const bool counts = join || quit;
    if (!idAttr || !campAttr || !sceneAttr || !roomAttr || !stateAttr || !roomIdAttr ||
        (counts && (!campCountAttr || !countAttr))) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]:%s() 传入的消息属性值数据错误：ndActorIDAttr:%d, ndCampAttr:%d, ndSceneIDAttr:%d, "
                        "ndActorRoomIDAttr:%d, ndRoomIDAttr:%d, ndCampCurUserAttr:%d, ndCurUserAttr:%d, "
                        "ndActorStateAttr:%d",
                        who, idAttr, campAttr, sceneAttr, roomAttr, roomIdAttr, campCountAttr, countAttr, stateAttr);
        return true;
    }
    uint32_t actorCls = 0, roomCls = 0;
    SInstance* actor = ClassIndex(actorSub, actorCls) ? FindByAttr(actorCls, uint32_t(idAttr), actorId) : nullptr;
    if (!actor)
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:%s() 查找不到加入房间的玩家实例：类别ID[%d] 角色ID[AttrID:%d,Val:%d]",
                        who, actorSub, idAttr, actorId);
    else if (SlotsOfType(actor, {roomAttr, campAttr, sceneAttr, stateAttr}, who)) {
        // Room id 0 takes the actor out of its room, whatever room the message names.
        actor->uData[roomAttr].nData = join ? roomId : 0;
        actor->uData[campAttr].nData = camp;
        actor->uData[sceneAttr].nData = scene;
        actor->uData[stateAttr].nData = state;
        if (actor->pcNetFlag) actor->pcNetFlag.Set(roomAttr, 1);
    }
    if (ClassIndex(roomSub, roomCls)) {
        if (counts) {
            SInstance* room = FindByAttr(roomCls, uint32_t(roomIdAttr), roomId);
            if (room && SlotsOfType(room, {campCountAttr, countAttr}, who)) {
                // A room with 3 players goes to 4 on a join and to 2 on a quit, in both the camp
                // count and the room count.
                const int32_t d = join ? 1 : -1;
                room->uData[campCountAttr].nData += d;
                room->uData[countAttr].nData += d;
                if (room->pcNetFlag) room->pcNetFlag.Set(countAttr, 1);
            }
        } else if (SSubstance* c = m_rt.MutableSubstance(roomCls); c && c->TypeOf(uint32_t(roomIdAttr)) == EDT_INT) {
            // Goes through the whole class and marks every room with this id, where the joining
            // and quitting branch uses just the one FindByAttr returns.
            for (SInstance* room = c->psHead; room; room = room->psNext) {
                // The class check above says nothing about how many slots this instance holds, so
                // the bound is tested per room before the id is read.
                if (uint32_t(roomIdAttr) >= room->nwSlotCount || room->uData[roomIdAttr].nData != roomId) continue;
                for (uint32_t s = 0; s < c->nwAttribNum && s < room->nwSlotCount; ++s)
                    if (c->TypeOf(s) == kNetStateType) room->uData[s].nData = kInsNetDeleted;
                PLog(0)->Output(kSinks, LOG_INFO, "删除请求删除房间的玩家所在的房间实例：房间ID[AttrID:%d,Val:%d]",
                                roomIdAttr, roomId);
            }
        }
    }
    BeginAnswer(id, ip, port, 0);
    // The actor's own slot numbers are left out of the answer. What remains keeps the order it
    // arrived in, so the room id again sits early in a join and later in the others: nine items
    // for join and quit, seven for delete.
    std::vector<int32_t> items;
    if (join) items = {actorId, camp, scene, roomId, state, roomSub, roomIdAttr, campCountAttr, countAttr};
    else if (quit) items = {actorId, camp, scene, state, roomSub, roomIdAttr, roomId, campCountAttr, countAttr};
    else items = {actorId, camp, scene, state, roomSub, roomIdAttr, roomId};
    int key = 0;
    for (int32_t x : items) m.BNetAddMsgIntData(key++, x, 0);
    AnswerClient();
    return true;
}

// Applies a room answer through RoomAnswer and then repeats it to the client. The integers are
// kept in v because RoomAnswer needs the received message, while the client's copy has to be built
// over it.
bool CVokNetData::CacheRoomAnswer(int ints) {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t ip = m.m_head.srcIp, port = m.m_head.srcPort, id = m.m_head.id;
    const int32_t sub = m.m_head.subId;
    CCacheItems r(m);
    // Room for the largest count DispatchCacheMsg passes, which is 11. A message with more
    // integers needs a larger array.
    int32_t v[11] = {};
    r.Ints(v, ints);
    if (!r.Ok()) return RefuseCache("room answer without its items", int(m.m_head.itemCount));
    uint32_t cls = 0;
    if (!ClassIndex(sub, cls)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: room answer %u for no class [%d]; dropped", unsigned(id), sub);
        return true;
    }
    // The reader above has moved past the integers; RoomAnswer must find them from the first item
    // on.
    m.BNetGetMsgBegin();
    RoomAnswer(id);
    // Only a zone server passes the answer on. Other kinds of server stop once it has been
    // applied.
    if (m_rt.NetType() != VokD3D::NET_ZONE_SERVER) return true;
    BeginAnswer(id, ip, port, sub);
    for (int k = 0; k < ints; ++k) m.BNetAddMsgIntData(k, v[k], 0);
    AnswerClient();
    return true;
}

// Makes a player the master of a room and gives its actor the room's settings. After class, actor
// id and master slot the items come in slot and value pairs; the slot holding the actor id comes
// from the runtime, not from the message.
bool CVokNetData::CacheReelectRoomMaster() {
    CVokNetMsg& m = *m_pNetMsg;
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==CacheReelectRoomMaster()=============");
    CCacheItems r(m);
    int32_t v[9];
    r.Ints(v, 9);
    if (!r.Ok()) return RefuseCache("room master without its items", int(m.m_head.itemCount));
    const int32_t idAttr = int32_t(m_rt.ActorIdAttrib());
    if (!idAttr || !v[2] || !v[3] || !v[5] || !v[7]) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]:CacheReelectRoomMaster() 传入的消息属性值数据错误：m_ndActorIDAttrID:%d, "
                        "ndRoomMasterAttr:%d, ndMaxRoomerAttr:%d, ndFieldTimeAttr:%d, ndFightModeAttr:%d",
                        idAttr, v[2], v[3], v[5], v[7]);
        return true;
    }
    uint32_t cls = 0;
    SInstance* actor = ClassIndex(v[0], cls) ? FindByAttr(cls, uint32_t(idAttr), v[1]) : nullptr;
    if (!actor) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:CacheReelectRoomMaster() 查找不到玩家实例：角色ID[%d]", v[1]);
        return true;
    }
    if (!SlotsOfType(actor, {v[2], v[3], v[5], v[7]}, "CacheReelectRoomMaster")) return true;
    actor->uData[v[2]].nData = 1;
    actor->uData[v[3]].nData = v[4];
    actor->uData[v[5]].nData = v[6];
    actor->uData[v[7]].nData = v[8];
    VokD3D::MarkModified(actor, uint32_t(v[2]));
    return true;
}

// ---- 139, 140: the entering player's stored instances ----

void CVokNetData::CacheActorArrived(SLineUserInfo* user) {
    // Completes an entry once the cache server has delivered the actor. Both callers have already
    // made sure that the user has an actor. The order matters: the actor enters the game and is
    // sent to its client first, and the instances that waited for it follow.
    SInstance* actor = user->psActor;
    actor->ucSyncKind = 0;
    user->nRemoved = 0;
    m_accountWait.erase(user);
    // From here on the runtime owns the actor, so it leaves the set that FreeCachePending would
    // delete from.
    m_cacheWaitActors.erase(actor);
    m_rt.AddActInstance(actor);
    if (!m_rt.InstanceValid(actor)) m_rt.FiniAddInstance(actor);
    SendOwnActor(user);
    auto at = m_cachePending.find(user);
    if (at != m_cachePending.end()) {
        // The list is moved out and its map entry erased before the instances are added. While the
        // calls below run, no clean-up of this user can find the same instances and delete them.
        std::vector<SInstance*> pending = std::move(at->second);
        m_cachePending.erase(at);
        for (SInstance* i : pending) {
            m_rt.FiniAddInstance(i);
            AddCacheNode(user, i);
            // Relies on AddCacheNode having made the entry: looking up a missing key here would
            // create an empty one and write through it.
            user->cacheSynAt[i]->ucFlags = 0;
        }
    }
    // The client went while the cache server was answering: the entry is
    // made whole, as the cache server holds it so, and then left.
    if (user->ndDroppedAt) {
        user->ndDroppedAt = 0;
        user->nRemoved = 1;
        SetActorNetState(actor, kInsNetDeleted);
        PLog(0)->Output(kSinks, LOG_INFO, "客户端已断线，角色进入后即退出: [角色名=%s]", BNetShownText(user->szActorName).c_str());
    }
}

bool CVokNetData::CacheActorData() {
    CVokNetMsg& m = *m_pNetMsg;
    CCacheItems r(m);
    const std::vector<uint8_t> data = r.Bytes();
    // The item must be exactly 4 bytes, because U32At below reads that many from it.
    if (!r.Ok() || data.size() != 4) return RefuseCache("actor data without its 4-byte item", int(data.size()));
    const uint32_t ip = m.m_head.srcIp, port = m.m_head.srcPort;
    SLineUserInfo* user = m_lineUsers.ByAddress(ip, port);
    if (!user || !user->psActor) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:CacheActorData() 找不到玩家实例：地址[%s/%d]", Dotted(ip).c_str(),
                        int(port));
        return true;
    }
    SInstance* actor = user->psActor;
    if (!m_rt.InstanceValid(actor)) m_rt.FiniAddInstance(actor);
    // The slot keeps what the game gives it only when it holds 4 bytes. What
    // the slot means is the game's, and a class may leave it out: an absent
    // slot is skipped as every operation skips one, without a word.
    const uint32_t type = actor->pndType && kSlotCacheData < actor->nwSlotCount ? actor->pndType[kSlotCacheData]
                                                                                 : uint32_t(VokD3D::EDT_ABSENT);
    // The four bytes are stored as they are, without conversion; an integer and a float slot both
    // take them as raw bits.
    if (type == EDT_INT || type == VokD3D::EDT_FLOAT)
        actor->uData[kSlotCacheData].raw = VokD3D::ByteCursor::U32At(data.data());
    else if (type != VokD3D::EDT_ABSENT)
        PLog(0)->Output(kSinks, LOG_WARNING, "[Warning]:CacheActorData() 类别[%d]的属性6不是4字节属性，未写入",
                        int(actor->ndSubID));
    // The actor needs a cache id before its full state is sent, since the cache server may name a
    // player by that id. Without a cache link this part is skipped and the player still enters.
    if (CacheWorking()) {
        if (!ActorCacheID(actor)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::GetEmptyCacheID() 类别[%d]无可用的CacheID", int(actor->ndSubID));
            return true;
        }
        // The received message is reused for sending. This is possible because its data and the
        // address were copied out above.
        m.m_head.id = EMT_CACHE_SYN_ALL;
        MakeSvrAttrSendState(actor, EAST_CACHE_ALL);
        if (FillMsgForCache(actor, user->szActorName)) SendSpecMsgToCache(user);
    }
    CacheActorArrived(user);
    return true;
}

// Gives the actor a cache id and returns 1, or 0 if none is free. A known actor gets the id it had
// before, so a player who returns keeps it as long as nobody online uses it. Otherwise a new id is
// drawn and remembered in place of the old one.
int CVokNetData::ActorCacheID(SInstance* actor) {
    const VokD3D::UVokData* id = actor->Slot(m_rt.ActorIdAttrib());
    // An actor without an id of its own cannot be recognised later, so it simply gets a free cache
    // id and nothing is remembered.
    if (!id || id->nData == 0 || !actor->Slot(kSlotCacheId)) return GetEmptyCacheID(actor);
    // Class in the upper half, actor id in the lower, so equal ids in different classes stay
    // apart: class 3 with id 7 gives 12884901895.
    const uint64_t key = uint64_t(actor->ndSubID) << 32 | id->ndData;
    auto known = m_actorCacheIds.find(key);
    // Taken again only while no one online holds it.
    if (known != m_actorCacheIds.end() && !m_lineUsers.ByCacheId(uint32_t(known->second))) {
        actor->uData[kSlotCacheId].raw = known->second;
        // The slot was written directly, so the user list has to be told, or looking the player up
        // by cache id would miss the new value.
        if (actor->psLineUser) m_lineUsers.NoteCacheId(actor->psLineUser);
        return 1;
    }
    if (!GetEmptyCacheID(actor)) return 0;
    m_actorCacheIds[key] = actor->uData[kSlotCacheId].raw;
    // Same layout as the key above, but with the cache id in the lower half; the two kinds of
    // number must not be mixed up.
    m_reservedCacheIds.insert(uint64_t(actor->ndSubID) << 32 | uint32_t(actor->uData[kSlotCacheId].raw));
    return 1;
}

// Takes one stored instance of an entering player. An instance of the actor's own class is the
// actor itself and completes the entry; any other is merged into a matching local instance or kept
// until the actor arrives.
bool CVokNetData::ProCacheActorData() {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t ip = m.m_head.srcIp, port = m.m_head.srcPort;
    SLineUserInfo* user = m_lineUsers.ByAddress(ip, port);
    if (!user || !user->psActor) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:ProCacheActorData() 查找不到玩家实例：地址[%s/%d]", Dotted(ip).c_str(),
                        int(port));
        return true;
    }
    // Negative values are mapped to -1 before the remainder is taken, so that -10000 is refused
    // and does not pass as class 0.
    const int32_t sub = m.m_head.subId < 0 ? -1 : m.m_head.subId % int32_t(kSubSlotsFactor);
    uint32_t cls = 0;
    if (!ClassIndex(sub, cls)) return RefuseCache("stored instance of no class", m.m_head.subId);
    if (cls == user->psActor->ndSubID) {
        if (GetDataFromMsg(user->psActor) < 0) return RefuseCache("stored actor the class cannot hold", int(cls));
        CacheActorArrived(user);
        return true;
    }
    SInstance* got = m_rt.CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
    if (!got) return true;
    if (GetDataFromMsg(got) < 0) {
        m_rt.DelInstanceData(got);
        return RefuseCache("stored instance the class cannot hold", int(cls));
    }
    got->ucSyncKind = 0;
    got->ucCacheLeave = 0;
    if (SInstance* local = m_rt.CompareInstance(got)) {
        // The message was already read into got, which served only to find its counterpart.
        // Rewinding lets the same data be read once more into the local instance, after which got
        // is no longer needed.
        m.BNetGetMsgBegin();
        GetDataFromMsg(local);
        m_rt.DelInstanceData(got);
        local->ucSyncKind = 0;
        local->ucCacheLeave = 0;
        // The instance may already be in the user's list; the test keeps it from being entered
        // twice.
        if (!user->cacheSynAt.count(local)) AddCacheNode(user, local);
        user->cacheSynAt[local]->ucFlags = 0;
        return true;
    }
    MakeCacheGuard();
    std::vector<SInstance*>& pending = m_cachePending[user];
    // Bounds how many instances may pile up for one user whose actor has not arrived. At the limit
    // the new instance is deleted and those already waiting are kept.
    if (pending.size() >= kCachePendingMax) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:ProCacheActorData() 玩家[%s]的待入实例已达上限[%u]，丢弃类别[%d]",
                        BNetShownText(user->szActorName).c_str(), unsigned(kCachePendingMax), int(cls));
        m_rt.DelInstanceData(got);
        return true;
    }
    // The list now owns the instance, until CacheActorArrived adds it to the game or
    // DropCachePending or the guard deletes it.
    pending.push_back(got);
    return true;
}

// ---- 145: a notice from another player ----

bool CVokNetData::AnswerNotify() {
    // Writes a notice into the slots of the target player's actor. The target is named by cache
    // id, while the slots to write come from the sender's message, so they are checked against the
    // actor's class before the first write.
    CVokNetMsg& m = *m_pNetMsg;
    CCacheItems r(m);
    const int32_t chatId = r.Int(), notifyAttr = r.Int(), notifyVal = r.Int(), senderIdAttr = r.Int(),
                  senderId = r.Int(), senderNameAttr = r.Int();
    const std::string name = r.Text();
    const int32_t length = r.Int(), paramAttr = r.Int(), type = r.Int();
    int32_t params[4] = {};
    // The type decides how many parameters follow: three for type 3, four for type 4, none for any
    // other.
    const int nParams = type == 3 ? 3 : type == 4 ? 4 : 0;
    r.Ints(params, nParams);
    if (!r.Ok()) return RefuseCache("notice without its items", int(m.m_head.itemCount));
    (void)length;  // the text's own length counts, whatever the sender claims
    if (!notifyAttr || !senderIdAttr || !senderNameAttr || (nParams && !paramAttr)) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]AnswerNotify() 传入的消息属性值数据错误：ndNotifyAttr:%d, ndSenderActIDAttr:%d, "
                        "ndSenderNameAttr:%d, ndActParamAttr:%d",
                        notifyAttr, senderIdAttr, senderNameAttr, paramAttr);
        return true;
    }
    SLineUserInfo* user = m_lineUsers.ByCacheId(uint32_t(chatId));
    SInstance* actor = user ? user->psActor : nullptr;
    if (!actor) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]AnswerNotify() 查找不到该目标玩家实例：ChatID[%d]", chatId);
        return true;
    }
    bool fits = SlotsOfType(actor, {notifyAttr, senderIdAttr}, "AnswerNotify") &&
                SlotFits(actor, senderNameAttr, VokD3D::EDT_STRING);
    // The parameters use consecutive slots starting at paramAttr: with paramAttr 20 and type 3
    // these are 20, 21 and 22. Each must be an integer slot of the actor.
    for (int k = 0; fits && k < nParams; ++k) fits = SlotsOfType(actor, {paramAttr + k}, "AnswerNotify");
    if (!fits) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]AnswerNotify() 目标玩家的属性不合：类别[%d]", int(actor->ndSubID));
        return true;
    }
    actor->uData[notifyAttr].nData = notifyVal;
    actor->uData[senderIdAttr].nData = senderId;
    // The slot owns its text, so it gets a copy of its own and the old text is freed before the
    // pointer is replaced; otherwise it would be lost.
    char* copy = VokD3D::DupText(name.c_str(), name.size());
    VokD3D::FreeText(actor->uData[senderNameAttr].pcData);
    actor->uData[senderNameAttr].pcData = copy;
    if (actor->pcNetFlag) {
        actor->pcNetFlag.Set(notifyAttr, 1);
        actor->pcNetFlag.Set(senderIdAttr, 1);
    }
    for (int k = 0; k < nParams; ++k) actor->uData[paramAttr + k].nData = params[k];
    return true;
}

// ---- 180: the bonus pool ----

bool CVokNetData::CacheNotifyBonusPool() {
    // Updates the bonus pools from a list of records, making an instance for a pool type not seen
    // before. All sizes and offsets are checked before the first record is applied, so a refused
    // message changes no pool.
    CVokNetMsg& m = *m_pNetMsg;
    CCacheItems r(m);
    const int32_t n = r.Int();
    // An empty pool is answered before the remaining items are read, so a message that ends after
    // its count is not refused.
    if (r.Ok() && n == 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::CacheNotifyBonusPool() 奖金池数量为空...");
        return true;
    }
    const std::vector<uint8_t> offsets = r.Bytes();
    const int32_t length = r.Int();
    const std::vector<uint8_t> block = r.Bytes();
    if (!r.Ok()) return RefuseCache("bonus pool without its items", int(m.m_head.itemCount));
    // Sizes before any read: n offsets, a block of the length given, every
    // record of 8 bytes inside it.
    if (n < 0 || offsets.size() != size_t(n) * 4 || length < 0 || block.size() != size_t(length))
        return RefuseCache("bonus pool whose sizes do not match", n);
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t at = VokD3D::ByteCursor::U32At(offsets.data() + size_t(k) * 4);
        // With a block of 24 bytes, offset 16 is the last one accepted, since 16 + 8 = 24. The sum
        // is made in 64 bits because an offset near the 32-bit limit would otherwise wrap to a
        // small number and pass.
        if (uint64_t(at) + 8 > block.size()) return RefuseCache("bonus pool record past its block", k);
    }
    uint16_t cls = 0, typeSlot = 0, amountSlot = 0;
    SSubstance* c = BonusPool(cls, typeSlot, amountSlot) ? m_rt.MutableSubstance(cls) : nullptr;
    if (!c || c->TypeOf(typeSlot) != EDT_INT || c->TypeOf(amountSlot) != EDT_INT) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::CacheNotifyBonusPool() 奖金池未初始化...");
        return true;
    }
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t at = VokD3D::ByteCursor::U32At(offsets.data() + size_t(k) * 4);
        // A record is two 4-byte integers, the type and then the amount. The type is also the key
        // by which the pool's instance is found.
        const int32_t type = VokD3D::ByteCursor::I32At(block.data() + at);
        const int32_t amount = VokD3D::ByteCursor::I32At(block.data() + at + 4);
        SInstance* pool = FindByAttr(cls, typeSlot, type);
        if (pool) {
            pool->uData[typeSlot].nData = type;
            pool->uData[amountSlot].nData = amount;
            if (pool->pcNetFlag) {
                pool->pcNetFlag.Set(typeSlot, 1);
                pool->pcNetFlag.Set(amountSlot, 1);
            }
            PLog(0)->Output(kSinks, LOG_INFO, "[奖金池]: 更新奖金池数据: 类型=%d, 数量=%d", type, amount);
            continue;
        }
        pool = m_rt.CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
        // The class has the two slots, but the new instance is asked as well before it is written
        // directly. One that lacks them is deleted, and the loop goes on with the next record.
        if (!pool || !pool->Slot(typeSlot) || !pool->Slot(amountSlot)) {
            if (pool) m_rt.DelInstanceData(pool);
            continue;
        }
        pool->uData[typeSlot].nData = type;
        pool->uData[amountSlot].nData = amount;
        // Marked as new before it enters the game, so it is never there without that state.
        SetActorNetState(pool, kInsNetNew);
        m_rt.FiniAddInstance(pool);
        PLog(0)->Output(kSinks, LOG_INFO, "[奖金池]: 新建奖金池数据: 类型=%d, 数量=%d", type, amount);
    }
    return true;
}

// ---- 181, 183, 187: gold, inviter, diamonds ----

bool CVokNetData::CacheNotifyCurrency(uint32_t id) {
    // Handles three answers of the same shape: account, slot and value. They differ only in their
    // log texts; the message itself names the slot to write.
    CVokNetMsg& m = *m_pNetMsg;
    CCacheItems r(m);
    const std::string account = r.Text();
    // The slot comes as a 2-byte item, unlike the slots in the room messages, so it must be read
    // with U16.
    const uint16_t slot = r.U16();
    const int32_t value = r.Int();
    if (!r.Ok()) return RefuseCache("currency answer without account, slot and value", int(m.m_head.itemCount));
    // The account comes from the cache server as it stands: shown escaped,
    // so no name can write a line of its own into the log.
    const std::string shown = BNetShownText(account.c_str());
    const char* what = id == EMT_READ_USER_GOLD ? "金豆" : id == EMT_GET_USER_REFEREE ? "邀请人" : "钻石";
    PLog(0)->Output(kSinks, LOG_INFO, "消息数据：账号=%s, %s(AttrID=%d, AttrVal=%d)", shown.c_str(), what, int(slot),
                    value);
    SLineUserInfo* user = m_lineUsers.ByAccount(account.c_str());
    // With the user gone the value is not stored here, only logged together with the account.
    if (!user) {
        if (id == EMT_READ_USER_GOLD)
            PLog(0)->Output(kSinks, LOG_WARNING, "[金豆]: 用户下线，更新金豆数据失败: 用户名=%s, 数量=%d", shown.c_str(), value);
        else if (id == EMT_GET_USER_REFEREE)
            PLog(0)->Output(kSinks, LOG_WARNING, "[邀请人]: 用户下线，更新邀请人数据失败: 用户名=%s, 邀请人ID=%d",
                            shown.c_str(), value);
        else
            PLog(0)->Output(kSinks, LOG_WARNING, "[支付钻石]: 用户下线，更新用户支付钻石数据失败: 用户名=%s, 支付钻石=%d",
                            shown.c_str(), value);
        return true;
    }
    SInstance* actor = user->psActor;
    if (!actor) return true;
    // A slot of 0 is refused here too, since SlotFits takes it for "none".
    if (!SlotsOfType(actor, {int32_t(slot)}, "CacheNotifyCurrency")) return true;
    actor->uData[slot].nData = value;
    if (actor->pcNetFlag) actor->pcNetFlag.Set(slot, 1);
    if (id == EMT_READ_USER_GOLD)
        PLog(0)->Output(kSinks, LOG_INFO, "[金豆]: 更新用户金豆数据: 用户名=%s, 数量=%d", shown.c_str(), value);
    else if (id == EMT_GET_USER_REFEREE)
        PLog(0)->Output(kSinks, LOG_INFO, "[邀请人]: 更新用户邀请人数据: 用户名=%s, 邀请人ID=%d", shown.c_str(), value);
    else
        PLog(0)->Output(kSinks, LOG_INFO, "[支付钻石]: 更新用户支付钻石数据: 用户名=%s, 支付钻石(AttrID=%d, AttrVal=%d)",
                        shown.c_str(), int(slot), value);
    return true;
}

bool CVokNetData::CacheNotifyReceiptVerify(bool verified) {
    CVokNetMsg& m = *m_pNetMsg;
    CCacheItems r(m);
    const std::string account = r.Text();
    if (!r.Ok()) return RefuseCache("receipt answer without account", int(m.m_head.itemCount));
    const std::string shown = BNetShownText(account.c_str());
    PLog(0)->Output(kSinks, LOG_INFO, "消息数据：账号=%s, 结果=%d", shown.c_str(), verified ? 1 : 0);
    SLineUserInfo* user = m_lineUsers.ByAccount(account.c_str());
    if (!user) {
        PLog(0)->Output(kSinks, LOG_WARNING, "[订单验证]: 请求验证订单的用户不存在: 用户名=%s", shown.c_str());
        return true;
    }
    // In this file nRemoved is 0 once the player has entered, 1 when it is leaving, and 2 while
    // the entry waits for the cache server. Entered and entering players both get the result.
    if (user->nRemoved != 0 && user->nRemoved != 2) {
        PLog(0)->Output(kSinks, LOG_WARNING, "[订单验证]: 请求验证订单的用户下线: 用户名=%s", shown.c_str());
        return true;
    }
    // Starting the message anew drops the items received, so the client gets the bare id without
    // the account.
    m.BNetAddMsgBegin(verified ? EMT_RECEIPT_VERIFY_OK : EMT_RECEIPT_VERIFY_FAIL);
    SendToClient(user->ndClientIp, user->ndClientPort);
    return true;
}

// ---- 188, 189: one account on one server ----

bool CVokNetData::CacheAccountCheck() {
    // Another login asks whether its account is in use here. If a session holds it, that session
    // is ended and no answer is sent from this handler; if not, the account is reported free at
    // once.
    CVokNetMsg& m = *m_pNetMsg;
    CCacheItems r(m);
    const std::string account = r.Text(), name = r.Text(), password = r.Text();
    const int32_t v1 = r.Int(), v2 = r.Int();
    if (!r.Ok()) return RefuseCache("account check without its five items", int(m.m_head.itemCount));
    const uint32_t ip = m.m_head.srcIp, port = m.m_head.srcPort;
    // A login of this server still waiting for this very check is not the
    // session the check is about.
    SLineUserInfo* user =
        m_lineUsers.ByAccount(account.c_str(), [this](const SLineUserInfo* u) { return !m_accountWait.count(u); });
    if (user) {
        // The new login's two values and its address are kept with the old session, since the
        // message that brought them is overwritten below.
        user->nReplace1 = v1;
        user->nReplace2 = v2;
        user->ndReplaceIp = ip;
        user->ndReplacePort = port;
        if (user->nRemoved == 0 || user->nRemoved == 2) {
            // Marked as leaving before the client is told and the actor saved. A second check for
            // the same account then finds nRemoved at 1 and does not repeat these steps.
            user->nRemoved = 1;
            SetActorNetState(user->psActor, kInsNetDeleted);
            user->nState = kStateReplaced;
            m.BNetAddMsgBegin(EMT_USER_REPLACE);
            SendToClient(user->ndClientIp, user->ndClientPort);
            SaveActor(user, VokD3D::CVokDBData::SAVE_LEAVE);
            PLog(0)->Output(kSinks, LOG_INFO, "[顶替保存1]：帐号[%s]名字[%s]", BNetShownText(user->szAccount).c_str(),
                            BNetShownText(user->szActorName).c_str());
        } else if (user->ndLossTime) {
            // A session already marked as removed but still holding a loss time is ended now.
            // Clearing the time keeps this branch from running, and saving, twice. There is no
            // client message here, unlike in the branch above.
            user->ndLossTime = 0;
            SetActorNetState(user->psActor, kInsNetDeleted);
            SaveActor(user, VokD3D::CVokDBData::SAVE_LEAVE);
            PLog(0)->Output(kSinks, LOG_INFO, "[顶替保存2]：帐号[%s]名字[%s]", BNetShownText(user->szAccount).c_str(),
                            BNetShownText(user->szActorName).c_str());
        }
        return true;
    }
    // The answer carries the five items back in the order they were read, under the same client
    // address, so the login can be picked up again from the answer alone.
    m.BNetAddMsgBegin(EMT_ACCOUNT_FREE);
    m.m_head.srcIp = ip;
    m.m_head.srcPort = port;
    m.BNetAddMsgData(0, int(account.size() + 1), account.c_str(), 0);
    m.BNetAddMsgData(1, int(name.size() + 1), name.c_str(), 0);
    m.BNetAddMsgData(2, int(password.size() + 1), password.c_str(), 0);
    m.BNetAddMsgIntData(3, v1, 0);
    m.BNetAddMsgIntData(4, v2, 0);
    ToCache();
    return true;
}

bool CVokNetData::CacheAccountFree() {
    // The account is free, so its login may go on. There are three ways: a login already accepted
    // here asks for its stored instances, a new one goes to billing if that link works, and
    // otherwise to the database check. Only the three texts are needed; further items are not
    // read.
    CVokNetMsg& m = *m_pNetMsg;
    CCacheItems r(m);
    const std::string account = r.Text(), name = r.Text(), password = r.Text();
    if (!r.Ok()) return RefuseCache("account free without account, name and password", int(m.m_head.itemCount));
    const uint32_t ip = m.m_head.srcIp, port = m.m_head.srcPort;
    // The accepted login that waited for the account: its stored instances
    // are asked for now.
    SLineUserInfo* user = m_lineUsers.ByAccount(account.c_str(), [this](const SLineUserInfo* u) {
        // Both conditions are needed: nRemoved is also 2 after SendCacheActorIn, when the account
        // question has been settled and the stored instances were already asked for.
        return u->nRemoved == 2 && m_accountWait.count(u) != 0;
    });
    if (user) {
        // Taken off the waiting set first: from now on this login counts as the session of its
        // account, and CacheAccountCheck no longer passes it over.
        m_accountWait.erase(user);
        SendCacheActorIn(user);
        return true;
    }
    // A login nobody accepted yet: billing, or the database, decides first.
    if (m_cChargeClient.GetConnectState() == NL_WORKING) {
        // The request kind is left at its default, kChargeForEntry, for which the two values are
        // the client's address. The decision comes later, in a record of the billing client.
        m_cChargeClient.sendStartBilling(account.c_str(), name.c_str(), password.c_str(), ip, port);
        return true;
    }
    // CanActorIn is not handed the address, so the current client is set to this login for the
    // length of the call and then put back for whatever was being handled before.
    const uint32_t keepIp = m_ndCurClientIp, keepPort = m_ndCurClientPort;
    m_ndCurClientIp = ip;
    m_ndCurClientPort = port;
    m_rt.CanActorIn(0, account.c_str(), name.c_str(), password.c_str());
    m_ndCurClientIp = keepIp;
    m_ndCurClientPort = keepPort;
    return true;
}

// Asks the cache server for the stored instances of an entering player. The answers come back to
// ProCacheActorData and CacheActorData, which find the user by the client address set here.
// Returns false, with nothing sent, if the user has no actor.
bool CVokNetData::SendCacheActorIn(SLineUserInfo* user) {
    SInstance* actor = user->psActor;
    if (!actor) return false;
    user->nRemoved = 2;
    CVokNetMsg& m = *m_pNetMsg;
    VokD3D::IVokNetLink::SCacheClassList* list = CacheClasses();
    m.BNetAddMsgBegin(EMT_CACHE_ACTOR_IN);
    m.m_head.subId = int32_t(actor->ndSubID);
    m.m_head.srcIp = user->ndClientIp;
    m.m_head.srcPort = user->ndClientPort;
    m.BNetAddMsgData(0, int(std::strlen(user->szActorName) + 1), user->szActorName, 0);
    m.BNetAddMsgData(1, int(std::strlen(user->szAccount) + 1), user->szAccount, 0);
    const VokD3D::UVokData* id = actor->Slot(m_rt.ActorIdAttrib());
    // An actor without an id slot is sent with id 0, so that the later items keep their places.
    m.BNetAddMsgIntData(2, id ? id->nData : 0, 0);
    m.BNetAddMsgIntData(3, m_ndUnitID, 0);
    m.BNetAddMsgIntData(4, m_ndMapID, 0);
    const int32_t n = list ? list->count : 0;
    m.BNetAddMsgIntData(5, n, 0);
    // The class ids follow their count: with n = 2 the count is item 5 and the ids are items 6 and
    // 7. Without a class list the message ends with a count of 0.
    for (int32_t i = 0; i < n; ++i) m.BNetAddMsgIntData(6 + i, list->ids[i], 0);
    ToCache();
    return true;
}

bool CVokNetData::SendAccountCheck(SLineUserInfo* user) {
    // An actor that is not yet in the game has no owner in the runtime. It joins the waiting set
    // so that the guard can delete it if the entry never completes.
    if (user->psActor && !m_rt.InstanceValid(user->psActor)) {
        MakeCacheGuard();
        m_cacheWaitActors.insert(user->psActor);
    }
    user->nRemoved = 2;
    // While the user is in this set, CacheAccountCheck does not take the login for a session that
    // must be ended. CacheAccountFree takes it out again once the account is reported free.
    m_accountWait.insert(user);
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_ACCOUNT_ONLINE_CHECK);
    m.m_head.srcIp = user->ndClientIp;
    m.m_head.srcPort = user->ndClientPort;
    m.BNetAddMsgData(0, int(std::strlen(user->szAccount) + 1), user->szAccount, 0);
    m.BNetAddMsgData(1, int(std::strlen(user->szActorName) + 1), user->szActorName, 0);
    m.BNetAddMsgData(2, int(std::strlen(user->szPassword) + 1), user->szPassword, 0);
    ToCache();
    return true;
}

}  // namespace VokNet
