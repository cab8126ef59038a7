// Properties of the system objects ("set_object", "get_object") and the
// naming of display objects by expressions.
#include <cstring>

#include "game/runtime/events/VokEvent.h"

namespace VokD3D {

namespace {

// The kinds are compared with event->objectType, the codes below them with what PropertyCode reads
// from the record. An item carries only a position into that table, so item.attrib must go through
// PropertyCode before it is compared with a code.
constexpr uint32_t kKindUI = 39;
constexpr uint32_t kKindRenderer = 41;
constexpr uint32_t kKindDisplay = 45;
constexpr int32_t kRenderFullscreen = 62;
constexpr int32_t kRenderVolume = 65;
constexpr int32_t kVisionMode = 87;
constexpr int32_t kVisionTransparent = 88;
constexpr int32_t kVisionHighlight = 89;
constexpr int32_t kVisionPickable = 91;
constexpr int32_t kUIString = 116;
constexpr int kUITextBytes = 2048;

// The property code of an item: positions past the kind's properties have
// none.
int32_t PropertyCode(const SSysObjAttr& record, uint16_t position) {
    // The 0 equals none of the codes tested by the callers, so such an item is passed over without
    // effect.
    if (position >= kSysObjAttrMax) return 0;
    return record.ids[position];
}

}  // namespace

// Tells which display object an expression names, in one of two forms. A display literal leaves
// instance null and puts its number into attribute; an attribute path gives the owning instance
// and the slot, array index included.
bool CVokEvent::GetVisionObjAttrID(int32_t express, SInstance*& instance, uint32_t& attribute) {
    instance = nullptr;
    attribute = 0;
    if (express == kNoIndex) return false;
    SRunOperate first;
    uint32_t count = 0;
    if (!GetExpOprt(express, &first, 1, count) || count == 0) return false;
    if (first.type == EDT_DISPLAY) {
        // A literal that cannot be evaluated still answers true, with 0xFFFFFFFF as its number.
        UVokData v{};
        attribute = ExecExpID(EDT_DISPLAY, v, express) ? v.ndData : 0xFFFFFFFFu;
        return true;
    }
    const SAttribObj* path = first.type == VT_ATTRIB_OBJ ? GetAttribObj(first.value.ndData) : nullptr;
    if (!path || path->stepCount == 0) return false;
    if (!GetAttribInstance(instance, *path)) {
        instance = nullptr;
        return false;
    }
    // The last step names the attribute and the steps before it lead to its owner: a path of 3
    // steps takes attribIds[2].
    int last = std::min<int>(path->stepCount, kMaxSteps) - 1;
    int32_t offset = GetArrayID(instance, path->attribIds[last], uint16_t(path->indexExpress[last]));
    // The element must be a slot of the instance: one past its slots would
    // name a display object of another attribute, or none at all.
    const uint32_t slot = path->attribIds[last] + uint32_t(offset);
    // GetArrayID answers -1 on failure, which would wrap when added as unsigned: 5 + 0xFFFFFFFF is
    // 4, a slot that may well exist. The sign is therefore tested besides the range.
    if (offset < 0 || slot >= instance->nwSlotCount) {
        attribute = 0;
        return false;
    }
    attribute = slot;
    return true;
}

// Answers true on every path: an event with an unknown object or an empty expression is passed
// over. Texts that ExecExpID puts into a UVokData belong to this method and go back through
// FreeText.
bool CVokEvent::SetObjectAttr(SEvent* event) {
    if (!event) return true;
    const SSysObjAttr* record = FindSysObj(int32_t(event->objectType));
    if (!record) return true;
    switch (event->objectType) {
    case kKindUI: {
        SRunOperate first;
        uint32_t count = 0;
        if (!GetExpOprt(event->objectExpress, &first, 1, count) || count == 0) return true;
        int control = first.value.nData;
        for (const SAttrExpress& item : event->items) {
            if (PropertyCode(*record, item.attrib) != kUIString) continue;
            // Must start zeroed, because a text evaluation frees what its output already holds.
            UVokData text{};
            ExecExpID(EDT_STRING, text, item.valueExpress);
            UI().SetString(control, text.pcData, 0, 0);
            FreeText(text.pcData);
        }
        return true;
    }
    case kKindRenderer:
        for (const SAttrExpress& item : event->items) {
            int32_t code = PropertyCode(*record, item.attrib);
            UVokData v{};
            if (code == kRenderFullscreen) {
                ExecExpID(EDT_BOOL, v, item.valueExpress);
                bool full = (v.raw & 0xFF) != 0;
                MutableResData().m_renderer.fullScreen = full ? 1 : 0;
                if (m_pDisplay) m_pDisplay->Fullscreen(full);
            } else if (code == kRenderVolume) {
                ExecExpID(EDT_INT, v, item.valueExpress);
                if (m_pDisplay) m_pDisplay->SetVolume(0, v.nData);
            }
        }
        return true;
    case kKindDisplay: {
        UVokData name{};
        // One name serves all items and is freed after the loop; it stays null when the event has
        // no text expression.
        if (event->textExpress != kNoIndex) ExecExpID(EDT_STRING, name, event->textExpress);
        SInstance* instance = nullptr;
        uint32_t attribute = 0;
        GetVisionObjAttrID(event->objectExpress, instance, attribute);
        for (const SAttrExpress& item : event->items) {
            int32_t code = PropertyCode(*record, item.attrib);
            SRunOperate first;
            uint32_t count = 0;
            UVokData v{};
            switch (code) {
            case kVisionMode:
                // The mode is the operand's own constant, read without evaluation. An empty
                // expression answers true with a count of 0, hence both tests.
                if (GetExpOprt(item.valueExpress, &first, 1, count) && count && m_pDisplay)
                    m_pDisplay->ActSetDisplayMode(instance, attribute, EKeyStr(first.value.nData), name.pcData);
                break;
            case kVisionTransparent:
                ExecExpID(EDT_INT, v, item.valueExpress);
                // Only the low byte is passed on: 300 arrives as 44.
                if (m_pDisplay) m_pDisplay->ActTransparency(instance, attribute, uint8_t(v.nData), name.pcData);
                break;
            case kVisionHighlight:
                ExecExpID(EDT_STRING, v, item.valueExpress);
                // An empty or failed text comes back as null, and then no colour is set.
                if (v.pcData && m_pDisplay) m_pDisplay->ActSetColor(instance, attribute, name.pcData, v.pcData);
                FreeText(v.pcData);
                break;
            case kVisionPickable:
                if (GetExpOprt(item.valueExpress, &first, 1, count) && count && m_pDisplay)
                    m_pDisplay->ActSetPickMethod(instance, attribute, EKeyStr(first.value.nData));
                break;
            default: break;
            }
        }
        FreeText(name.pcData);
        return true;
    }
    default: return true;
    }
}

bool CVokEvent::GetObjectAttr(SEvent* event) {
    if (!event) return true;
    const SSysObjAttr* record = FindSysObj(int32_t(event->objectType));
    if (!record) return true;
    if (event->objectType == kKindDisplay) {
        SInstance* instance = nullptr;
        uint32_t attribute = 0;
        GetVisionObjAttrID(event->objectExpress, instance, attribute);
        return true;
    }
    if (event->objectType != kKindUI) return true;
    // Without a target there is no slot to fill.
    SInstance* target = TargetInstance();
    // ndSubID indexes the class table below; a variable instance carries 0xFFFFFFFF there and is
    // turned away by this test.
    if (!target || target->ndSubID >= Substances().size()) return true;
    SRunOperate first;
    uint32_t count = 0;
    if (!GetExpOprt(event->objectExpress, &first, 1, count) || count == 0) return true;
    int control = first.value.nData;
    const SSubstance& cls = Substances()[target->ndSubID];
    for (const SAttrExpress& item : event->items) {
        if (PropertyCode(*record, item.attrib) != kUIString) continue;
        // The item's value field names the slot itself here. Only a text slot
        // of the target's class takes a text.
        uint32_t slot = item.valueExpress;
        if (slot >= target->nwSlotCount || cls.TypeOf(slot) != EDT_STRING) continue;
        // Zeroed again for each item, so a call that writes nothing yields an empty text instead
        // of the previous item's.
        char buffer[kUITextBytes] = {};
        UI().GetString(control, buffer, kUITextBytes, 0, 0, false);
        // Ends the text even if all 2048 bytes were filled, so that strlen stops inside the
        // buffer.
        buffer[kUITextBytes - 1] = 0;
        // The slot owns its text: the old one is released before the pointer to it is overwritten.
        FreeText(target->uData[slot].pcData);
        target->uData[slot].pcData = DupText(buffer, std::strlen(buffer));
    }
    return true;
}

}  // namespace VokD3D
