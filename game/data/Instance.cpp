#include "game/data/Instance.h"

#include <atomic>
#include <cstring>

#include <sanitizer/asan_interface.h>

namespace VokD3D {

char* DupText(const char* text, size_t length) {
    char* copy = new char[length + 1];
    if (length) std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

void FreeText(char* text) { delete[] text; }

namespace {
uint64_t NextSerial() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

namespace {

// Blocks of values: the values, then the backup and the four flag arrays.
size_t BlockEntries(bool localOnly, uint16_t slotCount) {
    return localOnly ? slotCount : size_t(slotCount) * 2 + (size_t(slotCount) * 4 + 7) / 8;
}

// Points the record's arrays into `block` (of BlockEntries entries, zeroed).
void AttachArrays(SInstance& instance, std::unique_ptr<UVokData[]> block, bool localOnly, uint16_t slotCount) {
    instance.nwSlotCount = slotCount;
    UVokData* values = block.get();
    instance.uData = std::move(block);
    if (localOnly) return;
    instance.pBackupData = CSlotArray<UVokData>(values + slotCount);
    uint8_t* flags = reinterpret_cast<uint8_t*>(values + size_t(slotCount) * 2);
    instance.pcNetFlag = CSlotArray<uint8_t>(flags);
    instance.pcModify = CSlotArray<uint8_t>(flags + slotCount);
    instance.pcCastFlag = CSlotArray<uint8_t>(flags + size_t(slotCount) * 2);
    instance.pcDBFlag = CSlotArray<uint8_t>(flags + size_t(slotCount) * 3);
}

// Whether the record's arrays are laid out as AttachArrays lays them.
bool MadeHere(const SInstance& instance, bool localOnly) {
    const UVokData* values = instance.uData.get();
    if (!values) return false;
    if (localOnly) return !instance.pcNetFlag && !instance.pBackupData;
    return instance.pBackupData.get() == values + instance.nwSlotCount &&
           instance.pcNetFlag.get() == reinterpret_cast<const uint8_t*>(values + size_t(instance.nwSlotCount) * 2);
}

}  // namespace

std::unique_ptr<SInstance> MakeInstanceRecord(bool localOnly, uint16_t slotCount) {
    auto instance = std::make_unique<SInstance>();
    instance->ndSerial = NextSerial();
    // make_unique of an array value-initialises: every slot and flag is 0.
    AttachArrays(*instance, std::make_unique<UVokData[]>(BlockEntries(localOnly, slotCount)), localOnly, slotCount);
    return instance;
}

SInstancePool::~SInstancePool() {
    for (std::unique_ptr<SInstance>& kept : m_free) ASAN_UNPOISON_MEMORY_REGION(kept.get(), sizeof(SInstance));
}

void SInstancePool::Preallocate(uint32_t count, bool localOnly, uint16_t slotCount) {
    for (uint32_t i = 0; i < count; ++i) {
        m_slots.push_back(MakeInstanceRecord(localOnly, slotCount));
        m_used.push_back(false);
    }
}

SInstance* SInstancePool::Create(bool localOnly, uint16_t slotCount) {
    ++m_ndCreateCount;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (!m_used[i] && m_slots[i]->nwSlotCount >= slotCount) {
            m_used[i] = true;
            m_slots[i]->ndSerial = NextSerial();
            return m_slots[i].get();
        }
    }
    while (!m_free.empty()) {
        std::unique_ptr<SInstance> kept = std::move(m_free.back());
        m_free.pop_back();
        ASAN_UNPOISON_MEMORY_REGION(kept.get(), sizeof(SInstance));
        if (kept->nwSlotCount != slotCount || !MadeHere(*kept, localOnly)) continue;
        // Everything but the block is made anew, as a new record would be.
        std::unique_ptr<UVokData[]> block = std::move(kept->uData);
        std::memset(static_cast<void*>(block.get()), 0, BlockEntries(localOnly, slotCount) * sizeof(UVokData));
        *kept = SInstance();
        kept->ndSerial = NextSerial();
        AttachArrays(*kept, std::move(block), localOnly, slotCount);
        return kept.release();
    }
    return MakeInstanceRecord(localOnly, slotCount).release();
}

bool SInstancePool::Release(SInstance*& instance) {
    if (!instance) return true;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].get() == instance) {
            m_used[i] = false;
            instance = nullptr;
            return true;
        }
    }
    m_free.emplace_back(instance);
    // A use through a pointer kept past the release is still caught in an
    // address-checked build. The block's owner stays readable: the leak
    // checker does not look into poisoned memory, and would take the kept
    // block for a lost one.
    char* head = reinterpret_cast<char*>(instance);
    char* owner = reinterpret_cast<char*>(&instance->uData);
    ASAN_POISON_MEMORY_REGION(head, owner - head);
    ASAN_POISON_MEMORY_REGION(owner + sizeof(instance->uData), head + sizeof(SInstance) - (owner + sizeof(instance->uData)));
    instance = nullptr;
    return true;
}

}  // namespace VokD3D
