// The client's road over its one primary link: the account check or
// registration at the login server, the gate with the account's actors, the
// zone server's address and the level reload, the entry with the own actor,
// logout, reconnect after a lost connection and jumps between zone servers.
//
// What the servers send is read item by item and checked against the
// tables it is written into; a message that does not hold what its id
// promises is refused with a log line and the link is closed.
#include <cstdio>
#include <cstring>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "game/runtime/base/RuntimeBase.h"
#include "game/runtime/events/VokEvent.h"
#include "net/data/VokNetData.h"
#include "net/transport/NetUtil.h"

namespace VokNet {

using VokD3D::ByteCursor;
using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::LOG_WARNING;
using VokD3D::PLog;
using VokD3D::SInstance;
using VokD3D::SSubstance;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr unsigned char kSinksBridge = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;

// Net states the road moves through.
enum : int32_t {
    kNsReady = 6,
    kNsInGame = 8,
    kNsActorCreated = 9,
    kNsLoginLink = 11,
    kNsLoginLinked = 12,
    kNsChecked = 14,
    kNsCheckFailed = 15,
    kNsRegistered = 16,
    kNsRegisterFailed = 17,
    kNsRegisterTaken = 18,
    kNsZoneLinked = 24,
    kNsZoneFailed = 25,
    kNsZoneBusy = 26,
    kNsActorList = 33,
    kNsActorDeleted = 35,
    kNsEnterWorld = 36,
    kNsReconnect = 37,
    kNsNewActor = 38,
    // AnswerSelectActor takes a state from the server only between kNsReady and this bound, so
    // both ends count as valid there.
    kNetStateLast = 63,
};

constexpr uint32_t kSlotNetState = 1;
constexpr uint32_t kSlotAction = 10;
// Written into slot kSlotNetState of an instance built from a message. The own actor gets
// kInsJumped instead when it arrives while m_bJumping is set.
constexpr int32_t kInsNetNew = 57;   // "[实例网络新建]"
constexpr int32_t kInsJumped = 60;   // "[角色实例跳关]"
// Action codes in two pairs: NetNewInstance turns a received 80 into 65 and a received 83 into 64.
constexpr int32_t kWalking = 80, kToWalk = 65, kStanding = 83, kToStand = 64;
constexpr int32_t kStoreNone = 169;  // store kinds above it are kept by the database
constexpr int kDataBytesMax = 260;

std::string Dotted(uint32_t ip) { return BNetIntIPToPointSplitIp(ip); }

// The array reference lets sizeof give the real field size, so a long name is cut at kNameField -
// 1 bytes and still ends in a zero. A null text gives an empty name.
void CopyName(char (&out)[kNameField], const char* text) {
    std::snprintf(out, sizeof out, "%s", text ? text : "");
}

// The data version every client link logs in with.
std::string DataVersionOf(const char* manifest) {
    char id[17];
    ReadDataVersionFile(manifest, id);
    return id;
}

// A level file name stays under the data folder: no absolute path, no
// climbing part.
bool InsideFolder(const std::string& name) {
    if (name.empty()) return false;
    std::string plain = name;
    // Backslashes become slashes in a copy, so the tests below need to know only one separator.
    // The caller's name is not changed.
    for (char& c : plain)
        if (c == '\\') c = '/';
    // The colon test catches a drive letter such as "C:maps", which has no leading slash but still
    // leaves the data folder.
    if (plain[0] == '/' || (plain.size() > 1 && plain[1] == ':')) return false;
    // Whole parts are compared, so "maps/../x" is refused at its second part while "a..b" passes.
    // The loop runs up to and including size() so that an empty part after a closing slash is
    // handled as well, and end + 1 then carries it past the end.
    for (size_t at = 0; at <= plain.size();) {
        size_t end = plain.find('/', at);
        if (end == std::string::npos) end = plain.size();
        if (plain.compare(at, end - at, "..") == 0) return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

// ---- helpers ----

bool CVokNetData::OpenPrimary(const char* title, uint32_t ip, uint32_t port, int interval, int reconnect,
                              uint32_t writeQueue, uint32_t readQueue) {
    // The former link is released before the new one is tried, because there is only one primary
    // link object. After a false return the caller therefore cannot go on with the old connection.
    m_cMsgClient.Release();
    const std::string data = DataVersionOf(m_rt.UgdPath());
    if (m_cMsgClient.Init(0, Dotted(ip).c_str(), port, interval, 8000, reconnect, 9000, writeQueue, readQueue, title,
                          kProgramVersion, data.c_str()))
        return true;
    PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: link %s to %s:%u could not be made", title, Dotted(ip).c_str(),
                    unsigned(port));
    return false;
}

// Used for the jump requests: besides the id, the message head carries this client's own address
// and port as its source. The caller then adds the items and sends with ClientSendMsg.
void CVokNetData::BeginOwnAddressed(unsigned id) {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(id);
    m.m_head.srcIp = m_cMsgClient.m_ownIp;
    m.m_head.srcPort = m_cMsgClient.m_ownPort;
}

// Sends what the caller has built in m_pNetMsg. It returns false when the link is not in
// NL_WORKING or when MsgIn gives 0. The same message object serves for reading and writing, so a
// handler that answers must copy the received values out before it begins the new message.
bool CVokNetData::ClientSendMsg(bool) {
    if (m_cMsgClient.GetConnectState() != NL_WORKING) return false;
    return m_cMsgClient.MsgIn(*m_pNetMsg) != 0;
}

void CVokNetData::ExitRequest() { m_rt.SetExitFlag(true); }

bool CVokNetData::RefuseClient(const char* what, int value) {
    // Without a current message link, a client falls back on its primary link. A server has no
    // such fallback, so there the refusal is only logged. The result is handed on by callers as
    // "return RefuseClient(...)", which ends the handler.
    CMsgClient* link = m_pMsgLink ? m_pMsgLink : IsServer() ? nullptr : &m_cMsgClient;
    // The cache server's link has its own way of going.
    if (link == &m_cCacheClient) return RefuseCache(what, value);
    Refuse(what, value);
    if (link && link->Head()) link->CloseConnection(link->Head());
    return false;
}

void CVokNetData::EmptyActorList() {
    // All kActorListMax entries are wiped, but instances are deleted only below m_nActorCount. The
    // entry just past the count can be the pending one from NewMsgToActorSvr, whose instance is
    // the runtime's target and not the list's to delete. m_sSelActor is left alone, so its
    // instance pointer may be stale afterwards.
    for (int i = 0; i < kActorListMax; ++i) {
        SInstance* held = m_sActorInfo[i].psInstance;
        if (held && i < m_nActorCount && m_rt.InstanceValid(held)) m_rt.DelInstanceBuf(held, 0);
        m_sActorInfo[i] = SActorInfo{};
    }
    m_nActorCount = 0;
    m_nSelActor = 0;
    m_rt.ActorList().clear();
}

// ---- login server ----

int CVokNetData::OpenLoginLink(bool check) {
    // The result is 0 when a login link is already being opened, 1 when this call opened it and -1
    // on failure. The state changes only after OpenPrimary has succeeded, so a failed call can be
    // repeated.
    if (m_eNetState == kNsLoginLink) return 0;
    m_bRegister = !check;
    VokD3D::ConfigFile ini;
    const char* path = m_rt.ClientIniPath();
    if (!path[0] || ini.ReadFile(path) < 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[error]::LinkLoginSvr():ReadFileByNameOrMemory(%s) failed", path);
        return -1;
    }
    char name[260] = {};
    if (ini.GetString("Zone", "ServerIP", name, "") < 0 || !name[0]) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[error]::LinkLoginSvr():read [ServerIP] error");
        return -1;
    }
    char address[260] = {};
    if (BNetGetIPsByName(name, address) <= 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "服务器域名解析错误：域名=%s", name);
        return -1;
    }
    // The first address of the list.
    if (char* space = std::strpbrk(address, " ,;")) *space = 0;
    PLog(0)->Output(kSinks, LOG_INFO, "服务器的IP=%s", address);
    m_ndLoginSvrIp = BNetPointSplitIpToIntIP(address);
    // The default of -1 makes a missing key fail the same range test as a bad value: 0 and 70000
    // are refused, 65535 is accepted.
    int port = -1;
    if (ini.GetInt("Zone", "ServerPort", &port, -1) < 0 || port <= 0 || port > 65535) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[error]::LinkLoginSvr():read [ServerPort] error");
        return -1;
    }
    if (!OpenPrimary("RH-LN客户端", m_ndLoginSvrIp, uint32_t(port), 50, 0, 10000, 100000)) return -1;
    m_eNetState = kNsLoginLink;
    return 1;
}

bool CVokNetData::CheckAccountToLoginSvr(const char* account, const char* password) {
    // OpenLoginLink leaves the state at 11, but the request needs 12, the state of an established
    // login link. Called too early, it returns false and builds no message.
    if (m_eNetState != kNsLoginLinked) return false;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_CHECK_ACCOUNT);
    // The length counts the closing zero, so the account "anna" travels as 5 bytes. The other text
    // items in this road are sent the same way.
    m.BNetAddMsgData(0, int(std::strlen(account) + 1), account, 0);
    m.BNetAddMsgData(0, int(std::strlen(password) + 1), password, 0);
    return ClientSendMsg();
}

bool CVokNetData::RegisterAccountToLoginSvr(const char* account, const char* password) {
    if (m_eNetState != kNsLoginLinked) return false;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_REGISTER_ACCOUNT);
    m.BNetAddMsgData(0, int(std::strlen(account) + 1), account, 0);
    m.BNetAddMsgData(0, int(std::strlen(password) + 1), password, 0);
    return ClientSendMsg();
}

// ---- gate ----

bool CVokNetData::RequestActor(int32_t reenter, uint32_t actorClass) {
    OpenPrimary("RH-MV客户端", m_ndGateIp, m_ndGatePort, 50, 0, 10000, 100000);
    // The class is kept because two later steps need it: RequestMsgToActorSvr sends it as the
    // request's item, and CreateActorInfo makes the listed instances from it.
    m_ndActorListSubID = int32_t(actorClass);
    if (reenter) {
        // With this flag off, RestoreMsgToActorSvr later sends the EMT_TAVIK_ACT_ENTER_GV message
        // instead of asking for a stored actor by name.
        m_bEnterWithActor = false;
        m_eNetState = kNsEnterWorld;
    } else {
        m_eNetState = kNsReady;
    }
    return true;
}

void CVokNetData::RequestMsgToActorSvr() {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_REQUEST_ACTOR);
    m.BNetAddMsgUserInfo(m_szAccount, "Request", m_szPassword, 0);
    m.BNetAddMsgIntData(1, m_ndActorListSubID, 0);
    m_cMsgClient.MsgIn(m);
    // Only the name of the chosen actor is cleared. A new choice follows when the list arrives and
    // CreateActorInfo selects the first entry.
    m_sSelActor.szName[0] = 0;
}

bool CVokNetData::GetGameGateInfo() {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetGetMsgBegin();
    int32_t a = 0, b = 0, rows = 0, cols = 0;
    if (!m.BNetGetMsgIntData(a) || !m.BNetGetMsgIntData(b) || !m.BNetGetMsgIntData(rows) ||
        !m.BNetGetMsgIntData(cols))
        return RefuseClient("gate table without its head", int(m.m_head.itemCount));
    // The bounds come before the product below: with both values limited, rows * cols can neither
    // overflow nor exceed the local table.
    if (rows < 0 || cols < 0 || rows > kGateRows || cols > kGateCols)
        return RefuseClient("gate table larger than 16 x 128", rows < 0 || rows > kGateRows ? rows : cols);
    // Four head items plus one per cell: a table of 2 rows and 3 columns must hold exactly 10
    // items.
    if (uint32_t(m.m_head.itemCount) != 4u + uint32_t(rows * cols))
        return RefuseClient("gate table's cells do not match its rows and columns", int(m.m_head.itemCount));
    // Cells go into a local table first, so a bad one leaves the member table as it was. The zero
    // fill matters too: the whole table is copied at the end, and cells outside the received rows
    // and columns become 0.
    int32_t cells[kGateRows][kGateCols] = {};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (!m.BNetGetMsgIntData(cells[r][c])) return RefuseClient("gate table cell not of 4 bytes", r * 1000 + c);
    m_ndGateA = a;
    m_ndGateB = b;
    m_ndGateRows = rows;
    m_ndGateCols = cols;
    std::memcpy(m_ndGateTable, cells, sizeof cells);
    return true;
}

bool CVokNetData::ReadActor(SInstance* instance, const uint8_t* data, uint32_t end, uint32_t& at) {
    const std::vector<SSubstance>& classes = m_rt.Substances();
    const uint32_t player = m_rt.ActorClass();
    const SSubstance* playerClass = player < classes.size() ? &classes[player] : nullptr;
    const SSubstance& cls = classes[instance->ndSubID];
    // Taking the smaller of the two counts keeps the walk inside both the class's attribute tables
    // and the instance's slots.
    const uint32_t count = std::min<uint32_t>(cls.nwAttribNum, instance->nwSlotCount);
    const uint32_t nameSlot = m_rt.NameAttrib();
    for (uint32_t p = 0; p < count;) {
        const uint32_t type = instance->pndType[p];
        // A length of 0 or a missing entry counts as 1, so the walk moves on in any case. An array
        // of length 3 at slot 5 is read as slots 5, 6 and 7, and the walk goes on at 8.
        const uint32_t length = std::max<uint32_t>(1, p < cls.arrayLength.size() ? cls.arrayLength[p] : 1);
        // The store kind comes from the player class, while lengths and counts come from the
        // instance's own class. A slot that is not stored takes no bytes from the data, so this
        // choice must match the sender's or the values after it shift. The name slot is read
        // whatever its kind.
        const bool stored = playerClass && p < playerClass->storeKind.size() && playerClass->storeKind[p] > kStoreNone;
        if (type == VokD3D::EDT_ABSENT || (!stored && p != nameSlot)) {
            ++p;
            continue;
        }
        // The database's own reader: the list holds the stored values as the
        // database wrote them (an empty text stays a text).
        size_t cursor = at;
        for (uint32_t e = 0; e < length && p + e < count; ++e)
            if (!m_rt.DBReadInstanceDataByAttrID(instance, p + e, data, end, cursor)) return false;
        // The caller's position moves only after a complete attribute or array. On success it
        // stands just behind the last stored value, where CreateActorInfo expects the trailing
        // state, unit and map.
        at = uint32_t(cursor);
        p += length;
    }
    return true;
}

bool CVokNetData::CreateActorInfo() {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetGetMsgBegin();
    int32_t count = 0;
    if (m.m_head.itemCount != 3 || !m.BNetGetMsgIntData(count))
        return RefuseClient("actor list without count, offsets and data", int(m.m_head.itemCount));
    // Only the low 16 bits are the number of actors: 0x00020003 lists 3.
    uint32_t listed = uint32_t(count) & 0xFFFF;
    // The offsets and the data are the message's own items: read in place.
    uint32_t at = 0, offsetsAt = 0, offsetsLen = 0, dataAt = 0, dataLen = 0;
    {
        const uint8_t* items = m.Items();
        // The count has just been read as a 4-byte item, so the second item's head starts after
        // one head and 4 bytes. The length is a 16-bit value at offset 2 of an item head, and the
        // third item is found by stepping over the second.
        at = kNetItemHeadSize + 4;
        offsetsLen = ByteCursor::U16At(items + at + 2);
        offsetsAt = at + kNetItemHeadSize;
        at = offsetsAt + offsetsLen;
        dataLen = ByteCursor::U16At(items + at + 2);
        dataAt = at + kNetItemHeadSize;
    }
    // Three actors need 12 bytes of offsets. This test must come before the count is cut to
    // kActorListMax, since the offsets item covers all the actors the gate listed.
    if (offsetsLen != listed * 4) return RefuseClient("actor offsets do not match the count", int(listed));
    const SSubstance* cls = m_rt.MutableSubstance(uint32_t(m_ndActorListSubID));
    if (!cls) return RefuseClient("actor list class names no class", m_ndActorListSubID);
    if (listed > uint32_t(kActorListMax)) {
        PLog(0)->Output(kSinks, LOG_WARNING, "[Warning]: the gate listed %u actors; the first %d are kept",
                        unsigned(listed), kActorListMax);
        listed = kActorListMax;
    }
    const uint8_t* items = m.Items();
    // The new list is built completely aside before the old one is touched. If the third actor is
    // bad, the two already made are deleted and the client keeps its former list.
    std::vector<SInstance*> made;
    SActorInfo entries[kActorListMax];
    for (uint32_t i = 0; i < listed; ++i) {
        const uint32_t offset = ByteCursor::U32At(items + offsetsAt + 4 * i);
        SInstance* instance = offset < dataLen ? m_rt.CreateInstance(uint32_t(m_ndActorListSubID), 0, nullptr,
                                                                     nullptr, -1, 0)
                                               : nullptr;
        uint32_t cursor = offset;
        // Eight bytes must remain behind the attributes: the state in 4, the unit at offset 4 and
        // the map at offset 6, 2 bytes each. The order of the conditions keeps a null instance
        // away from ReadActor.
        bool ok = instance && ReadActor(instance, items + dataAt, dataLen, cursor) && dataLen - cursor >= 8;
        if (!ok) {
            // DelInstanceData is used for instances that have not yet gone through
            // FiniAddInstance; those already added are removed with DelInstanceBuf.
            if (instance) m_rt.DelInstanceData(instance);
            for (SInstance* done : made) m_rt.DelInstanceData(done);
            return RefuseClient("actor data past the message", int(i));
        }
        SActorInfo& e = entries[i];
        e.ndState = ByteCursor::I32At(items + dataAt + cursor);
        e.nwUnitID = ByteCursor::U16At(items + dataAt + cursor + 4);
        e.nwMapID = ByteCursor::U16At(items + dataAt + cursor + 6);
        e.psInstance = instance;
        const uint32_t nameSlot = m_rt.NameAttrib();
        // The slot is a union, so pcData may be read as text only when the type says string. With
        // another type the entry keeps an empty name.
        if (nameSlot < instance->nwSlotCount && instance->pndType[nameSlot] == VokD3D::EDT_STRING)
            CopyName(e.szName, instance->uData[nameSlot].pcData);
        // In the actor list, slot 0 holds the position in the list. For an instance made by
        // NetNewInstance the own actor's net id is read from this same slot.
        instance->uData[0].raw = i;
        if (VokD3D::UVokData* state = instance->Slot(kSlotNetState)) state->raw = uint32_t(kInsNetNew);
        made.push_back(instance);
    }
    EmptyActorList();
    for (uint32_t i = 0; i < listed; ++i) {
        m_sActorInfo[i] = entries[i];
        m_rt.FiniAddInstance(entries[i].psInstance);
        m_rt.ActorList().push_back(entries[i].psInstance);
    }
    // The count is set after EmptyActorList, which zeroes it, and before ChangeSelActor, which
    // does nothing while it is 0.
    m_nActorCount = uint8_t(listed);
    if (listed) ChangeSelActor(m_sActorInfo[0].psInstance);
    m_eNetState = kNsActorList;
    return true;
}

bool CVokNetData::ChangeSelActor(SInstance* instance) {
    // Nothing to choose is not an error: a null instance, an empty list or an instance not in the
    // list leaves the current choice standing, and the result is true all the same.
    if (!instance || m_nActorCount == 0) return true;
    for (int i = 0; i < m_nActorCount; ++i) {
        if (m_sActorInfo[i].psInstance != instance) continue;
        m_nSelActor = uint8_t(i);
        // The entry is copied, so name, unit and map outlive the list when a zone entry empties
        // it. The instance pointer in the copy does not.
        m_sSelActor = m_sActorInfo[i];
        m_ndUnitID = m_sSelActor.nwUnitID;
        m_ndMapID = m_sSelActor.nwMapID;
        // A state of -10 or lower sets the requested map to -1, while -9 still keeps it. Only
        // m_ndMapID changes; the map in the chosen entry stays.
        if (m_sSelActor.ndState < -9) m_ndMapID = -1;
        return true;
    }
    return true;
}

bool CVokNetData::AnswerSelectActor() {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetGetMsgBegin();
    int32_t state = 0;
    if (!m.BNetGetMsgIntData(state)) return RefuseClient("net state answer without its state", 0);
    if (state < kNsReady || state > kNetStateLast) return RefuseClient("net state outside 6-63", state);
    m_eNetState = state;
    // The choice goes back to the first listed actor, whichever was selected before the answer.
    if (m_nActorCount) ChangeSelActor(m_sActorInfo[0].psInstance);
    return true;
}

bool CVokNetData::NewMsgToActorSvr(const char* name) {
    PLog(0)->Output(kSinks, LOG_INFO, "要求新建角色[%s]!", name ? name : "");
    m_eNetState = kNsNewActor;
    SInstance* actor = m_rt.TargetInstance();
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_NEW_ACTOR);
    bool filled = false;
    if (actor && m_rt.InstanceValid(actor) && actor->ndSubID < m_rt.Substances().size()) {
        // FillMsgFromInstance is given a mask that marks the attributes the actor has. The mask is
        // cleared before, so no older marks are sent, and again after, so these marks do not reach
        // a later send.
        uint8_t* mask = SendMask();
        const uint32_t count = std::min<uint32_t>(m_rt.Substances()[actor->ndSubID].nwAttribNum, actor->nwSlotCount);
        std::memset(mask, 0, m_sendMask.size());
        for (uint32_t j = 0; j < count && j < m_sendMask.size(); ++j)
            mask[j] = actor->pndType[j] != VokD3D::EDT_ABSENT;
        filled = FillMsgFromInstance(actor);
        std::memset(mask, 0, m_sendMask.size());
    }
    if (!filled) {
        // The client goes on: the request is only refused.
        PLog(0)->Output(kSinks, LOG_ERROR, "消息无效，可能是消息包越界");
        return false;
    }
    if (!m.BNetAddMsgUserInfo(m_szAccount, name ? name : "", m_szPassword, kInstanceMsgMax)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "消息包的总长度越界 消息[%d] 类别[%d] 属性个数[%d]\r\n", int(m.m_head.id),
                        int(m.m_head.subId), int(m.m_head.itemCount));
        return false;
    }
    ClientSendMsg();
    // The new actor is noted just past the end and the count is not raised, so ChangeSelActor does
    // not find it yet. A later list from the gate replaces it. With a full list nothing is noted,
    // but the request has been handed to the link.
    if (m_nActorCount < kActorListMax) {
        SActorInfo& e = m_sActorInfo[m_nActorCount];
        e = SActorInfo{};
        CopyName(e.szName, name);
        e.psInstance = actor;
        e.nwUnitID = 1;
        e.nwMapID = 1;
    }
    return true;
}

bool CVokNetData::DelActorMsgToActorSvr(const char* name) {
    PLog(0)->Output(kSinks, LOG_INFO, "要求删除角色[%s]!", name ? name : "");
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_DEL_ACTOR);
    const char* text = name ? name : "";
    m.BNetAddMsgData(0, int(std::strlen(text) + 1), text, 0);
    ClientSendMsg();
    return true;
}

void CVokNetData::DelActorInfo() {
    m_eNetState = kNsActorDeleted;
    if (m_nActorCount == 0) return;
    // A selection outside the list falls back to the first entry, so the index is valid for the
    // removal below.
    const int sel = m_nSelActor < m_nActorCount ? m_nSelActor : 0;
    SInstance* gone = m_sActorInfo[sel].psInstance;
    if (gone && m_rt.InstanceValid(gone)) m_rt.DelInstanceBuf(gone, 0);
    auto& list = m_rt.ActorList();
    list.erase(std::remove(list.begin(), list.end(), gone), list.end());
    // The entries behind close the gap. With 3 actors and entry 1 deleted, entry 2 moves to 1, the
    // freed place 2 is wiped, the count becomes 2 and entry 0 is chosen.
    for (int i = sel; i + 1 < m_nActorCount; ++i) m_sActorInfo[i] = m_sActorInfo[i + 1];
    --m_nActorCount;
    m_sActorInfo[m_nActorCount] = SActorInfo{};
    if (m_nActorCount) ChangeSelActor(m_sActorInfo[0].psInstance);
}

// ---- zone request and entry ----

bool CVokNetData::EnterMsgToMainSvr(int32_t unitId, int32_t mapId) {
    // Entering from the actor list is not a jump: without this reset, the own actor would arrive
    // marked kInsJumped instead of kInsNetNew.
    m_bJumping = false;
    // A positive id replaces the chosen one in both places it is kept; 0 or less means the unit of
    // the selected actor. The map below follows the same rule.
    if (unitId > 0) {
        m_sSelActor.nwUnitID = uint16_t(unitId);
        m_ndUnitID = unitId;
    }
    if (mapId > 0) {
        m_sSelActor.nwMapID = uint16_t(mapId);
        m_ndMapID = mapId;
    }
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_ACTOR_GV_LINK);
    m.BNetAddMsgIntData(0, m_ndUnitID, 0);
    m.BNetAddMsgIntData(1, m_ndMapID, 0);
    if (m_nLoginKind == 3 && m_rt.m_nDebug == 0) {
        m.BNetAddMsgIntData(2, m_ndLoginID, 0);
        m.BNetAddMsgData(3, int(std::strlen(m_szAccount) + 1), m_szAccount, 0);
        m.BNetAddMsgData(4, int(std::strlen(m_szLoginExt) + 1), m_szLoginExt, 0);
    }
    ClientSendMsg();
    return true;
}

bool CVokNetData::ReloadLevel() {
    const std::vector<std::string>& levels = m_rt.Gates();
    // The map id is a direct index into the level list: with 5 levels, 4 is the last valid id. The
    // name found there must also pass InsideFolder before it becomes part of a path.
    const int32_t map = int32_t(m_sSelActor.nwMapID);
    if (map < 0 || size_t(map) >= levels.size() || !InsideFolder(levels[size_t(map)])) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: map %d names no level of the game (%zu levels); not entered",
                        map, levels.size());
        return false;
    }
    // The path is kept in a member, so the text passed to the reload request stays valid after
    // this function returns. A runtime that is not a CVokEvent gets no request.
    m_reloadFile = std::string(m_rt.DataDir()) + levels[size_t(map)] + ".ugd";
    if (auto* events = dynamic_cast<VokD3D::CVokEvent*>(&m_rt)) events->RequestReload(m_reloadFile.c_str());
    return true;
}

bool CVokNetData::ActorGVLink() {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetGetMsgBegin();
    int32_t ip = 0, port = 0, unit = 0, map = 0;
    if (!m.BNetGetMsgIntData(ip)) return RefuseClient("zone answer without its address", 0);
    // A zero address is a plain "no" and may be the message's only item, so it is handled before
    // the port, unit and map are demanded. The link stays open, and the state tells the rest of
    // the client.
    if (ip == 0) {
        m_nJumpState = -1;
        m_eNetState = kNsZoneFailed;
        return true;
    }
    if (!m.BNetGetMsgIntData(port) || !m.BNetGetMsgIntData(unit) || !m.BNetGetMsgIntData(map))
        return RefuseClient("zone answer without port, unit and map", int(m.m_head.itemCount));
    if (port <= 0 || port > 65535) return RefuseClient("zone answer with a port outside 1-65535", port);
    m_ndGVSvrIp = uint32_t(ip);
    m_ndGVSvrPort = uint32_t(port);
    m_ndUnitID = unit;
    m_ndMapID = map;
    m_ndSpaceMasterID = 0;
    m_eNetState = kNsEnterWorld;
    m_bJumping = false;
    m_cMsgClient.LostSend();
    m_cMsgClient.Release();
    // The level goes with the reload, and the own actor with it.
    m_psActorInstance = nullptr;
    // The name, unit and map of the chosen actor must survive, since ReloadLevel takes the map
    // from here. Its instance was deleted with the list, so the pointer is set to null.
    const SActorInfo selected = m_sSelActor;
    EmptyActorList();
    m_sSelActor = selected;
    m_sSelActor.psInstance = nullptr;
    if (!ReloadLevel()) m_eNetState = kNsZoneFailed;
    return true;
}

bool CVokNetData::OpenZoneLink() {
    // The login server's address is preferred, and the zone answer supplies the port.
    // ReconnectZoneLink picks its target the same way, so the two must be changed together.
    const uint32_t ip = m_ndLoginSvrIp ? m_ndLoginSvrIp : m_ndGVSvrIp;
    return OpenPrimary("RH-GV客户端", ip, m_ndGVSvrPort, 200, m_rt.m_nDisOverTime != 0 ? -1 : 0, 1000000, 1200000);
}

void CVokNetData::RestoreMsgToActorSvr(const char* actorName) {
    CVokNetMsg& m = *m_pNetMsg;
    const char* name = actorName ? actorName : "";
    m_eNetState = kNsZoneLinked;
    if (m_bEnterWithActor) {
        // A negative state other than -9 sends no restore request: -1 stops here, while -9 and 0
        // go on. The net state has already become kNsZoneLinked by then.
        if (m_sSelActor.ndState < 0 && m_sSelActor.ndState != -9) return;
        m.BNetAddMsgBegin(EMT_RESTORE_ACTOR);
        m.m_head.subId = int32_t(m_rt.ActorClass());
        m.BNetAddMsgUserInfo(m_szAccount, name, m_szPassword, 0);
    } else {
        m.BNetAddMsgBegin(EMT_TAVIK_ACT_ENTER_GV);
        m.m_head.subId = int32_t(m_rt.ActorClass());
        m.BNetAddMsgIntData(0, int32_t(m_rt.ActorIdAttrib()), 0);
        m.BNetAddMsgData(1, int(std::strlen(m_szAccount) + 1), m_szAccount, 0);
    }
    ClientSendMsg();
}

SInstance* CVokNetData::NetNewInstance(bool own) {
    SSubstance* cls = MsgClass();
    if (!cls) return nullptr;
    const uint32_t sub = uint32_t(m_pNetMsg->m_head.subId);
    SInstance* instance = m_rt.CreateInstance(sub, 0, nullptr, nullptr, -1, own ? 1 : 0);
    if (!instance) {
        Refuse("instance could not be made", int(sub));
        return nullptr;
    }
    const bool hasAction = instance->Slot(kSlotAction) != nullptr;
    // The action is noted before the message is written into the instance, because only a value
    // the message really changed is translated. A slot going from 0 to 80 ends as 65; one that
    // already held 80 stays 80.
    const int32_t before = hasAction ? instance->uData[kSlotAction].nData : 0;
    if (GetNetInstance(instance) < 0) {
        m_rt.DelInstanceData(instance);
        return nullptr;
    }
    if (hasAction) {
        int32_t& code = instance->uData[kSlotAction].nData;
        if (code != before && code == kWalking) code = kToWalk;
        else if (code != before && code == kStanding) code = kToStand;
    }
    if (own) {
        m_ndActorNetID = instance->uData[0].ndData;
        m_psActorInstance = instance;
    }
    if (VokD3D::UVokData* state = instance->Slot(kSlotNetState)) {
        // The jump mark is used up by the first own actor that arrives: it gets 60, and the next
        // one gets 57 unless another jump begins.
        state->raw = uint32_t(own && m_bJumping ? kInsJumped : kInsNetNew);
        if (own) m_bJumping = false;
    }
    // The instance is added only when its attributes and state are complete. On the failure path
    // above it was never added, so deleting its data is enough.
    m_rt.FiniAddInstance(instance);
    return instance;
}

int CVokNetData::SendGetTimeMsgToServer() {
    m_pNetMsg->BNetAddMsgBegin(EMT_SERVER_TIME);
    ClientSendMsg();
    return 0;
}

void CVokNetData::AfterOwnActor(int32_t chatValue) {
    m_eNetState = kNsInGame;
    const char* name = m_sSelActor.szName;
    // A chat road set from outside goes before the client's own one. With neither, the actor is
    // simply in the game without chat or cache login.
    IChatRoad* chat = m_pChat ? m_pChat : m_ownChat.get();
    if (chat) {
        chat->PrepareCacheLogin(m_szAccount, name, m_ndUnitID, m_ndMapID, m_rt.ActorIdAttrib(), m_ndSpaceMasterID);
        chat->PrepareChatLogin(m_szAccount, name, chatValue);
    }
}

// ---- logout and reconnect ----

bool CVokNetData::ClientLogout(int32_t quitFlag) {
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==ClientLogout()=============");
    PLog(0)->Output(kSinks, LOG_INFO, "传入参数：nQuitFlag:%d", quitFlag);
    // In the game, the client only asks and stays up until AnswerLogout sets the exit flag. In any
    // other state there is no zone copy of the actor to end, so it exits at once.
    if (m_eNetState == kNsInGame) {
        // What the rules changed this tick (the last steps of a walk among
        // them) goes before the logout, which ends the zone's copy.
        m_bFlushing = true;
        ActorInstanceSendScan();
        m_bFlushing = false;
        CVokNetMsg& m = *m_pNetMsg;
        m.BNetAddMsgBegin(EMT_LOGOUT);
        m.BNetAddMsgIntData(0, 0, 0);
        m.BNetAddMsgIntData(1, quitFlag, 0);
        ClientSendMsg();
        m_cMsgClient.LostSend();
    } else {
        ExitRequest();
    }
    return true;
}

void CVokNetData::AnswerLogout() {
    PLog(0)->Output(kSinks, LOG_INFO, "玩家退出客户端...");
    ExitRequest();
}

bool CVokNetData::ReconnectZoneLink() {
    m_eNetState = kNsReconnect;
    m_cMsgClient.LostSend();
    const uint32_t ip = m_ndLoginSvrIp ? m_ndLoginSvrIp : m_ndGVSvrIp;
    OpenPrimary("RH-GV客户端", ip, m_ndGVSvrPort, 200, -1, 1000000, 1200000);
    return true;
}

void CVokNetData::SendReconnect() {
    PLog(0)->Output(kSinks, LOG_INFO, ">>>>>>>>>>>>>>>客户端[%s]异常退出，等待重连", m_szAccount);
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_RECONNECT);
    m.BNetAddMsgData(0, int(std::strlen(m_szAccount) + 1), m_szAccount, 0);
    // The entry credential travels beside the account, for the server to
    // check that the reconnecting client is the one that entered.
    m.BNetAddMsgData(1, int(std::strlen(m_szPassword) + 1), m_szPassword, 0);
    ClientSendMsg();
}

void CVokNetData::AnswerReconnect(bool accepted) {
    // When accepted, the own actor and the level are still in place and play goes on. Otherwise
    // the client enters afresh: link, actor pointer and list are dropped as in ActorGVLink, the
    // chosen actor is kept and the level is reloaded.
    if (accepted) {
        AfterOwnActor(0);
        return;
    }
    m_ndSpaceMasterID = 0;
    m_eNetState = kNsEnterWorld;
    m_bJumping = false;
    m_cMsgClient.Release();
    m_psActorInstance = nullptr;
    const SActorInfo selected = m_sSelActor;
    EmptyActorList();
    m_sSelActor = selected;
    m_sSelActor.psInstance = nullptr;
    if (!ReloadLevel()) m_eNetState = kNsZoneFailed;
}

// ---- jumps ----

bool CVokNetData::JumpMsgToGVSvr(SInstance* actor, int32_t unitId, int32_t mapId, int32_t spaceMasterId) {
    const uint32_t idAttr = m_rt.ActorIdAttrib();
    if (!actor || !m_rt.InstanceValid(actor) || idAttr == 0 || !actor->Slot(idAttr)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:JumpMsgToGVSvr() 传入参数错误：m_ndActorIDAttrID=%d", int(idAttr));
        return false;
    }
    // A value other than 0 marks a jump still waiting for its answer, so a second request is
    // turned away. AnswerJumpGVInfo and UpdateLineUserInfo set it back to 0.
    if (m_nJumpUnitID != 0) return false;
    m_nJumpUnitID = unitId;
    m_nJumpMapID = mapId;
    m_bJumping = true;
    m_ndSpaceMasterID = spaceMasterId;
    CVokNetMsg& m = *m_pNetMsg;
    // A space master id of 1 or more asks for a jump into a space and sends the actor's id
    // attribute with it. With 0 or less it is a plain jump, whose items 2 to 4 are single zero
    // bytes.
    if (spaceMasterId < 1) {
        BeginOwnAddressed(EMT_JUMP_GV);
        m.BNetAddMsgIntData(0, unitId, 0);
        m.BNetAddMsgIntData(1, mapId, 0);
        const uint8_t zero = 0;
        for (int key = 2; key <= 4; ++key) m.BNetAddMsgData(key, 1, &zero, 0);
    } else {
        BeginOwnAddressed(EMT_JUMP_SPACE);
        m.BNetAddMsgIntData(0, unitId, 0);
        m.BNetAddMsgIntData(1, mapId, 0);
        m.BNetAddMsgIntData(2, actor->uData[idAttr].nData, 0);
        m.BNetAddMsgIntData(3, spaceMasterId, 0);
    }
    ClientSendMsg();
    return true;
}

bool CVokNetData::AnswerJumpGVInfo() {
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==AnswerJumpGVInfo()=============");
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetGetMsgBegin();
    int32_t v[5];
    for (int32_t& x : v)
        if (!m.BNetGetMsgIntData(x)) return RefuseClient("jump answer without its five items", int(m.m_head.itemCount));
    const uint32_t ip = uint32_t(v[0]);
    // The five values are address, port, unit, map and flag, in this order. They are all read
    // before a member is changed, so a short answer leaves the jump data alone.
    const int32_t unit = v[2], map = v[3], flag = v[4];
    m_ndGVSvrIp = ip;
    m_ndGVSvrPort = uint32_t(v[1]);
    m_nJumpUnitID = unit;
    m_nJumpMapID = map;
    if (ip == 0) {
        m_nJumpState = -1;
    } else if (unit > 0) {
        // The target becomes the current unit and map in both the net data and the chosen entry,
        // which ReloadLevel reads for the level. The jump state then holds the map id.
        m_ndUnitID = unit;
        m_sSelActor.nwUnitID = uint16_t(unit);
        m_ndMapID = map;
        m_sSelActor.nwMapID = uint16_t(map);
        m_nJumpState = map;
    }
    const std::string at = Dotted(ip);
    if (m_nJumpState == -1) {
        m_eNetState = ip == 0xFFFFFFFFu ? kNsZoneFailed : kNsZoneBusy;
        // The flag only picks the log text, 0 for a server not started and 1 for a full one.
        // Another value logs nothing, and the net state is already set.
        if (flag == 0)
            PLog(0)->Output(kSinksBridge, VokD3D::LOG_BRIDGE,
                            "【跳关】跳关失败，新关服务器未启动：状态[%d] 单元ID[%d] 地图ID[%d] 地址[%s/%d]", m_nJumpState,
                            unit, map, at.c_str(), v[1]);
        else if (flag == 1)
            PLog(0)->Output(kSinksBridge, VokD3D::LOG_BRIDGE,
                            "【跳关】跳关失败，新关服务器人数已满：状态[%d] 单元ID[%d] 地图ID[%d] 地址[%s/%d]",
                            m_nJumpState, unit, map, at.c_str(), v[1]);
    } else {
        PLog(0)->Output(kSinksBridge, VokD3D::LOG_BRIDGE,
                        "【跳关】跳关成功，新关服务器信息：状态[%d] 单元ID[%d] 地图ID[%d] 地址[%s/%d]", m_nJumpState, unit,
                        map, at.c_str(), v[1]);
    }
    m_nJumpUnitID = 0;
    return true;
}

bool CVokNetData::AnswerStartingSvr() {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetGetMsgBegin();
    int32_t a = 0, b = 0, unit = 0, map = 0;
    uint8_t c = 0, d = 0;
    // Reading at most one byte does not prove the item was one byte long, so the length of the
    // last item is checked after each of the two reads.
    if (!m.BNetGetMsgIntData(a) || !m.BNetGetMsgIntData(b) || !m.BNetGetMsgIntData(unit) ||
        !m.BNetGetMsgIntData(map) || !m.BNetGetMsgData(&c, 1) || m.m_lastItemLength != 1 ||
        !m.BNetGetMsgData(&d, 1) || m.m_lastItemLength != 1)
        return RefuseClient("starting-server notice without its six items", int(m.m_head.itemCount));
    // A server passes the notice on to the client named by the first two values, through its
    // listening side. They are used as both source and client address of the new message.
    if (IsServer()) {
        m.BNetAddMsgBegin(EMT_STARTING_SVR);
        for (int32_t x : {a, b, unit, map}) m.BNetAddMsgIntData(0, x, 0);
        m.BNetAddMsgData(0, 1, &c, 0);
        m.BNetAddMsgData(0, 1, &d, 0);
        m.m_head.srcIp = uint32_t(a);
        m.m_head.srcPort = uint32_t(b);
        m.m_clientIp = uint32_t(a);
        m.m_clientPort = uint32_t(b);
        m.m_serverIp = m_cMsgServer.m_serverIp;
        m.m_serverPort = m_cMsgServer.ListenPort();
        m_cMsgServer.MsgIn(m);
        return true;
    }
    // The client repeats its jump request, putting the notice's two bytes into items 2 and 4. It
    // does not go through JumpMsgToGVSvr, so the pending-jump check there does not apply and
    // m_bJumping keeps its value.
    BeginOwnAddressed(EMT_JUMP_GV);
    m.BNetAddMsgIntData(0, unit, 0);
    m.BNetAddMsgIntData(1, map, 0);
    const uint8_t zero = 0;
    m.BNetAddMsgData(2, 1, &c, 0);
    m.BNetAddMsgData(3, 1, &zero, 0);
    m.BNetAddMsgData(4, 1, &d, 0);
    ClientSendMsg();
    PLog(0)->Output(kSinksBridge, VokD3D::LOG_BRIDGE, "【跳关】新关服务器启动中，再次申请：单元ID[%d] 地图ID[%d] [%d,%d]",
                    unit, map, int(c), int(d));
    return true;
}

void CVokNetData::PrepareLevelJump() {
    // Set so that the own actor made after the level change is marked as jumped and not as newly
    // entered.
    m_bJumping = true;
    m_cMsgClient.LostSend();
    m_cMsgClient.Release();
    m_psActorInstance = nullptr;
    m_nSelActor = 0;
    m_nActorCount = 1;
}

// ---- gate-table column ----

bool CVokNetData::UpdateLineUserInfo(int32_t column) {
    if (column < 1 || column > kGateCols) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: gate-table column %d is outside 1-%d; not asked", column,
                        kGateCols);
        return false;
    }
    // The answer carries only cells, not their column, so the column asked for is remembered here.
    // A second request before the answer would redirect the first answer to the new column.
    m_ndLineColumn = column;
    m_nJumpUnitID = 0;
    m_nJumpState = 0;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(EMT_UPDATE_LINE_USER_INFO);
    m.BNetAddMsgIntData(0, column, 0);
    ClientSendMsg();
    return true;
}

bool CVokNetData::AnswerLineUserInfo() {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetGetMsgBegin();
    if (m_ndLineColumn < 1 || m_ndLineColumn > kGateCols) return RefuseClient("gate-table column not asked", 0);
    // GetGameGateInfo has limited m_ndGateRows to kGateRows, so this test also keeps the items
    // within the local array below.
    if (m.m_head.itemCount > uint32_t(m_ndGateRows))
        return RefuseClient("gate-table column longer than the table", int(m.m_head.itemCount));
    int32_t cells[kGateRows] = {};
    const int rows = m.m_head.itemCount;
    for (int r = 0; r < rows; ++r)
        if (!m.BNetGetMsgIntData(cells[r])) return RefuseClient("gate-table cell not of 4 bytes", r);
    // Columns count from 1 in requests and from 0 in the table: an answer for column 3 fills index
    // 2. It is written only after all cells were read, and rows past the answer's length keep
    // their old values.
    for (int r = 0; r < rows; ++r) m_ndGateTable[r][m_ndLineColumn - 1] = cells[r];
    return true;
}

}  // namespace VokNet
