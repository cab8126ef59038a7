// The write side of ByteCursor: every file and wire format is built field by
// field, little-endian whatever the host's order, never by copying a struct.
//
// Two forms. A growing writer appends to a byte buffer (its own, or one the
// caller hands in and keeps); it refuses nothing. A fixed writer works in
// place over a caller's span of known size (a frame head, a message header
// inside a larger block) and refuses any write that would pass the span's
// end: the write leaves no byte behind, returns false and the writer remembers
// it (Ok()), so a run of writes can be checked once.
//
// Seek moves the position inside what exists (written bytes when growing,
// the span when fixed), so a count or length can be written over later.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace VokD3D {

class ByteWriter {
public:
    // Growing, into a buffer of its own.
    ByteWriter() : m_grow(&m_own) {}
    // Growing, appending to `sink`, which keeps what it held.
    explicit ByteWriter(std::vector<uint8_t>& sink) : m_grow(&sink), m_pos(sink.size()) {}
    // Fixed, in place over `size` bytes at `data` (none when data is null).
    ByteWriter(void* data, size_t size) : m_fixed(static_cast<uint8_t*>(data)), m_size(data ? size : 0) {}

    // The writer may point at its own buffer: a copy would write into the
    // original's.
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    bool IsFixed() const { return m_grow == nullptr; }
    size_t Position() const { return m_pos; }
    // Bytes written so far (growing) or the span's size (fixed).
    size_t Size() const { return m_grow ? m_grow->size() : m_size; }
    // False once a write has been refused.
    bool Ok() const { return m_ok; }

    // False (and the position unchanged) past Size().
    bool Seek(size_t pos) {
        if (pos > Size()) return false;
        m_pos = pos;
        return true;
    }
    // Room for n more bytes ahead of time; a fixed writer has what it has.
    void Reserve(size_t n) {
        if (m_grow) m_grow->reserve(m_pos + n);
    }

    // The growing buffer (empty for a fixed writer). A caller may move it
    // out when done.
    const std::vector<uint8_t>& Data() const { return m_grow ? *m_grow : m_none; }
    std::vector<uint8_t>& Data() { return m_grow ? *m_grow : m_none; }

    bool Bytes(const void* data, size_t n) {
        uint8_t* at;
        if (!Claim(n, at)) return false;
        if (n) memcpy(at, data, n);
        return true;
    }
    bool Zeros(size_t n) {
        uint8_t* at;
        if (!Claim(n, at)) return false;
        if (n) memset(at, 0, n);
        return true;
    }
    bool U8(uint8_t v) { return Bytes(&v, 1); }
    bool I8(int8_t v) { return U8(static_cast<uint8_t>(v)); }
    bool U16(uint16_t v) {
        uint8_t* at;
        if (!Claim(2, at)) return false;
        Put(at, v, 2);
        return true;
    }
    bool I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
    bool U32(uint32_t v) {
        uint8_t* at;
        if (!Claim(4, at)) return false;
        Put(at, v, 4);
        return true;
    }
    bool I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    bool U64(uint64_t v) {
        uint8_t* at;
        if (!Claim(8, at)) return false;
        Put(at, v, 8);
        return true;
    }
    bool I64(int64_t v) { return U64(static_cast<uint64_t>(v)); }
    bool F32(float v) {
        uint32_t u;
        memcpy(&u, &v, 4);
        return U32(u);
    }
    bool F64(double v) {
        uint64_t u;
        memcpy(&u, &v, 8);
        return U64(u);
    }

    // Arrays are claimed whole: all of them are written or none.
    bool U16s(const uint16_t* v, size_t n) {
        if (n > SIZE_MAX / 2) return Refuse();
        uint8_t* at;
        if (!Claim(2 * n, at)) return false;
        for (size_t i = 0; i < n; ++i) Put(at + 2 * i, v[i], 2);
        return true;
    }
    bool I16s(const int16_t* v, size_t n) {
        if (n > SIZE_MAX / 2) return Refuse();
        uint8_t* at;
        if (!Claim(2 * n, at)) return false;
        for (size_t i = 0; i < n; ++i) Put(at + 2 * i, static_cast<uint16_t>(v[i]), 2);
        return true;
    }
    bool F32s(const float* v, size_t n) {
        if (n > SIZE_MAX / 4) return Refuse();
        uint8_t* at;
        if (!Claim(4 * n, at)) return false;
        for (size_t i = 0; i < n; ++i) {
            uint32_t u;
            memcpy(&u, v + i, 4);
            Put(at + 4 * i, u, 4);
        }
        return true;
    }

    // int32 byte count, then the bytes: what ByteCursor::ReadString reads.
    // A text longer than an int32 can count is refused.
    bool String(const std::string& text) {
        if (text.size() > 0x7FFFFFFFu) return Refuse();
        uint8_t* at;
        if (!Claim(4 + text.size(), at)) return false;
        Put(at, text.size(), 4);
        if (!text.empty()) memcpy(at + 4, text.data(), text.size());
        return true;
    }
    // A text field of `size` bytes: at most size - 1 characters of `text`
    // (up to its terminator), zeros after, so the field always ends in one.
    bool FixedText(const char* text, size_t size) {
        uint8_t* at;
        if (!Claim(size, at)) return false;
        if (size == 0) return true;
        size_t n = 0;
        if (text)
            while (n < size - 1 && text[n]) ++n;
        if (n) memcpy(at, text, n);
        memset(at + n, 0, size - n);
        return true;
    }

private:
    static void Put(uint8_t* at, uint64_t v, int width) {
        for (int i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    bool Refuse() {
        m_ok = false;
        return false;
    }
    // n bytes at the position, the position moved past them; false (and
    // nothing changed but Ok()) when a fixed span has not that many left.
    bool Claim(size_t n, uint8_t*& at) {
        if (m_grow) {
            if (n > m_grow->max_size() - m_pos) return Refuse();
            if (m_pos + n > m_grow->size()) m_grow->resize(m_pos + n);
            at = m_grow->data() + m_pos;
        } else {
            if (n > m_size - m_pos) return Refuse();
            at = m_fixed + m_pos;
        }
        m_pos += n;
        return true;
    }

    std::vector<uint8_t> m_own;
    std::vector<uint8_t> m_none;
    std::vector<uint8_t>* m_grow = nullptr;
    uint8_t* m_fixed = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    bool m_ok = true;
};

}  // namespace VokD3D
