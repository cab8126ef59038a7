#include "game/data/Lzrw1.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace VokD3D {

namespace {

constexpr uint32_t kItemMax = 16;        // longest copy, and items per group
constexpr uint32_t kMaxDistance = 4095;  // 12-bit copy offset
constexpr uint32_t kHashSize = 4096;

inline uint32_t HashOf(const uint8_t* p) {
    uint32_t v = ((((uint32_t(p[0]) << 4) ^ p[1]) << 4) ^ p[2]);
    return ((40543u * v) >> 4) & (kHashSize - 1);
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Number of equal leading bytes of a and b, at most 16. Both must have 16
// readable bytes.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t x = Load64(a) ^ Load64(b);
        if (x) return uint32_t(std::countr_zero(x)) >> 3;
        x = Load64(a + 8) ^ Load64(b + 8);
        if (x) return 8 + (uint32_t(std::countr_zero(x)) >> 3);
        return 16;
    } else {
        uint32_t n = 0;
        while (n < kItemMax && a[n] == b[n]) ++n;
        return n;
    }
}

inline void PutControl(uint8_t* at, uint32_t control) {
    at[0] = uint8_t(control & 0xFF);
    at[1] = uint8_t(control >> 8);
}

// A copy from dist bytes back, overlapping like a byte loop. Always writes
// 16 bytes, whatever the item's length; the caller guarantees the room and
// advances by the real length.
inline void CopyMatchWide(uint8_t* out, uint32_t dist) {
    const uint8_t* from = out - dist;
    if (dist >= 16) {
        std::memcpy(out, from, 16);
    } else if (dist >= 8) {
        // The second half reads bytes the first half has just written.
        std::memcpy(out, from, 8);
        std::memcpy(out + 8, from + 8, 8);
    } else {
        // Short distances repeat a pattern; a fixed count of 16 saves a
        // length-dependent branch, the extra bytes are overwritten later.
        for (uint32_t i = 0; i < 16; ++i) out[i] = from[i];
    }
}

}  // namespace

int Lzrw1Compress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t destinationCapacity,
                  uint32_t* resultLength) {
    if (!resultLength) return 0;
    *resultLength = 0;
    if (sourceLength > kLzrw1MaxSource || !destination || (!source && sourceLength) ||
        destinationCapacity < Lzrw1CompressBound(sourceLength))
        return 0;

    destination[0] = LZRW1_FLAG_COMPRESS;
    destination[1] = destination[2] = destination[3] = 0;
    uint8_t* out = destination + kLzrw1FlagBytes;
    uint8_t* control_at = out;
    out += 2;
    const uint8_t* const out_limit = destination + sourceLength;
    uint32_t control = 0;
    uint32_t control_bits = 0;

    // Candidate positions plus one; 0 is "no candidate yet in this call".
    uint32_t table[kHashSize];
    std::memset(table, 0, sizeof table);

    uint32_t pos = 0;
    for (;;) {
        if (out > out_limit) {
            if (sourceLength) std::memcpy(destination + kLzrw1FlagBytes, source, sourceLength);
            destination[0] = LZRW1_FLAG_COPY;
            *resultLength = sourceLength + kLzrw1FlagBytes;
            return 1;
        }
        uint32_t remain = sourceLength - pos;
        uint32_t block = kItemMax;
        if (remain < kItemMax * kItemMax) {
            block = 1;
            if (remain < kItemMax) {
                if (remain == 0) break;
                *out++ = source[pos++];
                ++control_bits;
                block = 0;
            }
        }
        // Every item of a block starts with at least 16 source bytes left:
        // 16-item blocks need 256 bytes, single items 16.
        for (uint32_t i = 0; i < block; ++i) {
            const uint8_t* p = source + pos;
            uint32_t h = HashOf(p);
            uint32_t cand = table[h];
            table[h] = pos + 1;
            uint32_t len = 0;
            uint32_t dist = 0;
            if (cand != 0) {
                dist = pos - (cand - 1);
                if (dist != 0 && dist <= kMaxDistance) len = MatchLength(p, source + (cand - 1));
            }
            if (len < 3) {
                *out++ = *p;
                ++pos;
            } else {
                *out++ = uint8_t(((dist & 0xF00) >> 4) + (len - 1));
                *out++ = uint8_t(dist & 0xFF);
                pos += len;
                control |= 1u << control_bits;
            }
            ++control_bits;
        }
        if (control_bits == kItemMax) {
            PutControl(control_at, control);
            control_at = out;
            out += 2;
            control = 0;
            control_bits = 0;
        }
    }
    PutControl(control_at, control);
    if (control_at + 2 == out) out -= 2;  // a control word with no items is not written
    *resultLength = uint32_t(out - destination);
    return 1;
}

int Lzrw1Decompress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t destinationCapacity,
                    uint32_t* resultLength) {
    if (!resultLength) return 0;
    *resultLength = 0;
    if (!source || sourceLength < kLzrw1FlagBytes) return 0;
    if (!destination) destinationCapacity = 0;

    if (source[0] == LZRW1_FLAG_COPY) {
        uint32_t n = sourceLength - kLzrw1FlagBytes;
        if (n > destinationCapacity) return 0;
        if (n) std::memcpy(destination, source + kLzrw1FlagBytes, n);
        *resultLength = n;
        return 1;
    }

    const uint8_t* in = source + kLzrw1FlagBytes;
    const uint8_t* const in_end = source + sourceLength;
    uint8_t* out = destination;
    uint8_t* const out_end = destination + destinationCapacity;

    // Whole groups while both sides have room for the widest group plus the
    // over-long writes and reads of the fast copies: a group reads at most
    // 2 + 32 bytes (+16 read ahead by a literal run) and writes at most 256
    // (+16 written ahead by a copy).
    constexpr ptrdiff_t kGroupIn = 2 + 2 * kItemMax + 16;
    constexpr ptrdiff_t kGroupOut = kItemMax * kItemMax + 16;
    while (in_end - in >= kGroupIn && out_end - out >= kGroupOut) {
        // A marker bit above the 16 control bits ends the group: the group
        // is done when only the marker is left.
        uint32_t control = uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (1u << kItemMax);
        in += 2;
        while (control != 1) {
            if (control & 1) {
                uint32_t b0 = in[0];
                uint32_t dist = ((b0 & 0xF0) << 4) | in[1];
                uint32_t len = (b0 & 0x0F) + 1;
                in += 2;
                if (dist == 0 || dist > uint32_t(out - destination)) return 0;
                CopyMatchWide(out, dist);
                out += len;
                control >>= 1;
            } else {
                // A run of literals up to the next copy bit or the group end.
                uint32_t run = uint32_t(std::countr_zero(control));
                std::memcpy(out, in, 16);
                out += run;
                in += run;
                control >>= run;
            }
        }
    }

    uint32_t control = 0;
    uint32_t control_bits = 0;
    while (in != in_end) {
        if (control_bits == 0) {
            if (in_end - in < 2) return 0;
            control = uint32_t(in[0]) | (uint32_t(in[1]) << 8);
            in += 2;
            control_bits = kItemMax;
            // The compressor never ends on a control word: an item is due.
            if (in == in_end) return 0;
        }
        if (control & 1) {
            if (in_end - in < 2) return 0;
            uint32_t b0 = in[0];
            uint32_t dist = ((b0 & 0xF0) << 4) | in[1];
            uint32_t len = (b0 & 0x0F) + 1;
            in += 2;
            if (dist == 0 || dist > uint32_t(out - destination)) return 0;
            if (uint32_t(out_end - out) < len) return 0;
            const uint8_t* from = out - dist;
            for (uint32_t i = 0; i < len; ++i) out[i] = from[i];
            out += len;
        } else {
            if (out == out_end) return 0;
            *out++ = *in++;
        }
        control >>= 1;
        --control_bits;
    }
    *resultLength = uint32_t(out - destination);
    return 1;
}

}  // namespace VokD3D
