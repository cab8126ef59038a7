// The zone server's online users: one record per connected client whose
// actor is in the world, newest first. The record and its actor point at
// each other (SInstance::psLineUser), so a deleted actor lets its user go.
//
// Which net ids are users' actors is asked for every instance the movement
// layer steps, so that answer does not walk the list: it goes through the
// runtime's net-id index to the instances holding the id and asks each
// whether it is a listed user's actor. The walk stays as the reference.
#pragma once
#include <cstdint>
#include <functional>
#include <iterator>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/foundation/core/FlatTable.h"

namespace VokD3D {

struct SInstance;

// One instance a user sees, or mirrors on the cache server. The serial tells
// a record made again at the same address from the one listed.
struct SVisNode {
    SInstance* psInstance = nullptr;
    uint64_t ndSerial = 0;
    uint8_t ucFlags = 0;  // 0x10 not yet sent, 0x01 to be removed
};

// A user's list of such nodes, newest first. The nodes sit in one block per
// list and link by index: the sight pass walks every list several times a
// tick, and a walk that stays in the list's own block takes a fraction of
// the misses of one that jumps between heap nodes. A position (iterator)
// stays valid while other nodes come and go, as the look-up tables beside
// the lists need; only erasing its node ends it.
class SVisList {
    static constexpr uint32_t kEnd = UINT32_MAX;
    // The `prev` of a link on the free chain.
    static constexpr uint32_t kFreed = UINT32_MAX - 1;
    struct SLink {
        SVisNode node;
        uint32_t prev = kEnd, next = kEnd;
    };
    template <bool Const>
    class Position {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = SVisNode;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const SVisNode*, SVisNode*>;
        using reference = std::conditional_t<Const, const SVisNode&, SVisNode&>;
        using Owner = std::conditional_t<Const, const SVisList, SVisList>;

        Position() = default;
        // A writable position reads as a read-only one.
        operator Position<true>() const { return Position<true>(m_list, m_at); }
        reference operator*() const { return m_list->m_links[m_at].node; }
        pointer operator->() const { return &m_list->m_links[m_at].node; }
        Position& operator++() {
            m_at = m_list->m_links[m_at].next;
            return *this;
        }
        Position operator++(int) {
            Position was = *this;
            ++*this;
            return was;
        }
        bool operator==(const Position& other) const { return m_at == other.m_at && m_list == other.m_list; }
        bool operator!=(const Position& other) const { return !(*this == other); }

    private:
        friend class SVisList;
        template <bool>
        friend class Position;
        Position(Owner* list, uint32_t at) : m_list(list), m_at(at) {}
        Owner* m_list = nullptr;
        uint32_t m_at = kEnd;
    };

public:
    using iterator = Position<false>;
    using const_iterator = Position<true>;

    SVisList() = default;
    // The positions name their list: a list is neither copied nor moved.
    SVisList(const SVisList&) = delete;
    SVisList& operator=(const SVisList&) = delete;

    iterator begin() { return iterator(this, m_head); }
    iterator end() { return iterator(this, kEnd); }
    const_iterator begin() const { return const_iterator(this, m_head); }
    const_iterator end() const { return const_iterator(this, kEnd); }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    SVisNode& front() { return m_links[m_head].node; }
    const SVisNode& front() const { return m_links[m_head].node; }

    void push_front(const SVisNode& node) {
        uint32_t at = m_free;
        if (at != kEnd) {
            m_free = m_links[at].next;
        } else {
            at = uint32_t(m_links.size());
            m_links.emplace_back();
        }
        m_links[at] = SLink{node, kEnd, m_head};
        if (m_head != kEnd) m_links[m_head].prev = at;
        m_head = at;
        ++m_count;
    }
    // The position after the erased node.
    iterator erase(iterator position) {
        const uint32_t at = position.m_at;
        SLink& link = m_links[at];
        const uint32_t next = link.next;
        if (link.prev != kEnd) m_links[link.prev].next = next;
        else m_head = next;
        if (next != kEnd) m_links[next].prev = link.prev;
        link = SLink{SVisNode{}, kFreed, m_free};
        m_free = at;
        --m_count;
        return iterator(this, next);
    }
    // Each node's position in the block's order, not the list's: a walk
    // that needs no order reads the block front to back instead of
    // hopping along the links. `f` may erase the position it is given,
    // and nothing else may be added or erased meanwhile.
    template <class F>
    void ForEachInBlock(F&& f) {
        for (uint32_t at = 0; at < uint32_t(m_links.size()); ++at)
            if (m_links[at].prev != kFreed) f(iterator(this, at));
    }
    void clear() {
        m_links.clear();
        m_head = m_free = kEnd;
        m_count = 0;
    }

private:
    std::vector<SLink> m_links;
    uint32_t m_head = kEnd, m_free = kEnd;
    size_t m_count = 0;
};

// Where each instance sits in one user's list, by the instance's address.
// A user holds a few dozen instances and the sight pass looks each up every
// tick; a map of nodes paid an allocation for every instance taken in.
struct SVisIndexKeys {
    using Stored = const SInstance*;
    static constexpr Stored kEmpty = nullptr;
    // An empty slot holds no key, so a null key is kept under an address
    // no instance has.
    static Stored Store(const SInstance* key) { return key ? key : reinterpret_cast<Stored>(uintptr_t(1)); }
    static uint64_t Hash(Stored key) { return uint64_t(reinterpret_cast<uintptr_t>(key)); }
    static constexpr size_t kMaxLoadPercent = 50;
};
using SVisIndex = TFlatTable<const SInstance*, SVisList::iterator, SVisIndexKeys>;

// Orders the records by making: the online list is newest first, so a
// higher number is nearer its head.
uint64_t NextLineUserSeq();

struct SLineUserInfo {
    char szAccount[64] = {};
    char szActorName[64] = {};
    char szPassword[64] = {};
    uint32_t ndClientIp = 0;
    uint32_t ndClientPort = 0;
    // The cache server's account check: both non-zero while another server
    // waits for this account, answered to the replace address.
    int32_t nReplace1 = 0, nReplace2 = 0;
    uint32_t ndReplaceIp = 0, ndReplacePort = 0;
    int32_t nState = 0;
    int32_t nReserved = -1;
    int32_t nLoginValue = 0;
    uint32_t ndLastHeard = 0;
    uint32_t ndProbeSent = 0;
    // 0 active, 1 removed (logged out, lost, replaced), 2 waiting for the
    // cache server to confirm the entry.
    int32_t nRemoved = 0;
    uint32_t ndLossTime = 0;
    // Process clock when the user was first seen removed for good (the
    // rules' grace starts), and when its client went while its entry still
    // waited for the cache server; 0 = not so.
    uint32_t ndLeftAt = 0;
    uint32_t ndDroppedAt = 0;
    // A later session of the account took this actor's state on: this
    // record saves nothing more, so that its leaving cannot put an older
    // state back over the new session's.
    bool bHandedOver = false;
    // Saved for a login of the account that waits on the database's answer.
    bool bSavedForLogin = false;
    SInstance* psActor = nullptr;
    int32_t nActorClass = 0;
    SLineUserInfo* psPrev = nullptr;
    SLineUserInfo* psNext = nullptr;
    // Order of arrival: the list is newest first, so of several users under
    // one key the one with the highest number is the one a walk meets first.
    uint64_t ndArrival = 0;
    // The cache id the list filed the user under (the actor's slot 2 when
    // last noted).
    uint32_t ndFiledCacheId = 0;
    // Attribute changes for what the user may not touch: how many since the
    // last log line about them, and when that line was written.
    uint32_t ndProbes = 0;
    uint32_t ndProbeLoggedAt = 0;
    bool bProbeLogged = false;

    // What the user sees and mirrors on the cache server (net/zone/visibility/NetVisible.cpp, NetCacheLists.cpp).
    SVisList visible;  // newest first
    SVisIndex visibleAt;
    // Whether the visible list may hold a node not yet announced or to be
    // removed.
    bool bSightPending = false;
    SVisList cacheSyn;  // newest first
    SVisIndex cacheSynAt;
    uint64_t ndSeq = NextLineUserSeq();
};

}  // namespace VokD3D

namespace VokNet {

class CLineUserList {
public:
    // The net id of an actor as the network layer reads it: slot 0 when the
    // actor's class has an integer there; false otherwise.
    using NetIdOf = std::function<bool(const VokD3D::SInstance*, uint32_t&)>;

    explicit CLineUserList(NetIdOf netIdOf) : m_netIdOf(std::move(netIdOf)) {}
    ~CLineUserList();
    CLineUserList(const CLineUserList&) = delete;
    CLineUserList& operator=(const CLineUserList&) = delete;

    // A new record at the head, linked with its actor both ways. Texts
    // longer than their fields are cut at 63 bytes. Null (nothing listed)
    // for an actor that already has a user.
    VokD3D::SLineUserInfo* Add(const char* account, const char* actorName, const char* password, int32_t loginValue,
                               VokD3D::SInstance* actor, int32_t actorClass, uint32_t ip, uint32_t port);
    // Unlinks and frees a listed record; its actor forgets it. False for a
    // record not in this list.
    bool Remove(VokD3D::SLineUserInfo* user);
    void Clear();

    bool Contains(const VokD3D::SLineUserInfo* user) const { return m_members.count(user) != 0; }
    VokD3D::SLineUserInfo* Head() const { return m_psHead; }
    VokD3D::SLineUserInfo* Tail() const { return m_psTail; }
    uint32_t Count() const { return uint32_t(m_members.size()); }

    // ---- look-ups: the user a walk from the head would meet first ----
    // `accept` (when given) skips users it answers false for, as a walk with
    // that condition would.
    using Accept = std::function<bool(const VokD3D::SLineUserInfo*)>;
    VokD3D::SLineUserInfo* ByAccount(const char* account, const Accept& accept = nullptr) const;
    VokD3D::SLineUserInfo* ByActorName(const char* name, const Accept& accept = nullptr) const;
    VokD3D::SLineUserInfo* ByAddress(uint32_t ip, uint32_t port, const Accept& accept = nullptr) const;
    // By the actor's cache id (slot 2). Whoever writes slot 2 of a user's
    // actor calls NoteCacheId, as with net ids.
    VokD3D::SLineUserInfo* ByCacheId(uint32_t cacheId, const Accept& accept = nullptr) const;
    // Every user at that address, newest first.
    std::vector<VokD3D::SLineUserInfo*> AllAtAddress(uint32_t ip, uint32_t port) const;
    // A user's client address changes only through here (the index follows).
    void SetAddress(VokD3D::SLineUserInfo* user, uint32_t ip, uint32_t port);
    void NoteCacheId(VokD3D::SLineUserInfo* user);
    // Likewise the actor's name (cut as Add cuts it).
    void SetActorName(VokD3D::SLineUserInfo* user, const char* name);

    // Whether `instance` is the actor of a listed user.
    bool IsActorOfListedUser(const VokD3D::SInstance* instance) const;
    // The same question for a net id by walking the list (the reference
    // answer; removed users count, as the walk does not skip them).
    bool IsUserActorWalk(uint32_t netId) const;

private:
    using Bucket = std::vector<VokD3D::SLineUserInfo*>;
    template <class Key>
    using Index = std::unordered_map<Key, Bucket>;
    static uint64_t AddressKey(uint32_t ip, uint32_t port) { return uint64_t(ip) << 32 | port; }
    static VokD3D::SLineUserInfo* Newest(const Bucket* bucket, const Accept& accept);
    template <class Key>
    static void Unfile(Index<Key>& index, const Key& key, VokD3D::SLineUserInfo* user);
    uint32_t CacheIdOf(const VokD3D::SLineUserInfo* user) const;
    void FileAll(VokD3D::SLineUserInfo* user);
    void UnfileAll(VokD3D::SLineUserInfo* user);

    NetIdOf m_netIdOf;
    uint64_t m_ndArrivals = 0;
    Index<std::string> m_byAccount, m_byName;
    Index<uint64_t> m_byAddress;
    Index<uint32_t> m_byCacheId;
    VokD3D::SLineUserInfo* m_psHead = nullptr;
    VokD3D::SLineUserInfo* m_psTail = nullptr;
    std::unordered_set<const VokD3D::SLineUserInfo*> m_members;
};

}  // namespace VokNet
