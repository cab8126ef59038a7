/*
 * Hands out match entries by moving a cursor, the chunk number m_current and the fill m_used,
 * through a table of chunk slots sized by Init. A full chunk sends Alloc through AllocInNewChunk
 * to Grow, which steps to the next slot and makes its memory only if no earlier pass did. Reset
 * puts the cursor back before chunk 0.
 */
#include "game/runtime/rules/PickPool.h"

#include <cstring>
#include <new>

#include "engine/foundation/core/Pool.h"

namespace VokD3D {

void CPickPool::Init(int entriesPerChunk, int chunkLimit, const char* name) {
    Release();
    m_chunks.resize(chunkLimit > 0 ? size_t(chunkLimit) : 0);
    m_perChunk = entriesPerChunk > 0 ? entriesPerChunk : 1;
    std::memset(m_name, 0, sizeof m_name);
    if (name) std::strncpy(m_name, name, sizeof m_name - 1);
    Reset();
}

void CPickPool::Release() {
    m_chunks.clear();
    m_chunk = nullptr;
    m_current = -1;
    // Equal to m_perChunk reads as full, so the next Alloc goes to Grow instead of through the
    // null m_chunk.
    m_used = m_perChunk;
}

void CPickPool::Reset() {
    m_chunk = nullptr;
    m_current = -1;
    m_used = m_perChunk;
    m_limitReported = false;
}

bool CPickPool::Grow() {
    if (m_current + 1 >= int(m_chunks.size())) {
        if (!m_limitReported) ReportPoolLimit(m_name, "内存扩展超过预定上限！");
        m_limitReported = true;
        return false;
    }
    std::unique_ptr<SInstanceIndex[]>& chunk = m_chunks[size_t(m_current + 1)];
    if (!chunk) chunk.reset(new (std::nothrow) SInstanceIndex[size_t(m_perChunk)]);
    if (!chunk) {
        if (!m_limitReported) ReportPoolLimit(m_name, "内存不足，扩展失败！");
        m_limitReported = true;
        return false;
    }
    ++m_current;
    m_chunk = chunk.get();
    m_used = 0;
    return true;
}

SInstanceIndex* CPickPool::AllocInNewChunk() {
    if (!Grow()) return nullptr;
    return Alloc();
}

bool CPickPool::AllocTogether(int n, SInstanceIndex** out) {
    const int current = m_current, used = m_used;
    for (int i = 0; i < n; ++i) {
        out[i] = Alloc();
        if (!out[i]) {
            // Chunks made on the way stay for the next pass.
            m_current = current;
            m_chunk = current >= 0 ? m_chunks[size_t(current)].get() : nullptr;
            m_used = used;
            return false;
        }
    }
    return true;
}

int CPickPool::ChunksMade() const {
    int made = 0;
    for (const auto& c : m_chunks) made += c ? 1 : 0;
    return made;
}

int64_t CPickPool::InUse() const {
    if (m_current < 0) return 0;
    // Chunks before the current one are full: with 100 per chunk, chunk 2 current and 7 used in
    // it, 2 * 100 + 7 = 207.
    return int64_t(m_current) * m_perChunk + m_used;
}

}  // namespace VokD3D
