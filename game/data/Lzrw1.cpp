#include "game/data/Lzrw1.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace VokD3D {

namespace {

constexpr uint32_t kItemMax = 16;        // longest copy, and items per group
constexpr uint32_t kMaxDistance = 4095;  // 12-bit copy offset
constexpr uint32_t kHashSize = 4096;

// Table entries are positions plus this bias: the zeroed table then holds
// only candidates too far back to copy from, so one comparison rejects both
// "no candidate yet" and "out of reach".
constexpr uint32_t kTableBias = kMaxDistance + 1;

// Eight bytes with p[0] at the low end, whatever the machine's order.
inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// The hash of the three bytes at p, given the bytes p[0], p[1], p[2] in that
// order from the low end of `bytes`.
inline uint32_t HashOf(uint32_t bytes) {
    uint32_t p0 = bytes & 0xFF, p1 = (bytes >> 8) & 0xFF, p2 = (bytes >> 16) & 0xFF;
    uint32_t v = (((p0 << 4) ^ p1) << 4) ^ p2;
    return ((40543u * v) >> 4) & (kHashSize - 1);
}

// The match length of a and b (at most 16) when the first 8 bytes of each,
// read as little-endian words, differ by `diff`.
inline uint32_t MatchLengthFrom(uint64_t diff, const uint8_t* a, const uint8_t* b) {
    if (diff) return uint32_t(std::countr_zero(diff)) >> 3;
    const uint64_t x = Load64(a + 8) ^ Load64(b + 8);
    if (x) return 8 + (uint32_t(std::countr_zero(x)) >> 3);
    return 16;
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
        // Short distances repeat a pattern of dist bytes. Four bytes one by
        // one, then the source is moved back by whole patterns (or ahead,
        // for distances below 4) so that it lies at least 8 bytes behind
        // the output and the rest goes in 8-byte steps.
        static constexpr uint32_t kAhead[8] = {0, 1, 2, 1, 0, 4, 4, 4};
        static constexpr int kBack[8] = {0, 0, 0, -1, -4, 1, 2, 3};
        out[0] = from[0];
        out[1] = from[1];
        out[2] = from[2];
        out[3] = from[3];
        from += kAhead[dist];
        std::memcpy(out + 4, from, 4);
        from -= kBack[dist];
        std::memcpy(out + 8, from, 8);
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

    // Candidate positions plus kTableBias; 0 is "no candidate yet".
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
        auto item = [&](uint32_t bit) __attribute__((always_inline)) {
            const uint8_t* p = source + pos;
            const uint64_t head = Load64(p);
            const uint32_t h = HashOf(uint32_t(head));
            // dist is below the window only for a candidate of this call.
            const uint32_t dist = pos + kTableBias - table[h];
            table[h] = pos + kTableBias;
            // Out of reach, the comparison reads from p itself and the
            // reach decides. One branch on the outcome instead of one per
            // condition: on data with few matches the reach alone is a coin
            // toss, so the two are joined with bit operations.
            const uint32_t outOfReach = uint32_t(dist > kMaxDistance);
            const uint64_t diff = head ^ Load64(p - (dist & (outOfReach - 1)));
            if (((diff & 0xFFFFFF) | outOfReach) != 0) {
                *out++ = uint8_t(head);
                ++pos;
            } else {
                uint32_t len = MatchLengthFrom(diff, p, p - dist);
                *out++ = uint8_t(((dist & 0xF00) >> 4) + (len - 1));
                *out++ = uint8_t(dist & 0xFF);
                pos += len;
                control |= 1u << bit;
            }
        };
        if (block == kItemMax) {
            // A whole group: a fixed count the compiler can lay out flat.
#pragma GCC unroll 16
            for (uint32_t i = 0; i < kItemMax; ++i) item(i);
            control_bits = kItemMax;
        } else if (block == 1) {
            item(control_bits);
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
                // Distance 0 or from before the output's start.
                if (dist - 1 >= uint32_t(out - destination)) return 0;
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
