#include "game/runtime/base/SharedMemory.h"

#include <atomic>
#include <cerrno>

#include "engine/foundation/core/Log.h"

namespace VokD3D {

uint32_t CSharedMemory::Create(const char* name, unsigned long size) {
    Close();
    int e = vokplat::CreateSharedBlock(name, size, m_block);
    if (e != 0) return static_cast<uint32_t>(e);
    m_createdName = name;
    return 0;
}

uint32_t CSharedMemory::Open(const char* name) {
    Close();
    int e = vokplat::OpenSharedBlock(name, sizeof(uint16_t), m_block);
    if (e == EACCES) {
        PLog(0)->Output(5, LOG_ERROR, "shared memory %s refused: not this user's or writable by others", name);
        return static_cast<uint32_t>(e);
    }
    if (e == EINVAL) return static_cast<uint32_t>(-1);
    if (e != 0) return static_cast<uint32_t>(e);
    // Other processes raise the count too: the increment must be one
    // indivisible step on the shared word.
    std::atomic_ref<uint16_t>(*static_cast<uint16_t*>(m_block.view)).fetch_add(1);
    m_counted = true;
    return 0;
}

void CSharedMemory::Close() {
    // The count says how many hold the block open: this opening goes.
    if (m_counted && m_block.view) std::atomic_ref<uint16_t>(*static_cast<uint16_t*>(m_block.view)).fetch_sub(1);
    m_counted = false;
    vokplat::CloseSharedBlock(m_block);
    if (!m_createdName.empty()) {
        vokplat::RemoveSharedBlockName(m_createdName.c_str());
        m_createdName.clear();
    }
}

}  // namespace VokD3D
