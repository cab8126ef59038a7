/*
 * Collects the instances changed since the last Clear, without searching: each instance stores its
 * own position in the array. Join ties an instance to a list, MarkModified adds it at its first
 * changed slot, and Ordered copies the list out in a repeatable order. The array holds plain
 * pointers, so an instance must Leave before it is destroyed.
 */
#include "game/data/ChangedInstances.h"

#include <algorithm>

namespace VokD3D {

namespace {
// Zero is a valid position, so absence needs a value of its own.
constexpr uint32_t kNotListed = UINT32_MAX;
}  // namespace

void MarkModified(SInstance* instance, uint32_t slot) {
    if (!instance || !instance->pcModify || slot >= instance->nwSlotCount) return;
    instance->pcModify[slot] = 1;
    // Whoever marks a slot has just written it.
    if (instance->uData) NoteValueWritten(instance, slot);
    if (instance->pChangedList && instance->ndChangedPos == kNotListed) instance->pChangedList->Add(instance);
}

void CChangedInstances::Join(SInstance* instance) {
    if (!instance) return;
    Leave(instance);
    instance->pChangedList = this;
    instance->ndLinkSeq = ++m_joined;
}

void CChangedInstances::Leave(SInstance* instance) {
    if (!instance || instance->pChangedList != this) return;
    Remove(instance);
    instance->pChangedList = nullptr;
    instance->ndLinkSeq = 0;
}

void CChangedInstances::Add(SInstance* instance) {
    if (!instance || instance->pChangedList != this || instance->ndChangedPos != kNotListed) return;
    instance->ndChangedPos = uint32_t(m_listed.size());
    m_listed.push_back(instance);
}

void CChangedInstances::Remove(SInstance* instance) {
    if (!Listed(instance)) return;
    const uint32_t at = instance->ndChangedPos;
    SInstance* last = m_listed.back();
    // The last entry fills the gap: removing A from [A, B, C] leaves [C, B]. kNotListed is written
    // last because instance and last may be the same.
    m_listed[at] = last;
    last->ndChangedPos = at;
    m_listed.pop_back();
    instance->ndChangedPos = kNotListed;
}

void CChangedInstances::Clear() {
    // Membership and the pcModify flags stay, so the next mark lists the instance again.
    for (SInstance* i : m_listed) i->ndChangedPos = kNotListed;
    m_listed.clear();
}

bool CChangedInstances::Listed(const SInstance* instance) const {
    return instance && instance->pChangedList == this && instance->ndChangedPos < m_listed.size() &&
           m_listed[instance->ndChangedPos] == instance;
}

void CChangedInstances::Ordered(std::vector<SInstance*>& out) const {
    out.assign(m_listed.begin(), m_listed.end());
    std::sort(out.begin(), out.end(), [](const SInstance* a, const SInstance* b) {
        // Equal ndSubID values fall back to the join number, as removals shuffle the array.
        return a->ndSubID != b->ndSubID ? a->ndSubID < b->ndSubID : a->ndLinkSeq < b->ndLinkSeq;
    });
}

}  // namespace VokD3D
