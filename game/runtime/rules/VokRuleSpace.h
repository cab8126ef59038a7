// One rule space of a loaded game: its variables, attribute paths,
// expressions, function calls, classes, conditions, events and stories, and
// the string pool its string operands point into.
//
// Rule body (little-endian), read by LoadRuleObj:
//   tag "VOK.1.011"+NUL (10), file id (16), then nine counted sections, each
//   a u16 count and its records:
//   1 variables        12 bytes: u32 type, u16 array size, 2 skipped, i32 init expression
//   2 attribute paths 132 bytes: u8 steps (1..8), 3 skipped, i32 kind[8], u32 ids[8],
//                                u32 index expressions[8] (low 16 bits), 32 skipped
//   3 expressions      12-byte head (u32, u16 items, 6 skipped), then items of
//                      8 bytes: u32 type, u32 value
//   4 function calls  132 bytes: i32 function, 64 skipped, u32 argument expressions[16]
//   5 class members    12 bytes: i32 substance, i32 filter expression, 4 skipped
//   6 classes          24-byte head (i32 side, u16 members, 18 skipped), then u32 member indices
//   7 conditions      108 bytes, the first 68 read (see SPick)
//   8 events           56 bytes (see SEvent), then items of 6 bytes (3 x u16)
//   9 stories          24-byte head (4 x i32, u16 events, 6 skipped), then u32 event indices
// String pool (UST): u32 size, then that many bytes of NUL-terminated texts,
// one per string operand in expression and item order.
#pragma once
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <type_traits>
#include <string>
#include <vector>

#include "game/runtime/base/PtrIndex.h"
#include "game/runtime/base/RuntimeBase.h"

namespace VokD3D {

class ByteCursor;
class CVokDataFile;
struct SInstance;

// Storage taken zeroed from the system: its pages cost memory only once
// touched, so a pool sized for the largest game costs a small game (or a
// client with no rules) only what it uses.
struct SZeroedFree {
    void operator()(void* p) const { std::free(p); }
};

// A shared pool the rule spaces take their expression items and story event
// indices from: a request for n items hands out the next n, or null when
// the pool is exhausted.
template <typename T>
class TDMemPool {
public:
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "pool items are zero bytes until handed out");
    // Allocates `capacity` zeroed items; every earlier hand-out is void. A
    // pool of that capacity already there is kept, and what was handed out
    // before is zeroed again only as it is handed out anew (Take): a load's
    // items are then cleared while in cache, just before the reader fills
    // them, rather than in a pass of their own. A new block is zeroed whole
    // by the system (calloc).
    void Create(uint32_t capacity) {
        if (!m_base || capacity != m_capacity) {
            m_base.reset(static_cast<T*>(std::calloc(capacity ? capacity : 1, sizeof(T))));
            if (!m_base) throw std::bad_alloc();
            m_capacity = capacity;
            m_dirty = 0;
        } else {
            m_dirty = std::max(m_dirty, m_touched);
        }
        m_used = m_touched = 0;
    }
    void Release() {
        m_base.reset();
        m_capacity = m_used = m_touched = m_dirty = 0;
    }
    T* Take(uint32_t n) {
        T* at = TakeUncleared(n);
        if (at && m_used - n < m_dirty)
            std::memset(static_cast<void*>(at), 0, size_t(std::min(n, m_dirty - (m_used - n))) * sizeof(T));
        return at;
    }
    // The same for a caller that writes every byte of the n items (padding
    // included) before anything reads them: they may hold earlier bytes.
    T* TakeUncleared(uint32_t n) {
        if (!m_base || n > m_capacity - m_used) return nullptr;
        T* at = m_base.get() + m_used;
        m_used += n;
        m_touched = std::max(m_touched, m_used);
        return at;
    }
    // Gives back everything handed out after `used` (a failed load's items).
    void Rewind(uint32_t used) {
        if (used < m_used) m_used = used;
    }
    uint32_t Used() const { return m_used; }
    uint32_t Capacity() const { return m_capacity; }

private:
    std::unique_ptr<T[], SZeroedFree> m_base;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
    uint32_t m_touched = 0;  // the most handed out since the last Create
    uint32_t m_dirty = 0;    // items below this may hold bytes of an earlier Create's hand-outs
};

// Data type codes of operands the loader itself looks at.
constexpr uint32_t kOperandString = 31;
// Expression index fields: 16-bit fields use 0xFFFF, 32-bit ones -1, for none.
constexpr uint32_t kNoExpression16 = 0xFFFF;
constexpr int32_t kNoIndex = -1;

constexpr int kMaxRuleClasses = 100;
constexpr int kMaxSlots = 3;
constexpr int kMaxSteps = 8;
constexpr int kMaxCallArgs = 16;
constexpr int kMaxStartStories = 8;

struct SVariableDef {
    uint32_t type = 0;
    uint16_t arraySize = 0;
    int32_t initExpress = kNoIndex;
};

struct SAttribObj {
    uint8_t stepCount = 0;
    int32_t kind[kMaxSteps] = {};
    uint32_t attribIds[kMaxSteps] = {};
    uint32_t indexExpress[kMaxSteps] = {};  // low 16 bits; 0xFFFF none
    uint32_t runState[kMaxSteps] = {};      // run-time, zero after loading
};

// One postfix item. The file carries a 32-bit value; in memory it is 64
// bits wide so that a string operand is a real pointer into the pool.
struct SRunOperate {
    uint32_t type = 0;
    union {
        uint64_t raw;
        int32_t nData;
        uint32_t ndData;
        float fData;
        const char* pcData;
    } value{};
};

// Writes every byte of an item: the type, the value zero-extended to the
// full 64 bits, and the padding between them as zero.
inline void StoreOperand(SRunOperate& item, uint32_t type, uint32_t value) {
    static_assert(sizeof(SRunOperate) == 16 && offsetof(SRunOperate, value) == 8, "two 8-byte words");
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        const uint64_t words[2] = {type, value};
        std::memcpy(static_cast<void*>(&item), words, sizeof words);
    } else {
        std::memset(static_cast<void*>(&item), 0, sizeof item);
        item.type = type;
        item.value.ndData = value;
    }
}

struct SRunExpress {
    uint32_t field0 = 0;
    uint16_t itemCount = 0;
    SRunOperate* items = nullptr;  // in the shared operand pool
};

struct SFuncCall {
    int32_t funcId = 0;
    uint32_t argExpress[kMaxCallArgs] = {};
};

struct SClassMember {
    int32_t substance = 0;
    int32_t filterExpress = kNoIndex;
};

// The live instances of a rule-space class in order of joining. A member
// is found in constant time, for the join test and for the removal every
// deletion makes in every class of every rule space; a removal leaves a
// gap that iteration skips, and the gaps are closed when they are half the
// list (never while a rule pass walks the list: deletions wait for its end).
class CClassInstances {
public:
    class Iterator {
    public:
        Iterator(const std::vector<SInstance*>* order, size_t at) : m_order(order), m_at(at) { Skip(); }
        SInstance* operator*() const { return (*m_order)[m_at]; }
        Iterator& operator++() {
            ++m_at;
            Skip();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }
        // The entry `n` places further on (null for a gap or past the end),
        // for fetching a member's record before the walk reaches it.
        SInstance* Ahead(size_t n) const { return m_at + n < m_order->size() ? (*m_order)[m_at + n] : nullptr; }

    private:
        void Skip() {
            while (m_at < m_order->size() && !(*m_order)[m_at]) ++m_at;
        }
        const std::vector<SInstance*>* m_order;
        size_t m_at;
    };

    bool Contains(const SInstance* instance) const { return m_index.Contains(instance); }
    // False when it is a member already.
    bool Add(SInstance* instance) {
        if (!m_index.Insert(instance, uint32_t(m_order.size()))) return false;
        m_order.push_back(instance);
        return true;
    }
    bool Remove(const SInstance* instance) {
        const uint32_t* at = m_index.Find(instance);
        if (!at) return false;
        m_order[*at] = nullptr;
        m_index.Erase(instance);
        if (m_order.size() > 32 && m_index.Size() * 2 < m_order.size()) Compact();
        return true;
    }
    void Clear() {
        m_order.clear();
        m_index.Clear();
    }
    size_t Count() const { return m_index.Size(); }
    // The members in order, as a copy.
    std::vector<SInstance*> Members() const {
        std::vector<SInstance*> out;
        out.reserve(Count());
        for (SInstance* i : *this) out.push_back(i);
        return out;
    }
    // The members in order of addition, null where one was removed; a walk
    // by index stays valid while members are added.
    const std::vector<SInstance*>& Entries() const { return m_order; }
    Iterator begin() const { return Iterator(&m_order, 0); }
    Iterator end() const { return Iterator(&m_order, m_order.size()); }

private:
    void Compact() {
        size_t kept = 0;
        for (SInstance* i : m_order) {
            if (!i) continue;
            *m_index.Find(i) = uint32_t(kept);
            m_order[kept++] = i;
        }
        m_order.resize(kept);
    }

    std::vector<SInstance*> m_order;  // null: removed
    CPtrIndex m_index;                // position in m_order
};

struct SRuleClass {
    int32_t side = 0;
    std::vector<uint32_t> members;  // indices into the class members
    CClassInstances instances;      // run time
};

// One entry of a condition's match list, taken from the rule pass's pool.
// The n-th entries of a condition's lists, counted from the heads, form its
// n-th tuple; the sort key lives in the first list's entries.
struct SInstanceIndex {
    SInstance* instance = nullptr;
    union {
        int32_t nKey;
        char* pcKey;  // owned while the sort runs, null after
    };
    SInstanceIndex* prev = nullptr;
    SInstanceIndex* next = nullptr;
    SInstanceIndex() : pcKey(nullptr) {}
};

// One match list of a condition; filled by the rule pass.
struct STupleList {
    SInstanceIndex* head = nullptr;
    SInstanceIndex* tail = nullptr;
    uint32_t count = 0;
};

struct SPick {
    uint8_t passStamp = 0;
    uint8_t level = 0;
    uint8_t once = 0;
    int32_t place = 0;
    int32_t loopValue = 0;
    int32_t tupleExpress = kNoIndex;
    int32_t globalExpress = kNoIndex;
    uint32_t lastTime = 0;
    int32_t interval = 0;
    uint32_t sortType = 0;
    int32_t sortExpress = kNoIndex;
    uint8_t resultOrDirection = 0;
    uint8_t manual = 0;
    uint8_t slotCount = 0;
    uint8_t inheritedSlots = 0;
    int32_t slotClass[kMaxSlots] = {kNoIndex, kNoIndex, kNoIndex};
    int32_t joinAttrib[kMaxSlots] = {};
    int32_t parent = kNoIndex;
    uint32_t runField = 0;
    STupleList tuples[kMaxSlots];
    // Where the built-in iteration over the first list stands; cleared when
    // that instance is deleted (`CVokFunc::OnInstanceDeleted`).
    SInstance* cursor = nullptr;
};

struct SAttrExpress {
    uint16_t attrib = 0;       // 8000 and up: a variable
    uint16_t indexExpress = 0;  // 0xFFFF none
    uint16_t valueExpress = 0;
};

struct SEvent {
    int32_t command = 0;
    int32_t argument = 0;
    uint32_t objectType = 0;
    int32_t objectExpress = kNoIndex;
    uint16_t conditionExpress = kNoExpression16;
    int32_t viewExpress = kNoIndex;
    int32_t operandExpress[3] = {kNoIndex, kNoIndex, kNoIndex};
    int32_t textExpress = kNoIndex;
    int32_t targetExpress = kNoIndex;
    int32_t substance = kNoIndex;
    std::vector<SAttrExpress> items;
};

struct SDeal {
    int32_t trigger = 0;
    int32_t place = 0;
    int32_t condition = kNoIndex;
    uint16_t eventCount = 0;
    uint32_t* events = nullptr;  // in the shared index pool
};

// What a rule body may refer to outside itself: the game's function table
// (parameter count per function) and its instance classes. Indices past
// these are refused.
struct SRuleBounds {
    std::vector<uint8_t> funcParamCounts;
    uint32_t substanceCount = 0;
};

// Places of conditions and stories, and the triggers of stories.
enum : int32_t {
    PLACE_SERVER = 142,
    PLACE_ENTER_SERVER = 143,
    PLACE_CLIENT = 144,
    PLACE_SVRCLI = 145,
    TRIGGER_INIT = 303,
    TRIGGER_CONDITION = 304,
    TRIGGER_RELOADED = 305,
    TRIGGER_DRAW = 306,
};

// The initial and the reload stories each have this many slots.
constexpr int kStorySlots = 8;
// Stories of one of those triggers a game may have; one more is refused
// with a quit request, and none is ever written past the slots.
constexpr int kMaxSlotStories = kStorySlots - 1;

// A story bound to a condition, with the rule space it belongs to.
struct SStoryNode {
    uint16_t space = 0;
    SDeal* story = nullptr;
};

// One level of the level list: its conditions and the stories bound to
// them, each list with its latest entry first.
struct SConditionIndex {
    uint8_t level = 0;
    std::list<SPick*> picks;
    std::list<SStoryNode> stories;
};

class CVokRuleSpace : public CBase {
public:
    static constexpr const char* kTag = "VOK.1.011";
    static constexpr uint32_t kTagBytes = 10;
    static constexpr uint32_t kIdBytes = 16;

    CVokRuleSpace() = default;
    CVokRuleSpace(const CVokRuleSpace&) = delete;
    CVokRuleSpace& operator=(const CVokRuleSpace&) = delete;

    // Reads one rule body from the cursor, taking expression items and story
    // event indices from the pools. Any damage is logged with the rule space
    // (`index`), the section and the record; the result is false and the
    // rule space and both pools are left as they were before the call.
    bool LoadRuleObj(ByteCursor& in, TDMemPool<SRunOperate>& operands, TDMemPool<uint32_t>& indices,
                     const SRuleBounds& bounds, int index);
    // The same, from the file's read position on.
    bool LoadRuleObj(CVokDataFile& file, TDMemPool<SRunOperate>& operands, TDMemPool<uint32_t>& indices,
                     const SRuleBounds& bounds, int index);
    // Reads the string pool and hands each string operand its text, in
    // expression and item order. A pool holding fewer strings than there
    // are string operands is refused (no operand keeps a text). The
    // conversion is applied to each text when given.
    using TextConverter = void (*)(void* context, char* text);
    bool LoadRuleUST(ByteCursor& in, TextConverter convert, void* context, int index);
    bool LoadRuleUST(CVokDataFile& file, TextConverter convert, void* context, int index);

    // Every condition: last time 1, its tuple lists empty.
    void ClearCondition();
    // Frees every table; counts become 0. Items in the shared pools are the
    // pools' own and stay with them.
    void ClearUGDData();
    void ClearUGDString() {}

    // Whether a condition or story with this place takes part in the rule
    // space's run mode. A client with a stored data path (run mode 4) is a
    // client.
    bool IsStoryPlaceEffect(int32_t place) const;
    // Builds the level list from the conditions whose place passes and binds
    // the stories: initial and reload stories into their slots, condition
    // stories to their conditions, here or in the global rule space. With a
    // global rule space the conditions it addresses are left to it. False
    // when stories were refused for want of slots; the caller ends the run.
    bool AdjustCondtionOrder(CVokRuleSpace* global, uint16_t index);
    void DelCondtionOrder();
    // Binds a story to the level node holding this rule space's condition
    // number story->condition; false when no node holds it.
    bool AddStoryToConditionIndex(SDeal* story, uint16_t space);
    // Points the class-to-slot table at the active-instance slots: every
    // class at slot 0 without a condition, else each used slot's class at
    // that slot. Class numbers were checked at load; one past the table is
    // skipped.
    void ClassInstance(const SPick* pick);
    // Stores an instance in active-instance slot 0, 1 or 2; other slots are
    // ignored. Inline: a rule pass stores one per slot of every tuple it
    // tries.
    void SetActInstance(uint8_t slot, SInstance* instance) {
        assert(slot < kMaxSlots);
        if (slot < kMaxSlots) m_actInstances[slot] = instance;
    }
    // The active instance standing for a class; null for a class outside
    // the table or not yet pointed at a slot.
    // Inline: the rule pass asks it once per instance compared.
    SInstance* ClassActInstance(int32_t cls) const {
        if (cls < 0 || cls >= kMaxRuleClasses || !m_classSlot[cls]) return nullptr;
        return *m_classSlot[cls];
    }
    // The active-instance slot a class stands for, or -1 for none.
    int ClassActSlot(int32_t cls) const {
        if (cls < 0 || cls >= kMaxRuleClasses || !m_classSlot[cls]) return -1;
        for (int i = 0; i < kMaxSlots; ++i)
            if (m_classSlot[cls] == &m_actInstances[i]) return i;
        return -1;
    }
    SInstance* ActInstance(int slot) const { return slot >= 0 && slot < kMaxSlots ? m_actInstances[slot] : nullptr; }
    // Empties every class's instance list; the instances are not the
    // classes' own.
    void ClearClass();
    bool InitClassInstance() { return true; }

    const std::list<SConditionIndex>& Levels() const { return m_levels; }
    int InitStoryCount() const { return m_nInitStoryCount; }
    SDeal* InitStory(int i) const { return i >= 0 && i < m_nInitStoryCount ? m_initStories[i] : nullptr; }
    int ReloadStoryCount() const { return m_nReloadStoryCount; }
    SDeal* ReloadStory(int i) const { return i >= 0 && i < m_nReloadStoryCount ? m_reloadStories[i] : nullptr; }

    const uint8_t* FileId() const { return m_fileId; }
    uint32_t LoadStatus() const { return m_nLoadStatus; }

    // Run mode of the place filter; every loaded rule space carries one.
    int32_t m_eNetType = 0;

    std::vector<SVariableDef> m_variables;
    std::vector<SAttribObj> m_attribObjs;
    std::vector<SRunExpress> m_expresses;
    std::vector<SFuncCall> m_funcCalls;
    std::vector<SClassMember> m_classMembers;
    std::vector<SRuleClass> m_classes;
    // Whether any class of this space lists members of a substance: a new
    // instance of one no class names has no list to join here, and most
    // instances made at run time are of such substances.
    bool ListsSubstance(uint32_t substance) const {
        return substance < m_listedSubstances.size() && m_listedSubstances[substance];
    }
    std::vector<SPick> m_conditions;
    std::vector<SEvent> m_events;
    std::vector<SDeal> m_stories;
    std::unique_ptr<char[]> m_stringPool;
    uint32_t m_nStringPoolSize = 0;
    // Indexed by substance; set for those some class's members name.
    std::vector<uint8_t> m_listedSubstances;
    // The instance holding this rule space's variables (made at start-up).
    SInstance* m_variableInstance = nullptr;

private:
    bool ReadBody(ByteCursor& in, TDMemPool<SRunOperate>& operands, TDMemPool<uint32_t>& indices,
                  const SRuleBounds& bounds, int index);
    // The text operands as the body was read, in order, while the
    // expression table is the one read: the string pool's texts and the
    // clearing go to them without a walk over every operand.
    bool TextOperandsHold() const {
        return m_textOperandsOf == m_expresses.data() && m_nTextOperandsCount == m_expresses.size();
    }
    std::vector<SRunOperate*> m_textOperands;
    const SRunExpress* m_textOperandsOf = nullptr;
    size_t m_nTextOperandsCount = 0;
    bool CheckConditions(int index) const;

    bool AddSlotStory(SDeal* (&slots)[kStorySlots], int& count, SDeal* story, const char* message);

    uint8_t m_fileId[kIdBytes] = {};
    uint32_t m_nLoadStatus = 0;
    std::list<SConditionIndex> m_levels;
    SInstance* m_actInstances[kMaxSlots] = {};
    SInstance** m_classSlot[kMaxRuleClasses] = {};
    int m_nInitStoryCount = 0;
    SDeal* m_initStories[kStorySlots] = {};
    int m_nReloadStoryCount = 0;
    SDeal* m_reloadStories[kStorySlots] = {};
};

}  // namespace VokD3D
