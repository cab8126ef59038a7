#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/core/FlatTable.h"
#include "game/data/ChangedInstances.h"
#include "game/data/SaveFile.h"
#include "game/runtime/expressions/VokExpress.h"

namespace VokD3D {

// One instance-reference slot whose target has not arrived yet: the holder's
// slot takes the instance of that net id once it is known.
struct SPendingRef {
    uint32_t netId = 0;
    SInstance* holder = nullptr;
    uint32_t slot = 0;
};

// The instances of the running game: creation from a class with its
// defaults, the class lists of every rule space, activation groups,
// deletion deferred to the end of the rule pass, the rule spaces' variable
// instances, ini-instance lines, save files and the merge of instances
// received from servers.
class CVokInstance : public CVokExpress {
public:
    CVokInstance();
    ~CVokInstance() override;

    // Game time; the network layer answers it.
    virtual uint32_t GetGlobalTime();
    virtual uint32_t GetCrossTime();
    // Null is valid; otherwise valid exactly while the record is live (added
    // and not yet deleted). Decided on the live set alone: a deleted record's
    // memory is never read.
    bool InstanceValid(SInstance* instance) override;

    // Builds an unlinked instance of class `cls`: values from the ini line
    // (`iniLine` >= 0), then the items, then the source instance, then the
    // class's initial values, then 0. Null, logged, for a class outside the
    // table or an item slot past the class's slots.
    SInstance* CreateInstance(unsigned cls, unsigned short itemCount, const SAttrExpress* items, SInstance* source,
                              int iniLine, unsigned ownActor);
    // Makes a created instance live: class list, server net id, the rule
    // spaces' class lists, the movement layer. The modified and cast flags
    // start clear; a caller that knows they still are as the pool left them
    // says so with `flagsClear`, and they are not cleared again.
    void FiniAddInstance(SInstance* instance, bool flagsClear = false);
    // Copies one slot (texts duplicated; a display slot that changes loses
    // its display object first). Always true.
    bool AjustAttrib(SInstance* dest, SInstance* source, unsigned slot);
    // The local instance with the received one's actor id and equal
    // compare-kind slots; null when none.
    SInstance* CompareInstance(SInstance* received);
    // Copies the received game attributes (41 and up) that differ.
    bool CompareModifyInstance(SInstance* local, SInstance* received);

    void ActiveInstance(unsigned short key, bool activate);
    void FinishActInstances();
    void AddActInstance(SInstance* instance);
    void FinishActInstance();

    // Lists a live instance for deletion at the end of the pass (once).
    void DelInstanceBuf(SInstance* instance, unsigned cacheNotice);
    void FinishDelInstances();
    // Removes every reference to a live instance, unlinks and frees it.
    // False, logged, for a pointer that is not live.
    bool DelInstance(SInstance* instance);
    // Frees the values and gives the record back to its class's pool.
    void DelInstanceData(SInstance* instance);
    bool NewClassInstance(SInstance* instance);
    bool AdustClassInstance(SInstance* instance);
    void CreateVariableInstance();
    void DelVariableInstanceData();
    bool CreateIniInstance(const SEvent* event);
    bool FinishFileBuf();
    void ClearInstance();
    void ClearAllRunData();

    // Whether an attribute of that place or net kind is computed here.
    bool IsDataPlaceEffect(int32_t kind) const;
    bool IsStoryPlaceEffect(int32_t place) const;
    bool IsClientMode() const;

    // Pending references (resolved by the rule pass). One entry per
    // (holder, slot): a second wait for the same slot updates the entry's
    // net id; a new entry goes to the list's head.
    void AddPendingRef(uint32_t netId, SInstance* holder, uint32_t slot);
    // The slot got its target another way: its wait ends.
    void DropPendingRef(SInstance* holder, uint32_t slot);
    // Every waiting slot takes the instance `find` gives for its net id
    // (null while there is none) and is marked changed; entries that found
    // theirs leave the list. Answers how many were resolved.
    size_t ResolvePendingRefs(const std::function<SInstance*(uint32_t)>& find);
    const std::list<SPendingRef>& PendingRefs() const { return m_pendingRefs; }

    // Net ids (slot 0 of classes whose slot 0 is an integer) are indexed, so
    // that finding an instance by net id does not walk every class. Whoever
    // writes slot 0 of a live instance calls NoteNetId afterwards; rules do
    // it through OnNetIdWritten. The answer is the one a walk of the classes
    // in index order, each in list order, would give.
    void NoteNetId(SInstance* instance);
    void OnNetIdWritten(SInstance* instance) override { NoteNetId(instance); }
    SInstance* FindInstanceByNetId(uint32_t netId);
    // The same answer by the walk itself (kept for comparison).
    SInstance* ScanInstanceByNetId(uint32_t netId);
    // Whether any live instance whose net id is `netId` passes `test`; each
    // is offered once, in no particular order.
    bool AnyInstanceWithNetId(uint32_t netId, const std::function<bool(SInstance*)>& test);
    // Live instances marked modified since the client's sending step last
    // had nothing left to send for them (see MarkModified).
    CChangedInstances& ChangedInstances() { return m_changed; }
    // The account's actor list on a client (filled by the network layer).
    std::vector<SInstance*>& ActorList() { return m_actorList; }

    CFileBufList& FileBufs() { return m_fileBufs; }
    SInstance* LastAddedInstance() const { return LastAdded(); }
    SInstance* OwnActor() const { return m_pOwnActor; }
    uint32_t InstanceCounter() const { return m_nInstanceCounter; }
    void SetInstanceCounter(uint32_t next) { m_nInstanceCounter = next; }
    size_t LiveInstanceCount() const { return m_live.Size(); }
    size_t ListedForDeletion() const { return m_delList.size(); }
    bool IsListedForDeletion(const SInstance* instance) const { return m_delSet.Contains(instance); }

    // The network layer's part of a deletion on servers: the instance leaves
    // the group and area lists, and its connected user is let go.
    virtual void DelGroupAreaList(SInstance*) {}
    virtual void DelLineUser(SInstance*) {}

    // Every instance and run-time list goes before the game's tables.
    void ClearUGDData() override;

protected:
    // A read of rows makes its records of one class: the class and its pool
    // are looked up once for the read, and each record is made as
    // CreateInstance makes one with no items, ini line or source.
    struct SRowMaking {
        SSubstance* cls = nullptr;
        SInstancePool* pool = nullptr;
        uint32_t clsIndex = 0;
        bool initial = false;  // the class has initial values
    };
    // `cls` is null for a class outside the table.
    SRowMaking RowMakingOf(uint32_t cls);
    SInstance* MakeRowInstance(const SRowMaking& making, unsigned ownActor);
    void OnGameLoaded() override;

private:
    bool PassesFilter(int32_t filter, SInstance* instance);
    // Joins the instance to every class list of its class whose filter it
    // passes, in rule space `from` and on; with `refilter`, only filtered
    // lists are looked at, and one it no longer passes lets it go.
    void PlaceInClassLists(SInstance* instance, bool refilter, int from);
    int FirstSpaceListing(uint32_t substance);
    const std::vector<uint32_t>& RefSlots(uint32_t cls);
    // The first slots of the class's attributes with an initial value.
    // Asked at every making: made once per class, then only looked up.
    const std::vector<uint32_t>& InitSlots(uint32_t cls) {
        if (cls < m_initSlotsMade.size() && m_initSlotsMade[cls] && m_initSlotsMade.size() == Substances().size())
            return m_initSlots[cls];
        return MakeInitSlots(cls);
    }
    const std::vector<uint32_t>& MakeInitSlots(uint32_t cls);
    SInstance* MakeInstance(SSubstance& cls, SInstancePool& pool, unsigned clsIndex, unsigned short itemCount,
                            const SAttrExpress* items, SInstance* source, int iniLine, unsigned ownActor,
                            const std::vector<uint32_t>& initSlots);
    // A new record's items, ini line, source copy and initial values, with
    // the slots they assigned marked modified.
    void FillNewInstance(SInstance* instance, const SSubstance& cls, unsigned short itemCount,
                         const SAttrExpress* items, SInstance* source, const std::string* iniLine,
                         const std::vector<uint32_t>& initSlots);
    // Clears every variable and reference slot that holds one of `dying`
    // and marks the slots modified.
    void ClearSlotReferences(const CPtrIndex& dying);
    // Drops an instance from every list that holds it (act slots, class
    // lists, pending references, the deletion and network-new lists).
    void ForgetInstance(SInstance* instance);
    // The rest of a deletion once the reference slots are clear.
    bool RemoveInstance(SInstance* instance);
    void FreeVariableInstance(SInstance* instance);
    bool ApplyIniLine(SInstance* instance, const SSubstance& cls, const std::string& line, unsigned short itemCount,
                      const SAttrExpress* items, uint8_t* assigned);

    CFileBufList m_fileBufs;
    std::deque<SInstance*> m_delList;  // newest first
    CPtrIndex m_delSet;
    std::vector<SInstance*> m_netNewList;
    CPtrIndex m_netNewSet;
    std::list<SPendingRef> m_pendingRefs;
    std::vector<SInstance*> m_actorList;
    // Net id -> the live instances last noted with it; the live set's number
    // of an instance is the id it is filed under.
    // Members found in constant time: every client instance shares net id
    // 0, and deleting them one by one must not scan that bucket each time.
    // A net id of a server instance is its own: its bucket holds it in
    // place, and only a second member makes a list.
    class CNetIdBucket {
    public:
        // A server's bucket is empty when its one instance joins: that
        // step is inline, the rest is not.
        bool Add(SInstance* instance) {
            if (!m_many && !m_one) {
                m_one = instance;
                return true;
            }
            return AddAnother(instance);
        }
        [[gnu::noinline]] bool AddAnother(SInstance* instance) {
            if (m_many) return m_many->Add(instance);
            if (m_one == instance) return false;
            m_many = std::make_unique<CClassInstances>();
            m_many->Add(m_one);
            m_one = nullptr;
            return m_many->Add(instance);
        }
        bool Remove(const SInstance* instance) {
            if (m_many) return m_many->Remove(instance);
            if (m_one != instance) return false;
            m_one = nullptr;
            return true;
        }
        size_t Count() const { return m_many ? m_many->Count() : m_one ? 1 : 0; }
        // Calls `visit` on the members in order of joining until it says
        // true; whether it did.
        template <typename F>
        bool Any(F&& visit) const {
            if (!m_many) return m_one && visit(m_one);
            for (SInstance* i : *m_many)
                if (visit(i)) return true;
            return false;
        }

    private:
        SInstance* m_one = nullptr;
        std::unique_ptr<CClassInstances> m_many;
    };
    // Net id -> bucket: on a server every instance has an id of its own,
    // and a node for each made every addition an allocation and every
    // look-up a pointer chase. Every 32-bit id is a key, so ids are kept
    // widened and the empty mark lies outside their range.
    struct SNetIdKeys {
        using Stored = uint64_t;
        static constexpr Stored kEmpty = UINT64_MAX;
        static Stored Store(uint32_t id) { return id; }
        static uint64_t Hash(Stored id) { return id; }
        static constexpr size_t kMaxLoadPercent = 75;
    };
    using CNetIdTable = TFlatTable<uint32_t, CNetIdBucket, SNetIdKeys>;
    // The bucket filed under `id`, or null.
    CNetIdBucket* FindNetIdBucket(uint32_t id) {
        auto at = m_netIdIndex.find(id);
        return at == m_netIdIndex.end() ? nullptr : &at->second;
    }
    CNetIdTable m_netIdIndex;
    void UnindexNetId(SInstance* instance);
    bool IndexesNetId(const SInstance* instance) const;
    // The same, with the instance's class at hand.
    static bool IndexesNetId(const SInstance* instance, const SSubstance& cls);
    CPtrIndex m_live;
    // The variable instances this layer made, per rule space.
    std::array<SInstance*, kRuleSpaceCount> m_ownVariables{};
    // Per class: its instance-reference slots (made on first use).
    std::vector<std::vector<uint32_t>> m_refSlots;
    std::vector<bool> m_refSlotsMade;
    std::vector<std::vector<uint32_t>> m_initSlots;
    std::vector<uint8_t> m_initSlotsMade;
    SInstance* m_pOwnActor = nullptr;
    SInstance* SensedOwnActor() const override { return m_pOwnActor; }
    CChangedInstances m_changed;
    uint32_t m_nInstanceCounter = 1;
};

}  // namespace VokD3D
