/*
 * Keeps the online users in a doubly linked list and, beside it, in a member set and four hash
 * indexes that answer look-ups without a walk. Add and Remove change all of these together, while
 * SetAddress, SetActorName and NoteCacheId refile a user whose indexed value changes. A user must
 * be unfiled under its old key before that key is overwritten. Buckets are in no fixed order, so
 * look-ups choose by arrival number, the highest being nearest the head.
 */
#include "net/zone/LineUsers.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "game/data/Instance.h"

namespace VokD3D {

// The first number given out is 1, and the atomic counter keeps numbers distinct across threads.
uint64_t NextLineUserSeq() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

}  // namespace VokD3D

namespace VokNet {

using VokD3D::SInstance;
using VokD3D::SLineUserInfo;

namespace {

// Copies at most 63 bytes, never half of a double-byte character.
void CopyField(char (&field)[64], const char* text) {
    size_t n = 0;
    if (text) {
        while (text[n]) {
            // A byte with the top bit set is taken together with the one after it. With 62 bytes
            // taken, a double-byte character would need 64, so the copy stops at 62; a lone lead
            // byte at the end counts as one.
            const size_t step = (uint8_t(text[n]) & 0x80) && text[n + 1] ? 2 : 1;
            if (n + step > sizeof field - 1) break;
            n += step;
        }
        std::memcpy(field, text, n);
    }
    field[n] = 0;
}

}  // namespace

SLineUserInfo* CLineUserList::Add(const char* account, const char* actorName, const char* password,
                                  int32_t loginValue, SInstance* actor, int32_t actorClass, uint32_t ip,
                                  uint32_t port) {
    // Tested before anything is allocated or counted, so a refusal leaves no trace.
    if (actor && actor->psLineUser) return nullptr;
    auto* user = new SLineUserInfo;
    CopyField(user->szAccount, account);
    CopyField(user->szActorName, actorName);
    CopyField(user->szPassword, password);
    user->nLoginValue = loginValue;
    user->psActor = actor;
    user->nActorClass = actorClass;
    user->ndClientIp = ip;
    user->ndClientPort = port;
    if (actor) actor->psLineUser = user;
    user->ndArrival = ++m_ndArrivals;
    // Filing reads the texts, the address and the actor's slot 2, so it comes after all of them
    // are set.
    FileAll(user);
    user->psNext = m_psHead;
    if (m_psHead) m_psHead->psPrev = user;
    m_psHead = user;
    // Only the first user of an empty list becomes the tail here; later ones go in at the head.
    if (!m_psTail) m_psTail = user;
    m_members.insert(user);
    return user;
}

bool CLineUserList::Remove(SLineUserInfo* user) {
    // The set compares the pointer without following it, so a record that is not listed is refused
    // before any of its fields are read.
    if (!user || !m_members.erase(user)) return false;
    // The keys come from the record's own fields, so this must happen before the delete.
    UnfileAll(user);
    (user->psPrev ? user->psPrev->psNext : m_psHead) = user->psNext;
    (user->psNext ? user->psNext->psPrev : m_psTail) = user->psPrev;
    // Reads through the actor, which must therefore still exist. The link is cleared only if it
    // still names this record.
    if (user->psActor && user->psActor->psLineUser == user) user->psActor->psLineUser = nullptr;
    delete user;
    return true;
}

// Goes through Remove, so each actor forgets its user; the destructor does not do this.
void CLineUserList::Clear() {
    while (m_psHead) Remove(m_psHead);
}

// ---- the indexes ----

SLineUserInfo* CLineUserList::Newest(const Bucket* bucket, const Accept& accept) {
    // The condition is asked only about users newer than the best so far, so it must not count on
    // seeing the whole bucket.
    SLineUserInfo* best = nullptr;
    if (!bucket) return nullptr;
    for (SLineUserInfo* u : *bucket)
        if ((!best || u->ndArrival > best->ndArrival) && (!accept || accept(u))) best = u;
    return best;
}

template <class Key>
void CLineUserList::Unfile(Index<Key>& index, const Key& key, SLineUserInfo* user) {
    auto at = index.find(key);
    if (at == index.end()) return;
    Bucket& b = at->second;
    for (size_t i = 0; i < b.size(); ++i) {
        if (b[i] != user) continue;
        // The last entry fills the gap, which spares moving the rest but disturbs the bucket's
        // order.
        b[i] = b.back();
        b.pop_back();
        break;
    }
    // Dropping empty buckets keeps the index from growing with every address or name ever used.
    if (b.empty()) index.erase(at);
}

// Gives 0 when there is no actor, no slot 2 or no integer in it, so such users are all filed
// together under 0.
uint32_t CLineUserList::CacheIdOf(const SLineUserInfo* user) const {
    const SInstance* a = user->psActor;
    if (!a || !a->pndType || !a->Slot(2) || a->pndType[2] != VokD3D::EDT_INT) return 0;
    return a->uData[2].ndData;
}

void CLineUserList::FileAll(SLineUserInfo* user) {
    // The keys are the texts as cut by CopyField, so a look-up must pass the cut form of a longer
    // text.
    m_byAccount[user->szAccount].push_back(user);
    m_byName[user->szActorName].push_back(user);
    m_byAddress[AddressKey(user->ndClientIp, user->ndClientPort)].push_back(user);
    // Slot 2 may change before NoteCacheId is called, so the id used for filing is remembered;
    // without it the old bucket could not be found again.
    user->ndFiledCacheId = CacheIdOf(user);
    m_byCacheId[user->ndFiledCacheId].push_back(user);
}

void CLineUserList::UnfileAll(SLineUserInfo* user) {
    Unfile(m_byAccount, std::string(user->szAccount), user);
    Unfile(m_byName, std::string(user->szActorName), user);
    Unfile(m_byAddress, AddressKey(user->ndClientIp, user->ndClientPort), user);
    Unfile(m_byCacheId, user->ndFiledCacheId, user);
}

SLineUserInfo* CLineUserList::ByAccount(const char* account, const Accept& accept) const {
    auto at = m_byAccount.find(account ? account : "");
    return Newest(at == m_byAccount.end() ? nullptr : &at->second, accept);
}

SLineUserInfo* CLineUserList::ByActorName(const char* name, const Accept& accept) const {
    auto at = m_byName.find(name ? name : "");
    return Newest(at == m_byName.end() ? nullptr : &at->second, accept);
}

SLineUserInfo* CLineUserList::ByAddress(uint32_t ip, uint32_t port, const Accept& accept) const {
    auto at = m_byAddress.find(AddressKey(ip, port));
    return Newest(at == m_byAddress.end() ? nullptr : &at->second, accept);
}

// After slot 2 changes and until NoteCacheId runs, the user is found under neither id: the old one
// fails the check below, and the new one has no entry for it.
SLineUserInfo* CLineUserList::ByCacheId(uint32_t cacheId, const Accept& accept) const {
    auto at = m_byCacheId.find(cacheId);
    if (at == m_byCacheId.end()) return nullptr;
    // A user filed under an id its actor no longer holds is not an answer.
    return Newest(&at->second,
                  [&](const SLineUserInfo* u) { return CacheIdOf(u) == cacheId && (!accept || accept(u)); });
}

std::vector<SLineUserInfo*> CLineUserList::AllAtAddress(uint32_t ip, uint32_t port) const {
    std::vector<SLineUserInfo*> out;
    auto at = m_byAddress.find(AddressKey(ip, port));
    if (at == m_byAddress.end()) return out;
    // The result is a copy, so the caller may remove users while going through it.
    out = at->second;
    std::sort(out.begin(), out.end(),
              [](const SLineUserInfo* a, const SLineUserInfo* b) { return a->ndArrival > b->ndArrival; });
    return out;
}

void CLineUserList::SetAddress(SLineUserInfo* user, uint32_t ip, uint32_t port) {
    if (!Contains(user)) return;
    // Unfiled while the record still holds the old address, which is the key to find it by.
    Unfile(m_byAddress, AddressKey(user->ndClientIp, user->ndClientPort), user);
    user->ndClientIp = ip;
    user->ndClientPort = port;
    m_byAddress[AddressKey(ip, port)].push_back(user);
}

void CLineUserList::SetActorName(SLineUserInfo* user, const char* name) {
    if (!Contains(user) || !name) return;
    Unfile(m_byName, std::string(user->szActorName), user);
    CopyField(user->szActorName, name);
    m_byName[user->szActorName].push_back(user);
}

// Call this after slot 2 has been written, since it files the user under the value found there
// now.
void CLineUserList::NoteCacheId(SLineUserInfo* user) {
    if (!Contains(user)) return;
    Unfile(m_byCacheId, user->ndFiledCacheId, user);
    user->ndFiledCacheId = CacheIdOf(user);
    m_byCacheId[user->ndFiledCacheId].push_back(user);
}

bool CLineUserList::IsActorOfListedUser(const SInstance* instance) const {
    const SLineUserInfo* user = instance ? instance->psLineUser : nullptr;
    // Membership is checked before the record is read, and the record must point back at this same
    // instance.
    return user && Contains(user) && user->psActor == instance;
}

CLineUserList::~CLineUserList() {
    // The actors may be gone already (the runtime clears its instances
    // first), so only the records are freed.
    for (SLineUserInfo* user = m_psHead; user;) {
        // Taken before the delete, after which the record's link can no longer be read.
        SLineUserInfo* next = user->psNext;
        delete user;
        user = next;
    }
}

bool CLineUserList::IsUserActorWalk(uint32_t netId) const {
    for (const SLineUserInfo* user = m_psHead; user; user = user->psNext) {
        uint32_t id = 0;
        // An actor without a net id is passed over, so a search for id 0 does not match it by the
        // initial value.
        if (user->psActor && m_netIdOf(user->psActor, id) && id == netId) return true;
    }
    return false;
}

}  // namespace VokNet
