// An open-addressed map from record addresses to 32-bit numbers: the
// membership tests and removals that every instance's life makes in the
// live set and in every class list, without a heap node per entry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/core/FlatTable.h"

namespace VokD3D {

class CPtrIndex {
public:
    bool Contains(const void* key) const { return Valid(key) && m_table.count(key) != 0; }
    // The number kept for a key, or null.
    const uint32_t* Find(const void* key) const {
        if (!Valid(key)) return nullptr;
        auto at = m_table.find(key);
        return at == m_table.end() ? nullptr : &at->second;
    }
    uint32_t* Find(const void* key) { return const_cast<uint32_t*>(static_cast<const CPtrIndex*>(this)->Find(key)); }
    // False when the key is there already (its number stays) or cannot be
    // a record's address.
    bool Insert(const void* key, uint32_t value) { return Add(key, value) != nullptr; }
    // Inserts and hands back the new entry's number (valid until the next
    // change), or null where Insert answers false: one walk where a test,
    // an insert and a look-up would make three.
    uint32_t* Add(const void* key, uint32_t value) {
        if (!Valid(key)) return nullptr;
        auto [at, made] = m_table.insert(key, value);
        return made ? &at->second : nullptr;
    }
    // No mark is left behind, so a set that keeps taking and losing records
    // (a read of rows, then their deletion) never walks past dead entries.
    bool Erase(const void* key) { return Valid(key) && m_table.erase(key); }
    void Clear() { m_table.clear(); }
    size_t Size() const { return m_table.size(); }

private:
    // Key and number side by side: a probe reads one cache line, not two.
    struct SKeys {
        using Stored = uintptr_t;
        static constexpr Stored kEmpty = 0;
        static Stored Store(const void* key) { return reinterpret_cast<uintptr_t>(key); }
        // Records lie at least 16 bytes apart.
        static uint64_t Hash(Stored key) { return uint64_t(key) >> 4; }
        static constexpr size_t kMaxLoadPercent = 50;
    };
    static bool Valid(const void* key) { return reinterpret_cast<uintptr_t>(key) > 1; }

    TFlatTable<const void*, uint32_t, SKeys> m_table;
};

}  // namespace VokD3D
