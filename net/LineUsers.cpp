/*
 * Keeps the users on the line in a doubly linked list, newest first, that owns its records, with a
 * set of the same pointers for membership tests. Add ties a record and its actor to each other,
 * Remove undoes both ties, and IsActorOfListedUser checks the pair from the actor's side. A
 * separate counter hands out sequence numbers for the whole process.
 */
#include "net/LineUsers.h"

#include <atomic>
#include <cstring>

#include "game/data/Instance.h"

namespace VokD3D {

uint64_t NextLineUserSeq() {
    static std::atomic<uint64_t> next{0};
    // Incremented before it is returned, so the first number is 1 and threads calling at once get
    // different ones.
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
            const size_t step = (uint8_t(text[n]) & 0x80) && text[n + 1] ? 2 : 1;
            // With 62 bytes taken, a double-byte character would make 64, past the 63 allowed, so
            // the copy stops and the terminator goes at 62.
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
    // An actor carries one record at most; a null actor is accepted and its record listed without
    // one.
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
    user->psNext = m_psHead;
    if (m_psHead) m_psHead->psPrev = user;
    m_psHead = user;
    if (!m_psTail) m_psTail = user;
    m_members.insert(user);
    return user;
}

bool CLineUserList::Remove(SLineUserInfo* user) {
    // The set is asked first, so a pointer it lacks is refused before anything is read through it.
    if (!user || !m_members.erase(user)) return false;
    (user->psPrev ? user->psPrev->psNext : m_psHead) = user->psNext;
    (user->psNext ? user->psNext->psPrev : m_psTail) = user->psPrev;
    if (user->psActor && user->psActor->psLineUser == user) user->psActor->psLineUser = nullptr;
    delete user;
    return true;
}

void CLineUserList::Clear() {
    while (m_psHead) Remove(m_psHead);
}

bool CLineUserList::IsActorOfListedUser(const SInstance* instance) const {
    const SLineUserInfo* user = instance ? instance->psLineUser : nullptr;
    return user && Contains(user) && user->psActor == instance;
}

CLineUserList::~CLineUserList() {
    // The actors may be gone already (the runtime clears its instances
    // first), so only the records are freed.
    for (SLineUserInfo* user = m_psHead; user;) {
        SLineUserInfo* next = user->psNext;
        delete user;
        user = next;
    }
}

bool CLineUserList::IsUserActorWalk(uint32_t netId) const {
    for (const SLineUserInfo* user = m_psHead; user; user = user->psNext) {
        uint32_t id = 0;
        // An actor whose id cannot be had is skipped, so the initial 0 never matches a search for
        // 0.
        if (user->psActor && m_netIdOf(user->psActor, id) && id == netId) return true;
    }
    return false;
}

}  // namespace VokNet
