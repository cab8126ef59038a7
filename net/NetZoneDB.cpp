// The zone server's side of the database link: the database layer's
// requests go out through the installed link, addressed to the client whose
// message is being handled, and the answers about users come back here.
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "game/runtime/RuntimeBase.h"
#include "net/VokNetData.h"

namespace VokNet {

using VokD3D::ByteCursor;
using VokD3D::LOG_ERROR;
using VokD3D::PLog;
using VokD3D::SInstance;
using VokD3D::SLineUserInfo;

namespace {
constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
}

bool CVokNetData::SendDBItems(VokD3D::EDBPeer peer, const VokD3D::CDBItemList& list) {
    if (peer == VokD3D::EDBPeer::Database) {
        if (!DBLinkWorking()) return false;
        // Only a list with neither address nor port takes the current client's, so an address the
        // caller set is kept. The list is const, hence the copy.
        if (list.srcIp == 0 && list.srcPort == 0 && m_ndCurClientIp != 0) {
            VokD3D::CDBItemList addressed = list;
            addressed.srcIp = m_ndCurClientIp;
            addressed.srcPort = m_ndCurClientPort;
            return m_pDBLink->Send(peer, addressed);
        }
        return m_pDBLink->Send(peer, list);
    }
    if (!LinkWorking(m_cCacheClient)) return false;
    // This is the message object DBAnswer reads from, so a handler must take what it needs from a
    // received message before sending to the cache.
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(list.id);
    m.m_head.srcIp = list.srcIp;
    m.m_head.srcPort = list.srcPort;
    for (const VokD3D::SDBItem& i : list.items)
        if (!m.BNetAddMsgData(i.key, int(i.bytes.size()), i.bytes.data(), kInstanceMsgMax)) return false;
    m_cCacheClient.MsgIn(m);
    return true;
}

bool CVokNetData::LineUserAddress(SInstance* actor, uint32_t& ip, int32_t& port) {
    ip = 0;
    port = 0;
    SLineUserInfo* user = actor ? actor->psLineUser : nullptr;
    // Membership is tested before the record is read; on false the caller gets 0 for both address
    // and port.
    if (!user || !m_lineUsers.Contains(user)) return false;
    ip = user->ndClientIp;
    port = int32_t(user->ndClientPort);
    return true;
}

void CVokNetData::DBAnswer() {
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetGetMsgBegin();
    switch (m.m_head.id) {
    case EMT_ACTOR_IN_NEW: ActorInSucc(true); break;
    case EMT_ACTOR_IN: ActorInSucc(false); break;
    case EMT_ACTOR_LIST: PassActorList(); break;
    case EMT_ACTOR_LIST_EMPTY:
    case EMT_DEL_ACTOR_OK:
    case EMT_SELECT_ACTOR: SendToClient(m.m_head.srcIp, m.m_head.srcPort); break;
    default: NotYet(16, "the database answers other than the users'"); break;
    }
}

// Notes the actor names in a list answer under the client's address, then passes the answer on to
// that client, readable or not.
void CVokNetData::PassActorList() {
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t ip = m.m_head.srcIp, port = m.m_head.srcPort;
    const uint64_t key = AddrKey(ip, port);
    std::unordered_set<std::string>& names = m_listedNames[key];
    // Cleared before the checks, so an unreadable answer leaves no names from an earlier list.
    names.clear();
    auto cls = m_requestClasses.find(key);
    const uint8_t* items = m.Items();
    int32_t count = 0;
    // The item check must pass before the offsets below are worked out, since they read lengths
    // straight from the message bytes.
    bool ok = cls != m_requestClasses.end() && cls->second < m_rt.Substances().size() && m.m_head.itemCount == 3 &&
              NetCheckItems(items, m.m_head.dataLength, 3) && m.BNetGetMsgIntData(count);
    uint32_t offsetsAt = 0, offsetsLen = 0, dataAt = 0, dataLen = 0;
    if (ok) {
        // Three items follow each other, each behind a head of H bytes: the count, the row
        // offsets, the row data. For 3 actors the offsets start at 2H + 4 and take 12 bytes, so
        // the data starts at 3H + 16.
        uint32_t at = kNetItemHeadSize + 4;
        offsetsLen = ByteCursor::U16At(items + at + 2);
        offsetsAt = at + kNetItemHeadSize;
        at = offsetsAt + offsetsLen;
        dataLen = ByteCursor::U16At(items + at + 2);
        dataAt = at + kNetItemHeadSize;
        ok = offsetsLen == (uint32_t(count) & 0xFFFF) * 4;
    }
    const uint32_t nameSlot = m_rt.NameAttrib();
    for (uint32_t i = 0; ok && i < offsetsLen / 4; ++i) {
        // Each offset counts from the start of the row data; one at or past its end is skipped and
        // the other rows are still read.
        uint32_t cursor = ByteCursor::U32At(items + offsetsAt + 4 * i);
        SInstance* row = cursor < dataLen ? m_rt.CreateInstance(cls->second, 0, nullptr, nullptr, -1, 0) : nullptr;
        if (!row) continue;
        // The slot's bound, type and pointer are tested in this order because the class decides
        // how many slots a row has.
        if (ReadActor(row, items + dataAt, dataLen, cursor) && nameSlot < row->nwSlotCount &&
            row->pndType[nameSlot] == VokD3D::EDT_STRING && row->uData[nameSlot].pcData)
            names.insert(row->uData[nameSlot].pcData);
        // The row exists only to decode the name, which the set has copied by now; it is deleted
        // even when reading failed.
        m_rt.DelInstanceData(row);
    }
    if (!ok) PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: actor list for %u:%u not readable; passed on unread",
                             unsigned(ip), unsigned(port));
    // Reading the count moved through the message, so reading begins anew before it is sent on.
    m.BNetGetMsgBegin();
    SendToClient(ip, port);
}

}  // namespace VokNet
