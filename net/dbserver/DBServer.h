// The database server's answers to the runtime's database layer: accounts
// and actors (35, 36, 40, 42, 46, 47), instance writes (55, 56, 58) and
// searches (53, 54), with the notices to the servers holding a search (59,
// 60, 61) or a player (57, 62, 63). Requests arrive as item lists from a
// numbered connection; answers go back as item lists to a connection.
// Every value of a request is parsed by the codec's literal rules and bound;
// nothing of a message becomes statement text.
#pragma once
#include <algorithm>
#include <cstdint>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/runtime/netlink/VokDBItems.h"
#include "net/dbserver/DBCompiler.h"
#include "net/dbserver/DBLogins.h"
#include "net/dbserver/DBSchema.h"

namespace VokD3D {
class CVokData;
}

namespace VokDBServer {

using VokD3D::CDBItemList;

struct SDBAnswer {
    uint64_t conn = 0;
    int32_t subId = 0;
    CDBItemList msg;
};

// The operator's request to lift a refusal of password attempts: item 0 an
// account name or a dotted client address; answered with the same id and
// item 0, 1 when a refusal was lifted, 0 when there was none. This
// server's own (vokdbserver --unlock), outside the runtime's message ids.
constexpr uint32_t kMsgLiftRefusal = 900;

// Net states a refused client request is answered with (message 39).
constexpr int32_t kRefusedBusy = 26;     // "the game server is busy": try later
constexpr int32_t kRefusedNoActor = 47;  // the named actor does not exist
constexpr int32_t kRefusedUnknown = 49;  // not done, for a reason the client cannot mend

enum class EDBHandled : uint8_t {
    Done,      // answered, or nothing to answer
    Pending,   // a password is being checked: the answer comes from Poll
    Refused,   // logged, nothing ran; answered where the asker waits
    Malformed  // logged; the connection is to be closed
};

// A message's item body as an item list; false when the items do not add
// up to the body exactly.
bool ReadDBItems(uint32_t id, uint32_t srcIp, uint32_t srcPort, const uint8_t* items, size_t length, unsigned count,
                 CDBItemList& out);

class CDBServer {
public:
    CDBServer();
    ~CDBServer();
    // Builds the tables and statements of the loaded game over the store.
    bool Start(VokD3D::CVokData& data, int projectId, IDBStore& store, std::string& error);
    EDBHandled Handle(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out);
    // Answers of the requests whose password check has ended and whose
    // wait is over; waits up to `wait` for one when none is ready.
    void Poll(std::vector<SDBAnswer>& out, std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    bool Waiting() const { return !m_checks.empty(); }
    void SetLoginLimits(const SLoginLimits& limits) { m_limiter.SetLimits(limits); }
    // Password hashes computed so far (unknown accounts' included).
    uint64_t Hashed() const { return m_worker ? m_worker->Hashed() : 0; }
    // Password checks handed to the worker and not yet hashed.
    size_t ChecksQueued() const { return m_worker ? m_worker->Queued() : 0; }
    // A connection went: its searches and players are forgotten.
    void ConnectionClosed(uint64_t conn);
    // Adds or replaces an account (rounds 0: the server's); false when the
    // store fails.
    bool AddAccount(const std::string& name, const std::string& password, int rounds = 0);
    // Whether the store holds the account; false when the store fails.
    bool HasAccount(const std::string& name, bool& has);
    // The hash rounds of new accounts, and of an unknown account's check
    // until a known one is seen.
    void SetHashRounds(int rounds) { m_hashRounds = m_dummyRounds = std::max(rounds, kHashRoundsMin); }

    const CDBSchema& Schema() const { return m_schema; }
    const CDBCompiler& Compiler() const { return m_compiler; }
    uint64_t RefusedCount() const { return m_refused; }
    // How long an actor answered to one server's entry is kept from every
    // other server while that server has not yet put it in the world.
    void SetEntryHold(std::chrono::milliseconds hold) { m_entryHold = hold; }

private:
    struct SSearch {
        const SDBOperation* op = nullptr;
        std::vector<SDBValue> params;  // condition values, bound
    };
    struct SUserInfo {
        std::string account, name, password;
        std::string raw;
    };

    // Logs the refusal; the request is then answered with `state` where its
    // asker waits for an answer (39 for a client's, 47 and 53 emptied).
    EDBHandled Refuse(const CDBItemList& msg, const char* why, int32_t state = kRefusedUnknown);
    void AnswerRefusal(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out);
    // Whether the store still keeps writes; a change is logged once.
    bool StoreKeeps();
    bool UserInfo(const CDBItemList& msg, SUserInfo& user) const;
    // Hands the password of a request to the worker; the request is
    // handled again, as checked, when its result comes (Poll).
    EDBHandled CheckPassword(uint64_t conn, const CDBItemList& msg, const SUserInfo& user,
                             std::vector<SDBAnswer>& out);
    bool ValueList(const std::string& text, std::vector<SDBValue>& values) const;
    bool ActorMap(const std::string& query, int32_t& actorId) const;
    bool FitsColumn(const SDBColumn& column, const SDBValue& value) const;
    int64_t NextValue(int statement);

    EDBHandled CanActorIn(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out);
    EDBHandled NewActor(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out);
    EDBHandled DelActor(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out);
    EDBHandled ActorList(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out);
    EDBHandled SaveActor(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out);
    EDBHandled LineInfo(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out);
    EDBHandled Search(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out);
    EDBHandled SearchEnd(uint64_t conn, const CDBItemList& msg);
    EDBHandled Insert(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out);
    EDBHandled Update(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out);
    EDBHandled Delete(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out);
    EDBHandled LiftRefusal(uint64_t conn, const CDBItemList& msg, std::vector<SDBAnswer>& out);

    // The rows of a block for a search's columns; as many as fit.
    void RowBlock(const SDBTable& table, const std::vector<size_t>& columns, const std::vector<SDBRow>& rows,
                  size_t room, int32_t& n, std::string& offsets, std::string& data) const;
    void NoticeSearches(const SDBTable& table, int32_t id, const std::vector<SDBRow>& rows,
                        const std::string* changes, std::vector<SDBAnswer>& out);
    bool Answer(std::vector<SDBAnswer>& out, uint64_t conn, const CDBItemList& request, CDBItemList&& msg,
                int32_t subId = 0) const;

    IDBStore* m_store = nullptr;
    CDBSchema m_schema;
    CDBCompiler m_compiler;
    // Actor-table statements.
    int m_actorByName = -1, m_actorsOfAccount = -1, m_saveHead = -1, m_saveAll = -1, m_delActor = -1,
        m_actorInsert = -1, m_nextActorId = -1, m_nameTaken = -1, m_clearFresh = -1, m_accountGet = -1,
        m_accountPut = -1, m_nameTakenByOther = -1;
    // Where the name is in the save list (-1: not saved).
    int m_saveNameAt = -1;
    std::vector<size_t> m_saveColumns, m_actorValueColumns, m_actorIdentityColumns;
    std::vector<int> m_actorNextIdentity;
    std::string m_actMapPrefix, m_actMapWhere;
    // Searches by connection and search id; players online by actor id.
    std::map<uint64_t, std::map<int32_t, SSearch>> m_searches;
    std::map<int32_t, uint64_t> m_holders;
    // Actors answered to an entry and not yet saved as in the world: the
    // server asking and until when no other server may take the actor.
    struct SEntryHold {
        uint64_t conn;
        std::chrono::steady_clock::time_point until;
    };
    std::map<int32_t, SEntryHold> m_entering;
    std::chrono::milliseconds m_entryHold{30000};
    uint64_t m_refused = 0;
    int32_t m_refusalState = kRefusedUnknown;
    bool m_storeLost = false;
    // Requests waiting for their password check, by check id.
    struct SCheck {
        uint64_t conn = 0;
        CDBItemList msg;
        std::string account;
        uint32_t address = 0;
        CLoginLimiter::Clock::time_point due;
        CLoginLimiter::SUndo undo;
        bool done = false, held = false;
    };
    std::map<uint64_t, SCheck> m_checks;
    // Checks answered busy since the last line that told their count, and
    // when that line was written.
    uint64_t m_busyUntold = 0;
    CLoginLimiter::Clock::time_point m_busyToldAt{};
    uint64_t m_nextCheck = 1;
    CLoginLimiter m_limiter;
    std::unique_ptr<CPasswordWorker> m_worker;  // made with the first check
    bool m_verified = false;                    // while a checked request is handled again
    std::string m_dummySalt = std::string(2 * kSaltBytes, 'a');
    int m_hashRounds = kHashRounds;
    int m_dummyRounds = kHashRounds;            // the last known account's
};

}  // namespace VokDBServer
