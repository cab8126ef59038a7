/*
 * Keeps the game's instance records from creation to release. CreateInstance fills a record from
 * ini text, item expressions, a source record and the class's initial values, in that order.
 * FiniAddInstance then makes it live: it enters the live set, its class's linked list, the net id
 * index and the rule spaces' class lists, which must agree from then on. Deletion is direct
 * (DelInstance) or queued (DelInstanceBuf, carried out by FinishDelInstances). Both clear the
 * references to a record before RemoveInstance unlinks and releases it. ClearAllRunData drops
 * everything at once.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "game/runtime/instances/VokInstance.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// Class number of the rule spaces' variable records. It lies past the class table, so range checks
// on ndSubID, as in IndexesNetId, find no class for them.
constexpr uint32_t kVariableClass = 0xFFFFFFFFu;
constexpr uint32_t kSlotNetId = 0;
constexpr uint32_t kSlotNetState = 1;
constexpr uint32_t kSlotActState = 3;
// CompareModifyInstance starts at this slot, so slots 0 to 40 of the local record keep their own
// values.
constexpr uint32_t kFirstGameSlot = 41;
constexpr int32_t kNetStateRunning = 56;  // "[实例运行中]"
constexpr int32_t kNetStateNew = 57;      // "[实例网络新建]"
// CompareInstance compares just the slots whose chatKind holds this number.
constexpr int32_t kCompareStore = 168;    // "compare_store"
constexpr uint8_t kSyncOwnActor = 1;
constexpr uint8_t kSyncNever = 16;

// Sets the record's own state and its mirror slot together. State 3 is mirrored as 0 at once,
// before FinishActInstances completes the change.
void SetActState(SInstance* instance, uint8_t state) {
    instance->ucActState = state;
    // The slot mirrors "activating" as 1, "active" as 2, anything else as 0.
    if (UVokData* slot = instance->Slot(kSlotActState)) slot->raw = state == 1 || state == 2 ? state : 0;
}

// The tolerance is absolute, whatever the size of the values: 1.000 and 1.009 count as the same,
// 1.00 and 1.02 do not. A NaN differs from everything, itself included.
bool SameFloat(float a, float b) { return std::fabs(a - b) < 0.01f; }

// A class without initial values.
const std::vector<uint32_t> kNoInitSlots;

}  // namespace

CVokInstance::CVokInstance() = default;

CVokInstance::~CVokInstance() {
    // The display may be gone before the runtime; what it showed went with it.
    m_pDisplay = nullptr;
    // With the pointer null, the clearing below makes no call to the display.
    ClearAllRunData();
}

uint32_t CVokInstance::GetGlobalTime() { return CBase::GetTick(); }
uint32_t CVokInstance::GetCrossTime() { return CBase::GetTick(); }

void CVokInstance::OnGameLoaded() {
    CVokExpress::OnGameLoaded();
    // These tables are worked out from the class table. RefSlots and MakeInitSlots notice a new
    // game by its number of classes alone, so one with the same number would be served the old
    // slots if they were kept.
    m_refSlots.clear();
    m_refSlotsMade.clear();
    m_initSlots.clear();
    m_initSlotsMade.clear();
    // The file buffers get a bare pointer into the class table, so ClearUGDData takes it back
    // before the base class clears its data.
    m_fileBufs.SetClassTable(Substances().empty() ? nullptr : Substances().data(), uint32_t(Substances().size()));
    m_fileBufs.SetSaveFolder(DataDir());
}

void CVokInstance::ClearUGDData() {
    // The game's records go with its tables; the display's own objects are
    // the zone's to clear (ClearAllRunData) when it goes down.
    IVokDisplay* display = m_pDisplay;
    m_pDisplay = nullptr;
    // Runs before the base class clears its data: the walk starts from each class's list, and a
    // record's pndType points into its class.
    ClearAllRunData();
    m_pDisplay = display;
    m_refSlots.clear();
    m_refSlotsMade.clear();
    m_initSlots.clear();
    m_initSlotsMade.clear();
    m_fileBufs.SetClassTable(nullptr, 0);
    CVokExpress::ClearUGDData();
}

// ---- places ----

bool CVokInstance::IsClientMode() const {
    return m_eNetType == NET_CLIENT || m_eNetType == NET_WEB_CLIENT || m_eNetType == NET_CLIENT_DATA_PATH;
}

// Tells whether data of this place kind takes effect on this side. Kinds 145, 146 and 148 do on
// both, 144 on clients alone, 142 and 147 elsewhere alone, and 143 on neither.
bool CVokInstance::IsDataPlaceEffect(int32_t kind) const {
    if (IsClientMode()) return kind == 144 || kind == 145 || kind == 146 || kind == 148;
    return kind == 142 || kind == 145 || kind == 146 || kind == 147 || kind == 148;
}

// Stricter than IsDataPlaceEffect: the net type must match exactly, so the web client and the
// client data path get false for each place.
bool CVokInstance::IsStoryPlaceEffect(int32_t place) const {
    switch (m_eNetType) {
    case NET_CLIENT: return place == 144 || place == 145;
    case NET_ZONE_SERVER: return place == 142 || place == 145;
    case NET_ENTRY_SERVER: return place == 143;
    default: return false;
    }
}

// ---- validity ----

bool CVokInstance::InstanceValid(SInstance* instance) {
    // An empty reference counts as valid, so a true answer does not mean that the pointer may be
    // followed.
    if (!instance) return true;
    // A small number held in a reference slot is no record.
    if (uintptr_t(instance) < 1000) return false;
    // A record counts from FiniAddInstance until its removal. One fresh from CreateInstance is not
    // valid yet.
    return m_live.Contains(instance);
}

// ---- creation ----

bool CVokInstance::ApplyIniLine(SInstance* instance, const SSubstance& cls, const std::string& line,
                                unsigned short itemCount, const SAttrExpress* items, uint8_t* assigned) {
    // The text up to the first comma is not read here. After it, field k belongs to items[k]: "1
    // 7,100,true" gives "100" to the first item and "true" to the second. With fewer fields than
    // items, the remaining items get nothing from the line.
    size_t comma = line.find(',');
    if (comma == std::string::npos) return true;
    size_t at = comma + 1;
    for (unsigned short k = 0; k < itemCount && at <= line.size(); ++k) {
        // A line ending in a comma still gives one last empty field, read as false, 0 or an empty
        // text.
        size_t end = line.find(',', at);
        if (end == std::string::npos) end = line.size();
        std::string field = line.substr(at, end - at);
        // Moved on before the checks below, so that an item skipped by one of them still uses up
        // its field and the next item keeps its own.
        at = end + 1;
        const SAttrExpress& item = items[k];
        int32_t index = 0;
        if (item.indexExpress != kNoExpression16) {
            UVokData v{};
            ExecExpID(EDT_INT, v, item.indexExpress);
            index = v.nData;
        }
        uint32_t length = item.attrib < cls.arrayLength.size() ? cls.arrayLength[item.attrib] : 1;
        // An array of length 4 takes 0 to 3. Index 0 is let through even for a length of 0, which
        // counts as a single value.
        if (index < 0 || (index > 0 && uint32_t(index) >= std::max<uint32_t>(length, 1))) {
            PLog(0)->Output(kSinks, LOG_ERROR, "ini-instance line: element %d of attribute %u is outside its array",
                            index, unsigned(item.attrib));
            continue;
        }
        uint32_t slot = item.attrib + uint32_t(index);
        if (slot >= cls.nwAttribNum || slot >= instance->nwSlotCount) continue;
        uint32_t type = cls.TypeOf(slot);
        if (type == EDT_ABSENT) continue;
        UVokData& value = instance->uData[slot];
        switch (type) {
        // Just the exact lower-case word counts; "1" or "TRUE" give false.
        case EDT_BOOL: value.raw = field == "true" ? 1 : 0; break;
        case EDT_INT: value.raw = uint32_t(int32_t(std::strtol(field.c_str(), nullptr, 10))); break;
        case EDT_FLOAT: {
            // Goes through a zeroed value and its 32-bit view, so the upper half of the slot's raw
            // ends up zero.
            UVokData f{};
            f.fData = std::strtof(field.c_str(), nullptr);
            value.raw = f.ndData;
            break;
        }
        case EDT_STRING:
            // Two items may name the same slot, in which case the earlier field's text has to go
            // first.
            FreeText(value.pcData);
            value.pcData = DupText(field.data(), field.size());
            break;
        // Other types take nothing from the text, yet the slot is marked below, which keeps the
        // source's value and the initial value out of it.
        default: break;
        }
        assigned[slot] = 1;
    }
    return true;
}

// CreateInstance once the class and the items are checked; a read of rows
// makes its records here directly, the class looked up once for the read.
inline SInstance* CVokInstance::MakeInstance(SSubstance& cls, SInstancePool& pool, unsigned clsIndex,
                                             unsigned short itemCount, const SAttrExpress* items, SInstance* source,
                                             int iniLine, unsigned ownActor, const std::vector<uint32_t>& initSlots) {
    const uint16_t slots = cls.nwAttribNum;
    SInstance* instance = pool.Create(cls.ucLocalOnly != 0, slots);
    // Borrowed from the class, not copied: the record's types are readable as long as the class
    // table stays in place.
    instance->pndType = cls.pndType.data();
    if (ownActor == 1) {
        instance->ucSyncKind = kSyncOwnActor;
        // Set while the record is not live yet. DelInstanceData resets it when this record goes.
        m_pOwnActor = instance;
    } else {
        instance->ucSyncKind = kSyncNever;
    }
    instance->ndSubID = clsIndex;
    // Only a preallocated record comes back with its previous use's values
    // and links (its texts went with DelInstanceData, so every slot is
    // plain data); any other record the pool hands out is made anew.
    const size_t slotBytes = instance->nwSlotCount;
    if (pool.GetSlotCount() != 0) {
        instance->psLineUser = nullptr;
        instance->ucCacheLeave = 0;
        instance->psPrev = instance->psNext = nullptr;
        std::memset(static_cast<void*>(instance->uData.get()), 0, slotBytes * sizeof(UVokData));
        instance->pcNetFlag.Reset();
        instance->pBackupData.Reset();
        if (instance->pcModify) std::memset(instance->pcModify.get(), 0, slotBytes);
        if (instance->pcCastFlag) std::memset(instance->pcCastFlag.get(), 0, slotBytes);
        if (instance->pcDBFlag) std::memset(instance->pcDBFlag.get(), 0, slotBytes);
    }
    // Most classes read from a database or made by rules have no initial
    // values; with no items, no ini line and no source either, the record
    // stays as the pool made it: nothing assigned, nothing marked modified.
    const std::vector<std::string>& lines = ResData().m_ugiLines;
    // An index of -1, or one past the lines, means that there is no ini line.
    const bool withIni = iniLine >= 0 && size_t(iniLine) < lines.size();
    if (itemCount != 0 || withIni || (source && source->pndType) || !initSlots.empty())
        FillNewInstance(instance, cls, itemCount, items, source, withIni ? &lines[size_t(iniLine)] : nullptr,
                        initSlots);
    // Written after the fill, as the act state is below, so whatever an item, the source or an
    // initial value put into these two slots is replaced.
    if (UVokData* state = instance->Slot(kSlotNetState)) state->raw = uint32_t(kNetStateRunning);
    instance->nwActKey = 0;
    SetActState(instance, 2);
    return instance;
}

// Returns a filled record that is not live: the caller sets what else it needs and hands it to
// FiniAddInstance. An unknown class or an item slot outside the class gives null, before a record
// is taken from the pool.
SInstance* CVokInstance::CreateInstance(unsigned clsIndex, unsigned short itemCount, const SAttrExpress* items,
                                        SInstance* source, int iniLine, unsigned ownActor) {
    SSubstance* cls = MutableSubstance(clsIndex);
    SInstancePool* pool = InstancePoolOf(clsIndex);
    if (!cls || !pool) {
        PLog(0)->Output(kSinks, LOG_ERROR, "无效实例类别:UGD:%s 系统%d 类别%u ！", UgdPath(), CurRuleSpace(), clsIndex);
        return nullptr;
    }
    // Without an item array the count means nothing, and the loops over the items must not run.
    if (!items) itemCount = 0;
    // Item slots come from files: one past the class would write past the
    // record's arrays.
    for (unsigned short k = 0; k < itemCount; ++k) {
        if (items[k].attrib < cls->nwAttribNum) continue;
        PLog(0)->Output(kSinks, LOG_ERROR, "无效实例属性:UGD:%s 系统%d 类别%u 属性%u ！", UgdPath(), CurRuleSpace(),
                        clsIndex, unsigned(items[k].attrib));
        return nullptr;
    }
    return MakeInstance(*cls, *pool, clsIndex, itemCount, items, source, iniLine, ownActor, InitSlots(clsIndex));
}

CVokInstance::SRowMaking CVokInstance::RowMakingOf(uint32_t clsIndex) {
    SRowMaking making;
    making.cls = MutableSubstance(clsIndex);
    making.pool = InstancePoolOf(clsIndex);
    making.clsIndex = clsIndex;
    if (!making.cls || !making.pool) {
        // A null class is the sign of failure, also when just the pool was not found. Callers must
        // test it before MakeRowInstance.
        making.cls = nullptr;
        return making;
    }
    // A class's attributes and their initial values do not change while a
    // game is loaded.
    making.initial = !InitSlots(clsIndex).empty();
    return making;
}

// Follows both pointers of the making unchecked, so it may be used only when RowMakingOf found the
// class. The record is not live until FiniAddInstance.
SInstance* CVokInstance::MakeRowInstance(const SRowMaking& making, unsigned ownActor) {
    // Looked up for each row only when the class has some: the row then
    // takes them as CreateInstance's making would.
    return MakeInstance(*making.cls, *making.pool, making.clsIndex, 0, nullptr, nullptr, -1, ownActor,
                        making.initial ? InitSlots(making.clsIndex) : kNoInitSlots);
}

// Fills the record from four places in turn. One byte per slot in "assigned" notes what has been
// set; the source and the initial values skip the slots noted there, so a value from the ini line
// or an item wins over them.
void CVokInstance::FillNewInstance(SInstance* instance, const SSubstance& cls, unsigned short itemCount,
                                   const SAttrExpress* items, SInstance* source, const std::string* iniLine,
                                   const std::vector<uint32_t>& initSlots) {
    const uint32_t count = std::min<uint32_t>(cls.nwAttribNum, instance->nwSlotCount);
    const size_t slotBytes = instance->nwSlotCount;
    // Local: evaluating an item may run a function that creates another
    // instance. Most classes fit the stack.
    std::array<uint8_t, 256> assignedHere;
    std::vector<uint8_t> assignedLarge;
    uint8_t* assigned = assignedHere.data();
    // A record of up to 256 slots uses the stack array, a larger one the vector.
    if (slotBytes > assignedHere.size()) {
        assignedLarge.resize(slotBytes);
        assigned = assignedLarge.data();
    }
    std::memset(assigned, 0, slotBytes);

    // The items serve as the line's column list here: each names the slot, and by its index
    // expression the array element, that a field goes to.
    if (iniLine) ApplyIniLine(instance, cls, *iniLine, itemCount, items, assigned);

    for (unsigned short k = 0; k < itemCount; ++k) {
        const SAttrExpress& item = items[k];
        // Such an item merely names a column for the ini line.
        if (item.valueExpress == kNoExpression16) continue;
        if (cls.TypeOf(item.attrib) == EDT_ABSENT) continue;
        // An attribute without a place kind is taken as 145, which takes effect on clients and
        // servers alike.
        int32_t place = item.attrib < cls.placeKind.size() ? cls.placeKind[item.attrib] : 145;
        if (!IsDataPlaceEffect(place)) continue;
        ModifyData(instance, item.attrib, item.indexExpress, item.valueExpress, assigned);
    }

    if (source && source->pndType) {
        // The source may be of another class with fewer slots. For 60 slots against 50, slots 50
        // to 59 are left to the initial values.
        const uint32_t shared = std::min<uint32_t>(count, source->nwSlotCount);
        for (uint32_t i = 0; i < shared; ++i) {
            uint32_t type = cls.TypeOf(i);
            // Types are compared slot by slot, because a value copied under another type would be
            // misread, and a number taken for a text would be freed as one.
            if (assigned[i] || type == EDT_ABSENT || type != source->pndType[i]) continue;
            CopyVokData(type, instance->uData[i], source->uData[i]);
            assigned[i] = 1;
        }
    }

    // Without initial values there is no need to switch rule space.
    const int previous = initSlots.empty() ? 0 : SetCurRuleSpace(0);
    const std::vector<SGlobalAttrib>& table = GlobalAttribs();
    for (uint32_t i : initSlots) {
        // The slots come in ascending order from MakeInitSlots, so the rest lie outside the record
        // too.
        if (i >= count) break;
        uint32_t type = cls.TypeOf(i);
        uint32_t length = i < cls.arrayLength.size() ? std::max<uint32_t>(cls.arrayLength[i], 1) : 1;
        // Keeps an array inside the record: one of length 5 starting at slot 58 of 60 fills two
        // slots.
        length = std::min(length, count - i);
        int32_t init = i < cls.initExpression.size() ? cls.initExpression[i] : kNoIndex;
        {
            uint32_t tableType = i < table.size() ? table[i].type : type;
            if (tableType == EDT_STRING) {
                // A text slot owns its text, so the expression runs anew for each element: one
                // text shared by several slots would be freed several times. Elements already
                // assigned are passed over before a text is made for them.
                for (uint32_t e = 0; e < length; ++e) {
                    if (assigned[i + e]) continue;
                    UVokData v{};
                    ExecExpID(EDT_STRING, v, init);
                    instance->uData[i + e] = v;
                }
            } else {
                // A plain value can be shared, so the expression runs once and its result goes to
                // each free element.
                UVokData v{};
                ExecExpID(type, v, init);
                for (uint32_t e = 0; e < length; ++e)
                    if (!assigned[i + e]) instance->uData[i + e] = v;
            }
        }
    }
    // Back to the caller's rule space, which the evaluation above had replaced by space 0.
    if (!initSlots.empty()) SetCurRuleSpace(previous);

    // Initial values were not noted in "assigned", so the slots they filled do not count as
    // modified.
    if (instance->pcModify) std::memcpy(instance->pcModify.get(), assigned, slotBytes);
}

// Makes a created record live. Pass flagsClear only when the modified and cast flags are known to
// be zero, as they are then left as they stand.
void CVokInstance::FiniAddInstance(SInstance* instance, bool flagsClear) {
    if (!instance) return;
    SSubstance* cls = MutableSubstance(instance->ndSubID);
    if (!cls) return;
    // The instance's number in the live set: the net id it is filed under.
    uint32_t* filed = m_live.Add(instance, 0);
    // Stops before the links are touched: linking a record a second time would break the class
    // list.
    if (!filed) return;
    SetLastAdded(instance);
    // Joins at the tail, so a class's list runs from the oldest record to the newest.
    instance->psPrev = cls->psTail;
    instance->psNext = nullptr;
    if (cls->psTail) cls->psTail->psNext = instance;
    else cls->psHead = instance;
    cls->psTail = instance;
    ++cls->ndCount;
    // On the two servers a new number replaces whatever net id the record was filled with. This
    // has to come before the indexing below, which files the record under the id it finds in the
    // slot.
    if ((m_eNetType == NET_ZONE_SERVER || m_eNetType == NET_ENTRY_SERVER) && cls->TypeOf(kSlotNetId) != EDT_ABSENT)
        if (UVokData* id = instance->Slot(kSlotNetId)) id->raw = m_nInstanceCounter++;
    if (IndexesNetId(instance, *cls)) {
        const uint32_t id = instance->uData[kSlotNetId].ndData;
        *filed = id;
        m_netIdIndex[id].Add(instance);
    }
    // The modified and cast flags lie side by side in a record the pool
    // made: one clearing for both.
    uint8_t* const modified = instance->pcModify ? instance->pcModify.get() : nullptr;
    uint8_t* const cast = instance->pcCastFlag ? instance->pcCastFlag.get() : nullptr;
    const size_t slots = instance->nwSlotCount;
    if (!flagsClear) {
        if (modified && cast == modified + slots) {
            std::memset(modified, 0, slots * 2);
        } else {
            if (modified) std::memset(modified, 0, slots);
            if (cast) std::memset(cast, 0, slots);
        }
    }
    // The change list takes just records that have modified flags.
    if (modified) m_changed.Join(instance);
    // Filters run expressions on the record, so it is linked, numbered and indexed by now.
    NewClassInstance(instance);
    m_move.FiniAddInstance(instance);
}

// ---- class lists ----

bool CVokInstance::PassesFilter(int32_t filter, SInstance* instance) {
    // No filter lets each instance through. Otherwise the filter finds the instance in act slot 0
    // of the current rule space, which is overwritten here; PlaceInClassLists saves and restores
    // it. An expression that fails counts as not passed.
    if (filter == kNoIndex) return true;
    CurSpace().SetActInstance(0, instance);
    UVokData v{};
    return ExecExpID(EDT_BOOL, v, filter) && (v.raw & 0xFF) != 0;
}

// The first rule space whose lists name the class, or the count when none
// does: most instances made at run time are of classes no list names, and
// need not be placed at all.
int CVokInstance::FirstSpaceListing(uint32_t substance) {
    int s = 0;
    while (s < RuleSpaceCount() && !RuleSpace(s).ListsSubstance(substance)) ++s;
    return s;
}

// Offers the instance to the class lists of each rule space from "from" on. On a first placing a
// failed filter adds nothing; on a refilter it also takes the instance out of the list.
void CVokInstance::PlaceInClassLists(SInstance* instance, bool refilter, int from) {
    SInstance* target = TargetInstance();
    // Filters run without a target instance. The caller's target and rule space are put back at
    // the end.
    SetTargetInstance(nullptr);
    const int previous = CurRuleSpace();
    for (int s = from; s < RuleSpaceCount(); ++s) {
        CVokRuleSpace& space = RuleSpace(s);
        if (!space.ListsSubstance(instance->ndSubID)) continue;
        // A member's filter is evaluated in the rule space it belongs to.
        SetCurRuleSpace(s);
        // Saved because each filter evaluated below puts the new instance into slot 0.
        SInstance* slot0 = space.ActInstance(0);
        for (SRuleClass& list : space.m_classes) {
            if (!IsDataPlaceEffect(list.side)) continue;
            for (uint32_t m : list.members) {
                if (m >= space.m_classMembers.size()) continue;
                const SClassMember& member = space.m_classMembers[m];
                // Only a filtered list can change its mind about an instance.
                if (refilter && member.filterExpress == kNoIndex) continue;
                if (member.substance < 0 || uint32_t(member.substance) != instance->ndSubID) continue;
                if (PassesFilter(member.filterExpress, instance)) list.instances.Add(instance);
                else if (refilter) list.instances.Remove(instance);
            }
        }
        space.SetActInstance(0, slot0);
    }
    SetCurRuleSpace(previous);
    SetTargetInstance(target);
}

bool CVokInstance::NewClassInstance(SInstance* instance) {
    const int from = FirstSpaceListing(instance->ndSubID);
    if (from < RuleSpaceCount()) PlaceInClassLists(instance, false, from);
    return true;
}

// Runs the filters again for an instance that has already been placed, so that its list membership
// follows its present values.
bool CVokInstance::AdustClassInstance(SInstance* instance) {
    const int from = FirstSpaceListing(instance->ndSubID);
    if (from < RuleSpaceCount()) PlaceInClassLists(instance, true, from);
    return true;
}

// ---- copying and comparing ----

bool CVokInstance::AjustAttrib(SInstance* dest, SInstance* source, unsigned slot) {
    // A slot that either record lacks is passed over in silence; the result is true in each case.
    if (!dest || !source || slot >= dest->nwSlotCount || slot >= source->nwSlotCount) return true;
    uint32_t sourceType = source->pndType ? source->pndType[slot] : uint32_t(EDT_ABSENT);
    uint32_t destType = dest->pndType ? dest->pndType[slot] : uint32_t(EDT_ABSENT);
    UVokData& to = dest->uData[slot];
    const UVokData& from = source->uData[slot];
    if (destType == EDT_STRING || sourceType == EDT_STRING) {
        // Only a text slot owns a text, and it takes only a text: anything
        // else would leak one or leave a number where a text is read.
        if (destType != EDT_STRING) return true;
        // The old text is freed and the new one duplicated, so each record can free its own. A
        // source that has no text leaves the slot null.
        FreeText(to.pcData);
        to.raw = 0;
        if (sourceType == EDT_STRING && from.pcData) to.pcData = DupText(from.pcData, std::strlen(from.pcData));
        return true;
    }
    // The display is told before the slot is overwritten, and not at all when the number stays the
    // same.
    if (destType == EDT_DISPLAY && uint32_t(to.raw) != uint32_t(from.raw) && m_pDisplay)
        m_pDisplay->AutoDestroyEntityInstance(dest, slot);
    to.raw = from.raw;
    return true;
}

// Looks for the local record that stands for a received one: same class, same actor id, and equal
// in each slot marked compare_store. The oldest match in the class list is returned, or null.
// Where no slot is so marked, the actor id alone decides.
SInstance* CVokInstance::CompareInstance(SInstance* received) {
    const uint32_t actorId = ActorIdAttrib();
    // Attribute 0 means that there is no actor id to compare by.
    if (actorId == 0) return nullptr;
    if (!received) {
        PLog(0)->Output(kSinks, LOG_ERROR, "GVSvr::CompareInstance() 参数有误[m_ndActorIDAttrID:%d]！", int(actorId));
        return nullptr;
    }
    const SSubstance* cls = received->ndSubID < Substances().size() ? &Substances()[received->ndSubID] : nullptr;
    if (!cls || cls->nwAttribNum <= actorId || received->nwSlotCount <= actorId) return nullptr;
    for (SInstance* local = cls->psHead; local; local = local->psNext) {
        if (local->nwSlotCount <= actorId || local->uData[actorId].raw != received->uData[actorId].raw) continue;
        bool equal = true;
        const uint32_t n = std::min<uint32_t>({cls->nwAttribNum, local->nwSlotCount, received->nwSlotCount});
        for (uint32_t i = 0; i < n && equal; ++i) {
            uint32_t type = cls->TypeOf(i);
            if (type == EDT_ABSENT || i >= cls->chatKind.size() || cls->chatKind[i] != kCompareStore) continue;
            const UVokData& a = local->uData[i];
            const UVokData& b = received->uData[i];
            switch (type) {
            case EDT_BOOL: equal = (a.raw & 0xFF) == (b.raw & 0xFF); break;
            case EDT_FLOAT: equal = SameFloat(a.fData, b.fData); break;
            // A null text and an empty one count as equal.
            case EDT_STRING: equal = std::strcmp(a.pcData ? a.pcData : "", b.pcData ? b.pcData : "") == 0; break;
            default: equal = uint32_t(a.raw) == uint32_t(b.raw); break;
            }
        }
        if (equal) return local;
    }
    return nullptr;
}

// Brings the local record up to the received one. False means a null record, two different classes
// or an unknown class; true does not tell whether anything changed.
bool CVokInstance::CompareModifyInstance(SInstance* local, SInstance* received) {
    if (!local || !received || local->ndSubID != received->ndSubID) {
        PLog(0)->Output(kSinks, LOG_ERROR, "GVSvr::CompareModifyInstance() 传入参数错误!");
        return false;
    }
    const SSubstance* cls = local->ndSubID < Substances().size() ? &Substances()[local->ndSubID] : nullptr;
    if (!cls) return false;
    const std::vector<SGlobalAttrib>& table = GlobalAttribs();
    const uint32_t n = std::min<uint32_t>({cls->nwAttribNum, local->nwSlotCount, received->nwSlotCount});
    for (uint32_t i = kFirstGameSlot; i < n; ++i) {
        if (i >= table.size() || table[i].flags < 1) continue;
        UVokData& to = local->uData[i];
        const UVokData& from = received->uData[i];
        switch (table[i].type) {
        case EDT_BOOL:
            // Replaces the low byte, where the bool lives, and keeps the other bytes of raw.
            if ((to.raw & 0xFF) != (from.raw & 0xFF)) to.raw = (to.raw & ~uint64_t(0xFF)) | (from.raw & 0xFF);
            break;
        case EDT_FLOAT:
            // A difference below 0.01 is dropped and the local value stays, so small steps are
            // measured against the old value each time.
            if (!SameFloat(to.fData, from.fData)) to.raw = uint32_t(from.raw);
            break;
        case EDT_STRING: {
            const char* now = to.pcData ? to.pcData : "";
            const char* next = from.pcData ? from.pcData : "";
            if (std::strcmp(now, next) == 0) break;
            // Logged before the free, because "now" points into the text that is about to go.
            PLog(0)->Output(
                kSinks, LOG_INFO,
                "CompareModifyInstance() 修改字符串属性：SubID[%d] 属性下标[%d] 字符串值[%s] 修改后字符串值[%s]",
                int(local->ndSubID), int(i), now, next);
            FreeText(to.pcData);
            to.pcData = from.pcData ? DupText(from.pcData, std::strlen(from.pcData)) : nullptr;
            break;
        }
        // A reference keeps the local record's own value.
        case EDT_INSTANCE: break;
        default:
            if (uint32_t(to.raw) == uint32_t(from.raw)) break;
            PLog(0)->Output(kSinks, LOG_INFO,
                            "CompareModifyInstance() 修改int类型属性：SubID[%d] 属性下标[%d] 原值[%d] 修改后值[%d]",
                            int(local->ndSubID), int(i), to.nData, from.nData);
            to.raw = uint32_t(from.raw);
            break;
        }
    }
    return true;
}

// ---- activation ----

void CVokInstance::ActiveInstance(unsigned short key, bool activate) {
    // First half of a change in two steps. Activating takes state 0 or 3 to 1, and
    // FinishActInstances makes it 2; deactivating takes 1 or 2 to 3, which then becomes 0. New
    // records have key 0, so that key reaches each one that was not given another.
    for (size_t c = 0; c < Substances().size(); ++c) {
        for (SInstance* i = Substances()[c].psHead; i; i = i->psNext) {
            if (uint16_t(i->nwActKey) != key) continue;
            if (activate && (i->ucActState == 0 || i->ucActState == 3)) SetActState(i, 1);
            else if (!activate && (i->ucActState == 1 || i->ucActState == 2)) SetActState(i, 3);
        }
    }
}

// Completes what ActiveInstance began. States 0 and 2 are at rest and stay as they are.
void CVokInstance::FinishActInstances() {
    for (size_t c = 0; c < Substances().size(); ++c) {
        for (SInstance* i = Substances()[c].psHead; i; i = i->psNext) {
            if (i->ucActState == 1) SetActState(i, 2);
            else if (i->ucActState == 3) SetActState(i, 0);
        }
    }
}

void CVokInstance::AddActInstance(SInstance* instance) {
    // The set turns away a second request for the same instance, and the list keeps the order.
    if (!instance || !m_netNewSet.Insert(instance, 0)) return;
    m_netNewList.push_back(instance);
}

// Unlike FinishActInstances this leaves the act state alone: it writes 57 into the net state slot
// of the instances gathered by AddActInstance, over the 56 they were made with.
void CVokInstance::FinishActInstance() {
    for (SInstance* i : m_netNewList)
        if (UVokData* state = i->Slot(kSlotNetState)) state->raw = uint32_t(kNetStateNew);
    m_netNewList.clear();
    m_netNewSet.Clear();
}

// ---- deletion ----

void CVokInstance::DelInstanceBuf(SInstance* instance, unsigned cacheNotice) {
    // Merely queues the instance. It stays live, linked and findable until FinishDelInstances
    // runs.
    if (!instance) return;
    if (!m_live.Contains(instance)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "无效删除实例:UGD:%s 系统%d ！", UgdPath(), CurRuleSpace());
        return;
    }
    // Done before the check for duplicates, so a second request can still add the notice to an
    // instance already queued.
    if (cacheNotice == 1 && instance->ucSyncKind == 0) instance->ucCacheLeave = 1;
    if (!m_delSet.Insert(instance, 0)) return;
    // Put in front, so the instance queued last is removed first.
    m_delList.push_front(instance);
}

void CVokInstance::FinishDelInstances() {
    if (m_delList.empty()) return;
    // The listed instances are all live (a direct deletion unlists its
    // instance): one scan of the reference slots serves them all.
    // Viewers and chasers let go while the references still name what
    // goes: an actor whose target goes has its target point reset too.
    if (!IsClientMode())
        for (SInstance* going : m_delList) DelGroupAreaList(going);
    // The loop below comes to an end because RemoveInstance, through ForgetInstance, takes each
    // instance off this list.
    ClearSlotReferences(m_delSet);
    while (!m_delList.empty()) RemoveInstance(m_delList.front());
}

// The slots of a class that hold instance references, worked out on first use and kept. A changed
// number of classes throws the whole table away.
const std::vector<uint32_t>& CVokInstance::RefSlots(uint32_t clsIndex) {
    if (m_refSlots.size() != Substances().size()) {
        m_refSlots.assign(Substances().size(), {});
        m_refSlotsMade.assign(Substances().size(), false);
    }
    if (!m_refSlotsMade[clsIndex]) {
        const SSubstance& cls = Substances()[clsIndex];
        for (uint32_t i = 0; i < cls.nwAttribNum; ++i)
            if (cls.TypeOf(i) == EDT_INSTANCE) m_refSlots[clsIndex].push_back(i);
        m_refSlotsMade[clsIndex] = true;
    }
    return m_refSlots[clsIndex];
}

const std::vector<uint32_t>& CVokInstance::MakeInitSlots(uint32_t clsIndex) {
    if (m_initSlots.size() != Substances().size()) {
        m_initSlots.assign(Substances().size(), {});
        m_initSlotsMade.assign(Substances().size(), 0);
    }
    if (!m_initSlotsMade[clsIndex]) {
        const SSubstance& cls = Substances()[clsIndex];
        // The class's attributes in slot order, each array taken whole.
        for (uint32_t i = 0; i < cls.nwAttribNum;) {
            uint32_t length = i < cls.arrayLength.size() ? std::max<uint32_t>(cls.arrayLength[i], 1) : 1;
            int32_t init = i < cls.initExpression.size() ? cls.initExpression[i] : kNoIndex;
            if (cls.TypeOf(i) != EDT_ABSENT && init != kNoIndex) m_initSlots[clsIndex].push_back(i);
            // Steps over the whole array: one of length 3 at slot 45 is listed as 45 alone, and
            // the next slot looked at is 48. FillNewInstance spreads the value over the elements.
            i += length;
        }
        m_initSlotsMade[clsIndex] = 1;
    }
    return m_initSlots[clsIndex];
}

// Sets to null the references to the dying instances, both in the variable records and in the
// class records. The dying ones must still be linked and their memory intact. Act slots, class
// lists and pending references are ForgetInstance's part.
void CVokInstance::ClearSlotReferences(const CPtrIndex& dying) {
    auto gone = [&dying](const SInstance* p) { return p && dying.Contains(p); };
    for (int s = 0; s < kRuleSpaceCount; ++s) {
        if (SInstance* vars = RuleSpace(s).m_variableInstance; vars && vars->pndType)
            for (uint32_t j = 0; j < vars->nwSlotCount; ++j)
                if (vars->pndType[j] == EDT_INSTANCE && gone(vars->uData[j].psData)) vars->uData[j].raw = 0;
    }
    // No reverse index: every reference slot of every live instance is
    // looked at once for the whole batch.
    for (uint32_t c = 0; c < Substances().size(); ++c) {
        const std::vector<uint32_t>& refs = RefSlots(c);
        // A class without reference slots is passed over without a walk through its instances.
        if (refs.empty()) continue;
        for (SInstance* holder = Substances()[c].psHead; holder; holder = holder->psNext) {
            for (uint32_t slot : refs) {
                if (slot >= holder->nwSlotCount || !gone(holder->uData[slot].psData)) continue;
                holder->uData[slot].raw = 0;
                // The holder's value has changed, so it is marked like any other modification.
                // Variable records are just set to null.
                MarkModified(holder, slot);
            }
        }
    }
}

void CVokInstance::ForgetInstance(SInstance* instance) {
    // Rule spaces past the loaded ones hold no instance: act slots and
    // class lists are filled only in loaded ones.
    for (int s = 0; s < RuleSpaceCount(); ++s) {
        CVokRuleSpace& space = RuleSpace(s);
        for (int slot = 0; slot < kMaxSlots; ++slot)
            if (space.ActInstance(slot) == instance) space.SetActInstance(uint8_t(slot), nullptr);
        for (SRuleClass& list : space.m_classes) list.instances.Remove(instance);
    }
    // ResolvePendingRefs writes through the holder, so an entry left behind would write into a
    // released record.
    m_pendingRefs.remove_if([instance](const SPendingRef& r) { return r.holder == instance; });
    if (TargetInstance() == instance) SetTargetInstance(nullptr);
    // The set answers quickly whether the list needs searching. Both must hold the same instances:
    // the result of the search is erased without a test for the end.
    if (m_delSet.Erase(instance)) m_delList.erase(std::find(m_delList.begin(), m_delList.end(), instance));
    if (m_netNewSet.Erase(instance)) m_netNewList.erase(std::find(m_netNewList.begin(), m_netNewList.end(), instance));
    OnInstanceDeleted(instance);
}

// Deletes at once, without the queue. The pointer must not be used afterwards.
bool CVokInstance::DelInstance(SInstance* instance) {
    if (!instance || !m_live.Contains(instance)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "无效删除实例:UGD:%s 系统%d ！", UgdPath(), CurRuleSpace());
        return false;
    }
    // Comes before the references are cleared, as in FinishDelInstances.
    if (!IsClientMode()) DelGroupAreaList(instance);
    // A set of one lets a single deletion use the same scan as a batch.
    CPtrIndex one;
    one.Insert(instance, 0);
    ClearSlotReferences(one);
    return RemoveInstance(instance);
}

// Common end of both ways to delete. The instance must be live, and references to it must have
// been cleared by the caller.
bool CVokInstance::RemoveInstance(SInstance* instance) {
    ForgetInstance(instance);
    if (IsClientMode()) {
        // The entry becomes null instead of being erased, so the other actors keep their places in
        // the list.
        std::replace(m_actorList.begin(), m_actorList.end(), instance, static_cast<SInstance*>(nullptr));
    } else {
        if (instance->psLineUser) {
            DelLineUser(instance);
            instance->psLineUser = nullptr;
        }
    }
    SSubstance* cls = MutableSubstance(instance->ndSubID);
    // No predecessor means that the record was the head, and no successor that it was the tail, so
    // the class's own pointers move instead.
    if (instance->psPrev) instance->psPrev->psNext = instance->psNext;
    else cls->psHead = instance->psNext;
    if (instance->psNext) instance->psNext->psPrev = instance->psPrev;
    else cls->psTail = instance->psPrev;
    instance->psPrev = instance->psNext = nullptr;
    --cls->ndCount;
    // Must come before the record leaves the live set, which holds the net id it is filed under.
    UnindexNetId(instance);
    m_live.Erase(instance);
    if (LastAdded() == instance) SetLastAdded(nullptr);
    // Last of all, because the steps above still read the record.
    DelInstanceData(instance);
    return true;
}

// Frees what the record owns and gives it back. It does not unlink: RemoveInstance and
// ClearInstance do that beforehand.
void CVokInstance::DelInstanceData(SInstance* instance) {
    if (!instance) return;
    m_changed.Leave(instance);
    for (uint32_t i = 0; i < instance->nwSlotCount; ++i) {
        uint32_t type = instance->pndType ? instance->pndType[i] : uint32_t(EDT_ABSENT);
        if (type == EDT_STRING) {
            FreeText(instance->uData[i].pcData);
            // A preallocated record is zeroed on its next use without freeing anything, so no slot
            // may still own a text when it goes back.
            instance->uData[i].raw = 0;
        } else if (type == EDT_DISPLAY && m_eNetType == NET_CLIENT && m_pDisplay) {
            m_pDisplay->AutoDestroyEntityInstance(instance, i);
        }
    }
    if (m_pOwnActor == instance) m_pOwnActor = nullptr;
    // A class without a pool has its record deleted directly.
    if (SInstancePool* pool = InstancePoolOf(instance->ndSubID)) pool->Release(instance);
    else delete instance;
}

// ---- variable instances ----

void CVokInstance::CreateVariableInstance() {
    const int previous = CurRuleSpace();
    for (int s = 0; s < RuleSpaceCount(); ++s) {
        CVokRuleSpace& space = RuleSpace(s);
        // Running this again throws the old variables away and starts from the initial values.
        if (m_ownVariables[size_t(s)]) {
            if (space.m_variableInstance == m_ownVariables[size_t(s)]) space.m_variableInstance = nullptr;
            FreeVariableInstance(m_ownVariables[size_t(s)]);
            m_ownVariables[size_t(s)] = nullptr;
        }
        const std::vector<SVariableDef>& defs = space.m_variables;
        // The slot count is 16 bits wide, so 65535 variables are the most a rule space can have
        // here. An empty or larger table leaves the space without a record from this function.
        if (defs.empty() || defs.size() > 0xFFFF) continue;
        SetCurRuleSpace(s);
        const uint16_t n = uint16_t(defs.size());
        SInstance* vars = MakeInstanceRecord(true, n).release();
        vars->ndSubID = kVariableClass;
        // There is no class to borrow the types from, so the record carries its own array.
        vars->ownedTypes.reset(new uint32_t[n]);
        vars->pndType = vars->ownedTypes.get();
        for (uint16_t j = 0; j < n; ++j) vars->ownedTypes[j] = defs[j].type;
        // In place before the expressions run, so the variables already set can be reached through
        // the rule space while later ones are computed.
        space.m_variableInstance = vars;
        m_ownVariables[size_t(s)] = vars;
        for (uint16_t j = 0; j < n; ++j) {
            vars->uData[j].raw = 0;
            if (defs[j].initExpress == kNoIndex) continue;
            UVokData v{};
            ExecExpID(defs[j].type, v, defs[j].initExpress);
            vars->uData[j] = v;
        }
    }
    SetCurRuleSpace(previous);
}

// Variable records are outside the live set and the pools, so their texts are freed here and the
// record is deleted directly. Callers first remove the pointers to it.
void CVokInstance::FreeVariableInstance(SInstance* vars) {
    for (uint32_t j = 0; j < vars->nwSlotCount; ++j) {
        uint32_t type = vars->pndType ? vars->pndType[j] : 0;
        if (type == EDT_STRING) FreeText(vars->uData[j].pcData);
        else if (type == EDT_DISPLAY && m_eNetType == NET_CLIENT && m_pDisplay)
            m_pDisplay->AutoDestroyEntityInstance(vars, j);
    }
    delete vars;
}

void CVokInstance::DelVariableInstanceData() {
    // Goes through each possible rule space, not just the loaded ones, so a record made for a
    // space that is no longer loaded is freed as well.
    for (int s = 0; s < kRuleSpaceCount; ++s) {
        SInstance* vars = m_ownVariables[size_t(s)];
        if (!vars) continue;
        // The space may point at a record that is not ours; that one is left alone.
        if (RuleSpace(s).m_variableInstance == vars) RuleSpace(s).m_variableInstance = nullptr;
        FreeVariableInstance(vars);
        m_ownVariables[size_t(s)] = nullptr;
    }
}

// ---- ini instances and save files ----

bool CVokInstance::CreateIniInstance(const SEvent* event) {
    // Makes one instance for each ini line whose record number equals the event's argument. The
    // result tells whether a line matched, not whether an instance was made.
    if (!event || event->argument == 0) return false;
    bool matched = false;
    const std::vector<std::string>& lines = ResData().m_ugiLines;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (line.size() < 3 || line[0] != '1') continue;
        size_t comma = line.find(',', 2);
        // The number runs from the third character to the comma. In "1 7,100,true" the comma is at
        // position 3, so the number is "7".
        std::string id = line.substr(2, comma == std::string::npos ? std::string::npos : comma - 2);
        char* end = nullptr;
        long record = std::strtol(id.c_str(), &end, 10);
        // The whole field has to be a number: "7a" leaves a rest and is passed over, as is an
        // empty field.
        if (id.empty() || *end || record != event->argument) continue;
        matched = true;
        // An event without a class still reports the match.
        if (event->substance < 0) continue;
        // The line's index goes along, so that ApplyIniLine can hand its fields to the event's
        // items.
        SInstance* instance = CreateInstance(unsigned(event->substance), uint16_t(event->items.size()),
                                             event->items.data(), nullptr, int(n), 0);
        if (instance) FiniAddInstance(instance);
    }
    return matched;
}

// Turns the copies held in the load buffers into live instances, then flushes the buffers.
bool CVokInstance::FinishFileBuf() {
    for (int b = 0; b < m_fileBufs.GetBufferCount(); ++b) {
        SFileBuf& buffer = m_fileBufs.GetBuffer(b);
        if (buffer.kind != CFileBufList::kLoad) continue;
        for (const std::unique_ptr<SInstance>& copy : buffer.copies) {
            // The new record starts with its class's initial values, which stay in the slots that
            // are not copied below.
            SInstance* instance = CreateInstance(copy->ndSubID, 0, nullptr, nullptr, -1, 0);
            if (!instance) continue;
            const uint32_t n = std::min<uint32_t>(instance->nwSlotCount, copy->nwSlotCount);
            // A non-zero mask byte keeps its slot from being copied. Slots past the end of the
            // mask are copied.
            for (uint32_t i = 0; i < n; ++i)
                if (i >= SFileBuf::kMaskBytes || buffer.mask[i] == 0) AjustAttrib(instance, copy.get(), i);
            FiniAddInstance(instance);
        }
    }
    // After the loop, because the copies read above belong to the buffers.
    m_fileBufs.Flush();
    return true;
}

// Remembers that a holder's slot waits for the instance with this net id. There is one entry for
// each holder and slot, and a later id replaces the earlier one.
void CVokInstance::AddPendingRef(uint32_t netId, SInstance* holder, uint32_t slot) {
    if (!holder) return;
    for (SPendingRef& r : m_pendingRefs)
        if (r.holder == holder && r.slot == slot) {
            r.netId = netId;
            return;
        }
    m_pendingRefs.push_front(SPendingRef{netId, holder, slot});
}

void CVokInstance::DropPendingRef(SInstance* holder, uint32_t slot) {
    m_pendingRefs.remove_if([&](const SPendingRef& r) { return r.holder == holder && r.slot == slot; });
}

// Asks "find" for each waiting reference. A target not found yet leaves null in the slot and the
// entry in the list for the next call. The result counts the targets found. Holders must be live,
// which ForgetInstance sees to by dropping the entries of those that go.
size_t CVokInstance::ResolvePendingRefs(const std::function<SInstance*(uint32_t)>& find) {
    size_t resolved = 0;
    for (auto it = m_pendingRefs.begin(); it != m_pendingRefs.end();) {
        SInstance* holder = it->holder;
        UVokData* value = holder->Slot(it->slot);
        SInstance* target = find(it->netId);
        if (value) {
            value->psData = target;
            // Marked changed, not modified: the server sent the reference.
            if (holder->pcCastFlag) holder->pcCastFlag[it->slot] = 1;
        }
        // A slot the holder does not have waits for nothing.
        if (target || !value) {
            it = m_pendingRefs.erase(it);
            resolved += target ? 1 : 0;
        } else {
            ++it;
        }
    }
    return resolved;
}

// ---- net ids ----

bool CVokInstance::IndexesNetId(const SInstance* instance) const {
    const std::vector<SSubstance>& classes = Substances();
    return instance->ndSubID < classes.size() && IndexesNetId(instance, classes[instance->ndSubID]);
}

bool CVokInstance::IndexesNetId(const SInstance* instance, const SSubstance& cls) {
    return cls.TypeOf(kSlotNetId) == EDT_INT && instance->Slot(kSlotNetId) != nullptr;
}

void CVokInstance::UnindexNetId(SInstance* instance) {
    // Goes by the id the instance was filed under, not by slot 0, which may have been rewritten
    // since.
    const uint32_t* filed = m_live.Find(instance);
    if (!filed || !IndexesNetId(instance)) return;
    CNetIdBucket* bucket = FindNetIdBucket(*filed);
    if (!bucket) return;
    bucket->Remove(instance);
    // An empty bucket is dropped, so ids no longer in use do not pile up.
    if (bucket->Count() == 0) m_netIdIndex.erase(*filed);
}

// Brings the index up to date after slot 0 was written. With 12 on file and 30 in the slot, the
// instance leaves bucket 12 and is filed under 30.
void CVokInstance::NoteNetId(SInstance* instance) {
    if (!instance || !m_live.Contains(instance) || !IndexesNetId(instance)) return;
    const uint32_t id = instance->uData[kSlotNetId].ndData;
    if (*m_live.Find(instance) == id) {
        m_netIdIndex[id].Add(instance);
        return;
    }
    // Has to come before the new id is put on file, since it finds the old bucket through the
    // filed one.
    UnindexNetId(instance);
    *m_live.Find(instance) = id;
    m_netIdIndex[id].Add(instance);
}

SInstance* CVokInstance::FindInstanceByNetId(uint32_t netId) {
    CNetIdBucket* bucket = FindNetIdBucket(netId);
    if (!bucket) return nullptr;
    // Entries whose slot 0 was written behind the index's back no longer
    // count; of the rest the walk's answer is the lowest class, and within
    // a class the one nearest the list's head.
    SInstance* best = nullptr;
    bool tie = false;
    bucket->Any([&](SInstance* candidate) {
        // The answer is false for each candidate, so the search goes on and all of them are
        // weighed.
        if (candidate->uData[kSlotNetId].ndData != netId) return false;
        if (!best || candidate->ndSubID < best->ndSubID) {
            best = candidate;
            // A lower class makes an earlier tie meaningless.
            tie = false;
        } else if (candidate->ndSubID == best->ndSubID) {
            tie = true;
        }
        return false;
    });
    // Also returns null when no entry counted, since a tie needs a best.
    if (!tie) return best;
    // Two candidates share the lowest class, and the bucket's order does not tell which comes
    // first in the list. With classes 9, 4 and 4, the list of class 4 decides.
    for (SInstance* i = Substances()[best->ndSubID].psHead; i; i = i->psNext)
        if (i->uData[kSlotNetId].ndData == netId) return i;
    return best;
}

// Finds the same instance order by order without the index: lowest class first, then list order.
// It also finds records whose slot 0 changed without NoteNetId, at the price of walking the
// classes.
SInstance* CVokInstance::ScanInstanceByNetId(uint32_t netId) {
    const std::vector<SSubstance>& classes = Substances();
    for (const SSubstance& cls : classes) {
        if (cls.TypeOf(kSlotNetId) != EDT_INT) continue;
        for (SInstance* i = cls.psHead; i; i = i->psNext)
            if (i->Slot(kSlotNetId) && i->uData[kSlotNetId].ndData == netId) return i;
    }
    return nullptr;
}

bool CVokInstance::AnyInstanceWithNetId(uint32_t netId, const std::function<bool(SInstance*)>& test) {
    CNetIdBucket* bucket = FindNetIdBucket(netId);
    if (!bucket) return false;
    // Entries whose slot 0 no longer holds the id are turned away before the test sees them.
    return bucket->Any(
        [&](SInstance* candidate) { return candidate->uData[kSlotNetId].ndData == netId && test(candidate); });
}

// ---- clearing ----

void CVokInstance::ClearInstance() {
    // Every record that names an instance (pick cursors, the picked and
    // watched instance, line-information holders, match lists) lets go of
    // it, as on a single deletion: a new instance may take the same memory.
    for (uint32_t c = 0; c < Substances().size(); ++c)
        for (SInstance* i = Substances()[c].psHead; i; i = i->psNext) OnInstanceDeleted(i);
    // A second pass, so that the deletion hooks above ran while each record was still whole and
    // linked.
    for (uint32_t c = 0; c < Substances().size(); ++c) {
        SSubstance* cls = MutableSubstance(c);
        // The list is taken off the class before its records are released, and each successor is
        // read before its record goes.
        SInstance* i = cls->psHead;
        cls->psHead = cls->psTail = nullptr;
        cls->ndCount = 0;
        while (i) {
            SInstance* next = i->psNext;
            i->psPrev = i->psNext = nullptr;
            DelInstanceData(i);
            i = next;
        }
    }
    // The live set and the index are emptied in one go here, not record by record as
    // RemoveInstance does.
    m_live.Clear();
    m_netIdIndex.clear();
    SetLastAdded(nullptr);
    m_pOwnActor = nullptr;
    DelVariableInstanceData();
}

// Drops what a running game has built up. The lists of bare instance pointers, the class lists and
// the act slots are emptied before ClearInstance releases the records they name.
void CVokInstance::ClearAllRunData() {
    m_delList.clear();
    m_delSet.Clear();
    m_netNewList.clear();
    m_netNewSet.Clear();
    m_pendingRefs.clear();
    m_actorList.clear();
    for (int s = 0; s < kRuleSpaceCount; ++s) {
        CVokRuleSpace& space = RuleSpace(s);
        space.ClearClass();
        space.ClearCondition();
        for (int slot = 0; slot < kMaxSlots; ++slot) space.SetActInstance(uint8_t(slot), nullptr);
    }
    SetTargetInstance(nullptr);
    ClearInstance();
    // Skipped when the display is null, as the destructor and ClearUGDData arrange.
    if (m_pDisplay) m_pDisplay->AutoDestroyEntityNoneInstance(false);
}

}  // namespace VokD3D
