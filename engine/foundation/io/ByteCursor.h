// A read cursor over bytes that came from outside (files, package entries,
// frames): every read is checked against the end, all or nothing, and values
// are taken as little-endian whatever the host's order. The one reader under
// the package's reads (CPack) and the resource data reader (CSerializer);
// ByteWriter is its write side.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace VokD3D {

class ByteCursor {
public:
    // Whether the host keeps values least significant byte first, as the
    // data are (this header is also built as C++17, without std::endian).
    static constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

    ByteCursor() = default;
    ByteCursor(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0) {}

    size_t Position() const { return m_pos; }
    size_t Size() const { return m_size; }
    size_t Remaining() const { return m_size - m_pos; }
    const uint8_t* Data() const { return m_data; }
    const uint8_t* Here() const { return m_data + m_pos; }

    // False (and the cursor unchanged) past the end.
    bool Seek(size_t pos) {
        if (pos > m_size) return false;
        m_pos = pos;
        return true;
    }
    bool Skip(size_t n) {
        if (n > Remaining()) return false;
        m_pos += n;
        return true;
    }
    // Whether n records of `each` bytes could still follow; a count read from
    // the data is checked with this before anything is allocated for it.
    bool Holds(uint64_t n, size_t each) const { return each == 0 || n <= Remaining() / each; }

    // Vouches for the next n bytes at once and moves past them: `at` points
    // at them, to be decoded with the *At helpers below. False (and the
    // cursor unchanged) when fewer remain. A record or an array is checked
    // once instead of field by field.
    bool Take(size_t n, const uint8_t*& at) {
        if (n > Remaining()) return false;
        at = m_data + m_pos;
        m_pos += n;
        return true;
    }
    // Little-endian values from bytes a Take has vouched for.
    static uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
    static uint32_t U32At(const uint8_t* p) {
        uint32_t v;
        if constexpr (kLittleEndianHost) {
            memcpy(&v, p, 4);
        } else {
            v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                static_cast<uint32_t>(p[3]) << 24;
        }
        return v;
    }
    static int32_t I32At(const uint8_t* p) { return static_cast<int32_t>(U32At(p)); }
    static float F32At(const uint8_t* p) {
        const uint32_t u = U32At(p);
        float v;
        memcpy(&v, &u, 4);
        return v;
    }
    // n 32-bit floats from vouched bytes.
    static void F32sAt(const uint8_t* p, float* dst, size_t n) {
        if constexpr (kLittleEndianHost) {
            if (n) memcpy(dst, p, 4 * n);
        } else {
            for (size_t i = 0; i < n; ++i) dst[i] = F32At(p + 4 * i);
        }
    }

    bool ReadBytes(void* dst, size_t n) {
        if (n > Remaining()) return false;
        if (n) memcpy(dst, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    bool ReadU8(uint8_t& v) {
        if (Remaining() < 1) return false;
        v = m_data[m_pos++];
        return true;
    }
    // n 16-bit values into dst, each in the host's order.
    bool ReadU16s(void* dst, size_t n) {
        if (n > Remaining() / 2) return false;
        auto* out = static_cast<uint8_t*>(dst);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = m_data + m_pos + 2 * i;
            const uint16_t v = static_cast<uint16_t>(p[0] | p[1] << 8);
            memcpy(out + 2 * i, &v, 2);
        }
        m_pos += 2 * n;
        return true;
    }
    bool ReadU16(uint16_t& v) {
        if (Remaining() < 2) return false;
        v = U16At(m_data + m_pos);
        m_pos += 2;
        return true;
    }
    bool ReadI16(int16_t& v) {
        uint16_t u;
        if (!ReadU16(u)) return false;
        v = static_cast<int16_t>(u);
        return true;
    }
    bool ReadU32(uint32_t& v) {
        if (Remaining() < 4) return false;
        v = U32At(m_data + m_pos);
        m_pos += 4;
        return true;
    }
    bool ReadI32(int32_t& v) {
        uint32_t u;
        if (!ReadU32(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool ReadF32(float& v) {
        uint32_t u;
        if (!ReadU32(u)) return false;
        memcpy(&v, &u, 4);
        return true;
    }
    bool ReadU64(uint64_t& v) {
        if (Remaining() < 8) return false;
        uint64_t u = 0;
        for (int i = 7; i >= 0; --i) u = u << 8 | m_data[m_pos + i];
        v = u;
        m_pos += 8;
        return true;
    }
    bool ReadI64(int64_t& v) {
        uint64_t u;
        if (!ReadU64(u)) return false;
        v = static_cast<int64_t>(u);
        return true;
    }
    bool ReadF64(double& v) {
        uint64_t u;
        if (!ReadU64(u)) return false;
        memcpy(&v, &u, 8);
        return true;
    }
    // int32 byte count, then that many bytes (no terminator). Refuses a
    // negative count, one past the end and one above maxLength; the cursor
    // stays where it was.
    bool ReadString(std::string& out, size_t maxLength) {
        size_t start = m_pos;
        int32_t n;
        if (!ReadI32(n)) return false;
        if (n < 0 || static_cast<size_t>(n) > maxLength || static_cast<size_t>(n) > Remaining()) {
            m_pos = start;
            return false;
        }
        out.assign(reinterpret_cast<const char*>(m_data + m_pos), static_cast<size_t>(n));
        m_pos += static_cast<size_t>(n);
        return true;
    }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
};

}  // namespace VokD3D
