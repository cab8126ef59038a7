/*
 * Answers the numbered database requests of game servers from an SQL store: actor entry, creation,
 * deletion, listing and saving, line states, and the searches and writes the game data defines.
 * Start builds the schema and prepares the statements, so it comes first. Handle picks a handler
 * by message id, which checks the items, works on the store and appends answers and notices to the
 * caller's list. A request needing a password is parked, and Poll runs it through Handle again
 * once the password holds. Open searches, actor holders and pending entries are kept per
 * connection, and ConnectionClosed drops them.
 */
#include "net/dbserver/DBServer.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "game/runtime/data/VokData.h"
#include "net/dbserver/DBAccounts.h"

namespace VokDBServer {

using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::PLog;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
// What an answer may take of a 32,000-byte message object.
constexpr size_t kAnswerRoom = 31800;
// An item states its length in 16 bits (see ReadDBItems), so nothing longer can be sent as one
// item. Answer drops a message that holds such an item, and RowBlock ends its data before reaching
// that size.
constexpr size_t kItemMax = 0xFFFF;
// Password checks waiting at once, and of one connection; more are
// answered "busy". A linked server carries many players' logins, so its
// share is a quarter: one peer cannot take every place.
constexpr size_t kChecksWaitingMax = 256;
constexpr size_t kChecksPerConnection = 64;
// How often password checks answered "busy" are told in the log, as a count.
constexpr std::chrono::seconds kBusyToldEvery{10};
// An account name is remembered by its first bytes at most.
constexpr size_t kAccountKeyMax = 256;
constexpr const char* kStoreLost = "the store does not keep what is written";
// These states travel as item 0 of a kMsgSelectActor answer, which serves both for a handler's own
// verdict and for a refusal written by AnswerRefusal.
constexpr int32_t kStateAccountWrong = 10;
constexpr int32_t kStateNameBad = 44;
constexpr int32_t kStateNameTaken = 45;
constexpr int32_t kStateNoActor = 47;
// "[游戏服务器繁忙]": the actor is busy on another server; the client may ask again.
constexpr int32_t kStateActorBusy = 26;
// Lapsed entry holds are swept once there are this many.
constexpr size_t kEntryHoldsSwept = 1024;
// Written into the SQL text as a LIMIT when Start prepares the list statement. An account with
// more actors is shown the first eight by row order.
constexpr size_t kActorListMax = 8;
// Zero bytes that CanActorIn puts between the map id and the request's value in the entry data.
// The value's offset depends on this count.
constexpr size_t kLoginTail = 17;
// No answer holds more rows than fit one message, so no search reads more.
constexpr int32_t kSearchRowsMax = 8000;
// Searches one server may hold open at once.
constexpr size_t kSearchesPerServer = 10000;

// Requests, their answers and the notices to other servers share one numbering. Some requests are
// answered under their own id, as kMsgLineInfo and kMsgSearch are; others have a separate answer
// id.
enum : uint32_t {
    kMsgCanActorIn = 17,
    kMsgUserReplace = 32,
    kMsgDBCanActorIn = 35,
    kMsgDBNewActor = 36,
    kMsgActorInNew = 37,
    kMsgActorIn = 38,
    kMsgSelectActor = 39,
    kMsgDelActor = 40,
    kMsgDelActorOk = 41,
    kMsgRequestActor = 42,
    kMsgActorList = 44,
    kMsgActorListEmpty = 45,
    kMsgSaveActor = 46,
    kMsgLineInfo = 47,
    kMsgSearch = 53,
    kMsgSearchEnd = 54,
    kMsgInsert = 55,
    kMsgUpdate = 56,
    kMsgAttrValues = 57,
    kMsgDelete = 58,
    kMsgInsertBack = 59,
    kMsgUpdateBack = 60,
    kMsgDeleteBack = 61,
    kMsgInsertNotify = 62,
    kMsgUpdateNotify = 63,
};

// Appends the low byte first whatever the byte order of the machine: 0x01020304 adds 04 03 02 01.
void Put32(std::string& s, uint32_t v) {
    for (int b = 0; b < 4; ++b) s += char((v >> (8 * b)) & 0xFF);
}

std::string Int4(int32_t v) {
    std::string s;
    Put32(s, uint32_t(v));
    return s;
}

// Gives the store the kinds to read a row by: the table's columns in order, then the fixed columns
// that the SELECT names after them. The extra kinds must follow the order of that SELECT, or
// values are read under the wrong kind.
std::vector<EColumnKind> AllKinds(const SDBTable& t, std::initializer_list<EColumnKind> extra) {
    std::vector<EColumnKind> k;
    for (const SDBColumn& c : t.columns) k.push_back(c.kind);
    k.insert(k.end(), extra);
    return k;
}

// A value the encoder turns down is written as NULL instead of being left out, so the fields
// behind it keep their places in the list.
std::string EncodeList(const std::vector<SDBValue>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ",";
        if (!VokD3D::DBEncodeValue(values[i], out)) out += "NULL";
    }
    return out;
}

}  // namespace

// Takes a message body apart into items, each a 2-byte key, a 2-byte length (both low byte first)
// and that many bytes. For example 05 00 02 00 41 42 is item 5 with the text "AB". On false, out
// may already hold the items read before the failure, so the caller must not use it.
bool ReadDBItems(uint32_t id, uint32_t srcIp, uint32_t srcPort, const uint8_t* items, size_t length, unsigned count,
                 CDBItemList& out) {
    out = CDBItemList(id);
    out.srcIp = srcIp;
    out.srcPort = srcPort;
    size_t at = 0;
    for (unsigned i = 0; i < count; ++i) {
        // The position cannot pass the length, because each advance is checked first, so this
        // unsigned subtraction does not wrap.
        if (length - at < 4) return false;
        uint16_t key = uint16_t(items[at] | items[at + 1] << 8);
        size_t n = size_t(items[at + 2] | items[at + 3] << 8);
        at += 4;
        if (length - at < n) return false;
        out.items.push_back({key, std::string(reinterpret_cast<const char*>(items + at), n)});
        at += n;
    }
    // Bytes left over after the stated number of items make the message malformed, just as a short
    // one is.
    return at == length;
}

CDBServer::CDBServer() = default;
CDBServer::~CDBServer() = default;

// The order matters: Build settles table and column names, Create makes the tables, and the
// statements prepared afterwards refer to both. The store is kept by pointer and must outlive its
// use here. On false, error holds the reason.
bool CDBServer::Start(VokD3D::CVokData& data, int projectId, IDBStore& store, std::string& error) {
    m_store = &store;
    if (!m_schema.Build(data, store.MaxNameBytes(), error)) return false;
    if (!m_schema.Create(store, error)) return false;
    if (!m_compiler.Compile(data, projectId, m_schema, store)) {
        error = "the statements of the game's database events cannot be prepared";
        return false;
    }
    const std::string acc = IDBStore::Quote(kAccountTable);
    m_accountGet = store.Prepare("SELECT \"salt\",\"hash\",\"rounds\" FROM " + acc + " WHERE \"name\"=?");
    // An upsert: storing an account whose name exists replaces its salt, hash and rounds, so the
    // same statement creates accounts and changes passwords.
    m_accountPut = store.Prepare("INSERT INTO " + acc +
                                 " (\"name\",\"salt\",\"hash\",\"rounds\") VALUES (?,?,?,?) ON CONFLICT (\"name\") DO "
                                 "UPDATE SET \"salt\"=excluded.\"salt\",\"hash\"=excluded.\"hash\","
                                 "\"rounds\"=excluded.\"rounds\"");
    if (m_accountGet < 0 || m_accountPut < 0) {
        error = "the account statements cannot be prepared";
        return false;
    }
    // A game without an actor table still starts, with its account and operation statements ready.
    // Handlers that need the actor table test for it themselves.
    const SDBTable* actor = m_schema.ActorTable();
    if (!actor) return true;
    const std::string t = IDBStore::Quote(actor->name);
    std::vector<size_t> all;
    for (size_t c = 0; c < actor->columns.size(); ++c) all.push_back(c);
    const int nameAt = actor->ColumnOf(m_schema.NameSlot());
    const int idAt = actor->ColumnOf(m_schema.ActorIdSlot());
    const std::string cols = actor->ColumnList(all);
    // The three fixed columns follow the table's own, so with n columns ActorList finds the line
    // state at n, the unit at n+1 and the map at n+2. Changing this order means changing that
    // method and its kinds.
    m_actorsOfAccount = store.Prepare("SELECT " + cols + ",\"line_state\",\"unit_id\",\"map_id\" FROM " + t +
                                      " WHERE \"account\"=? ORDER BY \"vok_row\" LIMIT " +
                                      std::to_string(kActorListMax));
    // The statements by name exist only if the name is stored as text. Otherwise their numbers are
    // not set here, and the handlers test for a negative number before they go on.
    if (nameAt >= 0 && actor->columns[size_t(nameAt)].kind == EColumnKind::Text) {
        const std::string name = IDBStore::Quote(actor->columns[size_t(nameAt)].name);
        // The row layout shared by CanActorIn, DelActor and LineInfo: with n table columns, the
        // account is at n, the line state at n+1, the unit at n+2, the map at n+3 and the
        // first-entry mark at n+4.
        m_actorByName = store.Prepare("SELECT " + cols + ",\"account\",\"line_state\",\"unit_id\",\"map_id\","
                                      "\"fresh\" FROM " + t + " WHERE " + name + "=?");
        m_delActor = store.Prepare("DELETE FROM " + t + " WHERE " + name + "=?");
        m_nameTaken = store.Prepare("SELECT 1 FROM " + t + " WHERE " + name + "=?");
        if (idAt >= 0)
            m_nameTakenByOther = store.Prepare("SELECT 1 FROM " + t + " WHERE " + name + "=? AND " +
                                               IDBStore::Quote(actor->columns[size_t(idAt)].name) + "<>?");
        m_clearFresh = store.Prepare("UPDATE " + t + " SET \"fresh\"=0 WHERE " + name + "=?");
    }
    // The save list leaves out what the database assigns and what is kept
    // when an actor leaves.
    for (size_t c = 0; c < actor->columns.size(); ++c) {
        const int32_t s = actor->columns[c].store;
        if (s != kStoreIdentity && s != kStoreNoExit) {
            // The position is counted in the save list, not in the table, and is taken before the
            // push so that it is the index the name is about to get. With columns id (identity),
            // name and level, the save list is name, level and the position is 0, though the name
            // is table column 1.
            if (int(c) == nameAt && m_nameTakenByOther >= 0) m_saveNameAt = int(m_saveColumns.size());
            m_saveColumns.push_back(c);
        }
        (s == kStoreIdentity || s == kStoreActorKey ? m_actorIdentityColumns : m_actorValueColumns).push_back(c);
    }
    // One statement per column that the database numbers, in the order of m_actorIdentityColumns.
    // The next number is the highest stored plus one; COALESCE turns the null maximum of an empty
    // table into 0, so numbering starts at 1.
    for (size_t c : m_actorIdentityColumns)
        m_actorNextIdentity.push_back(
            store.Prepare("SELECT COALESCE(MAX(" + IDBStore::Quote(actor->columns[c].name) + "),0)+1 FROM " + t));
    // NewActor must bind in this order: the values from the request, the identity numbers, the
    // account, the first-entry mark. The two extra marks stand for the last two, so three columns
    // give "?,?,?,?,?".
    std::vector<size_t> ins = m_actorValueColumns;
    ins.insert(ins.end(), m_actorIdentityColumns.begin(), m_actorIdentityColumns.end());
    std::string marks;
    for (size_t i = 0; i < ins.size() + 2; ++i) marks += i ? ",?" : "?";
    m_actorInsert =
        store.Prepare("INSERT INTO " + t + " (" + actor->ColumnList(ins) + ",\"account\",\"fresh\") VALUES (" + marks + ")");
    // Saving needs an integer id column, as the row to save is found by it. Without one m_saveHead
    // is not prepared and SaveActor refuses.
    if (idAt >= 0 && actor->columns[size_t(idAt)].kind == EColumnKind::Int) {
        const std::string id = IDBStore::Quote(actor->columns[size_t(idAt)].name);
        m_nextActorId = store.Prepare("SELECT COALESCE(MAX(" + id + "),0)+1 FROM " + t);
        // The same text serves two statements: it is used as it is for a save of the head alone,
        // then extended by the save list for a full save. In both the id is bound last.
        std::string sets = "\"line_state\"=?,\"unit_id\"=?,\"map_id\"=?";
        m_saveHead = store.Prepare("UPDATE " + t + " SET " + sets + " WHERE " + id + "=?");
        for (size_t c : m_saveColumns) sets += "," + IDBStore::Quote(actor->columns[c].name) + "=?";
        m_saveAll = store.Prepare("UPDATE " + t + " SET " + sets + " WHERE " + id + "=?");
        // ActorMap compares incoming queries with this text byte for byte, so it is spelled as
        // they are, with brackets and bare names, not with IDBStore::Quote. An altered space would
        // make every such query fail.
        m_actMapPrefix = "SELECT line_state,unit_id,map_id," + m_schema.ActorIdName() + " FROM [" + actor->name +
                         "] WHERE " + m_schema.ActorIdName() + "=";
    }
    // Just the list and insert statements are required here. CanActorIn, DelActor and SaveActor
    // test the number of their own main statement and refuse when it is negative.
    if (m_actorsOfAccount < 0 || m_actorInsert < 0) {
        error = "the actor statements cannot be prepared";
        return false;
    }
    return true;
}

// Zero or negative rounds mean the server's own setting. The store is asked whether it keeps
// writes both before and after, so true means the account was still kept once written. An existing
// account gets the new password.
bool CDBServer::AddAccount(const std::string& name, const std::string& password, int rounds) {
    SAccountHash h;
    if (!m_store || !HashPassword(password, rounds > 0 ? rounds : m_hashRounds, h)) return false;
    return StoreKeeps() &&
           m_store->Run(m_accountPut,
                        {SDBValue::Text(name), SDBValue::Text(h.saltHex), SDBValue::Text(h.hashHex),
                         SDBValue::Int(h.rounds)},
                        nullptr) &&
           StoreKeeps();
}

// The result tells whether the store could be asked, and has tells the finding. When false is
// returned, has is left as it was, so the two must not be confused.
bool CDBServer::HasAccount(const std::string& name, bool& has) {
    std::vector<SDBRow> rows;
    std::vector<EColumnKind> kinds{EColumnKind::Text, EColumnKind::Text, EColumnKind::Int};
    if (!m_store || !m_store->Run(m_accountGet, {SDBValue::Text(name)}, &rows, &kinds)) return false;
    has = !rows.empty();
    return true;
}

// Forgets everything tied to one connection: its open searches, its waiting password checks, the
// actors it holds and the entries it was granted. Without this, notices would be addressed to a
// closed connection and its actors would stay barred to other servers.
void CDBServer::ConnectionClosed(uint64_t conn) {
    m_searches.erase(conn);
    // Its checks are dropped, those still queued before they are hashed:
    // nobody waits for their answers. One never hashed proved nothing, so
    // the limiter takes it back.
    std::vector<uint64_t> gone, unhashed;
    std::map<uint64_t, SCheck> dropped;
    for (auto it = m_checks.begin(); it != m_checks.end();) {
        if (it->second.conn != conn) {
            ++it;
            continue;
        }
        gone.push_back(it->first);
        // The entry is moved aside instead of destroyed, because the limiter needs its account,
        // address and undo record once the worker has said which checks were not hashed.
        dropped.emplace(it->first, std::move(it->second));
        it = m_checks.erase(it);
    }
    if (m_worker) m_worker->Cancel(gone, &unhashed);
    for (uint64_t id : unhashed) {
        const SCheck& c = dropped[id];
        m_limiter.Withdrawn(c.account, c.address, c.undo);
    }
    // The connection number holds the peer's IPv4 address in its upper 32 bits, first part in the
    // top byte, and the port in its low 16 bits.
    if (!unhashed.empty())
        PLog(0)->Output(kSinks, LOG_INFO, "connection %u.%u.%u.%u:%u closed; %zu password checks dropped unhashed",
                        unsigned(conn >> 56), unsigned(conn >> 48) & 0xFF, unsigned(conn >> 40) & 0xFF,
                        unsigned(conn >> 32) & 0xFF, unsigned(conn & 0xFFFF), unhashed.size());
    // Erase returns the following iterator, so the loop steps on by itself only when the entry
    // stays. The line state in the store is not touched here; CanActorIn asks for a holder as
    // well, so a state left at 1 does not bar the next entry.
    for (auto it = m_holders.begin(); it != m_holders.end();) it = it->second == conn ? m_holders.erase(it) : ++it;
    for (auto it = m_entering.begin(); it != m_entering.end();)
        it = it->second.conn == conn ? m_entering.erase(it) : ++it;
}

// Asks the store whether writes last and logs only the change from one state to the other. The
// writing handlers call it before a write, to refuse early, and again after it, so that no success
// or notice goes out for something that was not kept.
bool CDBServer::StoreKeeps() {
    std::string why;
    if (m_store->Keeps(why)) {
        if (m_storeLost) PLog(0)->Output(kSinks, LOG_INFO, "the store keeps what is written again");
        m_storeLost = false;
        return true;
    }
    // Said once: every write is refused (and logged) while it lasts.
    if (!m_storeLost)
        PLog(0)->Output(kSinks, LOG_ERROR, "the store does not keep what is written: %s; writes are refused",
                        why.c_str());
    m_storeLost = true;
    return false;
}

// Counts and logs the refusal and notes the state that AnswerRefusal will send. A caller that
// returns Malformed after this call gets the log line without an answer, since Handle answers only
// the Refused result.
EDBHandled CDBServer::Refuse(const CDBItemList& msg, const char* why, int32_t state) {
    ++m_refused;
    m_refusalState = state;
    PLog(0)->Output(kSinks, LOG_ERROR, "database request %u refused: %s", msg.id, why);
    return EDBHandled::Refused;
}

// Item 0 must be exactly three NUL-terminated texts: account, name, password. "ann", "Bob" and
// "pw" take 11 bytes with NULs at 3, 7 and 10. The unsplit bytes are kept too, as the entry and
// creation answers echo them.
bool CDBServer::UserInfo(const CDBItemList& msg, SUserInfo& user) const {
    const VokD3D::SDBItem* i = msg.At(0);
    if (!i) return false;
    const std::string& b = i->bytes;
    size_t a = b.find('\0');
    // Once a search finds no NUL, that result is passed on. Adding 1 to npos would give 0 and
    // start the next search at the front again.
    size_t c = a == std::string::npos ? a : b.find('\0', a + 1);
    size_t d = c == std::string::npos ? c : b.find('\0', c + 1);
    // The third NUL has to be the last byte, so neither an open text nor bytes behind the password
    // are accepted.
    if (d == std::string::npos || d + 1 != b.size()) return false;
    user.account = b.substr(0, a);
    user.name = b.substr(a + 1, c - a - 1);
    user.password = b.substr(c + 1, d - c - 1);
    user.raw = b;
    return true;
}

EDBHandled CDBServer::CheckPassword(uint64_t conn, const CDBItemList& msg, const SUserInfo& user,
                                    std::vector<SDBAnswer>& out) {
    // First half of a password request: the limiter and the queue limits are asked, the attempt is
    // counted and the hash is handed to the worker. Done means the limiter's "busy" answer is
    // already out, Refused leaves the answer to Handle, and Pending means that Poll will bring it.
    const auto now = CLoginLimiter::Clock::now();
    // The client's address as its server gives it; the server's own when
    // it gives none.
    const uint32_t address = msg.srcIp ? msg.srcIp : uint32_t(conn >> 32);
    // The shortened name serves as the limiter's key alone. The account is looked up by its full
    // name further down, so two long names with the same beginning share a limit but not a
    // password.
    const std::string account = user.account.substr(0, kAccountKeyMax);
    if (!m_limiter.Allowed(account, address, now)) {
        // Logged when the refusal began; each attempt during it is not.
        ++m_refused;
        CDBItemList a(kMsgSelectActor);
        a.AddInt(0, kRefusedBusy);
        Answer(out, conn, msg, std::move(a));
        return EDBHandled::Done;
    }
    // Counts this connection's checks by walking the whole list, which the limit below keeps to
    // 256 entries.
    size_t ofConn = 0;
    for (const auto& [id, c] : m_checks) ofConn += c.conn == conn;
    if (m_checks.size() >= kChecksWaitingMax || ofConn >= kChecksPerConnection) {
        // Answered "busy"; told as a count once per kBusyToldEvery, as a
        // line each would fill the log as fast as a flood comes, and a line
        // once per link would hide every later one.
        ++m_refused;
        m_refusalState = kRefusedBusy;
        ++m_busyUntold;
        // The default time point means that nothing was told yet, so the first refusal is logged
        // at once with a count of 1. If 499 more follow within ten seconds they stay silent, and
        // the next one after that logs 500.
        if (m_busyToldAt == CLoginLimiter::Clock::time_point() || now - m_busyToldAt >= kBusyToldEvery) {
            PLog(0)->Output(kSinks, LOG_ERROR, "database request %u refused: %s; %llu password checks answered busy "
                            "since the last such line", msg.id, ofConn >= kChecksPerConnection
                                ? "too many password checks waiting from one connection"
                                : "too many password checks waiting", static_cast<unsigned long long>(m_busyUntold));
            m_busyUntold = 0;
            m_busyToldAt = now;
        }
        return EDBHandled::Refused;
    }
    std::vector<SDBRow> rows;
    std::vector<EColumnKind> kinds{EColumnKind::Text, EColumnKind::Text, EColumnKind::Int};
    // An empty account name skips the lookup and goes on as unknown. A store failure returns
    // before the attempt is counted, so it costs the player nothing.
    if (!user.account.empty() && !m_store->Run(m_accountGet, {SDBValue::Text(user.account)}, &rows, &kinds))
        return Refuse(msg, "the store failed");
    const bool known = rows.size() == 1;
    // An unknown account is hashed against a salt of its own at the cost of
    // the accounts the server holds, so its answer takes as long.
    SAccountHash stored;
    if (known) {
        stored = {rows[0][0].text, rows[0][1].text, rows[0][2].number};
        // Remembers the rounds of the account seen last, but no fewer than the minimum, as the
        // cost for hashing unknown names.
        m_dummyRounds = std::max(stored.rounds, kHashRoundsMin);
    } else {
        stored = {m_dummySalt, std::string(2 * kHashBytes, '0'), m_dummyRounds};
    }
    // The delay is read before this attempt is counted, so it reflects the earlier ones. Counting
    // happens now and not when the hash is ready: requests sent in a burst are thus counted before
    // the first result is in. The undo record lets Succeeded or Withdrawn settle the attempt
    // later.
    const auto delay = m_limiter.Delay(account, address, now);
    CLoginLimiter::SUndo undo;
    if (m_limiter.Attempt(account, address, now, &undo)) {
        std::string shown;
        // The name comes from the client, so line breaks and other bytes outside printable ASCII
        // become "?" and at most 64 bytes are shown. It cannot break up the log line.
        for (char c : account.substr(0, 64)) shown += c >= 0x20 && c < 0x7F ? c : '?';
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "password attempts for account \"%s\" or from %u.%u.%u.%u failed too often; refused for a while",
                        shown.c_str(), address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
    }
    // The worker is made with the first check. Until then Poll returns at once.
    if (!m_worker) m_worker = std::make_unique<CPasswordWorker>();
    // Numbers are counted up and not handed out again, so a late result of a dropped check finds
    // no entry in Poll instead of hitting a newer one.
    const uint64_t id = m_nextCheck++;
    SCheck& check = m_checks[id];
    check.conn = conn;
    // The whole request is copied, because it is handled anew from its start when the password
    // holds.
    check.msg = msg;
    check.account = account;
    check.address = address;
    // The earliest moment of the answer. Poll holds back a finished result until then, whether the
    // password was right or wrong.
    check.due = now + delay;
    check.undo = undo;
    m_worker->Submit(id, user.password, stored, known);
    return EDBHandled::Pending;
}

// Second half of a password request: collects results from the worker and answers those whose time
// has come. It returns after the first round that answered something, when no check is waiting, or
// when the wait is used up; a wait of zero makes one round.
void CDBServer::Poll(std::vector<SDBAnswer>& out, std::chrono::milliseconds wait) {
    if (!m_worker) return;
    using Clock = CLoginLimiter::Clock;
    const Clock::time_point deadline = Clock::now() + wait;
    std::vector<std::pair<uint64_t, bool>> done;
    for (;;) {
        done.clear();
        m_worker->Take(done);
        for (const auto& [id, held] : done) {
            // A check whose connection went is no longer listed.
            auto it = m_checks.find(id);
            if (it == m_checks.end()) continue;
            it->second.done = true;
            it->second.held = held;
        }
        const Clock::time_point now = Clock::now();
        // How long to sleep if nothing can be answered: until the deadline, or earlier if a
        // finished check falls due. With the deadline 50 ms away and a finished check due in 20
        // ms, it sleeps 20 ms at most.
        Clock::time_point next = deadline;
        bool answered = false;
        for (auto it = m_checks.begin(); it != m_checks.end();) {
            if (!it->second.done || it->second.due > now) {
                if (it->second.done) next = std::min(next, it->second.due);
                ++it;
                continue;
            }
            // The entry leaves the list before it is answered, which frees its place under the
            // limits and keeps the loop's iterator valid whatever the handler does.
            SCheck check = std::move(it->second);
            it = m_checks.erase(it);
            answered = true;
            // An unknown account and a wrong password end here alike, with the same state, so the
            // answer does not tell which accounts exist.
            if (!check.held) {
                CDBItemList a(kMsgSelectActor);
                a.AddInt(0, kStateAccountWrong);
                Answer(out, check.conn, check.msg, std::move(a));
                continue;
            }
            m_limiter.Succeeded(check.account, check.address, check.undo);
            // The flag lets the handler pass its password step instead of queueing the request
            // again. It must cover just this one call: left set, the next request would be served
            // without a check. Since the handler starts over, it works on the store as it is now,
            // not as it was when the request came.
            m_verified = true;
            Handle(check.conn, check.msg, out);
            m_verified = false;
        }
        if (answered || m_checks.empty() || now >= deadline) return;
        m_worker->WaitUntil(next);
    }
}

// Splits a comma list of literals and appends the decoded values. On false some values may have
// been added already, so callers refuse the request without using them.
bool CDBServer::ValueList(const std::string& text, std::vector<SDBValue>& values) const {
    std::vector<std::string_view> fields;
    if (!VokD3D::DBSplitFields(text, fields)) return false;
    for (std::string_view f : fields) {
        SDBValue v;
        if (!VokD3D::DBDecodeValue(f, v)) return false;
        values.push_back(std::move(v));
    }
    return true;
}

// A whole number also fits a float column, while a float fits no integer column: 5 goes into both,
// 5.5 only into the float one. Null is accepted for text columns alone.
bool CDBServer::FitsColumn(const SDBColumn& column, const SDBValue& v) const {
    switch (v.kind) {
    case SDBValue::EKind::Null: return column.kind == EColumnKind::Text;
    case SDBValue::EKind::Text: return column.kind == EColumnKind::Text;
    case SDBValue::EKind::Float: return column.kind == EColumnKind::Float;
    default: return column.kind != EColumnKind::Text;
    }
}

// The one query shape the runtime sends: only its actor id is taken.
bool CDBServer::ActorMap(const std::string& query, int32_t& actorId) const {
    // An empty prefix means that the game keeps no actors by integer id, so no query can match.
    // The query must also be longer than the prefix, as the id has to follow it.
    if (m_actMapPrefix.empty() || query.size() <= m_actMapPrefix.size() ||
        query.compare(0, m_actMapPrefix.size(), m_actMapPrefix) != 0)
        return false;
    SDBValue v;
    std::string_view rest(query);
    rest.remove_prefix(m_actMapPrefix.size());
    // Limiting the rest to digits and minus signs keeps a further condition or statement from
    // following the id. The decoder then decides whether those characters form one integer. The
    // query text itself is not run.
    if (rest.find_first_not_of("-0123456789") != std::string_view::npos) return false;
    if (!VokD3D::DBDecodeValue(rest, v) || v.kind != SDBValue::EKind::Int) return false;
    actorId = v.number;
    return true;
}

// Runs a "highest plus one" statement; -1 means it failed. The number is not reserved, so callers
// ask within the transaction that also inserts the row.
int64_t CDBServer::NextValue(int statement) {
    std::vector<SDBRow> rows;
    std::vector<EColumnKind> kinds{EColumnKind::Int};
    if (!m_store->Run(statement, {}, &rows, &kinds) || rows.empty()) return -1;
    return rows[0][0].number;
}

// Gives the answer the client address and port of its request and queues it for the asking
// connection. If an item or the whole message is too large, nothing is queued and false comes
// back; just CanActorIn acts on that, so other handlers must keep their answers small enough
// beforehand.
bool CDBServer::Answer(std::vector<SDBAnswer>& out, uint64_t conn, const CDBItemList& request, CDBItemList&& msg,
                       int32_t subId) const {
    msg.srcIp = request.srcIp;
    msg.srcPort = request.srcPort;
    for (const VokD3D::SDBItem& i : msg.items)
        if (i.bytes.size() > kItemMax) return false;
    if (msg.WireBytes() > kAnswerRoom) {
        PLog(0)->Output(kSinks, LOG_ERROR, "answer %u to request %u passes a message; not sent", msg.id, request.id);
        return false;
    }
    out.push_back({conn, subId, std::move(msg)});
    return true;
}

EDBHandled CDBServer::Handle(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out) {
    // Reset for each request, so a refusal without a state of its own does not send the one left
    // by an earlier request.
    m_refusalState = kRefusedUnknown;
    EDBHandled handled = EDBHandled::Malformed;
    switch (msg.id) {
    case kMsgDBCanActorIn: handled = CanActorIn(conn, msg, out); break;
    case kMsgDBNewActor: handled = NewActor(conn, msg, out); break;
    case kMsgDelActor: handled = DelActor(conn, msg, out); break;
    case kMsgRequestActor: handled = ActorList(conn, msg, out); break;
    case kMsgSaveActor: handled = SaveActor(conn, msg, out); break;
    case kMsgLineInfo: handled = LineInfo(conn, msg, out); break;
    case kMsgSearch: handled = Search(conn, msg, out); break;
    case kMsgSearchEnd: handled = SearchEnd(conn, msg); break;
    case kMsgInsert: handled = Insert(conn, msg, out); break;
    case kMsgUpdate: handled = Update(conn, msg, out); break;
    case kMsgDelete: handled = Delete(conn, msg, out); break;
    case kMsgLiftRefusal: handled = LiftRefusal(conn, msg, out); break;
    // The result of Refuse is dropped on purpose: handled stays Malformed, so an unknown id is
    // logged but gets no answer, as there is no form to answer it in.
    default: Refuse(msg, "no such request"); break;
    }
    if (handled == EDBHandled::Refused) AnswerRefusal(conn, msg, out);
    return handled;
}

// The asking server keeps a request open until its answer comes (a client
// waiting on its actor list, a search counting its pending pages, a line
// request node), so a refusal is answered in the form the asker reads. The
// writes (46, 54-58) have no answer: nobody waits on them.
void CDBServer::AnswerRefusal(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out) {
    switch (msg.id) {
    case kMsgDBCanActorIn:
    case kMsgDBNewActor:
    case kMsgDelActor:
    case kMsgRequestActor: {
        CDBItemList a(kMsgSelectActor);
        a.AddInt(0, m_refusalState);
        Answer(out, conn, msg, std::move(a));
        break;
    }
    case kMsgLineInfo: {
        // The state no actor has: the holder's slot learns nothing false.
        std::string name;
        int32_t slot = 0;
        const VokD3D::SDBItem* handle = msg.At(3);
        // Echoing needs the items of the request. If they cannot be read, no answer can be matched
        // to it and none is sent.
        if (!msg.Text(0, name) || !handle || !msg.Int(4, slot)) break;
        CDBItemList a(kMsgLineInfo);
        a.AddText(0, name);
        a.items.push_back({1, handle->bytes});
        a.AddInt(2, slot);
        a.AddInt(3, -1);
        Answer(out, conn, msg, std::move(a));
        break;
    }
    case kMsgSearch: {
        // No rows: the search ends its wait with an empty result.
        int32_t sid = 0, ip = 0, port = 0;
        // The search number, address and port go back as they came, so the asker can find the
        // search it is waiting on.
        if (!msg.Int(1, sid) || !msg.Int(6, ip) || !msg.Int(7, port)) break;
        CDBItemList a(kMsgSearch);
        a.AddInt(0, sid);
        a.AddInt(1, ip);
        a.AddInt(2, port);
        a.AddInt(3, 0);
        Answer(out, conn, msg, std::move(a));
        break;
    }
    default: break;
    }
}

// ---- accounts and actors ----

EDBHandled CDBServer::CanActorIn(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out) {
    // The entry of an actor, which runs twice: the first pass checks the items and queues the
    // password, the second, started by Poll, loads the actor. It then settles whether another
    // server has the actor, clears the first-entry mark, answers with the row and notes the entry.
    SUserInfo user;
    std::string literal;
    int32_t code = 0, value = 0;
    SDBValue name;
    if (msg.items.size() != 4 || !UserInfo(msg, user) || !msg.Int(1, code) || !msg.Text(2, literal) ||
        !msg.Int(3, value)) {
        Refuse(msg, "items of the wrong size");
        return EDBHandled::Malformed;
    }
    // Checked ahead of the password, so a request that cannot succeed does not cost a hash.
    if (!VokD3D::DBDecodeValue(literal, name) || name.kind != SDBValue::EKind::Text)
        return Refuse(msg, "the actor name is no text literal");
    if (!m_verified) return CheckPassword(conn, msg, user, out);
    const SDBTable* actor = m_schema.ActorTable();
    std::vector<SDBRow> rows;
    std::vector<EColumnKind> kinds;
    if (actor) kinds = AllKinds(*actor, {EColumnKind::Text, EColumnKind::Int, EColumnKind::Int, EColumnKind::Int,
                                         EColumnKind::Int});
    if (!actor || m_actorByName < 0 || !m_store->Run(m_actorByName, {name}, &rows, &kinds))
        return Refuse(msg, "the game keeps no actors by name");
    // Index of the first column behind the table's own, which is the account; the others follow as
    // laid out in m_actorByName.
    const size_t n = actor->columns.size();
    // An actor of another account is answered just like a name that does not exist, so the answer
    // does not reveal that the name is in use.
    if (rows.size() != 1 || rows[0][n].text != user.account) {
        CDBItemList a(kMsgSelectActor);
        a.AddInt(0, kStateNoActor);
        Answer(out, conn, msg, std::move(a));
        return EDBHandled::Done;
    }
    const SDBRow& row = rows[0];
    const int idAt = actor->ColumnOf(m_schema.ActorIdSlot());
    const int32_t actorId = idAt >= 0 ? row[size_t(idAt)].number : 0;
    const auto now = std::chrono::steady_clock::now();
    if (idAt >= 0) {
        auto holder = m_holders.find(actorId);
        // Both signs are needed: a connection that holds the actor and the line state 1 in the
        // store. A stored 1 alone may be left over from a server whose connection closed, and must
        // not lock the player out.
        const bool inWorld = holder != m_holders.end() && row[n + 1].number == 1;
        if (inWorld) {
            // The actor is in the world already: its server lets it go.
            CDBItemList replace(kMsgUserReplace);
            replace.AddByte(0, 1);
            replace.AddText(1, user.account);
            // Goes to the holding connection and not to the asker, so it bypasses Answer. It is
            // sent even if the asker is itself the holder, in which case the entry goes on.
            out.push_back({holder->second, 0, std::move(replace)});
        }
        // One actor is in one world: while another server holds it, or has
        // been answered its entry and not yet put it in the world, this
        // server is refused; once that one saves it as gone, it may ask again.
        auto entering = m_entering.find(actorId);
        // For an actor in the world just the holder counts; otherwise a pending entry on another
        // connection does, until its time is up. If server A was granted entry and has not saved
        // yet, B is refused while A may ask again.
        const bool heldElsewhere = inWorld ? holder->second != conn
                                           : entering != m_entering.end() && entering->second.conn != conn &&
                                                 now < entering->second.until;
        if (heldElsewhere) {
            PLog(0)->Output(kSinks, LOG_INFO, "[DBServer]: actor %d is entering or in the world on another server; "
                                              "this entry is refused until it leaves",
                            int(actorId));
            CDBItemList a(kMsgSelectActor);
            a.AddInt(0, kStateActorBusy);
            Answer(out, conn, msg, std::move(a));
            return EDBHandled::Done;
        }
    }
    std::string data;
    for (size_t c = 0; c < n; ++c) AppendRowForm(actor->columns[c], row[c], data);
    // Behind the row come the account, the unit and the map as NUL-terminated texts, the numbers
    // in decimal, then the zero tail and the request's value in four bytes. Unit 12 is thus the
    // bytes "1", "2" and NUL, unlike in ActorList, which sends it in binary.
    data += user.account + '\0';
    data += std::to_string(row[n + 2].number) + '\0';
    data += std::to_string(row[n + 3].number) + '\0';
    data.append(kLoginTail, '\0');
    Put32(data, uint32_t(value));
    // The mark set by NewActor picks the answer: kMsgActorInNew for the first entry, kMsgActorIn
    // afterwards.
    const bool fresh = row[n + 4].number != 0;
    // A first entry not marked as made stays a first entry: the next one
    // would make the actor anew.
    if (fresh && (!StoreKeeps() || !m_store->Run(m_clearFresh, {name}, nullptr) || !StoreKeeps()))
        return Refuse(msg, kStoreLost);
    CDBItemList a(fresh ? kMsgActorInNew : kMsgActorIn);
    a.items.push_back({0, user.raw});
    a.items.push_back({1, std::move(data)});
    if (!Answer(out, conn, msg, std::move(a))) return Refuse(msg, "the actor does not fit a message");
    if (idAt >= 0) {
        // Lapsed entries do no harm, as their time is compared on use, so they are cleared out
        // only when the map has grown large and not on each entry.
        if (m_entering.size() >= kEntryHoldsSwept)
            for (auto it = m_entering.begin(); it != m_entering.end();)
                it = now < it->second.until ? std::next(it) : m_entering.erase(it);
        // Holds the actor for this connection from the answer until SaveActor reports it, the
        // connection closes or the time runs out. Without it two servers could be granted the same
        // actor before either had saved it.
        m_entering[actorId] = {conn, now + m_entryHold};
    }
    return EDBHandled::Done;
}

EDBHandled CDBServer::NewActor(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out) {
    // Creates an actor for an account whose password holds. A bad or taken name is an ordinary
    // answer with its own state; a failing store is a refusal. Name check, numbering and insert
    // share one transaction.
    SUserInfo user;
    std::string list;
    int32_t code = 0;
    if (msg.items.size() != 3 || !UserInfo(msg, user) || !msg.Int(1, code) || !msg.Text(2, list)) {
        Refuse(msg, "items of the wrong size");
        return EDBHandled::Malformed;
    }
    std::vector<SDBValue> values;
    if (!ValueList(list, values)) return Refuse(msg, "the value list does not parse");
    const SDBTable* actor = m_schema.ActorTable();
    if (!actor) return Refuse(msg, "the game has no actor class");
    // The request carries a value for each column but those the database numbers, in table order.
    // The count is compared before the password is hashed, the kinds after.
    if (values.size() != m_actorValueColumns.size()) return Refuse(msg, "value count differs from the actor class's");
    if (!m_verified) return CheckPassword(conn, msg, user, out);
    for (size_t i = 0; i < values.size(); ++i)
        if (!FitsColumn(actor->columns[m_actorValueColumns[i]], values[i]))
            return Refuse(msg, "a value of the wrong kind for its column");
    auto answerState = [&](int32_t state) {
        CDBItemList a(kMsgSelectActor);
        a.AddInt(0, state);
        Answer(out, conn, msg, std::move(a));
        return EDBHandled::Done;
    };
    // These point into values, which must not grow or shrink while they are in use.
    SDBValue* nameValue = nullptr;
    SDBValue* idValue = nullptr;
    for (size_t i = 0; i < values.size(); ++i) {
        const uint32_t slot = actor->columns[m_actorValueColumns[i]].slot;
        if (slot == m_schema.NameSlot()) nameValue = &values[i];
        if (slot == m_schema.ActorIdSlot()) idValue = &values[i];
    }
    // A game that stores no name among these columns ends here too, as does an empty name.
    if (!nameValue || nameValue->kind != SDBValue::EKind::Text || nameValue->text.empty())
        return answerState(kStateNameBad);
    if (!StoreKeeps()) return Refuse(msg, kStoreLost);
    // Opened before the name is looked up, so that no other writer can take the name or a number
    // between the check and the insert. Each way out from here has to commit or roll back.
    if (!m_store->Begin()) return Refuse(msg, "the store is busy", kRefusedBusy);
    std::vector<SDBRow> taken;
    if (m_nameTaken < 0 || !m_store->Run(m_nameTaken, {*nameValue}, &taken)) {
        m_store->Rollback();
        return Refuse(msg, "the store failed");
    }
    if (!taken.empty()) {
        m_store->Rollback();
        return answerState(kStateNameTaken);
    }
    bool numbered = true;
    // One failed numbering clears the flag for good, so it is enough to test it once after the
    // last call. A number of zero or less counts as failed.
    auto next = [&](int statement) {
        const int64_t v = NextValue(statement);
        numbered = numbered && v > 0;
        return SDBValue::Int(int32_t(v));
    };
    // An id of 0 asks for the next free one; another id is stored as sent. This changes values, so
    // it has to happen before they are copied into bound.
    if (idValue && idValue->number == 0 && m_nextActorId >= 0) *idValue = next(m_nextActorId);
    std::vector<SDBValue> bound = values;
    // Keeps the order of m_actorInsert. Two values and one identity column give: value, value,
    // number, account, 1.
    for (int s : m_actorNextIdentity) bound.push_back(next(s));
    if (!numbered) {
        m_store->Rollback();
        return Refuse(msg, "the store failed");
    }
    bound.push_back(SDBValue::Text(user.account));
    // Marks the actor as not yet entered; CanActorIn clears it on the first entry.
    bound.push_back(SDBValue::Int(1));
    if (!m_store->Run(m_actorInsert, bound, nullptr) || !m_store->Commit()) {
        m_store->Rollback();
        return Refuse(msg, "the store failed");
    }
    // A new actor is confirmed only once it is kept: a player told so
    // would find it gone after the next start.
    if (!StoreKeeps()) return Refuse(msg, kStoreLost);
    // The runtime asks for the new actor with the entry check; the server
    // answers it as a new actor.
    CDBItemList a(kMsgCanActorIn);
    a.items.push_back({0, user.raw});
    a.AddInt(1, 0);
    Answer(out, conn, msg, std::move(a));
    return EDBHandled::Done;
}

EDBHandled CDBServer::DelActor(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out) {
    // Deletes an actor by name, without a password step. The lookups come first so that an unknown
    // name and an actor in the world are told apart in the log and in the answer.
    int32_t code = 0;
    std::string literal;
    SDBValue name;
    if (msg.items.size() != 2 || !msg.Int(0, code) || !msg.Text(1, literal)) {
        Refuse(msg, "items of the wrong size");
        return EDBHandled::Malformed;
    }
    if (!VokD3D::DBDecodeValue(literal, name) || name.kind != SDBValue::EKind::Text)
        return Refuse(msg, "the actor name is no text literal");
    std::vector<SDBRow> taken;
    if (m_delActor < 0 || !m_store->Run(m_nameTaken, {name}, &taken)) return Refuse(msg, "no actors by name");
    if (taken.empty()) return Refuse(msg, "no such actor", kRefusedNoActor);
    // The request names no account: an actor in the world is not deleted
    // from under its player.
    const SDBTable* actor = m_schema.ActorTable();
    std::vector<SDBRow> rows;
    auto kinds = AllKinds(*actor, {EColumnKind::Text, EColumnKind::Int, EColumnKind::Int, EColumnKind::Int,
                                   EColumnKind::Int});
    // Reads the line state, which stands behind the account. An actor whose row cannot be read
    // back is treated as online, so in doubt it is kept.
    if (!m_store->Run(m_actorByName, {name}, &rows, &kinds) || rows.size() != 1 ||
        rows[0][actor->columns.size() + 1].number == 1)
        return Refuse(msg, "the actor is online");
    if (!StoreKeeps()) return Refuse(msg, kStoreLost);
    if (!m_store->Run(m_delActor, {name}, nullptr)) return Refuse(msg, "the store failed");
    if (!StoreKeeps()) return Refuse(msg, kStoreLost);
    // The answer carries the decoded name, not the quoted literal of the request.
    CDBItemList a(kMsgDelActorOk);
    a.AddText(0, name.text);
    Answer(out, conn, msg, std::move(a));
    return EDBHandled::Done;
}

EDBHandled CDBServer::ActorList(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out) {
    // Lists the actors of one account, after the password step, as rows joined into one block with
    // a list of their starting offsets.
    SUserInfo user;
    int32_t code = 0;
    std::string literal;
    SDBValue account;
    if (msg.items.size() != 3 || !UserInfo(msg, user) || !msg.Int(1, code) || !msg.Text(2, literal)) {
        Refuse(msg, "items of the wrong size");
        return EDBHandled::Malformed;
    }
    // The password proves the account in item 0, while the query runs on this literal. They must
    // be equal, or a player could list another account's actors.
    if (!VokD3D::DBDecodeValue(literal, account) || account.kind != SDBValue::EKind::Text ||
        account.text != user.account)
        return Refuse(msg, "the account literal is not the user's account");
    if (!m_verified) return CheckPassword(conn, msg, user, out);
    const SDBTable* actor = m_schema.ActorTable();
    if (!actor) return Refuse(msg, "the game has no actor class");
    std::vector<SDBRow> rows;
    auto kinds = AllKinds(*actor, {EColumnKind::Int, EColumnKind::Int, EColumnKind::Int});
    if (!m_store->Run(m_actorsOfAccount, {account}, &rows, &kinds)) return Refuse(msg, "the store failed");
    if (rows.empty()) {
        Answer(out, conn, msg, CDBItemList(kMsgActorListEmpty));
        return EDBHandled::Done;
    }
    const size_t n = actor->columns.size();
    const bool nameStored = actor->ColumnOf(m_schema.NameSlot()) >= 0;
    std::string offsets, data;
    int32_t count = 0;
    for (const SDBRow& row : rows) {
        std::string one;
        for (size_t c = 0; c < n; ++c) AppendRowForm(actor->columns[c], row[c], one);
        // If the table has no name column, an empty text takes its place, so a reader still finds
        // a name before the fixed fields.
        if (!nameStored) one += '\0';
        // The line state takes four bytes; unit and map take two each, low byte first, so just
        // their low 16 bits are sent: unit 258 becomes 02 01.
        Put32(one, uint32_t(row[n].number));
        one += char(row[n + 1].number & 0xFF);
        one += char((row[n + 1].number >> 8) & 0xFF);
        one += char(row[n + 2].number & 0xFF);
        one += char((row[n + 2].number >> 8) & 0xFF);
        // Counts this row, its 4-byte offset and 64 bytes for the item heads. The first row that
        // would not fit ends the list, and count tells how many were sent.
        if (data.size() + one.size() + offsets.size() + 4 + 64 > kAnswerRoom) break;
        // Taken before the row is appended, so it is the row's start: rows of 30 and 25 bytes get
        // the offsets 0 and 30.
        Put32(offsets, uint32_t(data.size()));
        data += one;
        ++count;
    }
    CDBItemList a(kMsgActorList);
    a.AddInt(0, count);
    a.items.push_back({1, offsets});
    a.items.push_back({2, data});
    Answer(out, conn, msg, std::move(a));
    return EDBHandled::Done;
}

EDBHandled CDBServer::SaveActor(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>&) {
    // Stores an actor's state and notes which server holds it. The row begins with four integers,
    // line state, unit, map and actor id, and goes on with either nothing or a value for every
    // column of the save list. The optional fifth item is checked for its form and not used
    // further.
    int32_t method = 0;
    std::string unit, map, row, account;
    if ((msg.items.size() != 4 && msg.items.size() != 5) || !msg.Int(0, method) || !msg.Text(1, unit) ||
        !msg.Text(2, map) || !msg.Text(3, row) || (msg.items.size() == 5 && !msg.Text(4, account))) {
        Refuse(msg, "items of the wrong size");
        return EDBHandled::Malformed;
    }
    std::vector<SDBValue> values;
    if (!ValueList(row, values)) return Refuse(msg, "the row does not parse");
    if (values.size() < 4) return Refuse(msg, "the row lacks its head");
    for (size_t i = 0; i < 4; ++i)
        if (values[i].kind != SDBValue::EKind::Int) return Refuse(msg, "the row's head is no four integers");
    const SDBTable* actor = m_schema.ActorTable();
    if (!actor || m_saveHead < 0) return Refuse(msg, "the game keeps no actors by id");
    const size_t extra = values.size() - 4;
    // Zero extra values are a save of the head alone. Other counts must match the save list
    // exactly, as the values are assigned by position.
    if (extra != 0 && extra != m_saveColumns.size()) return Refuse(msg, "value count differs from the save list's");
    for (size_t i = 0; i < extra; ++i)
        if (!FitsColumn(actor->columns[m_saveColumns[i]], values[4 + i]))
            return Refuse(msg, "a value of the wrong kind for its column");
    const int32_t actorId = values[3].number;
    // Actors are entered and deleted by name: a save may not give one
    // actor's name to another, as a new actor may not take it.
    if (extra && m_saveNameAt >= 0) {
        // The position of the name counts from the save list, so the four head values are added. A
        // head-only save carries no name and skips this.
        std::vector<SDBRow> taken;
        if (!m_store->Run(m_nameTakenByOther, {values[4 + size_t(m_saveNameAt)], SDBValue::Int(actorId)}, &taken))
            return Refuse(msg, "the store failed");
        if (!taken.empty()) return Refuse(msg, "the name belongs to another actor");
    }
    // The id moves from fourth place to the end, where the WHERE clause takes it: 1, 7, 3, 42,
    // "Bob", 5 is bound as 1, 7, 3, "Bob", 5, 42.
    std::vector<SDBValue> bound{values[0], values[1], values[2]};
    bound.insert(bound.end(), values.begin() + 4, values.end());
    bound.push_back(values[3]);
    if (!StoreKeeps()) return Refuse(msg, kStoreLost);
    if (!m_store->Run(extra ? m_saveAll : m_saveHead, bound, nullptr)) return Refuse(msg, "the store failed");
    if (!StoreKeeps()) return Refuse(msg, kStoreLost);
    // Changed only once the write is kept, so the record follows the store. State 1 makes this
    // connection the holder. Another state releases the actor just if this connection holds it, so
    // a late save from a former server does not remove the new holder.
    if (values[0].number == 1)
        m_holders[actorId] = conn;
    else if (auto h = m_holders.find(actorId); h != m_holders.end() && h->second == conn)
        m_holders.erase(h);
    // In the world or gone, the actor's entry is over.
    if (auto e = m_entering.find(actorId); e != m_entering.end() && e->second.conn == conn) m_entering.erase(e);
    return EDBHandled::Done;
}

EDBHandled CDBServer::LineInfo(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out) {
    // Tells the line state of an actor by name. The four handle bytes and the slot are not
    // interpreted but sent back, so the asker can match the answer to its question.
    std::string name, name2;
    int32_t code = 0, slot = 0;
    const VokD3D::SDBItem* handle = msg.At(3);
    if (msg.items.size() != 5 || !msg.Text(0, name) || !msg.Int(1, code) || !msg.Text(2, name2) || !handle ||
        handle->bytes.size() != 4 || !msg.Int(4, slot)) {
        Refuse(msg, "items of the wrong size");
        return EDBHandled::Malformed;
    }
    // Stays 0 when the name is unknown or the game keeps no actors by name. That differs from the
    // -1 of a refusal, which stands for "could not be found out".
    int32_t state = 0;
    const SDBTable* actor = m_schema.ActorTable();
    if (actor && m_actorByName >= 0) {
        std::vector<SDBRow> rows;
        auto kinds = AllKinds(*actor, {EColumnKind::Text, EColumnKind::Int, EColumnKind::Int, EColumnKind::Int,
                                       EColumnKind::Int});
        if (!m_store->Run(m_actorByName, {SDBValue::Text(name)}, &rows, &kinds)) return Refuse(msg, "the store failed");
        if (rows.size() == 1) state = rows[0][actor->columns.size() + 1].number;
    }
    CDBItemList a(kMsgLineInfo);
    a.AddText(0, name);
    a.items.push_back({1, handle->bytes});
    a.AddInt(2, slot);
    a.AddInt(3, state);
    Answer(out, conn, msg, std::move(a));
    return EDBHandled::Done;
}

// ---- searches ----

void CDBServer::RowBlock(const SDBTable& table, const std::vector<size_t>& columns, const std::vector<SDBRow>& rows,
                         size_t room, int32_t& n, std::string& offsets, std::string& data) const {
    // Joins rows into one block and lists where each begins. The rows must be indexed by table
    // column, and columns picks which are written and in what order. It stops at the first row
    // that does not fit, so n may be smaller than the number of rows.
    n = 0;
    offsets.clear();
    data.clear();
    for (const SDBRow& row : rows) {
        std::string one;
        for (size_t c : columns) AppendRowForm(table.columns[c], row[c], one);
        // Two limits apply: offsets and data together must fit the room the caller leaves, and the
        // data alone must fit one item.
        if (offsets.size() + 4 + data.size() + one.size() > room || data.size() + one.size() > kItemMax) {
            PLog(0)->Output(kSinks, LOG_ERROR, "a row block of %s keeps %d of %zu rows; the rest pass a message",
                            table.name.c_str(), n, rows.size());
            break;
        }
        Put32(offsets, uint32_t(data.size()));
        data += one;
        ++n;
    }
}

EDBHandled CDBServer::Search(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out) {
    // Runs a search the game defined, answers one page of rows and keeps the search open, so that
    // later writes to its table are reported to this connection until SearchEnd or the end of the
    // connection.
    int32_t sid = 0, start = 0, most = 0, request = 0, ip = 0, port = 0;
    std::string list;
    const VokD3D::SDBItem* flag = msg.At(0);
    if (msg.items.size() != 8 || !flag || flag->bytes.size() != 1 || !msg.Int(1, sid) || !msg.Int(2, start) ||
        !msg.Int(3, most) || !msg.Int(4, request) || !msg.Text(5, list) || !msg.Int(6, ip) || !msg.Int(7, port)) {
        Refuse(msg, "items of the wrong size");
        return EDBHandled::Malformed;
    }
    const SDBOperation* op = m_compiler.Find(request);
    if (!op || op->op != EDBOp::Search) return Refuse(msg, "no search of that operation id");
    if (start < 0 || most < 0) return Refuse(msg, "a negative start or maximum");
    std::vector<SDBValue> values, bound;
    if (!ValueList(list, values)) return Refuse(msg, "the condition values do not parse");
    const SDBVariant& v = op->variants[0];
    if (!BindCondition(v.cond, values, 0, bound)) return Refuse(msg, "value count differs from the condition's");
    auto& held = m_searches[conn];
    // At the limit a search number that is already open may still be used again, as it replaces
    // its entry instead of adding one.
    if (held.size() >= kSearchesPerServer && !held.count(sid)) return Refuse(msg, "too many searches held open");
    // Copied before the two page values are appended: Insert later binds these parameters behind a
    // row key to test one new row, and a limit or start among them would shift the binding.
    SSearch kept{op, bound};
    // The page size is cut to what a message could hold at most; the start follows it, in the
    // order the statement takes them.
    bound.push_back(SDBValue::Int(std::min(most, kSearchRowsMax)));
    bound.push_back(SDBValue::Int(start));
    std::vector<SDBRow> rows;
    auto kinds = v.table->KindsOf(op->rowColumns);
    if (!m_store->Run(v.statement, bound, &rows, &kinds)) return Refuse(msg, "the store failed");
    // Rows came in the search's columns; the block wants them by column.
    std::vector<SDBRow> full;
    for (SDBRow& r : rows) {
        // A row as wide as the table, since RowBlock reads by table column. Columns the search
        // does not ask for stay at their default and are not written.
        SDBRow f(v.table->columns.size());
        for (size_t i = 0; i < op->rowColumns.size(); ++i) f[op->rowColumns[i]] = std::move(r[i]);
        full.push_back(std::move(f));
    }
    int32_t n = 0;
    std::string offsets, data;
    // The 128 bytes held back are for the heads and the small integer items of the answer.
    RowBlock(*v.table, op->rowColumns, full, kAnswerRoom - 128, n, offsets, data);
    CDBItemList a(kMsgSearch);
    a.AddInt(0, sid);
    a.AddInt(1, ip);
    a.AddInt(2, port);
    a.AddInt(3, n);
    if (n > 0) {
        a.items.push_back({4, offsets});
        a.items.push_back({5, data});
        a.AddInt(6, int32_t(data.size()));
    }
    // Noted only after the store has answered, so a refused search leaves no entry behind that
    // would draw notices. A search repeated under the same number, as for the next page, takes the
    // place of the earlier one.
    held[sid] = std::move(kept);
    Answer(out, conn, msg, std::move(a));
    return EDBHandled::Done;
}

EDBHandled CDBServer::SearchEnd(uint64_t conn, const CDBItemList& msg) {
    int32_t sid = 0;
    if (msg.items.size() != 1 || !msg.Int(0, sid)) {
        Refuse(msg, "items of the wrong size");
        return EDBHandled::Malformed;
    }
    // Ending a search that is not open, or twice, is no error.
    auto it = m_searches.find(conn);
    if (it != m_searches.end()) it->second.erase(sid);
    return EDBHandled::Done;
}

void CDBServer::NoticeSearches(const SDBTable& table, int32_t, const std::vector<SDBRow>& rows,
                               const std::string* changes, std::vector<SDBAnswer>& out) {
    // Tells every open search on this table of changed or deleted rows, the writer's own searches
    // included. A text of changes makes it an update notice, a null pointer a delete notice. The
    // search's condition is not tested here; the rows as they were before the write go along.
    if (rows.empty()) return;
    for (auto& [holder, searches] : m_searches) {
        for (auto& [sid, s] : searches) {
            // Tables are compared by address, so both pointers must come from the same schema's
            // list.
            if (s.op->variants[0].table != &table) continue;
            int32_t n = 0;
            std::string offsets, data;
            const size_t head = changes ? changes->size() + 64 : 64;
            // Keeps the subtraction in the next step from wrapping when the text of changes alone
            // fills a message. Such a notice is left out.
            if (head >= kAnswerRoom) continue;
            RowBlock(table, s.op->rowColumns, rows, kAnswerRoom - head, n, offsets, data);
            CDBItemList a(changes ? kMsgUpdateBack : kMsgDeleteBack);
            a.AddInt(0, sid);
            if (changes) a.AddText(1, *changes);
            // The next free key is the number of items so far, so the keys have no gap: with
            // changes, the count and the two blocks get 2, 3 and 4, without them 1, 2 and 3.
            a.AddInt(uint16_t(a.items.size()), n);
            if (n > 0) {
                a.items.push_back({uint16_t(a.items.size()), offsets});
                a.items.push_back({uint16_t(a.items.size()), data});
            }
            if (a.WireBytes() <= kAnswerRoom) out.push_back({holder, 0, std::move(a)});
        }
    }
}

// ---- instance writes ----

EDBHandled CDBServer::Insert(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out) {
    // Adds a row, then tells the open searches that it meets and, if it was written for a player,
    // the server that holds that player. Nothing is sent until the row is committed and kept.
    int32_t request = 0;
    std::string list, identity, query, place;
    if (msg.items.size() != 5 || !msg.Int(0, request) || !msg.Text(1, list) || !msg.Text(2, identity) ||
        !msg.Text(3, query) || !msg.Text(4, place)) {
        Refuse(msg, "items of the wrong size");
        return EDBHandled::Malformed;
    }
    const SDBOperation* op = m_compiler.Find(request);
    if (!op || op->op != EDBOp::Insert) return Refuse(msg, "no insert of that operation id");
    std::vector<SDBValue> values;
    if (!ValueList(list, values)) return Refuse(msg, "the value list does not parse");
    int32_t actorId = 0;
    const bool forPlayer = !query.empty();
    if (forPlayer && !ActorMap(query, actorId)) return Refuse(msg, "an actor-map query of another shape");
    // An operation may stand for several classes, and the number and kinds of the values decide
    // which is meant. A named one that fits wins at once, even over an unnamed fit found before
    // it; two unnamed fits are refused instead of guessing a table.
    const SDBVariant* v = nullptr;
    for (const SDBVariant& c : op->variants) {
        if (c.valueColumns.size() != values.size()) continue;
        bool fits = true;
        for (size_t i = 0; i < values.size() && fits; ++i) fits = FitsColumn(c.table->columns[c.valueColumns[i]], values[i]);
        if (!fits) continue;
        if (c.named) {
            v = &c;
            break;
        }
        if (v) return Refuse(msg, "the values fit two classes");
        v = &c;
    }
    if (!v) return Refuse(msg, "value count or kinds fit no class of the operation");
    const SDBTable& t = *v->table;
    if (!StoreKeeps()) return Refuse(msg, kStoreLost);
    // The identity numbers are read inside the transaction that uses them, so a number cannot be
    // given out twice.
    if (!m_store->Begin()) return Refuse(msg, "the store is busy", kRefusedBusy);
    std::vector<SDBValue> bound = values;
    int32_t identityValue = 0;
    for (size_t k = 0; k < v->nextIdentity.size(); ++k) {
        int32_t next = int32_t(NextValue(v->nextIdentity[k]));
        // Notices report just the first column of the identity kind. An actor key is numbered in
        // the same way but does not count as the row's identity.
        if (t.columns[v->identityColumns[k]].store == kStoreIdentity && identityValue == 0) identityValue = next;
        bound.push_back(SDBValue::Int(next));
    }
    std::vector<SDBRow> key;
    // The insert hands back the key of its row. Anything but exactly one key is treated as a
    // failure and rolled back.
    if (!m_store->Run(v->statement, bound, &key) || key.size() != 1 || !m_store->Commit()) {
        m_store->Rollback();
        return Refuse(msg, "the store failed");
    }
    // No notice of a row the store did not keep.
    if (!StoreKeeps()) return Refuse(msg, kStoreLost);
    const SDBValue rowKey = key[0][0];
    // The stored row by column, for the notices.
    SDBRow row(t.columns.size());
    for (size_t i = 0; i < v->valueColumns.size(); ++i) row[v->valueColumns[i]] = values[i];
    // The numbers stand in bound behind the values, in the order of the identity columns: with
    // three values, the first number is at index 3.
    for (size_t k = 0; k < v->identityColumns.size(); ++k) row[v->identityColumns[k]] = bound[values.size() + k];
    for (auto& [holder, searches] : m_searches) {
        for (auto& [sid, s] : searches) {
            if (s.op->variants[0].table != &t) continue;
            // The search's own condition, narrowed to the new row by its key, is run against the
            // store, so the match is decided by the same rules as the search. A failure here
            // merely costs this notice, as the row is already stored.
            std::vector<SDBValue> args{rowKey};
            args.insert(args.end(), s.params.begin(), s.params.end());
            std::vector<SDBRow> meets;
            if (!m_store->Run(s.op->variants[0].rowsStatement, args, &meets) || meets.empty()) continue;
            std::vector<SDBValue> fields;
            // The identity value is left out of the field list, since it travels as item 1.
            for (size_t c : s.op->rowColumns)
                if (t.columns[c].store != kStoreIdentity) fields.push_back(row[c]);
            CDBItemList a(kMsgInsertBack);
            a.AddInt(0, sid);
            a.AddInt(1, identityValue);
            a.AddText(2, EncodeList(fields));
            if (a.WireBytes() <= kAnswerRoom) out.push_back({holder, 0, std::move(a)});
        }
    }
    if (forPlayer) {
        auto h = m_holders.find(actorId);
        // A server that wrote the row itself needs no notice, and a player held by no connection
        // has nobody to tell.
        if (h != m_holders.end() && h->second != conn) {
            std::vector<SDBValue> fields;
            for (size_t c = 0; c < t.columns.size(); ++c)
                if (t.columns[c].store != kStoreIdentity) fields.push_back(row[c]);
            CDBItemList a(kMsgInsertNotify);
            a.AddInt(0, actorId);
            a.AddInt(1, identityValue);
            a.AddText(2, EncodeList(fields));
            if (a.WireBytes() <= kAnswerRoom) out.push_back({h->second, int32_t(t.cls), std::move(a)});
        }
    }
    return EDBHandled::Done;
}

EDBHandled CDBServer::Update(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out) {
    // Changes the rows that meet a condition and tells three groups: the open searches on the
    // table, the server holding the player it was done for, and the holders of actors whose own
    // rows changed.
    int32_t request = 0;
    std::string list, query, place;
    if (msg.items.size() != 4 || !msg.Int(0, request) || !msg.Text(1, list) || !msg.Text(2, query) ||
        !msg.Text(3, place)) {
        Refuse(msg, "items of the wrong size");
        return EDBHandled::Malformed;
    }
    const SDBOperation* op = m_compiler.Find(request);
    if (!op || op->op != EDBOp::Update) return Refuse(msg, "no update of that operation id");
    std::vector<SDBValue> values;
    if (!ValueList(list, values)) return Refuse(msg, "the value list does not parse");
    int32_t actorId = 0;
    const bool forPlayer = !query.empty();
    if (forPlayer && !ActorMap(query, actorId)) return Refuse(msg, "an actor-map query of another shape");
    const SDBVariant* v = nullptr;
    for (const SDBVariant& c : op->variants) {
        // The list holds the new values first and the condition's values behind them. An operation
        // that sets two columns with one condition value needs three in all. The choice among
        // classes is the one Insert makes, and only the new values are compared with column kinds
        // here.
        if (c.valueColumns.size() + c.cond.wireCount != values.size()) continue;
        bool fits = true;
        for (size_t i = 0; i < c.valueColumns.size() && fits; ++i)
            fits = FitsColumn(c.table->columns[c.valueColumns[i]], values[i]);
        if (!fits) continue;
        if (c.named) {
            v = &c;
            break;
        }
        if (v) return Refuse(msg, "the values fit two classes");
        v = &c;
    }
    if (!v) return Refuse(msg, "value count or kinds fit no class of the operation");
    const SDBTable& t = *v->table;
    std::vector<SDBValue> cond, bound(values.begin(), values.begin() + ptrdiff_t(v->valueColumns.size()));
    if (!BindCondition(v->cond, values, v->valueColumns.size(), cond)) return Refuse(msg, "condition count differs");
    // The statement takes the new values before the condition's, while rowsStatement takes the
    // condition's alone, hence the two lists.
    bound.insert(bound.end(), cond.begin(), cond.end());
    std::vector<SDBRow> rows;
    auto kinds = AllKinds(t, {EColumnKind::Int});
    if (!StoreKeeps()) return Refuse(msg, kStoreLost);
    if (!m_store->Begin()) return Refuse(msg, "the store is busy", kRefusedBusy);
    // The rows are read before the update, in the same transaction. Afterwards they might no
    // longer meet the condition, for instance if the update changes the very column it tests, and
    // it would be unknown whom to tell.
    if (!m_store->Run(v->rowsStatement, cond, &rows, &kinds) || !m_store->Run(v->statement, bound, nullptr) ||
        !m_store->Commit()) {
        m_store->Rollback();
        return Refuse(msg, "the store failed");
    }
    if (!StoreKeeps()) return Refuse(msg, kStoreLost);
    // Describes the change as text, column names with literals: setting level to 5 and gold to 10
    // gives "level=5,gold=10". The rows in the notices hold the old values, so a reader needs
    // both.
    std::string changes;
    for (size_t i = 0; i < v->valueColumns.size(); ++i) {
        if (i) changes += ",";
        changes += t.columns[v->valueColumns[i]].name + "=";
        if (!VokD3D::DBEncodeValue(values[i], changes)) changes += "NULL";
    }
    NoticeSearches(t, 0, rows, &changes, out);
    if (forPlayer) {
        auto h = m_holders.find(actorId);
        if (h != m_holders.end() && h->second != conn) {
            int32_t n = 0;
            std::string offsets, data;
            std::vector<size_t> all;
            // The player's server gets whole rows, not the column choice of some search.
            for (size_t c = 0; c < t.columns.size(); ++c) all.push_back(c);
            // Guards the subtraction in the next step against wrapping, as in NoticeSearches.
            if (changes.size() + 64 < kAnswerRoom) {
                RowBlock(t, all, rows, kAnswerRoom - changes.size() - 64, n, offsets, data);
                CDBItemList a(kMsgUpdateNotify);
                a.AddInt(0, actorId);
                a.AddText(1, changes);
                a.AddInt(2, n);
                if (n > 0) {
                    a.items.push_back({3, offsets});
                    a.items.push_back({4, data});
                }
                out.push_back({h->second, int32_t(t.cls), std::move(a)});
            }
        }
    }
    // An actor's own row changed by another server: its holder takes the
    // values by slot.
    const int idAt = t.actor ? t.ColumnOf(m_schema.ActorIdSlot()) : -1;
    for (const SDBRow& r : rows) {
        // Not the actor table, or no stored id: no row here belongs to a held actor.
        if (idAt < 0) break;
        auto h = m_holders.find(r[size_t(idAt)].number);
        if (h == m_holders.end() || h->second == conn) continue;
        // Two parallel lists with "^" before, between and behind the entries: slots 12 and 15 with
        // the values 5 and Bob give "^12^15^" and "^5^Bob^". A value that is skipped must be left
        // out of both, or the ones behind it would land in the wrong slots.
        std::string slots = "^", texts = "^";
        for (size_t i = 0; i < v->valueColumns.size(); ++i) {
            const SDBColumn& col = t.columns[v->valueColumns[i]];
            std::string text;
            const SDBValue& val = values[i];
            if (val.kind == SDBValue::EKind::Text) {
                // "^" ends a value of this list: such a text waits for the
                // next save or search instead.
                if (val.text.find('^') != std::string::npos) {
                    PLog(0)->Output(kSinks, LOG_INFO, "slot %u of actor %d holds \"^\"; left out of message 57",
                                    col.slot, r[size_t(idAt)].number);
                    continue;
                }
                text = val.text;
            } else if (val.kind == SDBValue::EKind::Null) {
                // A null is sent as an empty text; its slot is still listed, so the holder clears
                // the value.
                text.clear();
            } else if (!VokD3D::DBEncodeValue(val, text)) {
                continue;
            }
            slots += std::to_string(col.slot) + "^";
            texts += text + "^";
        }
        // Just the leading "^" is there, so no value could be sent.
        if (slots.size() == 1) continue;
        CDBItemList a(kMsgAttrValues);
        a.AddInt(0, r[size_t(idAt)].number);
        a.AddText(1, slots);
        a.AddText(2, texts);
        if (a.WireBytes() <= kAnswerRoom) out.push_back({h->second, 0, std::move(a)});
    }
    return EDBHandled::Done;
}

EDBHandled CDBServer::Delete(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out) {
    // Removes the rows that meet a condition and tells the open searches on the table.
    int32_t request = 0;
    std::string list, query, place;
    if (msg.items.size() != 4 || !msg.Int(0, request) || !msg.Text(1, list) || !msg.Text(2, query) ||
        !msg.Text(3, place)) {
        Refuse(msg, "items of the wrong size");
        return EDBHandled::Malformed;
    }
    (void)conn;
    const SDBOperation* op = m_compiler.Find(request);
    if (!op || op->op != EDBOp::Delete) return Refuse(msg, "no delete of that operation id");
    if (!query.empty() || !place.empty()) return Refuse(msg, "a delete carries no actor-map query");
    std::vector<SDBValue> values, cond;
    if (!ValueList(list, values)) return Refuse(msg, "the condition values do not parse");
    const SDBVariant& v = op->variants[0];
    if (!BindCondition(v.cond, values, 0, cond)) return Refuse(msg, "value count differs from the condition's");
    std::vector<SDBRow> rows;
    auto kinds = AllKinds(*v.table, {EColumnKind::Int});
    if (!StoreKeeps()) return Refuse(msg, kStoreLost);
    if (!m_store->Begin()) return Refuse(msg, "the store is busy", kRefusedBusy);
    // The rows are read before they are deleted, as the notices have to describe them and they
    // cannot be read afterwards. The shared transaction makes both statements see the same rows.
    if (!m_store->Run(v.rowsStatement, cond, &rows, &kinds) || !m_store->Run(v.statement, cond, nullptr) ||
        !m_store->Commit()) {
        m_store->Rollback();
        return Refuse(msg, "the store failed");
    }
    if (!StoreKeeps()) return Refuse(msg, kStoreLost);
    NoticeSearches(*v.table, 0, rows, nullptr, out);
    return EDBHandled::Done;
}

// ---- the operator's ----

namespace {

// "a.b.c.d", each part decimal from 0 to 255; false for anything else.
bool DottedAddress(const std::string& text, uint32_t& address) {
    // Puts the first part into the top byte, the form in which client addresses reach the limiter:
    // the parts 1, 2, 3 and 4 give 0x01020304. On false, address may hold a partial value.
    address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        size_t digits = 0;
        uint32_t value = 0;
        // Reads up to four digits, so value stays below 10000 and cannot overflow; a fourth digit
        // then makes the part invalid. Leading zeros are accepted and read as decimal.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + uint32_t(text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        address = address << 8 | value;
        // Takes the dot between parts. After the last part there is none, and the final test
        // demands the end of the text.
        if (part < 3 && (at >= text.size() || text[at++] != '.')) return false;
    }
    return at == text.size();
}

}  // namespace

EDBHandled CDBServer::LiftRefusal(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out) {
    std::string what;
    // The limiter knows accounts by at most this many first bytes, so a longer name could not
    // match an entry.
    if (msg.items.size() != 1 || !msg.Text(0, what) || what.empty() || what.size() > kAccountKeyMax) {
        Refuse(msg, "items of the wrong size");
        return EDBHandled::Malformed;
    }
    const auto now = CLoginLimiter::Clock::now();
    uint32_t address = 0;
    // A dotted address names a client address; the name is tried as an
    // account all the same (an account may look like one).
    bool lifted = m_limiter.Lift(what, now);
    // The call stands before the "||" so that it runs even if the account was already lifted. In
    // the other order a name that looks like an address could leave the address refused.
    if (DottedAddress(what, address)) lifted = m_limiter.Lift(address, now) || lifted;
    std::string shown;
    for (char c : what.substr(0, 64)) shown += c >= 0x20 && c < 0x7F ? c : '?';
    PLog(0)->Output(kSinks, LOG_INFO, "an operator lifted the password refusal of \"%s\"%s", shown.c_str(),
                    lifted ? "" : " (there was none)");
    CDBItemList a(kMsgLiftRefusal);
    // Tells the operator whether there was a refusal to lift; finding none is an answer, not an
    // error.
    a.AddInt(0, lifted ? 1 : 0);
    Answer(out, conn, msg, std::move(a));
    return EDBHandled::Done;
}

}  // namespace VokDBServer
