// The servers' link to the database server: the client made for the zone,
// entry and database-only roles, its step, and the handlers of the notices
// the database sends of its own accord (attribute values, inserted and
// changed stored instances of online players).
//
// A database message is read whole into an item list before anything is
// taken from it: items that do not add up, slots the class does not have,
// offsets outside their block or fields that do not split are refused with
// a log line, nothing is changed, and the link is closed; it connects again
// by itself.
#include <charconv>
#include <cstring>
#include <ctime>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "game/data/ObjName.h"
#include "game/runtime/base/RuntimeBase.h"
#include "game/runtime/database/VokDBCodec.h"
#include "net/data/VokNetData.h"
#include "net/transport/NetUtil.h"

namespace VokNet {

using VokD3D::CDBItemList;
using VokD3D::EDT_ABSENT;
using VokD3D::EDT_BOOL;
using VokD3D::EDT_FLOAT;
using VokD3D::EDT_INSTANCE;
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
// StoredSlot counts kinds above 169 as stored, so 170 is the lowest stored kind. A slot of kind
// 174 is stored too, but an insert notice carries its value as a separate item and not in the
// value list.
constexpr int32_t kStoreNone = 169;
constexpr int32_t kStoreIdentity = 174;
// A slot number of 57 has at most this many digits.
constexpr size_t kSlotDigits = 5;

std::string Dotted(uint32_t ip) { return BNetIntIPToPointSplitIp(ip); }

// A class whose storeKind table is shorter than the slot number counts as not storing that slot;
// the size test must come before the lookup.
bool StoredSlot(const SSubstance& cls, uint32_t slot) {
    return cls.TypeOf(slot) != EDT_ABSENT && slot < cls.storeKind.size() && cls.storeKind[slot] > kStoreNone;
}

// One field of 57's lists: up to the next "^"; a field that starts with a
// quote is a quoted text (a quote inside doubled) and may hold "^" itself.
bool NextCaretField(std::string_view list, size_t& at, std::string& out) {
    // On success the cursor ends just past the "^"; on failure it stays where it was. From
    // "3^'a''b^c'^" two calls take "3" and then "a'b^c". A lone "^" is an empty field and
    // succeeds.
    out.clear();
    if (at < list.size() && list[at] == '\'') {
        size_t p = at + 1;
        for (;;) {
            // The list ended inside the quotes, so the field has no end.
            if (p >= list.size()) return false;
            if (list[p] == '\'') {
                if (p + 1 < list.size() && list[p + 1] == '\'') {
                    out += '\'';
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            out += list[p++];
        }
        // After the closing quote only the "^" may follow: "'a'b^" is refused.
        if (p >= list.size() || list[p] != '^') return false;
        at = p + 1;
        return true;
    }
    const size_t caret = list.find('^', at);
    if (caret == std::string_view::npos) return false;
    out.assign(list.substr(at, caret - at));
    // A quote in the middle of an unquoted field, as in "a'b^", is refused, since it leaves
    // unclear where the field ends.
    if (out.find('\'') != std::string::npos) return false;
    at = caret + 1;
    return true;
}

template <typename T>
bool WholeNumber(const std::string& text, T& out) {
    // The whole text must be used up: "12a", " 12" and "+12" fail, a value too large for T fails
    // through ec, and "-1" fails for an unsigned T. On failure out may not have been written, so
    // callers go by the result.
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end;
}

// The attribute and element a change names: "name" or "name_N" with N
// inside the attribute's array of the class.
bool ChangedSlot(const VokD3D::CObjName* names, const SSubstance& cls, std::string_view name, uint32_t& slot) {
    if (!names) return false;
    uint32_t index = 0, element = 0;
    std::string full(name);
    // The full name is tried first, so an attribute whose own name ends in "_2" wins over element
    // 2 of a shorter name.
    bool found = names->CmpObjName(full.c_str(), index) && index < names->GetCount();
    if (!found) {
        const size_t us = full.rfind('_');
        // The length counts the underscore and the digits. For "hp_12" the underscore is at 2 and
        // the size is 5, so 3 is within the limit of 6; six digits would give 7 and be refused
        // before parsing.
        if (us == std::string::npos || us + 1 >= full.size() || full.size() - us > kSlotDigits + 1 ||
            !WholeNumber(full.substr(us + 1), element))
            return false;
        found = names->CmpObjName(full.substr(0, us).c_str(), index) && index < names->GetCount();
    }
    if (!found || cls.TypeOf(index) == EDT_ABSENT) return false;
    // A length of 0 or 1, or none recorded, means a single element, so "name_0" is accepted for a
    // plain attribute. For an array of 4 that starts at slot 40, "name_3" gives slot 43 and
    // "name_4" is refused, since it would land in the next attribute.
    const uint32_t length = index < cls.arrayLength.size() && cls.arrayLength[index] > 1 ? cls.arrayLength[index] : 1;
    if (element >= length || index + element >= cls.nwAttribNum) return false;
    slot = index + element;
    return cls.TypeOf(slot) != EDT_ABSENT;
}

// A change text: name=literal pairs separated by commas outside quotes.
// False unless the whole text is such pairs (a name holds no "=", quote or
// comma).
bool SplitChangePairs(std::string_view text, std::vector<std::pair<std::string_view, std::string_view>>& out) {
    // The pairs are views into text, so the caller must keep that text alive. "a=1,b='x,y'" gives
    // a with 1 and b with 'x,y', the quotes still on, since the literal is decoded later. An empty
    // text succeeds with no pairs.
    out.clear();
    size_t at = 0;
    while (at < text.size()) {
        const size_t eq = text.find('=', at);
        if (eq == std::string_view::npos) return false;
        const std::string_view name = text.substr(at, eq - at);
        // The search for "=" runs across commas, so "a,b=1" would yield the name "a,b"; this test
        // refuses it.
        if (name.empty() || name.find_first_of("',") != std::string_view::npos) return false;
        size_t p = eq + 1;
        if (p < text.size() && text[p] == '\'') {
            for (++p;; ++p) {
                if (p >= text.size()) return false;
                if (text[p] != '\'') continue;
                // A doubled quote is part of the text: step over the second one and go on. It
                // stays doubled in the view that is handed out.
                if (p + 1 < text.size() && text[p + 1] == '\'') {
                    ++p;
                    continue;
                }
                ++p;
                break;
            }
        } else {
            while (p < text.size() && text[p] != ',') {
                if (text[p] == '\'') return false;
                ++p;
            }
        }
        out.emplace_back(name, text.substr(eq + 1, p - eq - 1));
        if (p == text.size()) break;
        // After a quoted literal anything but a comma is refused, and so is a comma with nothing
        // behind it: "a=1," fails.
        if (text[p] != ',' || p + 1 == text.size()) return false;
        at = p + 1;
    }
    return true;
}

// An instance without a flag array, or a slot beyond its count, is passed over silently.
// UpdateNotifyGV relies on these flags to tell DoWithNotifyGV which slots to copy.
void MarkDB(SInstance* instance, uint32_t slot) {
    if (instance->pcDBFlag && slot < instance->nwSlotCount) instance->pcDBFlag[slot] = 1;
}

}  // namespace

// The installed link: requests leave on the database client, answers come
// through ProcessDBLink.
class CVokNetData::CNetDBLink : public IDBLink, public IDBStep {
public:
    explicit CNetDBLink(CVokNetData& net) : m_net(net) {}
    bool Working() override { return m_net.m_cDBClient.GetConnectState() == NL_WORKING; }
    // True means that the client accepted the message for sending, not that the database has
    // answered. The peer argument is not used: there is one client for all requests.
    bool Send(VokD3D::EDBPeer, const CDBItemList& list) override {
        if (!Working()) return false;
        // A message of its own: the shared one may hold the client message
        // being handled.
        CVokNetMsg& m = m_msg;
        m.BNetAddMsgBegin(list.id);
        m.m_head.srcIp = list.srcIp;
        m.m_head.srcPort = list.srcPort;
        for (const VokD3D::SDBItem& i : list.items)
            if (!m.BNetAddMsgData(i.key, int(i.bytes.size()), i.bytes.data(), 0)) {
                // The half-built message is never handed to the client; the next Send begins the
                // same buffer anew.
                PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: database request %u does not fit a message; not sent",
                                unsigned(list.id));
                return false;
            }
        return m_net.m_cDBClient.MsgIn(m) == 1;
    }
    void Flush() override { m_net.m_cDBClient.LostSend(); }
    int ProcessDBMsg() override { return m_net.ProcessDBLink(); }

private:
    CVokNetData& m_net;
    CVokNetMsg m_msg;
};

// The deleter is defined here because CNetDBLink is complete only in this source file; deleting
// through the incomplete type elsewhere would not run its destructor properly.
void CVokNetData::SNetDBLinkFree::operator()(CNetDBLink* link) const { delete link; }

void CVokNetData::InitDBLink(bool made) {
    if (!made) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: no database server named ([DBServer]); no database link");
        return;
    }
    // A link a test installed first stays.
    if (m_pDBLink || m_pDBStep) return;
    // One object serves as both link and step. m_pOwnDBLink owns it and the two plain pointers
    // only observe; DBState and RefuseDB compare against the owner to tell this link from one
    // installed by others.
    m_pOwnDBLink.reset(new CNetDBLink(*this));
    m_pDBLink = m_pOwnDBLink.get();
    m_pDBStep = m_pOwnDBLink.get();
}

// For the own link this is the client's connection state. A link installed by others reads as
// ready or 0, and having no link at all also reads as ready.
int32_t CVokNetData::DBState() {
    if (m_pOwnDBLink && m_pDBLink == m_pOwnDBLink.get()) return m_cDBClient.GetConnectState();
    if (m_pDBLink) return m_pDBLink->Working() ? VokD3D::kDBLinkReady : 0;
    return VokD3D::kDBLinkReady;
}

// Ids listed here are passed to DBAnswer by ProcessDBLink. For any other id that loop returns 0,
// so a newly handled message must be added here as well.
bool CVokNetData::DBMsgHandled(uint32_t id) {
    switch (id) {
    case EMT_CAN_ACTOR_IN:
    case EMT_USER_REPLACE:
    case EMT_ACTOR_IN_NEW:
    case EMT_ACTOR_IN:
    case EMT_SELECT_ACTOR:
    case EMT_ACTOR_LIST:
    case EMT_ACTOR_LIST_EMPTY:
    case EMT_DEL_ACTOR_OK:
    case EMT_DB_ACTOR_LINE_INFO:
    case EMT_DB_READ_INS_ATTR:
    case EMT_DB_ATTR_VALUES:
    case EMT_DB_INSERT_BACK_SEARCH:
    case EMT_DB_UPDATE_BACK_SEARCH:
    case EMT_DB_DELETE_BACK_SEARCH:
    case EMT_INSERT_NOTIFY_GV:
    case EMT_UPDATE_NOTIFY_GV: return true;
    default: return false;
    }
}

// Returns 2 when the link is not working or was lost or refused, 1 when the waiting messages are
// used up, and 0 when a message not listed in DBMsgHandled was read. In that last case it still
// stands in m_pNetMsg, and later ones stay queued for the next call.
int CVokNetData::ProcessDBLink() {
    if (m_cDBClient.Timer() != NL_WORKING) return 2;
    CVokNetMsg& m = *m_pNetMsg;
    while (m_cDBClient.GetMsg(m)) {
        if (m.m_head.id == kNetMsgConnectionLost) {
            // RefuseDB sets this flag when it closes the connection itself. Without it the loss
            // would be taken for a real one below and the server would leave. It is cleared at
            // once so that the next loss counts as real.
            if (m_bDBSelfClosed) {
                // Closed here after a refused message: it connects again.
                m_bDBSelfClosed = false;
                PLog(0)->Output(kSinks, LOG_WARNING, "[Warning]: the database link closed after a refused message; connecting again");
                return 2;
            }
            // A loss not caused here ends the server: the reason is kept in m_linkFailure and the
            // exit flag is set.
            m_cDBClient.Release();
            PLog(0)->Output(5, VokD3D::LOG_WARNING, "GV和DB服务器之间的连接被断开了");
            m_linkFailure = "the link to the database server at " + Dotted(m_rt.m_dbServer.ip) + ":" +
                            std::to_string(m_rt.m_dbServer.port) + " was lost";
            m_rt.SetExitFlag(true);
            return 2;
        }
        if (m.m_head.id == kNetMsgProgramVersionWrong || m.m_head.id == kNetMsgDataVersionWrong) {
            // Its login was refused: no later message is heard, so waiting
            // on would only end as a lost link that names no cause.
            m_linkFailure = "the database server at " + Dotted(m_rt.m_dbServer.ip) + ":" +
                              std::to_string(m_rt.m_dbServer.port) + " refused this server's link login: " +
                              (m.m_head.id == kNetMsgDataVersionWrong
                                   ? "the game data versions differ"
                                   : "wrong link secret ([DBServer] LinkSecret) or program version");
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: %s; leaving", m_linkFailure.c_str());
            m_cDBClient.Release();
            m_rt.SetExitFlag(true);
            return 2;
        }
        if (!DBMsgHandled(m.m_head.id)) return 0;
        DBAnswer();
    }
    return 1;
}

// The result is false in every case, so a handler can refuse and return in one statement. A
// refusal must come before the handler changes live instances, since nothing is rolled back here.
bool CVokNetData::RefuseDB(const char* what, int value) {
    m_bDBRefused = true;
    PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: database message %u refused: %s (%d); database link closed",
                    unsigned(m_pNetMsg->m_head.id), what, value);
    // Only the own client is closed, and only if it has a connection. The self-closed flag is set
    // in the same branch: set without a closing, it would make ProcessDBLink mistake a later real
    // loss for this one.
    if (m_pOwnDBLink && m_pDBLink == m_pOwnDBLink.get() && m_cDBClient.Head()) {
        m_cDBClient.CloseConnection(m_cDBClient.Head());
        m_bDBSelfClosed = true;
    }
    return false;
}

// With users A, one without an actor, and B, looking for B's id finds B when stopAtNoActor is
// false and nobody when it is true, because the walk ends at the gap. More than one user can
// match.
void CVokNetData::UsersOfActorId(int32_t actorId, bool stopAtNoActor, std::vector<SLineUserInfo*>& out) {
    out.clear();
    const uint32_t idSlot = m_rt.ActorIdAttrib();
    const std::vector<SSubstance>& classes = m_rt.Substances();
    for (SLineUserInfo* u = m_lineUsers.Head(); u; u = u->psNext) {
        SInstance* actor = u->psActor;
        if (!actor) {
            if (stopAtNoActor) break;
            continue;
        }
        // The order matters: the actor pointer is validated before its class number is read, and
        // the class number is checked before it indexes the class table. An actor without the id
        // slot is passed over.
        if (!m_rt.InstanceValid(actor) || actor->ndSubID >= classes.size() ||
            classes[actor->ndSubID].TypeOf(idSlot) == EDT_ABSENT || !actor->Slot(idSlot))
            continue;
        if (actor->uData[idSlot].nData == actorId) out.push_back(u);
    }
}

// ---- 57: attribute values of an online player's actor ----

bool CVokNetData::DBAttribValues(const CDBItemList& msg) {
    // Works in two passes: the lists are first parsed into pairs and checked against the class,
    // then written. A bad last value therefore leaves the actor untouched.
    int32_t actorId = 0;
    std::string slots, values;
    if (!msg.Int(0, actorId) || !msg.Text(1, slots) || !msg.Text(2, values))
        return RefuseDB("attribute values without actor id, slot list and value list", int(msg.items.size()));
    std::vector<SLineUserInfo*> users;
    UsersOfActorId(actorId, false, users);
    // A player who is not online here is no error; the message is dropped without its lists being
    // parsed.
    if (users.empty()) return true;
    SInstance* actor = users.front()->psActor;
    const SSubstance& cls = m_rt.Substances()[actor->ndSubID];
    // The first character of each list is the database's own; then every
    // slot and every value ends with "^", pairwise. Everything is checked
    // before the actor changes.
    struct SPair {
        uint32_t slot;
        std::string value;
    };
    std::vector<SPair> pairs;
    // Both cursors start behind the first character. Slot list "x12^15^" with value list
    // "x100^'a^b'^" gives slot 12 the text "100" and slot 15 the text "a^b". Two empty lists give
    // no pairs and succeed.
    size_t s = slots.empty() ? 0 : 1, v = values.empty() ? 0 : 1;
    std::string slotText, value;
    while (s < slots.size()) {
        uint32_t slot = 0;
        // Slot fields use the same reader as values, so the digit limit and the whole-number test
        // are what reject an empty or overlong slot.
        if (!NextCaretField(slots, s, slotText) || slotText.size() > kSlotDigits || !WholeNumber(slotText, slot))
            return RefuseDB("attribute values: slot list is not numbers ended by ^", int(s));
        if (!NextCaretField(values, v, value)) return RefuseDB("attribute values: fewer values than slots", int(slot));
        // The class and the instance are both asked, since the write below indexes the actor's own
        // slots.
        if (slot >= cls.nwAttribNum || slot >= actor->nwSlotCount || cls.TypeOf(slot) == EDT_ABSENT)
            return RefuseDB("attribute values: slot the class does not have", int(slot));
        const uint32_t type = cls.TypeOf(slot);
        int32_t i = 0;
        uint32_t u = 0;
        float f = 0;
        // A number never becomes an instance reference; texts hold no NUL.
        const bool fits = type == EDT_BOOL || type == EDT_STRING ? true
                          : type == EDT_FLOAT                    ? WholeNumber(value, f)
                          : type == EDT_INSTANCE                 ? false
                                                                 : WholeNumber(value, i) || WholeNumber(value, u);
        if (!fits) return RefuseDB("attribute values: value is no number of its slot's type", int(slot));
        pairs.push_back({slot, value});
    }
    // The loop is driven by the slots, so values left over would otherwise go unnoticed.
    if (v < values.size()) return RefuseDB("attribute values: more values than slots", int(pairs.size()));
    // Nothing in this pass refuses: the pairs have passed all checks, so the conversions are
    // repeated without testing for failure.
    for (const SPair& p : pairs) {
        VokD3D::UVokData& d = actor->uData[p.slot];
        const uint32_t type = cls.TypeOf(p.slot);
        if (type == EDT_BOOL) {
            // Only the first character decides: "1" and "10" are true, while "0", "true" and an
            // empty text are false.
            d.raw = !p.value.empty() && p.value[0] == '1';
        } else if (type == EDT_FLOAT) {
            float f = 0;
            WholeNumber(p.value, f);
            d.fData = f;
        } else if (type == EDT_STRING) {
            // The slot owns its text, so it gets a copy of its own, and the old text is freed
            // before the pointer is replaced.
            char* copy = VokD3D::DupText(p.value.data(), p.value.size());
            VokD3D::FreeText(d.pcData);
            d.pcData = copy;
        } else {
            int32_t i = 0;
            uint32_t u = 0;
            // "-1" and "4294967295" both end as the same 32 bits.
            d.raw = WholeNumber(p.value, i) ? uint32_t(i) : (WholeNumber(p.value, u) ? u : 0);
        }
        MarkDB(actor, p.slot);
        VokD3D::MarkModified(actor, p.slot);
    }
    return true;
}

// ---- 62: a stored instance inserted for a player ----

bool CVokNetData::InsertNotifyGV(const CDBItemList& msg) {
    // The values are stored literals in slot order. The class comes from the message header and
    // the identity from its own item. One instance is made for each matching user, then announced
    // to the cache server.
    int32_t actorId = 0, identity = 0;
    std::string list;
    if (!msg.Int(0, actorId) || !msg.Int(1, identity) || !msg.Text(2, list))
        return RefuseDB("inserted instance without actor id, identity and values", int(msg.items.size()));
    const std::vector<SSubstance>& classes = m_rt.Substances();
    const int32_t sub = m_pNetMsg->m_head.subId;
    if (sub < 0 || uint32_t(sub) >= classes.size()) return RefuseDB("inserted instance of no class", sub);
    const uint32_t clsIndex = uint32_t(sub);
    const SSubstance& cls = classes[clsIndex];
    std::vector<std::string_view> fields;
    // The fields are views into list, which must stay unchanged until the last instance is filled.
    if (!VokD3D::DBSplitFields(list, fields)) return RefuseDB("inserted instance's values do not split", int(list.size()));
    // Identity slots are left out of the count: a class with five stored slots, one of them the
    // identity, needs four fields. The equal count keeps fields[next++] below within bounds.
    size_t wanted = 0;
    for (uint32_t j = 0; j < cls.nwAttribNum; ++j)
        if (StoredSlot(cls, j) && cls.storeKind[j] != kStoreIdentity) ++wanted;
    if (fields.size() != wanted)
        return RefuseDB("inserted instance's value count differs from the class's stored slots", int(fields.size()));
    std::vector<SLineUserInfo*> users;
    UsersOfActorId(actorId, true, users);
    CVokNetMsg& m = *m_pNetMsg;
    // The class number was taken from the header before this loop, because the loop reuses the
    // shared message for the cache server.
    for (SLineUserInfo* user : users) {
        SInstance* instance = m_rt.CreateInstance(clsIndex, 0, nullptr, nullptr, -1, 0);
        if (!instance) return false;
        size_t next = 0;
        bool ok = true;
        for (uint32_t j = 0; ok && j < cls.nwAttribNum && j < instance->nwSlotCount; ++j) {
            if (!StoredSlot(cls, j)) continue;
            // An identity slot takes no field, so next must not move here or the later values
            // would shift by one slot. An identity of 0 leaves the slot as it was created.
            if (cls.storeKind[j] == kStoreIdentity) {
                if (identity != 0) instance->uData[j].nData = identity;
                continue;
            }
            ok = m_rt.DBStrInstanceData(instance, j, fields[next++]);
        }
        // The instance has not been finished yet, so it is simply deleted before the refusal.
        if (!ok) {
            m_rt.DelInstanceData(instance);
            return RefuseDB("inserted instance's values are no literals of their slots", int(next));
        }
        m_rt.FiniAddInstance(instance);
        // Having no free cache id is a shortage on this server and no fault of the message: the
        // loop ends, but the handler still returns true and the link stays open.
        if (!GetEmptyCacheID(instance)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:InsertNotifyGV() 分配ChatID失败：无可用的ChatID");
            break;
        }
        m.m_head.id = EMT_CACHE_SYN_NEW;
        // Each step depends on the one before: a working cache link, the choice of all cache
        // attributes, then the filled message. If one fails, the instance stays here and the cache
        // is not told.
        if (CacheWorking() && MakeSvrAttrSendState(instance, EAST_CACHE_ALL) && FillMsgForCache(instance, nullptr)) {
            SendSpecMsgToCache(user);
            PLog(0)->Output(kSinks, LOG_INFO,
                            "InsertNotifyGV() 通知CacheSvr添加实例到玩家Cache同步表中：\n\t\t消息：消息ID[%d] 玩家名字[%s] "
                            "实例类别ID[%d] NetID[%d] ChatID[%d] \n\t\t地址：Client[%s/%d] GVSvr[%s/%d] CacheSvr[%s/%d]",
                            int(EMT_CACHE_SYN_NEW), user->szActorName, int(clsIndex), instance->Slot(0) ? instance->uData[0].nData : 0,
                            instance->Slot(2) ? instance->uData[2].nData : 0, Dotted(user->ndClientIp).c_str(),
                            int(user->ndClientPort), Dotted(m_cMsgServer.m_serverIp).c_str(),
                            int(m_cMsgServer.ListenPort()), Dotted(m_rt.m_cacheServer.ip).c_str(),
                            m_rt.m_cacheServer.port);
        }
    }
    return true;
}

// ---- 63: a stored instance changed ----

bool CVokNetData::UpdateNotifyGV(const CDBItemList& msg) {
    // Items 0 and 1 are the actor id and the change text; the rows to look for start at item 2 and
    // are read by DoWithNotifyGV. The new values travel in a temporary instance whose database
    // flags mark the slots that changed.
    int32_t actorId = 0;
    std::string changes;
    if (!msg.Int(0, actorId) || !msg.Text(1, changes))
        return RefuseDB("changed instance without actor id and change text", int(msg.items.size()));
    const std::vector<SSubstance>& classes = m_rt.Substances();
    const int32_t sub = m_pNetMsg->m_head.subId;
    if (sub < 0 || uint32_t(sub) >= classes.size()) return RefuseDB("changed instance of no class", sub);
    const uint32_t clsIndex = uint32_t(sub);
    const SSubstance& cls = classes[clsIndex];
    // name=literal pairs split at the commas outside quotes; every name an
    // attribute element of the class, every value a literal.
    std::vector<std::pair<std::string_view, std::string_view>> texts;
    // The views in texts and pairs point into changes, which therefore has to outlive both.
    if (!SplitChangePairs(changes, texts)) return RefuseDB("change text is no name=literal pairs", int(changes.size()));
    std::vector<std::pair<uint32_t, std::string_view>> pairs;
    const VokD3D::CObjName* names = m_rt.AttribNames();
    for (const auto& [name, literal] : texts) {
        uint32_t slot = 0;
        VokD3D::SDBValue value;
        // The decoded value is thrown away: this only proves that the text is a literal at all.
        // Whether it suits the slot is decided by DBStrInstanceData further down.
        if (!ChangedSlot(names, cls, name, slot) || !VokD3D::DBDecodeValue(literal, value))
            return RefuseDB("change names no attribute element of the class, or no literal", int(pairs.size()));
        pairs.emplace_back(slot, literal);
    }
    std::vector<SLineUserInfo*> users;
    UsersOfActorId(actorId, true, users);
    for (SLineUserInfo* user : users) {
        SInstance* temp = m_rt.CreateInstance(clsIndex, 0, nullptr, nullptr, -1, 0);
        if (!temp) return false;
        bool ok = true;
        for (const auto& [slot, value] : pairs) {
            if (slot >= temp->nwSlotCount || !m_rt.DBStrInstanceData(temp, slot, value)) {
                ok = false;
                break;
            }
            // Without this mark DoWithNotifyGV would skip the slot and the new value would be
            // lost.
            MarkDB(temp, slot);
        }
        ok = ok && DoWithNotifyGV(msg, 2, user, temp);
        // The temporary instance only carries values. It is never finished with FiniAddInstance
        // and is deleted whether or not the change succeeded.
        m_rt.DelInstanceData(temp);
        // DoWithNotifyGV may already have refused with a more exact reason; then the message is
        // not refused a second time.
        if (!ok) return m_bDBRefused ? false : RefuseDB("change value is no literal of its slot", 0);
    }
    return true;
}

// Three items starting at index at describe the rows: the count, the offsets and the data block.
// Live instances whose stored slots equal a row are updated from changed, or deleted if changed is
// null. The user decides which player the cache messages are for, not which instances are
// compared.
bool CVokNetData::DoWithNotifyGV(const CDBItemList& msg, size_t at, SLineUserInfo* user, SInstance* changed) {
    const std::vector<SSubstance>& classes = m_rt.Substances();
    const int32_t sub = m_pNetMsg->m_head.subId;
    if (sub < 0 || uint32_t(sub) >= classes.size()) return RefuseDB("changed rows of no class", sub);
    const uint32_t clsIndex = uint32_t(sub);
    const SSubstance& cls = classes[clsIndex];
    int32_t countItem = 0;
    if (!msg.Int(at, countItem)) return RefuseDB("changed rows without their count", int(at));
    // Only the low 16 bits count: 0x10003 means 3 rows, and 0x10000 means none and ends here with
    // success.
    const uint32_t n = uint32_t(countItem) & 0xFFFF;
    if (n == 0) return true;
    const VokD3D::SDBItem* offsets = msg.At(at + 1);
    const VokD3D::SDBItem* block = msg.At(at + 2);
    // Each offset takes four bytes, so 3 rows need exactly 12; more bytes are refused just as
    // fewer are.
    if (!offsets || !block || offsets->bytes.size() != size_t(n) * 4)
        return RefuseDB("changed rows whose offsets do not match their count", int(n));
    const uint8_t* data = reinterpret_cast<const uint8_t*>(block->bytes.data());
    const size_t size = block->bytes.size();
    // Every record read before anything changes: an offset outside the
    // block, or a row that does not fit the class, refuses the notice.
    std::vector<SInstance*> rows;
    // The rows are scratch instances owned by this function, so each return from here on has to
    // free them.
    auto freeRows = [&] {
        for (SInstance* r : rows) m_rt.DelInstanceData(r);
        rows.clear();
    };
    for (uint32_t r = 0; r < n; ++r) {
        // Offset r lies at byte 4 * r, so row 2 reads bytes 8 to 11. The size test above keeps
        // this read inside the item.
        const uint32_t offset = VokD3D::ByteCursor::U32At(reinterpret_cast<const uint8_t*>(offsets->bytes.data()) + 4 * r);
        SInstance* row = offset < size ? m_rt.CreateInstance(clsIndex, 0, nullptr, nullptr, -1, 0) : nullptr;
        if (!row) {
            freeRows();
            return RefuseDB("changed row's offset outside its block", int(offset));
        }
        rows.push_back(row);
        // One cursor is passed from slot to slot, so the stored slots must be read in ascending
        // order, just as the record holds them.
        size_t cursor = offset;
        for (uint32_t j = 0; j < cls.nwAttribNum && j < row->nwSlotCount; ++j) {
            if (!StoredSlot(cls, j)) continue;
            if (!m_rt.DBReadInstanceDataByAttrID(row, j, data, size, cursor)) {
                freeRows();
                return RefuseDB("changed row does not fit the class", int(r));
            }
        }
    }
    CVokNetMsg& m = *m_pNetMsg;
    // Matches are gathered before they are touched: the walk follows psNext, and the delete branch
    // below would remove the very instance it stands on.
    std::vector<SInstance*> matches;
    for (SInstance* row : rows) {
        matches.clear();
        for (SInstance* i = cls.psHead; i; i = i->psNext) {
            bool same = true;
            for (uint32_t j = 0; same && j < cls.nwAttribNum && j < i->nwSlotCount && j < row->nwSlotCount; ++j) {
                if (!StoredSlot(cls, j)) continue;
                if (cls.TypeOf(j) == EDT_STRING) {
                    // Texts are compared by content, with null equal to empty. Other types are
                    // compared by their raw bits, so floats of 0.0 and -0.0 count as different.
                    const char* a = i->uData[j].pcData;
                    const char* b = row->uData[j].pcData;
                    same = std::strcmp(a ? a : "", b ? b : "") == 0;
                } else {
                    same = i->uData[j].raw == row->uData[j].raw;
                }
            }
            if (same) matches.push_back(i);
        }
        for (SInstance* i : matches) {
            const int32_t cacheId = i->Slot(2) ? i->uData[2].nData : 0;
            if (changed) {
                for (uint32_t j = 0; j < changed->nwSlotCount && j < i->nwSlotCount; ++j) {
                    // Slots without the mark keep the live instance's value; changed holds nothing
                    // meaningful in them.
                    if (!changed->pcDBFlag || !changed->pcDBFlag[j]) continue;
                    m_rt.AjustAttrib(i, changed, j);
                    VokD3D::MarkModified(i, j);
                }
                // The cache gets what changed: the copied slots are marked
                // modified (a client's remote marks say nothing here).
                m.m_head.id = EMT_CACHE_SYN_MODIFY;
                // The live instance has been changed by now, so a cache link that is down costs
                // only the notice and the loop goes on to the next match.
                if (!CacheWorking() || !MakeSvrAttrSendState(i, EAST_CACHE_CHANGED) || !FillMsgForCache(i, nullptr))
                    continue;
                SendSpecMsgToCache(user);
                PLog(0)->Output(kSinks, LOG_INFO,
                                "DoWithNotifyGV() 通知CacheSvr修改玩家Cache同步表中实例：\n\t\t消息：消息ID[%d] 玩家名字[%s] "
                                "实例类别ID[%d] NetID[%d] ChatID[%d] \n\t\t地址：Client[%s/%d] GVSvr[%s/%d] CacheSvr[%s/%d]",
                                int(EMT_CACHE_SYN_MODIFY), user->szActorName, int(clsIndex), i->Slot(0) ? i->uData[0].nData : 0, cacheId,
                                Dotted(user->ndClientIp).c_str(), int(user->ndClientPort),
                                Dotted(m_cMsgServer.m_serverIp).c_str(), int(m_cMsgServer.ListenPort()),
                                Dotted(m_rt.m_cacheServer.ip).c_str(), m_rt.m_cacheServer.port);
            } else {
                if (CacheWorking()) {
                    m.BNetAddMsgBegin(EMT_CACHE_SYN_DEL);
                    // The header gets the class again because this message is begun anew; class
                    // and cache id together are what it carries to name the instance.
                    m.m_head.subId = int32_t(clsIndex);
                    m.BNetAddMsgIntData(kItemCacheId, cacheId, kInstanceMsgMax);
                    SendSpecMsgToCache(user);
                    PLog(0)->Output(kSinks, LOG_INFO,
                                    "DoWithNotifyGV() 通知CacheSvr删除玩家Cache同步表中实例：\n\t\t消息：消息ID[%d] 玩家名字[%s] "
                                    "实例类别ID[%d] NetID[%d] ChatID[%d] \n\t\t地址：Client[%s/%d] GVSvr[%s/%d] "
                                    "CacheSvr[%s/%d]",
                                    int(EMT_CACHE_SYN_DEL), user->szActorName, int(clsIndex), i->Slot(0) ? i->uData[0].nData : 0,
                                    cacheId, Dotted(user->ndClientIp).c_str(), int(user->ndClientPort),
                                    Dotted(m_cMsgServer.m_serverIp).c_str(), int(m_cMsgServer.ListenPort()),
                                    Dotted(m_rt.m_cacheServer.ip).c_str(), m_rt.m_cacheServer.port);
                }
                // This runs even when the cache link is down, and it comes last because the
                // message and the log line still use the instance's values.
                m_rt.DelInstanceBuf(i, 0);
            }
        }
    }
    // The rows served only for comparison, so they are freed on success too.
    freeRows();
    return true;
}

}  // namespace VokNet
