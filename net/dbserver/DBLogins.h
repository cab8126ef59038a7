// Password checks of the database server kept from serving as an oracle:
// attempts limited per client address and per account from that address
// (an answer that waits longer after each failure, then a refusal for a
// while), and per account from everywhere by a wait only, so a stranger's
// guesses slow the account's owner by seconds at most and never shut the
// owner out; the hashing is done on a worker thread, so one connection's
// guesses never hold up another's requests.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/dbserver/DBAccounts.h"

namespace VokDBServer {

struct SLoginLimits {
    int freeFailures = 3;                       // failures whose next answer does not wait
    std::chrono::milliseconds delay{500};       // the wait after them, doubled by each further one
    std::chrono::milliseconds delayMax{8000};
    // The most an account's failures from everywhere make its every
    // answer wait: the owner's right password from another address passes
    // within this (and its hash).
    std::chrono::milliseconds accountDelayMax{2000};
    int lockAfter = 10;                         // failures of an address, or of an account from one
                                                // address, that refuse its attempts
    std::chrono::seconds lockFor{900};          // for this long
    std::chrono::seconds forget{900};           // failures older than this no longer count
    size_t keysMax = 65536;                     // accounts and addresses remembered, each
};

class CLoginLimiter {
public:
    using Clock = std::chrono::steady_clock;
    explicit CLoginLimiter(const SLoginLimits& limits = {}) : m_limits(limits) {}
    void SetLimits(const SLoginLimits& limits) { m_limits = limits; }
    // False while the address, or the account from that address, is refused.
    bool Allowed(const std::string& account, uint32_t address, Clock::time_point now) const;
    // How long the answer to an attempt made now waits.
    Clock::duration Delay(const std::string& account, uint32_t address, Clock::time_point now) const;
    // Counts an attempt as failed before its hash is known, so guesses sent
    // together wait as if sent one after another; true when this one starts
    // a refusal. `undo` keeps what Succeeded needs to take it back.
    struct SUndo {
        Clock::time_point at{}, accountLast{}, pairLast{}, addressLast{};
        bool pairLocked = false, addressLocked = false;  // this attempt began the refusal
    };
    bool Attempt(const std::string& account, uint32_t address, Clock::time_point now, SUndo* undo = nullptr);
    // The attempt held: the account starts afresh, and the address is left
    // as it was before it (its failures still age, however many of its
    // users then log in).
    void Succeeded(const std::string& account, uint32_t address, const SUndo& undo);
    // The attempt was never checked (its asker went before its hash): it is
    // taken back everywhere, a refusal it began included.
    void Withdrawn(const std::string& account, uint32_t address, const SUndo& undo);
    size_t Keys() const { return m_accounts.size() + m_pairs.size() + m_addresses.size(); }
    // An operator's lift: the account's (or address's) failures are
    // forgotten and its refusals end. True when it was refused.
    bool Lift(const std::string& account, Clock::time_point now);
    bool Lift(uint32_t address, Clock::time_point now);

private:
    struct SRecord {
        int failures = 0;
        Clock::time_point last{}, lockedUntil{};
    };
    int Failures(const SRecord* r, Clock::time_point now) const;
    bool Locked(const SRecord* r, Clock::time_point now) const { return r && now < r->lockedUntil; }
    template <class Map>
    SRecord& Record(Map& map, const typename Map::key_type& key, Clock::time_point now);
    Clock::duration DelayOf(int failures) const;
    // One failure taken back from a record; it goes when nothing is left.
    template <class Map>
    void TakeBack(Map& map, const typename Map::key_type& key, Clock::time_point at, Clock::time_point last,
                  bool locked);
    static std::string PairKey(const std::string& account, uint32_t address) {
        return std::string(reinterpret_cast<const char*>(&address), 4) + account;
    }

    SLoginLimits m_limits;
    std::unordered_map<std::string, SRecord> m_accounts;  // delays only
    std::unordered_map<std::string, SRecord> m_pairs;     // an account from one address
    std::unordered_map<uint32_t, SRecord> m_addresses;
};

// One thread hashing the passwords of the attempts handed to it; results
// are taken by the serving thread. An unknown account is handed over with
// a dummy hash of the same cost and `known` false: it is hashed like any
// other and never holds, so the time of an answer does not tell which
// accounts exist.
class CPasswordWorker {
public:
    CPasswordWorker();
    ~CPasswordWorker();
    CPasswordWorker(const CPasswordWorker&) = delete;
    CPasswordWorker& operator=(const CPasswordWorker&) = delete;
    void Submit(uint64_t id, std::string password, const SAccountHash& stored, bool known);
    // Drops the attempts not yet begun among `ids` (their asker went): they
    // are never hashed and no result of theirs is given. How many went.
    size_t Cancel(const std::vector<uint64_t>& ids, std::vector<uint64_t>* cancelled = nullptr);
    // Attempts handed over and not yet hashed.
    size_t Queued() const;
    // The attempts checked so far: id and whether the password held.
    void Take(std::vector<std::pair<uint64_t, bool>>& done);
    // Waits until a result is there to take, or the deadline.
    void WaitUntil(std::chrono::steady_clock::time_point deadline);
    // Hashes computed, the dummy ones included.
    uint64_t Hashed() const;

private:
    struct SJob {
        uint64_t id;
        std::string password;
        SAccountHash stored;
        bool known;
    };
    void Run();

    mutable std::mutex m_lock;
    std::condition_variable m_jobReady, m_resultReady;
    std::deque<SJob> m_jobs;
    std::vector<std::pair<uint64_t, bool>> m_done;
    uint64_t m_hashed = 0;
    bool m_stop = false;
    std::thread m_thread;  // last: started once the members above exist
};

}  // namespace VokDBServer
