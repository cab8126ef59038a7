// The event commands of the database layer: searches, inserts, updates,
// deletes, the database flags, deleted actors and line information.
#include <cstring>
#include <memory>

#include "engine/foundation/core/Log.h"
#include "game/runtime/events/VokEvent.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// As the first item's attribute this value means that the event names no attribute; DBItemMask
// then accepts the event with an empty mask.
constexpr uint16_t kNoSlot = 0xFFFF;

// The condition has no field of its own: it travels as the value expression of the first item,
// even when that item also names an attribute. Without items the result is 0xFFFF.
uint16_t ConditionOf(const SEvent& event) {
    return event.items.empty() ? uint16_t(0xFFFF) : event.items[0].valueExpress;
}

}  // namespace

// Adds the event's position in the current rule space's table to GetProjectType. With project 3,
// rule space 2 and the event at index 15 the id is 3,020,015. The position comes from the address,
// so handlers must pass the table's own event on; a copy would count as index 0.
int32_t CVokEvent::DBRequestId(const SEvent& event) {
    const std::vector<SEvent>& events = CurSpace().m_events;
    int32_t index = 0;
    if (!events.empty() && &event >= events.data() && &event < events.data() + events.size())
        index = int32_t(&event - events.data());
    return GetProjectType() + index;
}

// Sets one byte per slot the items name, in a buffer that must hold kMaskBytes. One item that
// can't be resolved refuses the whole list and may leave the mask half filled, so callers must
// drop it on false.
bool CVokEvent::DBItemMask(SEvent& event, SInstance* instance, uint32_t cls, uint8_t* mask) {
    std::memset(mask, 0, SSearchInfo::kMaskBytes);
    if (event.items.empty() || event.items[0].attrib == kNoSlot) return true;
    const SSubstance* c = cls < Substances().size() ? &Substances()[cls] : nullptr;
    if (!instance || !c) return false;
    for (const SAttrExpress& item : event.items) {
        if (c->TypeOf(item.attrib) == EDT_ABSENT) return false;
        int32_t offset = GetArrayID(instance, item.attrib, item.indexExpress);
        if (offset < 0) return false;
        // An item for element 3 of the array at attribute 20 sets mask[23].
        uint32_t slot = uint32_t(item.attrib) + uint32_t(offset);
        if (slot >= SSearchInfo::kMaskBytes || slot >= instance->nwSlotCount) return false;
        mask[slot] = 1;
    }
    return true;
}

bool CVokEvent::CmdSearchBegin(SEvent& event) {
    if (event.substance < 0 || size_t(event.substance) >= Substances().size()) return true;
    const uint32_t cls = uint32_t(event.substance);
    // A search has a class but no instance, while DBItemMask needs one to resolve array elements
    // and to know the slot count. This blank one serves that purpose alone.
    SInstance* blank = CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
    if (!blank) return true;
    auto mask = std::make_unique<uint8_t[]>(SSearchInfo::kMaskBytes);
    bool ok = DBItemMask(event, blank, cls, mask.get());
    // Deleted before the result is looked at, so that a refused item list doesn't leave the blank
    // instance behind.
    DelInstanceData(blank);
    if (!ok) return true;
    int32_t id = OperandInt(event, 1), start = OperandInt(event, 2), maximum = OperandInt(event, 3);
    DBSearchBegin(TargetInstance(), DBRequestId(event), cls, mask.get(), ConditionOf(event), uint32_t(event.argument),
                  uint32_t(id), start, maximum);
    return true;
}

bool CVokEvent::CmdSearchRead(SEvent& event) {
    DBReadInstance(uint32_t(event.substance), uint32_t(OperandInt(event, 1)), uint32_t(event.argument));
    return true;
}

bool CVokEvent::CmdSearchEnd(SEvent& event) {
    DBSearchEnd(uint32_t(event.argument), uint32_t(OperandInt(event, 1)));
    return true;
}

bool CVokEvent::CmdDBInsert(SEvent& event) {
    if (!NeedTarget("无效数据库插入实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    DBInsertInstance(DBRequestId(event), TargetInstance());
    return true;
}

bool CVokEvent::CmdDBUpdate(SEvent& event) {
    if (!NeedTarget("无效数据库修改实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    SInstance* target = TargetInstance();
    auto mask = std::make_unique<uint8_t[]>(SSearchInfo::kMaskBytes);
    // A refused list sends no update at all, rather than one with part of the attributes.
    if (!DBItemMask(event, target, target->ndSubID, mask.get())) return true;
    DBUpdateInstance(DBRequestId(event), target, mask.get(), ConditionOf(event));
    return true;
}

bool CVokEvent::CmdDBDelete(SEvent& event) {
    if (event.substance < 0) return true;
    DBDelete(DBRequestId(event), uint32_t(event.substance), ConditionOf(event));
    return true;
}

// Zeroes the database flag of each slot the items name. Unlike DBItemMask, an item that can't be
// resolved is skipped and the others still take effect.
bool CVokEvent::CmdResetNotify(SEvent& event) {
    if (!NeedTarget("无效数据库属性修改状态重置实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    SInstance* target = TargetInstance();
    if (!target->pcDBFlag || target->ndSubID >= Substances().size()) return true;
    const SSubstance& cls = Substances()[target->ndSubID];
    for (const SAttrExpress& item : event.items) {
        if (cls.TypeOf(item.attrib) == EDT_ABSENT) continue;
        int32_t offset = GetArrayID(target, item.attrib, item.indexExpress);
        if (offset < 0) continue;
        uint32_t slot = uint32_t(item.attrib) + uint32_t(offset);
        if (slot < target->nwSlotCount) target->pcDBFlag[slot] = 0;
    }
    return true;
}

bool CVokEvent::CmdGetDelActor(SEvent& event) {
    if (event.substance < 0) return true;
    DBReadDelActor(uint32_t(event.substance));
    return true;
}

bool CVokEvent::CmdGetLineInfo(SEvent& event) {
    SInstance* target = TargetInstance();
    if (!target || event.items.empty() || target->ndSubID >= Substances().size()) return true;
    const SAttrExpress& item = event.items[0];
    const SSubstance& cls = Substances()[target->ndSubID];
    // The slot handed to the request must belong to an integer attribute; another type ends the
    // command before the text is evaluated.
    if (cls.TypeOf(item.attrib) != EDT_INT) return true;
    int32_t offset = GetArrayID(target, item.attrib, item.indexExpress);
    if (offset < 0) return true;
    uint32_t slot = uint32_t(item.attrib) + uint32_t(offset);
    if (slot >= target->nwSlotCount) return true;
    UVokData text{};
    if (event.textExpress != kNoIndex) ExecExpID(EDT_STRING, text, event.textExpress);
    if (text.pcData) RequestActorLineInfo(text.pcData, target, slot);
    // The evaluated text belongs to this method, and the request needs it until it returns, so it
    // is freed last.
    FreeText(text.pcData);
    return true;
}

}  // namespace VokD3D
