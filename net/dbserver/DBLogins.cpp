/*
 * Counts failed logins and turns the counts into waits and refusals, and checks passwords on a
 * separate thread. The limiter keeps records per account, per account and address, and per
 * address; Attempt counts a failure in all three before the result is known, and Succeeded or
 * Withdrawn later takes it back with the SUndo it filled. The limiter holds no lock, so calls to
 * it must not overlap. In the worker a job goes from Submit through the queue to Run, and its
 * result waits for Take, with m_lock guarding the queue, results and stop flag.
 */
#include "net/dbserver/DBLogins.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace VokDBServer {

// ---- the limiter ----

int CLoginLimiter::Failures(const SRecord* r, Clock::time_point now) const {
    // A record still refused keeps its count however old its last failure is, so a refusal longer
    // than `forget` does not lose its failures halfway.
    if (!r || (now - r->last > m_limits.forget && !Locked(r, now))) return 0;
    return r->failures;
}

template <class Map>
CLoginLimiter::SRecord& CLoginLimiter::Record(Map& map, const typename Map::key_type& key, Clock::time_point now) {
    // The reference returned stays good while other keys are added, but not once its own record is
    // erased.
    auto it = map.find(key);
    if (it != map.end()) return it->second;
    if (map.size() >= m_limits.keysMax) {
        // Forgotten records first; when a flood of names leaves none, the
        // oldest goes, so the table stays bounded whatever is sent.
        for (auto f = map.begin(); f != map.end();)
            f = Failures(&f->second, now) == 0 ? map.erase(f) : std::next(f);
        if (map.size() >= m_limits.keysMax)
            map.erase(std::min_element(map.begin(), map.end(),
                                       [](const auto& a, const auto& b) { return a.second.last < b.second.last; }));
    }
    return map[key];
}

// The account's own record is not asked, since Attempt sets no refusal on it; a key without a
// record counts as not refused.
bool CLoginLimiter::Allowed(const std::string& account, uint32_t address, Clock::time_point now) const {
    auto p = m_pairs.find(PairKey(account, address));
    auto d = m_addresses.find(address);
    return !Locked(p == m_pairs.end() ? nullptr : &p->second, now) &&
           !Locked(d == m_addresses.end() ? nullptr : &d->second, now);
}

CLoginLimiter::Clock::duration CLoginLimiter::DelayOf(int n) const {
    if (n < m_limits.freeFailures) return Clock::duration::zero();
    // With the defaults, 3 failures wait 500 ms, 4 wait 1 s, 5 wait 2 s, and 7 or more the full 8
    // s. The cap of 30 keeps the shift defined and the product within 64 bits before delayMax cuts
    // it.
    const int doublings = std::min(n - m_limits.freeFailures, 30);
    return std::min<Clock::duration>(m_limits.delay * (int64_t(1) << doublings), m_limits.delayMax);
}

CLoginLimiter::Clock::duration CLoginLimiter::Delay(const std::string& account, uint32_t address,
                                                     Clock::time_point now) const {
    auto a = m_accounts.find(account);
    auto p = m_pairs.find(PairKey(account, address));
    auto d = m_addresses.find(address);
    // The account's share is cut to accountDelayMax before the larger wait is chosen: 7 failures
    // spread over many addresses give 2 s, while 7 from this address give 8 s.
    const Clock::duration ofAccount = std::min<Clock::duration>(
        DelayOf(Failures(a == m_accounts.end() ? nullptr : &a->second, now)), m_limits.accountDelayMax);
    const int n = std::max(Failures(p == m_pairs.end() ? nullptr : &p->second, now),
                           Failures(d == m_addresses.end() ? nullptr : &d->second, now));
    return std::max(ofAccount, DelayOf(n));
}

bool CLoginLimiter::Attempt(const std::string& account, uint32_t address, Clock::time_point now, SUndo* undo) {
    SUndo taken;
    taken.at = now;
    // True when this failure begins a refusal of the record.
    auto count = [&](SRecord& r, Clock::time_point& last, bool locks) {
        last = r.last;
        // A record gone stale counts as 0 here, so its next failure starts again at 1.
        r.failures = Failures(&r, now) + 1;
        r.last = now;
        // A record already refused is not refused anew: further attempts do not extend
        // lockedUntil, and just the attempt that began the refusal reports true and can undo it.
        if (!locks || r.failures < m_limits.lockAfter || Locked(&r, now)) return false;
        r.lockedUntil = now + m_limits.lockFor;
        return true;
    };
    count(Record(m_accounts, account, now), taken.accountLast, false);
    // Both counts run as statements of their own, so a refusal of the pair does not keep the
    // address from being counted.
    taken.pairLocked = count(Record(m_pairs, PairKey(account, address), now), taken.pairLast, true);
    taken.addressLocked = count(Record(m_addresses, address, now), taken.addressLast, true);
    if (undo) *undo = taken;
    return taken.pairLocked || taken.addressLocked;
}

template <class Map>
void CLoginLimiter::TakeBack(Map& map, const typename Map::key_type& key, Clock::time_point at,
                             Clock::time_point last, bool locked) {
    auto it = map.find(key);
    if (it == map.end()) return;
    SRecord& r = it->second;
    if (r.failures > 0) --r.failures;
    // A later attempt keeps its own time.
    if (r.last == at) r.last = last;
    // Other attempts may have counted since. With lockAfter 10, taking back the tenth of 11
    // failures leaves 10, and the refusal stands; taking it back from 10 leaves 9 and ends it.
    if (locked && r.failures < m_limits.lockAfter) r.lockedUntil = {};
    if (r.failures == 0 && !Locked(&r, at)) map.erase(it);
}

void CLoginLimiter::Succeeded(const std::string& account, uint32_t address, const SUndo& undo) {
    // The account and pair records go whole, while the address gives back a single failure, say
    // from 7 to 6, so one good login does not clear what others failed from there.
    m_accounts.erase(account);
    m_pairs.erase(PairKey(account, address));
    TakeBack(m_addresses, address, undo.at, undo.addressLast, false);
}

void CLoginLimiter::Withdrawn(const std::string& account, uint32_t address, const SUndo& undo) {
    TakeBack(m_accounts, account, undo.at, undo.accountLast, false);
    TakeBack(m_pairs, PairKey(account, address), undo.at, undo.pairLast, undo.pairLocked);
    TakeBack(m_addresses, address, undo.at, undo.addressLast, undo.addressLocked);
}

bool CLoginLimiter::Lift(const std::string& account, Clock::time_point now) {
    bool locked = false;
    m_accounts.erase(account);
    // The address comes first in a pair's key, as 4 raw bytes, so an account's pairs cannot be
    // looked up directly and the whole map is walked, comparing from byte 4.
    for (auto it = m_pairs.begin(); it != m_pairs.end();) {
        if (it->first.size() != account.size() + 4 || it->first.compare(4, std::string::npos, account) != 0) {
            ++it;
            continue;
        }
        locked = locked || Locked(&it->second, now);
        it = m_pairs.erase(it);
    }
    return locked;
}

bool CLoginLimiter::Lift(uint32_t address, Clock::time_point now) {
    auto d = m_addresses.find(address);
    if (d == m_addresses.end()) return false;
    const bool locked = Locked(&d->second, now);
    m_addresses.erase(d);
    return locked;
}

// ---- the worker ----

CPasswordWorker::CPasswordWorker() : m_thread([this] { Run(); }) {}

CPasswordWorker::~CPasswordWorker() {
    {
        // The flag is set under the lock so that Run cannot test it, miss the change and then
        // sleep through the notification.
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_jobReady.notify_all();
    // A hash in progress is finished first. After the join no other thread touches m_jobs, so the
    // passwords still queued are wiped without the lock.
    m_thread.join();
    for (SJob& j : m_jobs) OPENSSL_cleanse(j.password.data(), j.password.size());
}

void CPasswordWorker::Submit(uint64_t id, std::string password, const SAccountHash& stored, bool known) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_jobs.push_back({id, std::move(password), stored, known});
    }
    m_jobReady.notify_one();
}

size_t CPasswordWorker::Cancel(const std::vector<uint64_t>& ids, std::vector<uint64_t>* cancelled) {
    if (ids.empty()) return 0;
    std::lock_guard<std::mutex> hold(m_lock);
    const size_t before = m_jobs.size();
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        // A job Run has already popped is not found here; its result still arrives through Take,
        // so the caller must expect results for ids it asked to cancel but did not get back in
        // `cancelled`.
        if (std::find(ids.begin(), ids.end(), it->id) == ids.end()) {
            ++it;
            continue;
        }
        if (cancelled) cancelled->push_back(it->id);
        OPENSSL_cleanse(it->password.data(), it->password.size());
        it = m_jobs.erase(it);
    }
    return before - m_jobs.size();
}

size_t CPasswordWorker::Queued() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_jobs.size();
}

void CPasswordWorker::Take(std::vector<std::pair<uint64_t, bool>>& done) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Results are appended, in the order they were hashed; what `done` already held stays.
    done.insert(done.end(), m_done.begin(), m_done.end());
    m_done.clear();
}

void CPasswordWorker::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> hold(m_lock);
    // The condition is tested before sleeping, so a result that came before the call returns at
    // once. Nothing tells a result from a passed deadline; Take shows which it was.
    m_resultReady.wait_until(hold, deadline, [this] { return !m_done.empty(); });
}

uint64_t CPasswordWorker::Hashed() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_hashed;
}

void CPasswordWorker::Run() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_jobReady.wait(hold, [this] { return m_stop || !m_jobs.empty(); });
        // Stop is tested before the queue, so jobs still waiting are left for the destructor to
        // wipe.
        if (m_stop) return;
        SJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // The lock is let go for the slow hash, so Submit, Cancel and Take do not wait for it.
        hold.unlock();
        // VerifyPassword stands first: with `known` on the left, an unknown account would skip the
        // hash and answer sooner.
        const bool held = VerifyPassword(job.password, job.stored) && job.known;
        OPENSSL_cleanse(job.password.data(), job.password.size());
        hold.lock();
        ++m_hashed;
        m_done.emplace_back(job.id, held);
        m_resultReady.notify_all();
    }
}

}  // namespace VokDBServer
