// The zone server's side of the database link: the database layer's
// requests go out through the installed link, addressed to the client whose
// message is being handled, and the answers about users come back here.
#include <cstring>
#include <ctime>
#include <optional>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "game/runtime/base/RuntimeBase.h"
#include "net/data/VokNetData.h"
#include "net/transport/NetUtil.h"

namespace VokNet {

using VokD3D::ByteCursor;
using VokD3D::LOG_ERROR;
using VokD3D::PLog;
using VokD3D::SInstance;
using VokD3D::SLineUserInfo;

namespace {
// Carries requests to the database and its answers back over one shared message, m_pNetMsg. On the
// way out, SendDBItems stamps a request with the current client's address. On the way back,
// DBAnswer uses the address in the answer's head to find the client it belongs to. It copies the
// items into a list first, because some branches rebuild the shared message for the client while
// others forward it as it came. Actor lists go through PassActorList, which records the listed
// names per connection before sending the list on.
constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
}

// Returns false when the link for the peer is not working. For a peer other than the database, the
// list is written into the shared message, so whatever that message held before is lost.
bool CVokNetData::SendDBItems(VokD3D::EDBPeer peer, const VokD3D::CDBItemList& list) {
    if (peer == VokD3D::EDBPeer::Database) {
        if (!DBLinkWorking()) return false;
        // Only a list with neither source ip nor port is stamped, and only while a current client
        // is set; an address the caller chose is kept. ChargeUserCheckOK relies on this when it
        // swaps m_ndCurClientIp and m_ndCurClientPort around its requests.
        if (list.srcIp == 0 && list.srcPort == 0 && m_ndCurClientIp != 0) {
            VokD3D::CDBItemList addressed = list;
            addressed.srcIp = m_ndCurClientIp;
            addressed.srcPort = m_ndCurClientPort;
            return m_pDBLink->Send(peer, addressed);
        }
        return m_pDBLink->Send(peer, list);
    }
    if (!LinkWorking(m_cCacheClient)) return false;
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(list.id);
    m.m_head.srcIp = list.srcIp;
    m.m_head.srcPort = list.srcPort;
    // An item that cannot be added ends the call before MsgIn, so the cache link never gets a
    // partial message.
    for (const VokD3D::SDBItem& i : list.items)
        if (!m.BNetAddMsgData(i.key, int(i.bytes.size()), i.bytes.data(), kInstanceMsgMax)) return false;
    m_cCacheClient.MsgIn(m);
    return true;
}

bool CVokNetData::LineUserAddress(SInstance* actor, uint32_t& ip, int32_t& port) {
    ip = 0;
    port = 0;
    SLineUserInfo* user = actor ? actor->psLineUser : nullptr;
    // The user pointer is looked up in m_lineUsers before it is dereferenced, so an actor whose
    // user is no longer listed yields false with ip and port at 0.
    if (!user || !m_lineUsers.Contains(user)) return false;
    ip = user->ndClientIp;
    port = int32_t(user->ndClientPort);
    return true;
}

namespace {

// The shared message's items as a list; false when they do not add up.
bool ItemsOf(const CVokNetMsg& m, VokD3D::CDBItemList& out) {
    out = VokD3D::CDBItemList(m.m_head.id);
    out.srcIp = m.m_head.srcIp;
    out.srcPort = m.m_head.srcPort;
    const uint8_t* items = m.Items();
    // The walk below does no bounds checks of its own; it depends on this check of item count
    // against data length.
    if (!NetCheckItems(items, m.m_head.dataLength, m.m_head.itemCount)) return false;
    uint32_t at = 0;
    for (unsigned i = 0; i < m.m_head.itemCount; ++i) {
        const uint16_t key = ByteCursor::U16At(items + at);
        const uint16_t length = ByteCursor::U16At(items + at + 2);
        out.AddBytes(key, items + at + kNetItemHeadSize, length);
        // Each item is a head, with the key at 0 and the length at 2, followed by its bytes, so a
        // 5-byte item moves the offset by kNetItemHeadSize + 5.
        at += kNetItemHeadSize + length;
    }
    return true;
}

}  // namespace

void CVokNetData::DBAnswer() {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetGetMsgBegin();
    m_bDBRefused = false;
    const uint32_t id = m.m_head.id;
    VokD3D::CDBItemList list;
    if (!ItemsOf(m, list)) {
        RefuseDB("items do not add up", int(m.m_head.itemCount));
        return;
    }
    // An answer to a client's request writes its lines on that client's
    // budget.
    std::optional<ClientLogScope> lines;
    if (m.m_head.srcIp != 0) lines.emplace(*this, m.m_head.srcIp);
    // A true result means the answer has been dealt with, and none of the branches below sees it.
    if (CredentialChecked(id, m.m_head.srcPort)) return;
    // The connection's actor-list request is answered: it may ask again.
    if (id == EMT_ACTOR_LIST || id == EMT_ACTOR_LIST_EMPTY || id == EMT_SELECT_ACTOR)
        ListAnswered(m.m_head.srcIp, m.m_head.srcPort);
    switch (id) {
    case EMT_ACTOR_IN_NEW: ActorInSucc(true); break;
    case EMT_ACTOR_IN: ActorInSucc(false); break;
    case EMT_ACTOR_LIST: PassActorList(); break;
    case EMT_ACTOR_LIST_EMPTY:
    case EMT_SELECT_ACTOR: SendToClient(m.m_head.srcIp, m.m_head.srcPort); break;
    case EMT_DEL_ACTOR_OK: {
        // Copied out before BNetAddMsgBegin starts a new message in the same buffer; the client
        // gets only the id, without the database's items.
        const uint32_t ip = m.m_head.srcIp, port = m.m_head.srcPort;
        if (!m_rt.DBDelActorOK(list)) {
            RefuseDB("deleted actor without its name", int(list.items.size()));
            break;
        }
        m.BNetAddMsgBegin(EMT_DEL_ACTOR_OK);
        SendToClient(ip, port);
        break;
    }
    case EMT_CAN_ACTOR_IN: {
        std::string texts[3];
        int32_t value = 0;
        const VokD3D::SDBItem* info = list.At(0);
        size_t at = 0;
        bool ok = info && list.Int(1, value);
        // Item 0 must be exactly three NUL-terminated texts, each shorter than kNetUserInfoField.
        // For the bytes "ab\0c\0\0", the offset goes 0, 3, 5, 6 and matches the size of 6; a
        // missing NUL or trailing bytes refuse the answer.
        for (int t = 0; ok && t < 3; ++t) {
            const size_t nul = info->bytes.find('\0', at);
            ok = nul != std::string::npos && nul - at < size_t(kNetUserInfoField);
            if (ok) texts[t] = info->bytes.substr(at, nul - at);
            at = nul + 1;
        }
        if (!ok || at != info->bytes.size()) {
            RefuseDB("entry check without user info and value", int(list.items.size()));
            break;
        }
        m_rt.CanActorIn(value, texts[0].c_str(), texts[1].c_str(), texts[2].c_str());
        break;
    }
    case EMT_USER_REPLACE: {
        const VokD3D::SDBItem* flag = list.At(0);
        std::string account;
        if (!flag || flag->bytes.size() != 1 || !list.Text(1, account) || account.size() >= size_t(kNameField)) {
            RefuseDB("replacement notice without flag and account", int(list.items.size()));
            break;
        }
        // A flag other than 1 is well formed but does nothing, and the line is logged only if
        // UserReplace reports true.
        if (flag->bytes[0] == 1 && UserReplace(account.c_str())) {
            const std::time_t now = std::time(nullptr);
            std::tm t{};
            localtime_r(&now, &t);
            PLog(0)->Output(kSinks, VokD3D::LOG_INFO,
                            "同名账号登录导致该角色被迫下线：帐号[%s] %d年%d月%d日--%d时%d分%d秒\r\n", BNetShownText(account.c_str()).c_str(),
                            t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        }
        break;
    }
    case EMT_DB_ACTOR_LINE_INFO:
        if (!m_rt.GetActorLineInfo(list)) RefuseDB("line information of the wrong shape", int(list.items.size()));
        break;
    case EMT_DB_READ_INS_ATTR:
        if (!m_rt.FinishSearch(list)) RefuseDB("search answer of the wrong shape", int(list.items.size()));
        break;
    case EMT_DB_ATTR_VALUES: DBAttribValues(list); break;
    case EMT_DB_INSERT_BACK_SEARCH:
        if (!m_rt.InsertBackSearch(list)) RefuseDB("inserted row of the wrong shape", int(list.items.size()));
        break;
    case EMT_DB_UPDATE_BACK_SEARCH:
        if (!m_rt.UpdateBackSearch(list)) RefuseDB("changed rows of the wrong shape", int(list.items.size()));
        break;
    case EMT_DB_DELETE_BACK_SEARCH:
        if (!m_rt.DeleteBackSearch(list)) RefuseDB("deleted rows of the wrong shape", int(list.items.size()));
        break;
    case EMT_INSERT_NOTIFY_GV: InsertNotifyGV(list); break;
    case EMT_UPDATE_NOTIFY_GV: UpdateNotifyGV(list); break;
    default: break;
    }
}

// Expects three items: a count, a table of 4-byte row offsets and the row data. The names are
// gathered by reading each row into a temporary instance; the client is sent the message itself,
// whether or not it could be read.
void CVokNetData::PassActorList() {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t ip = m.m_head.srcIp, port = m.m_head.srcPort;
    const uint64_t key = AddrKey(ip, port);
    std::unordered_set<std::string>& names = m_listedNames[key];
    // Names from the connection's previous list go first, so an unreadable list leaves the set
    // empty rather than stale.
    names.clear();
    auto cls = m_requestClasses.find(key);
    const uint8_t* items = m.Items();
    int32_t count = 0;
    // The order matters: the class must be known and the items must add up before the count is
    // read and offsets are computed from the item heads.
    bool ok = cls != m_requestClasses.end() && cls->second < m_rt.Substances().size() && m.m_head.itemCount == 3 &&
              NetCheckItems(items, m.m_head.dataLength, 3) && m.BNetGetMsgIntData(count);
    uint32_t offsetsAt = 0, offsetsLen = 0, dataAt = 0, dataLen = 0;
    if (ok) {
        uint32_t at = kNetItemHeadSize + 4;
        offsetsLen = ByteCursor::U16At(items + at + 2);
        offsetsAt = at + kNetItemHeadSize;
        at = offsetsAt + offsetsLen;
        dataLen = ByteCursor::U16At(items + at + 2);
        dataAt = at + kNetItemHeadSize;
        // Only the low 16 bits of the count are compared: a count of 3 needs a 12-byte table, and
        // so would 65539.
        ok = offsetsLen == (uint32_t(count) & 0xFFFF) * 4;
    }
    const uint32_t nameSlot = m_rt.NameAttrib();
    for (uint32_t i = 0; ok && i < offsetsLen / 4; ++i) {
        uint32_t cursor = ByteCursor::U32At(items + offsetsAt + 4 * i);
        // Offsets are relative to the row data. One at or past its end creates no instance and is
        // skipped, without giving up the other rows.
        SInstance* row = cursor < dataLen ? m_rt.CreateInstance(cls->second, 0, nullptr, nullptr, -1, 0) : nullptr;
        if (!row) continue;
        if (ReadActor(row, items + dataAt, dataLen, cursor) && nameSlot < row->nwSlotCount &&
            row->pndType[nameSlot] == VokD3D::EDT_STRING && row->uData[nameSlot].pcData)
            names.insert(row->uData[nameSlot].pcData);
        m_rt.DelInstanceData(row);
    }
    if (!ok) PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: actor list for %u:%u not readable; passed on unread",
                             unsigned(ip), unsigned(port));
    // Reading the count moved the message's read position, so reading is started over before the
    // message is passed on.
    m.BNetGetMsgBegin();
    SendToClient(ip, port);
}

}  // namespace VokNet
