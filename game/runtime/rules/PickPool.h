// The entries of the rule pass's match lists: handed out in order from
// chunks that are made when first needed and kept until the pool is
// released, and all taken back at once when a pass begins. Nothing is freed
// one at a time, so a pass allocates nothing once its chunks exist.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "game/runtime/rules/VokRuleSpace.h"

namespace VokD3D {

class CPickPool {
public:
    CPickPool() = default;
    CPickPool(const CPickPool&) = delete;
    CPickPool& operator=(const CPickPool&) = delete;

    // Frees earlier chunks; the first allocation starts chunk 0.
    void Init(int entriesPerChunk, int chunkLimit, const char* name);
    void Release();
    // Every entry handed out is void; the chunks stay.
    void Reset();
    // The next entry, or null when the chunk limit is reached or a chunk
    // cannot be made; the limit is reported once per reset.
    // Inline: the rule pass takes one per match.
    SInstanceIndex* Alloc() {
        if (m_used >= m_perChunk) return AllocInNewChunk();
        SInstanceIndex* entry = m_chunk + m_used++;
        *entry = SInstanceIndex();
        return entry;
    }
    // `n` entries, all or none: a failure gives back those already taken.
    bool AllocTogether(int n, SInstanceIndex** out);

    const char* Name() const { return m_name; }
    int ChunksMade() const;
    int ChunkLimit() const { return int(m_chunks.size()); }
    int EntriesPerChunk() const { return m_perChunk; }
    // Entries handed out since the last reset.
    int64_t InUse() const;

private:
    bool Grow();
    SInstanceIndex* AllocInNewChunk();

    char m_name[32] = {};
    std::vector<std::unique_ptr<SInstanceIndex[]>> m_chunks;
    SInstanceIndex* m_chunk = nullptr;  // chunk m_current's entries
    int m_current = -1;
    int m_used = 1;  // as full: the first allocation makes a chunk
    int m_perChunk = 1;
    bool m_limitReported = false;
};

}  // namespace VokD3D
