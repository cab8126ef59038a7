// A named block of memory shared with other processes: the launcher's
// hand-over and the debug link. Every block opened with Open starts with a
// 16-bit count of the openings not yet closed.
#pragma once
#include <cstdint>
#include <string>

#include "platform/SharedMemory.h"

namespace VokD3D {

class CSharedMemory {
public:
    CSharedMemory() = default;
    ~CSharedMemory() { Close(); }
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    // Creates the block with the given size, readable and writable by this
    // user only (it may carry a login ticket), maps all of it zero-filled.
    // 0 on success, else the system's error code.
    uint32_t Create(const char* name, unsigned long size);
    // Maps an existing block and raises its open count by one. The system's
    // error code when it cannot be opened; -1 when it cannot be mapped or is
    // too short to hold the count.
    uint32_t Open(const char* name);
    void* GetMem() const { return m_block.view; }
    unsigned long GetSize() const { return static_cast<unsigned long>(m_block.size); }
    // Unmaps and closes, lowering the open count an Open raised; a block
    // this object created loses its name.
    void Close();

private:
    vokplat::SharedBlock m_block;
    bool m_counted = false;  // Open raised the block's count
    std::string m_createdName;
};

}  // namespace VokD3D
