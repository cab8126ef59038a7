// The records of a running game's objects: the class (`SSubstance`) with its
// per-slot attribute arrays and the instance (`SInstance`) with its values,
// and the per-class instance pool they are taken from. Behaviour lives in
// the runtime; these are the records only.
//
// Attribute slots are numbered globally; slot i of every class is global
// attribute i. A value slot holds 64 bits so that texts and instance
// references are real pointers on a 64-bit machine; files and the wire carry
// their 32-bit values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace VokD3D {

struct SInstance;
struct SLineUserInfo;
class CChangedInstances;

// Attribute value types the records care about (the keyword codes).
enum EDataType : uint32_t {
    EDT_ABSENT = 2,
    EDT_BOOL = 28,
    EDT_INT = 29,
    EDT_FLOAT = 30,
    EDT_STRING = 31,
    EDT_INSTANCE = 32,
    EDT_DISPLAY = 45,
};

// One value slot: bool in the low byte, int, float, an owned NUL-terminated
// text, another instance, or a display entity number.
union UVokData {
    uint64_t raw;
    int32_t nData;
    uint32_t ndData;
    float fData;
    bool bData;
    char* pcData;
    SInstance* psData;
};
static_assert(sizeof(UVokData) == 8, "value slots are 64 bits");

// The 32 bits a slot carries in files and frames; texts and references have
// no meaning outside the process and carry 0.
inline uint32_t SlotBits(const UVokData& v, uint32_t type) {
    return type == EDT_STRING || type == EDT_INSTANCE ? 0u : uint32_t(v.raw);
}

// A class of the game data; every per-slot array is indexed by global slot
// and holds at least `nwAttribNum` entries.
struct SSubstance {
    uint16_t nwAttribNum = 0;                  // slot count
    std::vector<uint16_t> attribIds;           // the class's attribute ids in file order
    std::vector<uint32_t> pndType;             // EDataType per slot; EDT_ABSENT = not defined
    std::vector<uint16_t> arrayLength;         // array length per slot
    std::vector<int32_t> initExpression;       // initial-value expression id, -1 none
    std::vector<int32_t> storeKind;            // "no_store" (169) .. "actor_key_store" (177)
    std::vector<int32_t> chatKind;             // "no_chat" (166), "chat_store", "compare_store"
    std::vector<int32_t> devKind;              // "no_dev" (164) or "ex_dev" (165)
    std::vector<int32_t> placeKind;            // "server" (142) .. the "_private" forms
    std::vector<uint8_t> flag1, flag2, flag3;  // distribution flags (defaults 0, 1, 1)
    uint32_t classWord[2] = {};                // taken over from the class file
    uint8_t ucLocalOnly = 0;                   // instances without flag arrays, never synchronised
    int32_t scope = 0;                         // "normal" (158) .. "area_group" (163)
    SInstance* psHead = nullptr;               // the class's instances in order of addition
    SInstance* psTail = nullptr;
    uint32_t ndCount = 0;

    // The slot's type, absent for slots past the class.
    uint32_t TypeOf(uint32_t slot) const {
        return slot < nwAttribNum && slot < pndType.size() ? pndType[slot] : uint32_t(EDT_ABSENT);
    }
};

// Movement state of an instance, in the order the movement layer defines it.
struct SMotionBlock {
    float fMaxSlope = 0, fMoveParam2 = 0, fPointClimb = 0, fRouteParam1 = 0, fRouteParam2 = 0;
    int32_t nShownAction = 0;
    float fSwimDeep = 0;
    float fSpeedScale = 1.0f;
    float fTurnRate = 25.0f;
    float fLastMoveDir = -1.0f;
    uint8_t bRotateStop = 0;
    float fTurnAmount = 0.0f;
    float fTurnStart = 361.0f;
    float fShowYaw = 0.0f;
    int32_t bRelativeDir = 1;
    float fBaseDir = 0.0f;
    float fFlyDone = 0, fFlyLength = 0, fFlyStartY = 0;
    float fFlySpeedScale = 0.5f;
    float fJumpLength = 4.0f;
    float fJumpHeight = 2.0f;
    float fJumpMode = 11.0f;
    float fFallSpeed = 0.0f;
    // No pending point: 2 to the 32nd in each coordinate.
    float fPendingX = 4294967296.0f, fPendingY = 4294967296.0f, fPendingZ = 4294967296.0f;
    int32_t nMoveLimitNum = 0, nRotateLimitNum = 0;
    int32_t nStopElapsed = -1, nStopTime = -1, nAutoLimitType = -1;
    float fFlyOffset = -1.0f;
    int32_t nGroundMode = 0, nRideMode = 0, nFollowMode = 0;
    // Start of a timed turn in the clock's wrapping milliseconds: a float
    // would lose whole milliseconds past 2^24 and never see the wrap.
    uint32_t ndTurnStartTick = 0;
    // Non-finite motion values were reported once for this instance.
    uint8_t ucBadMotionLogged = 0;
    // The motion values were all found to be numbers and nothing has written
    // one that is not since: a step need not judge them again. Cleared by
    // whatever writes a slot or the block from outside a step
    // (NoteValueWritten, NoteMotionWritten).
    uint8_t ucMotionChecked = 0;
    // The direction last worked out from one point to another
    // (CVokMoveFSM::AdjustDir). A walk stepping along that line carries the
    // start to where it stepped: the direction from there is the same, and
    // the next step asks for it again.
    float fAimFromX = 4294967296.0f, fAimFromZ = 4294967296.0f, fAimToX = 0, fAimToZ = 0, fAimDir = -1.0f;
};

// An array kept inside another's allocation: it reads like the owning
// pointer it sits beside but frees nothing.
template <typename T>
class CSlotArray {
public:
    CSlotArray() = default;
    explicit CSlotArray(T* at) : m_at(at) {}
    T* get() const { return m_at; }
    T& operator[](size_t i) const { return m_at[i]; }
    explicit operator bool() const { return m_at != nullptr; }
    friend bool operator==(const CSlotArray& a, std::nullptr_t) { return a.m_at == nullptr; }

private:
    T* m_at = nullptr;
};

// A per-slot array inside the record's block that most records never
// write (the net flags, the sight backup): it is zeroed on its first write
// instead of at every making of the record, and reads before that see
// zeros. A record read from the database or made by a rule pass thus
// touches none of its lines.
template <typename T>
class CLazySlotArray {
public:
    CLazySlotArray() = default;
    CLazySlotArray(T* at, uint32_t count) : m_at(at), m_count(count) {}
    // Whether the record has the array (a local-only record has none).
    explicit operator bool() const { return m_at != nullptr; }
    friend bool operator==(const CLazySlotArray& a, std::nullptr_t) { return a.m_at == nullptr; }
    // Entry i (below the slot count); zero until the array's first write.
    T Get(size_t i) const { return m_made ? m_at[i] : T{}; }
    // A zero written into an array never written keeps it unmade: it
    // reads as zeros either way.
    void Set(size_t i, const T& value) {
        if (!m_made) {
            if (IsZero(value)) return;
            Make();
        }
        m_at[i] = value;
    }
    // The whole array for writing, zeroed first when never written.
    T* Write() {
        if (!m_made) Make();
        return m_at;
    }
    // Every entry reads as zero again.
    void Reset() { m_made = false; }
    bool Made() const { return m_made; }
    // Where the entries lie, made or not (layout checks only).
    const T* Place() const { return m_at; }

private:
    static bool IsZero(const T& value) {
        static const T zero{};
        return std::memcmp(&value, &zero, sizeof(T)) == 0;
    }
    void Make() {
        std::memset(static_cast<void*>(m_at), 0, size_t(m_count) * sizeof(T));
        m_made = true;
    }
    T* m_at = nullptr;
    uint32_t m_count = 0;
    bool m_made = false;
};

// Head, tail and count of a list the instance owns nodes of elsewhere.
struct SListHeader {
    void* head = nullptr;
    void* tail = nullptr;
    uint32_t count = 0;
};

// Where a record's arrays lie in its block (game/data/Instance.cpp lays
// them out), given to the record as it is made so that no field is written
// twice. `flags` is the first of the four flag arrays, each `slotCount`
// long; it and `backup` are null for a local-only record.
struct SRecordArrays {
    UVokData* values = nullptr;
    uint8_t* flags = nullptr;
    UVokData* backup = nullptr;
    uint16_t slotCount = 0;
};

// What a record holds beside its hot head (SInstance below): read by the
// movement, the network and the display, not on every pass over a class.
struct SInstanceBody {
    SInstanceBody() = default;
    explicit SInstanceBody(const SRecordArrays& a)
        : pcNetFlag(a.flags ? a.flags + size_t(a.slotCount) * 3 : nullptr, a.slotCount),
          pcCastFlag(a.flags ? a.flags + a.slotCount : nullptr),
          pcDBFlag(a.flags ? a.flags + size_t(a.slotCount) * 2 : nullptr),
          pBackupData(a.backup, a.slotCount) {}

    CLazySlotArray<uint8_t> pcNetFlag;
    CSlotArray<uint8_t> pcCastFlag;
    CSlotArray<uint8_t> pcDBFlag;
    CLazySlotArray<UVokData> pBackupData;
    SLineUserInfo* psLineUser = nullptr;
    uint8_t ucCacheLeave = 0;
    SListHeader visibleList;
    SListHeader displayObjects;
    std::unique_ptr<uint8_t[]> sendUnite;  // made on first use by the send throttle
    uint32_t ndLastSendTick = 0;
    int32_t nDefAnimationID = 0;
    // Unique within the process for each making of a record: a record given
    // back and made again at the same address has another serial, so a
    // handle (address, serial) never names its successor.
    uint64_t ndSerial = 0;
    // A zone's sight pass marks what one user already lists and what the
    // pass has already taken, by the pass's number, so that it asks no
    // table whether it met an instance before (net/zone/visibility). The
    // numbers only grow: a mark left from an earlier pass never matches.
    uint64_t ndSightListed = 0;
    uint64_t ndSightTaken = 0;
    // The record's rank in its class list's order while live
    // (game/data/ChangedInstances.h).
    uint64_t ndLinkSeq = 0;
    std::unique_ptr<uint32_t[]> ownedTypes;  // a variable instance's own types
    // Last, so that a step of the movement reads one stretch: the motion
    // block runs on into the fields every pass reads and the values.
    SMotionBlock motion;
};

// One game instance. The arrays have one entry per slot of its class
// (`nwSlotCount`); the four flag arrays and the backup exist only for classes
// without the local-only flag. A record made here is one block: the record,
// then the values, the flags (modified, cast, database, net) and the
// backup; the net flags and the backup are zeroed on first write. The fields a pass over a class
// reads (class, activation, slot count, types, values, links) are the
// record's last 64 bytes, right before the values, so a pass reads one
// stretch of memory per instance, not the record's head, its slot count
// lines further on and its values in another block.
struct SInstance : SInstanceBody {
    SInstance() = default;
    explicit SInstance(const SRecordArrays& arrays)
        : SInstanceBody(arrays), nwSlotCount(arrays.slotCount), uData(arrays.values), pcModify(arrays.flags) {}
    SInstance(const SInstance&) = delete;
    SInstance& operator=(const SInstance&) = delete;
    SInstance& operator=(SInstance&&) = default;

    // Records made by MakeInstanceRecord are longer than the type: deletion
    // must not pass the type's size on.
    static void* operator new(size_t size);
    static void operator delete(void* at);

    uint32_t ndSubID = 0;               // class index; all bits set for a variable instance
    int16_t nwActKey = 0;               // activation group, 0 none
    uint8_t ucActState = 0;             // 0 inactive, 1 activating, 2 active, 3 deactivating
    uint8_t ucSyncKind = 0;
    uint16_t nwSlotCount = 0;           // entries in each array
    // While live: the runtime's list of changed instances and the record's
    // place in it (all bits set when not listed).
    uint32_t ndChangedPos = UINT32_MAX;
    CChangedInstances* pChangedList = nullptr;
    const uint32_t* pndType = nullptr;  // type per slot (the class's, or ownedTypes)
    CSlotArray<UVokData> uData;         // value per slot; text values owned by the slot
    CSlotArray<uint8_t> pcModify;
    SInstance* psPrev = nullptr;
    SInstance* psNext = nullptr;

    // The slot's value, or null past the arrays.
    UVokData* Slot(uint32_t slot) { return uData && slot < nwSlotCount ? &uData[slot] : nullptr; }
    const UVokData* Slot(uint32_t slot) const { return uData && slot < nwSlotCount ? &uData[slot] : nullptr; }
};

// ---- values written from outside the movement ----
// The slots whose values the movement judges before a step (positions,
// targets, facing, speed, ranges and heights, move mode and direction;
// VokMoveFSM.cpp checks that its list agrees).
constexpr uint64_t kJudgedMotionSlots = (1ull << 7) | (1ull << 8) | (1ull << 9) | (1ull << 12) | (1ull << 13) |
                                        (1ull << 14) | (1ull << 16) | (1ull << 21) | (1ull << 22) | (1ull << 32) |
                                        (1ull << 33) | (1ull << 37) | (1ull << 38) | (1ull << 39);
// A judged slot just written whose first four bytes read as an infinity or
// not a number as a float: the movement judges the instance's motion values
// again before its next step. Other slots and numbers leave the mark.
inline void NoteValueWritten(SInstance* instance, uint32_t slot) {
    if (slot < 64 && (kJudgedMotionSlots >> slot & 1) &&
        (uint32_t(instance->uData[slot].raw) & 0x7f800000u) == 0x7f800000u)
        instance->motion.ucMotionChecked = 0;
}
// The motion block written from outside a step: judged again before the
// next one.
inline void NoteMotionWritten(SInstance* instance) { instance->motion.ucMotionChecked = 0; }

// ---- marking a slot modified ----
// Sets the slot's modified flag and lists a live instance for the client's
// next send; whoever marks a slot of `pcModify` goes through here.
void MarkModified(SInstance* instance, uint32_t slot);

// Every class has one pool its instances are taken from and given back to.
// Preallocated records sit in slots; nothing fills them today. A record the
// pool made is kept when released and made fresh again by the next
// creation, so a class that keeps making and deleting instances stops
// allocating once it has had its most at once.
class SInstancePool {
public:
    SInstancePool() = default;
    ~SInstancePool();
    SInstancePool(const SInstancePool&) = delete;
    SInstancePool& operator=(const SInstancePool&) = delete;
    SInstancePool(SInstancePool&&) = default;
    SInstancePool& operator=(SInstancePool&&) = default;

    // Makes `count` preallocated records with arrays for `slotCount` slots.
    void Preallocate(uint32_t count, bool localOnly, uint16_t slotCount);
    // The first free preallocated record, or a new one with zeroed arrays of
    // `slotCount` entries (values always; flag arrays and backup unless
    // local-only). Never fails; counts every creation.
    SInstance* Create(bool localOnly, uint16_t slotCount);
    // Frees a preallocated record's slot, or keeps any other record for a
    // later creation; the caller's pointer becomes null.
    bool Release(SInstance*& instance);

    uint32_t GetSlotCount() const { return uint32_t(m_slots.size()); }
    uint32_t GetCreateCount() const { return m_ndCreateCount; }

private:
    std::vector<std::unique_ptr<SInstance>> m_slots;  // preallocated records
    std::vector<bool> m_used;
    std::vector<std::unique_ptr<SInstance>> m_free;  // released records, made fresh again on creation
    uint32_t m_ndCreateCount = 0;
};

// Texts held by value slots: made and freed only through these.
char* DupText(const char* text, size_t length);
// The text at `from` up to its terminating zero, which must lie within
// `room` bytes: copied, with its length in `length`; null when the room
// holds no zero. One pass where a search and a copy would make two.
char* DupTextToZero(const char* from, size_t room, size_t& length);
void FreeText(char* text);

// A record with arrays for `slotCount` slots (no flag arrays when local-only).
std::unique_ptr<SInstance> MakeInstanceRecord(bool localOnly, uint16_t slotCount);

}  // namespace VokD3D
