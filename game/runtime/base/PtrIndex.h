// An open-addressed map from record addresses to 32-bit numbers: the
// membership tests and removals that every instance's life makes in the
// live set and in every class list, without a heap node per entry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VokD3D {

class CPtrIndex {
public:
    bool Contains(const void* key) const { return Find(key) != nullptr; }
    // The number kept for a key, or null.
    const uint32_t* Find(const void* key) const {
        const size_t at = At(key);
        return at == kNone ? nullptr : &m_entries[at].value;
    }
    uint32_t* Find(const void* key) { return const_cast<uint32_t*>(static_cast<const CPtrIndex*>(this)->Find(key)); }
    // False when the key is there already (its number stays) or cannot be
    // a record's address.
    bool Insert(const void* key, uint32_t value) {
        if (!Valid(key)) return false;
        if ((m_used + 1) * 2 > m_entries.size()) Rehash(m_entries.empty() ? 16 : (m_size + 1) * 4);
        // One walk both looks for the key and finds where it would go: the
        // first gone mark on the way, else the empty entry that ends it.
        size_t free = kNone;
        size_t at = Home(key);
        for (;; at = (at + 1) & Mask()) {
            const uintptr_t k = m_entries[at].key;
            if (k == Bits(key)) return false;
            if (k == kEmpty) break;
            if (k == kGone && free == kNone) free = at;
        }
        if (free == kNone) {
            free = at;
            ++m_used;
        }
        m_entries[free] = {Bits(key), value};
        ++m_size;
        return true;
    }
    bool Erase(const void* key) {
        const size_t at = At(key);
        if (at == kNone) return false;
        m_entries[at].key = kGone;
        --m_size;
        return true;
    }
    void Clear() {
        m_entries.clear();
        m_size = m_used = 0;
    }
    size_t Size() const { return m_size; }

private:
    static constexpr uintptr_t kEmpty = 0, kGone = 1;
    // Key and number side by side: a probe reads one cache line, not two.
    struct SEntry {
        uintptr_t key = kEmpty;
        uint32_t value = 0;
    };
    static constexpr size_t kNone = SIZE_MAX;
    // The key's entry, or kNone.
    size_t At(const void* key) const {
        if (m_entries.empty() || !Valid(key)) return kNone;
        for (size_t at = Home(key);; at = (at + 1) & Mask()) {
            if (m_entries[at].key == Bits(key)) return at;
            if (m_entries[at].key == kEmpty) return kNone;
        }
    }
    static bool Valid(const void* key) { return reinterpret_cast<uintptr_t>(key) > kGone; }
    static uintptr_t Bits(const void* key) { return reinterpret_cast<uintptr_t>(key); }
    size_t Mask() const { return m_entries.size() - 1; }
    size_t Home(const void* key) const {
        return size_t((uint64_t(Bits(key)) >> 4) * 0x9E3779B97F4A7C15ull >> 20) & Mask();
    }
    void Rehash(size_t atLeast) {
        size_t capacity = 16;
        while (capacity < atLeast) capacity *= 2;
        std::vector<SEntry> entries(capacity);
        entries.swap(m_entries);
        m_used = m_size = 0;
        for (const SEntry& e : entries)
            if (e.key != kEmpty && e.key != kGone) Insert(reinterpret_cast<const void*>(e.key), e.value);
    }

    std::vector<SEntry> m_entries;
    size_t m_size = 0;
    size_t m_used = 0;  // entries and gone marks
};

}  // namespace VokD3D
