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
        if (m_keys.empty() || !Valid(key)) return nullptr;
        for (size_t at = Home(key);; at = (at + 1) & Mask()) {
            if (m_keys[at] == Bits(key)) return &m_values[at];
            if (m_keys[at] == kEmpty) return nullptr;
        }
    }
    uint32_t* Find(const void* key) { return const_cast<uint32_t*>(static_cast<const CPtrIndex*>(this)->Find(key)); }
    // False when the key is there already (its number stays) or cannot be
    // a record's address.
    bool Insert(const void* key, uint32_t value) {
        if (!Valid(key) || Contains(key)) return false;
        if ((m_used + 1) * 2 > m_keys.size()) Rehash(m_keys.empty() ? 16 : (m_size + 1) * 4);
        size_t at = Home(key);
        while (m_keys[at] != kEmpty && m_keys[at] != kGone) at = (at + 1) & Mask();
        if (m_keys[at] == kEmpty) ++m_used;
        m_keys[at] = Bits(key);
        m_values[at] = value;
        ++m_size;
        return true;
    }
    bool Erase(const void* key) {
        uint32_t* value = Find(key);
        if (!value) return false;
        m_keys[size_t(value - m_values.data())] = kGone;
        --m_size;
        return true;
    }
    void Clear() {
        m_keys.clear();
        m_values.clear();
        m_size = m_used = 0;
    }
    size_t Size() const { return m_size; }

private:
    static constexpr uintptr_t kEmpty = 0, kGone = 1;
    static bool Valid(const void* key) { return reinterpret_cast<uintptr_t>(key) > kGone; }
    static uintptr_t Bits(const void* key) { return reinterpret_cast<uintptr_t>(key); }
    size_t Mask() const { return m_keys.size() - 1; }
    size_t Home(const void* key) const {
        return size_t((uint64_t(Bits(key)) >> 4) * 0x9E3779B97F4A7C15ull >> 20) & Mask();
    }
    void Rehash(size_t atLeast) {
        size_t capacity = 16;
        while (capacity < atLeast) capacity *= 2;
        std::vector<uintptr_t> keys(capacity, kEmpty);
        std::vector<uint32_t> values(capacity, 0);
        keys.swap(m_keys);
        values.swap(m_values);
        m_used = m_size = 0;
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] != kEmpty && keys[i] != kGone) Insert(reinterpret_cast<const void*>(keys[i]), values[i]);
    }

    std::vector<uintptr_t> m_keys;
    std::vector<uint32_t> m_values;
    size_t m_size = 0;
    size_t m_used = 0;  // entries and gone marks
};

}  // namespace VokD3D
