// A small growable array of plain values (bone ids and the like). It keeps
// the growth rule the skeleton code was tuned for: an append that finds no
// room reserves count × 2 + 1.
#pragma once
#include <cstring>
#include <new>
#include <type_traits>

namespace VokD3D {

template <class T>
class TArray {
    static_assert(std::is_trivially_copyable_v<T>, "TArray holds plain values");

public:
    TArray() = default;
    ~TArray() { Clear(); }
    TArray(const TArray& other) { *this = other; }
    TArray& operator=(const TArray& other) {
        if (this == &other) return *this;
        Clear();
        if (other.m_nCount > 0 && Reserve(other.m_nCount)) {
            std::memcpy(m_pItems, other.m_pItems, sizeof(T) * static_cast<size_t>(other.m_nCount));
            m_nCount = other.m_nCount;
        }
        return *this;
    }

    // Makes room for n values; keeps the first min(count, n) and cuts the
    // count to n when it was larger. False when the memory is not there.
    bool Reserve(int n) {
        if (n < 0) return false;
        T* items = n ? new (std::nothrow) T[n] : nullptr;
        if (n && !items) return false;
        int keep = m_nCount < n ? m_nCount : n;
        if (keep > 0) std::memcpy(items, m_pItems, sizeof(T) * static_cast<size_t>(keep));
        if (m_bOwnsItems) delete[] m_pItems;
        m_pItems = items;
        m_nCapacity = n;
        m_nCount = keep;
        m_bOwnsItems = true;
        return true;
    }

    bool Append(const T& value) {
        if (m_nCapacity < m_nCount + 1 && !Reserve(m_nCount * 2 + 1)) return false;
        m_pItems[m_nCount++] = value;
        m_bState = false;
        return true;
    }

    void Clear() {
        if (m_bOwnsItems) delete[] m_pItems;
        m_pItems = nullptr;
        m_nCapacity = 0;
        m_nCount = 0;
        m_bOwnsItems = true;
        m_bState = true;
    }

    int Count() const { return m_nCount; }
    int Capacity() const { return m_nCapacity; }
    bool IsFresh() const { return m_bState; }
    T& operator[](int i) { return m_pItems[i]; }
    const T& operator[](int i) const { return m_pItems[i]; }
    const T* begin() const { return m_pItems; }
    const T* end() const { return m_pItems + m_nCount; }

private:
    T* m_pItems = nullptr;
    int m_nCapacity = 0;
    int m_nCount = 0;
    bool m_bOwnsItems = true;
    bool m_bState = true;  // true after construction and clearing, false after an append
};

}  // namespace VokD3D
