#include "game/data/Instance.h"

#include <atomic>
#include <cstring>
#include <new>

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

// Entries after the record: the values, then the backup and the four flag
// arrays.
size_t BlockEntries(bool localOnly, uint16_t slotCount) {
    return localOnly ? slotCount : size_t(slotCount) * 2 + (size_t(slotCount) * 4 + 7) / 8;
}

size_t RecordBytes(bool localOnly, uint16_t slotCount) {
    return sizeof(SInstance) + BlockEntries(localOnly, slotCount) * sizeof(UVokData);
}

UVokData* ValuesOf(SInstance& instance) { return reinterpret_cast<UVokData*>(&instance + 1); }

// Points the record's arrays at the entries that follow it (zeroed).
void AttachArrays(SInstance& instance, bool localOnly, uint16_t slotCount) {
    instance.nwSlotCount = slotCount;
    UVokData* values = ValuesOf(instance);
    instance.uData = CSlotArray<UVokData>(values);
    if (localOnly) return;
    instance.pBackupData = CSlotArray<UVokData>(values + slotCount);
    uint8_t* flags = reinterpret_cast<uint8_t*>(values + size_t(slotCount) * 2);
    instance.pcNetFlag = CSlotArray<uint8_t>(flags);
    instance.pcModify = CSlotArray<uint8_t>(flags + slotCount);
    instance.pcCastFlag = CSlotArray<uint8_t>(flags + size_t(slotCount) * 2);
    instance.pcDBFlag = CSlotArray<uint8_t>(flags + size_t(slotCount) * 3);
}

// Whether the record's arrays are laid out as AttachArrays lays them.
bool MadeHere(SInstance& instance, bool localOnly) {
    const UVokData* values = instance.uData.get();
    if (values != ValuesOf(instance)) return false;
    if (localOnly) return !instance.pcNetFlag && !instance.pBackupData;
    return instance.pBackupData.get() == values + instance.nwSlotCount &&
           instance.pcNetFlag.get() == reinterpret_cast<const uint8_t*>(values + size_t(instance.nwSlotCount) * 2);
}

// The bytes a kept record spans, read from its (unpoisoned) head.
size_t KeptBytes(SInstance& instance) {
    if (instance.uData.get() != ValuesOf(instance)) return sizeof(SInstance);
    return RecordBytes(!instance.pBackupData, instance.nwSlotCount);
}

}  // namespace

std::unique_ptr<SInstance> MakeInstanceRecord(bool localOnly, uint16_t slotCount) {
    const size_t bytes = RecordBytes(localOnly, slotCount);
    void* block = ::operator new(bytes);
    // The entries start zeroed: every slot and flag is 0.
    std::memset(static_cast<char*>(block) + sizeof(SInstance), 0, bytes - sizeof(SInstance));
    std::unique_ptr<SInstance> instance(::new (block) SInstance());
    instance->ndSerial = NextSerial();
    AttachArrays(*instance, localOnly, slotCount);
    return instance;
}

void* SInstance::operator new(size_t size) { return ::operator new(size); }

void SInstance::operator delete(void* at) { ::operator delete(at); }

SInstancePool::~SInstancePool() {
    for (std::unique_ptr<SInstance>& kept : m_free) {
        ASAN_UNPOISON_MEMORY_REGION(kept.get(), sizeof(SInstance));
        ASAN_UNPOISON_MEMORY_REGION(kept.get(), KeptBytes(*kept));
    }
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
        ASAN_UNPOISON_MEMORY_REGION(kept.get(), KeptBytes(*kept));
        if (kept->nwSlotCount != slotCount || !MadeHere(*kept, localOnly)) continue;
        // Everything is made anew, as a new record would be.
        std::memset(static_cast<void*>(ValuesOf(*kept)), 0, BlockEntries(localOnly, slotCount) * sizeof(UVokData));
        *kept = SInstance();
        kept->ndSerial = NextSerial();
        AttachArrays(*kept, localOnly, slotCount);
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
    // What the record owns apart would be taken for a leak once poisoned; a
    // new making drops it anyway.
    instance->sendUnite.reset();
    instance->ownedTypes.reset();
    const size_t bytes = KeptBytes(*instance);
    m_free.emplace_back(instance);
    // A use through a pointer kept past the release is still caught in an
    // address-checked build: the whole record and its entries are poisoned.
    // The pool's list owns the block, so the leak checker still finds it.
    ASAN_POISON_MEMORY_REGION(instance, bytes);
    instance = nullptr;
    return true;
}

}  // namespace VokD3D
