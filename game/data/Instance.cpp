#include "game/data/Instance.h"

#include <atomic>
#include <cstring>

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

std::unique_ptr<SInstance> MakeInstanceRecord(bool localOnly, uint16_t slotCount) {
    auto instance = std::make_unique<SInstance>();
    instance->ndSerial = NextSerial();
    instance->nwSlotCount = slotCount;
    // make_unique of an array value-initialises: every slot and flag is 0.
    instance->uData = std::make_unique<UVokData[]>(slotCount);
    if (!localOnly) {
        instance->pcNetFlag = std::make_unique<uint8_t[]>(slotCount);
        instance->pcModify = std::make_unique<uint8_t[]>(slotCount);
        instance->pcCastFlag = std::make_unique<uint8_t[]>(slotCount);
        instance->pcDBFlag = std::make_unique<uint8_t[]>(slotCount);
        instance->pBackupData = std::make_unique<UVokData[]>(slotCount);
    }
    return instance;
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
    delete instance;
    instance = nullptr;
    return true;
}

}  // namespace VokD3D
