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
    bool Insert(const void* key, uint32_t value) { return Add(key, value) != nullptr; }
    // Inserts and hands back the new entry's number (valid until the next
    // change), or null where Insert answers false: one walk where a test,
    // an insert and a look-up would make three.
    uint32_t* Add(const void* key, uint32_t value) {
        if (!Valid(key)) return nullptr;
        if ((m_size + 1) * 2 > m_entries.size()) Rehash(m_entries.empty() ? 16 : m_entries.size() * 2);
        size_t at = Home(key);
        for (;; at = (at + 1) & Mask()) {
            const uintptr_t k = m_entries[at].key;
            if (k == Bits(key)) return nullptr;
            if (k == kEmpty) break;
        }
        m_entries[at] = {Bits(key), value};
        ++m_size;
        return &m_entries[at].value;
    }
    // The entries after the removed one in its run move back into the
    // hole, so no mark is left: a set that keeps taking and losing records
    // (a read of rows, then their deletion) never walks past dead entries.
    bool Erase(const void* key) {
        size_t hole = At(key);
        if (hole == kNone) return false;
        for (size_t j = (hole + 1) & Mask(); m_entries[j].key != kEmpty; j = (j + 1) & Mask()) {
            // An entry may fill the hole when the hole lies between its
            // home and where it stands.
            const size_t home = Home(reinterpret_cast<const void*>(m_entries[j].key));
            if (((j - home) & Mask()) >= ((j - hole) & Mask())) {
                m_entries[hole] = m_entries[j];
                hole = j;
            }
        }
        m_entries[hole] = SEntry{};
        --m_size;
        return true;
    }
    void Clear() {
        m_entries.clear();
        m_size = 0;
    }
    size_t Size() const { return m_size; }

private:
    static constexpr uintptr_t kEmpty = 0;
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
    static bool Valid(const void* key) { return reinterpret_cast<uintptr_t>(key) > 1; }
    static uintptr_t Bits(const void* key) { return reinterpret_cast<uintptr_t>(key); }
    size_t Mask() const { return m_entries.size() - 1; }
    size_t Home(const void* key) const {
        return size_t((uint64_t(Bits(key)) >> 4) * 0x9E3779B97F4A7C15ull >> 20) & Mask();
    }
    void Rehash(size_t capacity) {
        std::vector<SEntry> entries(capacity);
        entries.swap(m_entries);
        for (const SEntry& e : entries) {
            if (e.key == kEmpty) continue;
            size_t at = Home(reinterpret_cast<const void*>(e.key));
            while (m_entries[at].key != kEmpty) at = (at + 1) & Mask();
            m_entries[at] = e;
        }
    }

    std::vector<SEntry> m_entries;
    size_t m_size = 0;
};

}  // namespace VokD3D
