// Terrain files pass through memory whole: the data reader holds a file's
// bytes, parsed with a bounded cursor, and a save is built field by field
// (little-endian) and written in one piece before it replaces the old file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace VokD3D {

class TerrainByteWriter {
public:
    void Bytes(const void* data, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + n);
    }
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v) {
        m_bytes.push_back(static_cast<uint8_t>(v));
        m_bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v) {
        uint32_t u;
        memcpy(&u, &v, 4);
        U32(u);
    }
    void F32s(const float* v, size_t n) {
        for (size_t i = 0; i < n; ++i) F32(v[i]);
    }
    void I16s(const int16_t* v, size_t n) {
        m_bytes.reserve(m_bytes.size() + 2 * n);
        for (size_t i = 0; i < n; ++i) I16(v[i]);
    }
    void U16s(const uint16_t* v, size_t n) {
        m_bytes.reserve(m_bytes.size() + 2 * n);
        for (size_t i = 0; i < n; ++i) U16(v[i]);
    }
    void Reserve(size_t n) { m_bytes.reserve(n); }

    const std::vector<uint8_t>& Data() const { return m_bytes; }
    std::vector<uint8_t>& Data() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace VokD3D
