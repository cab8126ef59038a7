/*
 * Tests the in-memory LZRW1 codec through two wrappers, Compress and Decompress, which put guard
 * bytes behind the output so that a write past the stated capacity shows up in whichever test uses
 * them. Some tests feed generated samples to the compressor and check size, flag byte and round
 * trip; Items takes such a stream apart so that the choice of literals and copies can be checked
 * too. Others build streams by hand, good and damaged, and hold the decoder to the format and to
 * its output limit.
 */
#include "game/data/Lzrw1.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/game/data/SampleData.h"

using namespace VokD3D;
using voktest::Bytes;

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

// Compresses into a buffer of exactly the documented bound followed by guard
// bytes, and checks that nothing past the bound was touched.
Bytes Compress(const Bytes& in) {
    uint32_t cap = Lzrw1CompressBound(uint32_t(in.size()));
    Bytes buf(cap + kGuardBytes, kGuard);
    uint32_t len = 0;
    EXPECT_EQ(Lzrw1Compress(in.data(), uint32_t(in.size()), buf.data(), cap, &len), 1);
    for (size_t i = cap; i < buf.size(); ++i) EXPECT_EQ(buf[i], kGuard) << "compressor wrote past its bound at " << i;
    buf.resize(len);
    return buf;
}

// Expands with the given capacity; guard bytes behind it must survive.
std::optional<Bytes> Decompress(const Bytes& stream, size_t cap) {
    // The guard bytes also keep buf.data() a real pointer when cap is 0, as in the empty round
    // trip.
    Bytes buf(cap + kGuardBytes, kGuard);
    // Starts at a value other than 0, so the check after a refusal proves that the decoder reset
    // it.
    uint32_t len = 12345;
    int ok = Lzrw1Decompress(stream.data(), uint32_t(stream.size()), buf.data(), uint32_t(cap), &len);
    for (size_t i = cap; i < buf.size(); ++i) EXPECT_EQ(buf[i], kGuard) << "decompressor wrote past its limit at " << i;
    if (!ok) {
        EXPECT_EQ(len, 0u);
        return std::nullopt;
    }
    EXPECT_LE(len, cap);
    buf.resize(len);
    return buf;
}

// One decoding step. A copy takes length bytes from distance back in the output; a literal adds
// one byte and is listed with distance 0 and length 1.
struct Item {
    bool copy;
    uint8_t literal;
    uint32_t distance, length;
};

// Splits a compressed stream into its items (the stream must be valid).
std::vector<Item> Items(const Bytes& s) {
    std::vector<Item> items;
    // Skips the 4-byte flag word without looking at it. A stored stream would be misread as items,
    // so callers assert the compressed flag first.
    size_t p = 4;
    uint32_t control = 0, bits = 0;
    while (p < s.size()) {
        if (bits == 0) {
            // Control words are little-endian and cover up to 16 items, the lowest bit standing
            // for the first. One is read only while bytes remain, so no word is expected after a
            // full final group.
            control = s[p] | (s[p + 1] << 8);
            p += 2;
            bits = 16;
        }
        if (control & 1) {
            // The high nibble of the first byte holds the top 4 bits of the distance, the low
            // nibble is length - 1. Bytes 0x33 0xE8 give distance 0x3E8 = 1000 and length 4.
            items.push_back({true, 0, uint32_t(((s[p] & 0xF0) << 4) | s[p + 1]), uint32_t((s[p] & 0x0F) + 1)});
            p += 2;
        } else {
            items.push_back({false, s[p], 0, 1});
            p += 1;
        }
        control >>= 1;
        --bits;
    }
    return items;
}

struct RoundTripCase {
    const char* name;
    Bytes data;
};

// Two tests share this list, and StructuredInputCompresses picks its cases by name and size, so
// renaming "random" or "period 4096" changes what it checks.
std::vector<RoundTripCase> RoundTripCases() {
    using namespace voktest;
    return {
        {"empty", {}},
        {"one byte", {0x7F}},
        {"five bytes", {1, 2, 3, 4, 5}},
        {"six bytes", {9, 9, 9, 9, 9, 9}},
        {"sixteen of a kind", RunSample(16, 'x')},
        {"seventeen of a kind", RunSample(17, 'x')},
        {"run 255", RunSample(255, 0)},
        {"run 256", RunSample(256, 0)},
        {"run 257", RunSample(257, 0xFF)},
        {"long run", RunSample(100000, 'A')},
        {"text", TextSample(65536, 1)},
        {"records", RecordSample(65536, 2)},
        {"random", RandomSample(65536, 3)},
        {"period 2", PeriodicSample(5000, 2, 4)},
        {"period 3", PeriodicSample(5000, 3, 5)},
        {"period 7", PeriodicSample(5000, 7, 6)},
        {"period 12", PeriodicSample(5000, 12, 7)},
        {"period 4095", PeriodicSample(20000, 4095, 8)},
        {"period 4096", PeriodicSample(20000, 4096, 9)},
        {"mixed", Concat({TextSample(30000, 10), RandomSample(20000, 11), RecordSample(30000, 12), RunSample(999, 3)})},
    };
}

}  // namespace

TEST(Lzrw1, RoundTripsWithinBounds) {
    for (const auto& c : RoundTripCases()) {
        SCOPED_TRACE(c.name);
        Bytes z = Compress(c.data);
        ASSERT_GE(z.size(), 4u);
        // Input that does not shrink is stored, so the worst case is the flag word plus the data
        // itself.
        EXPECT_LE(z.size(), c.data.size() + 4);
        EXPECT_EQ(z[1] | z[2] | z[3], 0) << "unused flag bytes are written as 0";
        auto back = Decompress(z, c.data.size());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.data);
        // Empty data has no smaller capacity to try: size() - 1 would wrap round to a huge value.
        if (!c.data.empty()) {
            EXPECT_FALSE(Decompress(z, c.data.size() - 1).has_value()) << "one byte too little room";
        }
    }
}

TEST(Lzrw1, StructuredInputCompresses) {
    for (const auto& c : RoundTripCases()) {
        std::string name = c.name;
        // Leaves out short inputs and the two that hold no repeat within reach. The cases of
        // exactly 5000 bytes stay in and must come out below 3750.
        if (c.data.size() < 5000 || name == "random" || name == "period 4096") continue;
        SCOPED_TRACE(c.name);
        Bytes z = Compress(c.data);
        EXPECT_EQ(z[0], LZRW1_FLAG_COMPRESS);
        EXPECT_LT(z.size(), c.data.size() * 3 / 4);
    }
}

TEST(Lzrw1, IncompressibleAndTinyInputsAreStored) {
    for (size_t n : {0, 1, 5, 6, 7, 100, 4096, 70000}) {
        SCOPED_TRACE(n);
        Bytes in = voktest::RandomSample(n, uint32_t(n) + 1);
        Bytes z = Compress(in);
        ASSERT_EQ(z.size(), n + 4);
        EXPECT_EQ(z[0], LZRW1_FLAG_COPY);
        EXPECT_EQ(Bytes(z.begin() + 4, z.end()), in);
    }
    // Too short for the compressed form to pay even when it repeats.
    Bytes z = Compress(voktest::RunSample(5, 'q'));
    // At best a literal and one copy would need 4 + 2 + 1 + 2 = 9 bytes, no fewer than the 4 + 5
    // of the stored form.
    EXPECT_EQ(z[0], LZRW1_FLAG_COPY);
}

TEST(Lzrw1, RunOfOneByteIsLiteralThenLongCopies) {
    for (size_t n : {300, 1000, 4097}) {
        SCOPED_TRACE(n);
        Bytes z = Compress(voktest::RunSample(n, 'A'));
        ASSERT_EQ(z[0], LZRW1_FLAG_COMPRESS);
        auto items = Items(z);
        ASSERT_GE(items.size(), 3u);
        EXPECT_FALSE(items[0].copy);
        // The first byte is a literal, then come copies of 16, and what is left at the end goes
        // out as literals. For n = 300 the other 299 bytes make 18 copies and 11 literals, 30
        // items in all; for n = 4097 the tail is empty.
        size_t tail = (n - 1) % 16;
        size_t copies = items.size() - 1 - tail;
        EXPECT_EQ(copies, (n - 1) / 16);
        // Copies start at output positions 1, 17, 33 and so on. The first can only refer to
        // position 0, one back; the second finds position 1, which is 16 back, and the rest follow
        // suit.
        for (size_t i = 1; i <= copies; ++i) {
            ASSERT_TRUE(items[i].copy) << i;
            EXPECT_EQ(items[i].length, 16u);
            // Only item starts enter the table, so after the first copy the
            // nearest candidate is the previous item.
            EXPECT_EQ(items[i].distance, i == 1 ? 1u : 16u);
        }
        for (size_t i = copies + 1; i < items.size(); ++i) EXPECT_FALSE(items[i].copy);
    }
}

TEST(Lzrw1, CopiesReachAtMost4095Back) {
    // Noise repeating every 4095 bytes is found again; every 4096 it is not.
    Bytes z = Compress(voktest::PeriodicSample(30000, 4095, 21));
    ASSERT_EQ(z[0], LZRW1_FLAG_COMPRESS);
    size_t copies = 0;
    for (const auto& it : Items(z)) {
        if (!it.copy) continue;
        ++copies;
        EXPECT_GE(it.distance, 1u);
        // The distance has 12 bits, so 0xFFF = 4095 is the farthest that can be written.
        EXPECT_LE(it.distance, 4095u);
        // The compressor makes no copy shorter than 3, though the format can express lengths 1 and
        // 2 and the decoder must accept them.
        EXPECT_GE(it.length, 3u);
        EXPECT_LE(it.length, 16u);
    }
    // After the first period 25905 bytes remain, which is about 1620 copies of full length, so
    // 1000 leaves room for some missed matches.
    EXPECT_GT(copies, 1000u);
    EXPECT_EQ(Compress(voktest::PeriodicSample(30000, 4096, 21))[0], LZRW1_FLAG_COPY);
}

TEST(Lzrw1, LastGroupControlWordCoversOnlyItsItems) {
    bool saw_full_last_group = false;
    // A hundred neighbouring lengths are tried so that at least one yields an item count divisible
    // by 16, the case where a needless extra control word would show.
    for (size_t n = 2000; n < 2100; ++n) {
        SCOPED_TRACE(n);
        Bytes z = Compress(voktest::TextSample(n, 32));
        ASSERT_EQ(z[0], LZRW1_FLAG_COMPRESS);
        auto items = Items(z);
        // One control word per started group of 16, none for an empty group.
        size_t expected = 4 + 2 * ((items.size() + 15) / 16);
        // Added to the flag word and control words, this gives the exact size. With 33 items there
        // are (33 + 15) / 16 = 3 control words, with 32 only 2.
        for (const auto& it : items) expected += it.copy ? 2 : 1;
        EXPECT_EQ(z.size(), expected);
        saw_full_last_group |= items.size() % 16 == 0;
        // The last control word's bits above its items are 0.
        size_t last_group = (items.size() - 1) / 16;
        // Walks over the full groups, control words included, until p stands on the last control
        // word.
        size_t p = 4;
        for (size_t i = 0; i < last_group * 16; ++i) {
            if (i % 16 == 0) p += 2;
            p += items[i].copy ? 2 : 1;
        }
        uint32_t control = z[p] | (z[p + 1] << 8);
        // The shift is the number of items in the last group, 1 to 16. With 33 items it is 1, so
        // bits 1 to 15 must be 0; a shift by 16 is defined because control has 32 bits.
        EXPECT_EQ(control >> (items.size() - last_group * 16), 0u);
    }
    EXPECT_TRUE(saw_full_last_group);
}

TEST(Lzrw1, FlagByteOtherThanOneMeansCompressed) {
    Bytes z = Compress(voktest::TextSample(3000, 40));
    ASSERT_EQ(z[0], 0);
    // Only a first byte of 1 selects the stored form, so 7 must decode just as 0 does.
    z[0] = 7;
    z[3] = 0xEE;  // the unused bytes are ignored
    auto back = Decompress(z, 3000);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, voktest::TextSample(3000, 40));
}

TEST(Lzrw1, CorruptStreamsFailWithoutWritingPastTheLimit) {
    struct Case {
        const char* name;
        Bytes stream;
        size_t cap;
        bool ok;
        size_t result;
    };
    // In the compressed cases control word 0x02 0x00 means a literal followed by a copy. "good
    // run" is 'a' plus a copy of length 16 at distance 1, 17 bytes in all, so the same stream with
    // room for 16 must be refused. Bytes 0x02 0x02 ask for distance 2 when only one byte has been
    // written. A control word must be followed by at least one item, while a bare flag word is a
    // valid empty stream.
    const Case cases[] = {
        {"no bytes", {}, 16, false, 0},
        {"flag word cut", {0, 0, 0}, 16, false, 0},
        {"flag word only", {0, 0, 0, 0}, 16, true, 0},
        {"stored empty", {1, 0, 0, 0}, 0, true, 0},
        {"control word cut", {0, 0, 0, 0, 0x01}, 16, false, 0},
        {"control word with no items", {0, 0, 0, 0, 0x00, 0x00}, 16, false, 0},
        {"ends after a later control word",
         {0,   0,   0,   0,   0x00, 0x00, 'a', 'b', 'c', 'd', 'e',  'f',
          'g', 'h', 'i', 'j', 'k',  'l',  'm', 'n', 'o', 'p', 0x00, 0x00},
         64,
         false,
         0},
        {"copy item cut", {0, 0, 0, 0, 0x02, 0x00, 'a', 0x02}, 16, false, 0},
        {"copy at output start", {0, 0, 0, 0, 0x01, 0x00, 0x02, 0x01}, 16, false, 0},
        {"copy from before start", {0, 0, 0, 0, 0x02, 0x00, 'a', 0x02, 0x02}, 16, false, 0},
        {"copy of distance 0", {0, 0, 0, 0, 0x02, 0x00, 'a', 0x02, 0x00}, 16, false, 0},
        {"good run", {0, 0, 0, 0, 0x02, 0x00, 'a', 0x0F, 0x01}, 17, true, 17},
        {"run past the limit", {0, 0, 0, 0, 0x02, 0x00, 'a', 0x0F, 0x01}, 16, false, 0},
        {"literals past the limit", {0, 0, 0, 0, 0x00, 0x00, 'a', 'b', 'c'}, 2, false, 0},
        {"stored past the limit", {1, 0, 0, 0, 'a', 'b', 'c'}, 2, false, 0},
        {"stored fits", {1, 9, 9, 9, 'a', 'b', 'c'}, 3, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = Decompress(c.stream, c.cap);
        ASSERT_EQ(out.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(out->size(), c.result);
        }
    }
    uint32_t len = 99;
    // A null source with a nonzero size is refused, and the length still goes from 99 to 0.
    EXPECT_EQ(Lzrw1Decompress(nullptr, 8, nullptr, 0, &len), 0);
    EXPECT_EQ(len, 0u);
}

TEST(Lzrw1, CorruptionDeepInALongStreamIsCaught) {
    // 1000 literal bytes, then a copy from 4095 back: before the output start.
    Bytes s = {0, 0, 0, 0};
    Bytes lit = voktest::RandomSample(1000, 50);
    size_t i = 0;
    while (i < lit.size()) {
        // A control word of 0 marks all its items as literals; the copy's bit is set afterwards.
        s.push_back(0);
        s.push_back(0);
        for (int k = 0; k < 16 && i < lit.size(); ++k) s.push_back(lit[i++]);
    }
    // 1000 = 62 full groups + 8 literals: the copy is item 9 of the last group.
    size_t control_at = s.size() - 8 - 2;
    // Bit 8 of the little-endian word is bit 0 of its second byte. The eight literals use bits 0
    // to 7.
    s[control_at + 1] |= 0x01;  // bit 8
    // 0xFF 0xFF is length 16 at distance 4095, with only 1000 bytes written so far. The capacity
    // of 100000 below rules out lack of room as the cause of the refusal.
    s.push_back(0xFF);
    s.push_back(0xFF);
    EXPECT_FALSE(Decompress(s, 100000).has_value());
    s[s.size() - 2] = 0x33;  // distance 1000, length 4: reaches the first byte exactly
    s[s.size() - 1] = 0xE8;
    auto out = Decompress(s, 100000);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 1004u);
    EXPECT_EQ(Bytes(out->begin() + 1000, out->end()), Bytes(lit.begin(), lit.begin() + 4));
}

TEST(Lzrw1, CompressorRefusesTooSmallDestination) {
    Bytes in = voktest::TextSample(1000, 60);
    Bytes out(Lzrw1CompressBound(1000));
    uint32_t len = 7;
    // The destination must have the full bound: one byte less is refused. The length starts at 7
    // so that its reset to 0 can be seen.
    EXPECT_EQ(Lzrw1Compress(in.data(), 1000, out.data(), uint32_t(out.size() - 1), &len), 0);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(Lzrw1Compress(nullptr, 10, out.data(), uint32_t(out.size()), &len), 0);
    EXPECT_EQ(Lzrw1Compress(in.data(), 1000, out.data(), uint32_t(out.size()), nullptr), 0);
}

TEST(Lzrw1, OutputIsDeterministic) {
    Bytes in = voktest::Concat({voktest::RecordSample(20000, 70), voktest::TextSample(20000, 71)});
    // Both calls get the same input in one process, so anything carried over from the first call
    // that altered the second result would show.
    EXPECT_EQ(Compress(in), Compress(in));
}

TEST(Lzrw1, EveryShortDistanceAndLengthExpandsLikeAByteLoop) {
    // Hand-made stream: 32 literals, then a copy of every length 1..16 at
    // every distance 1..32, each followed by one literal; long enough that
    // the decoder takes its wide-copy path for most of it.
    Bytes items_bytes, expected;
    // One entry per item, whereas items_bytes holds one byte for a literal and two for a copy. The
    // two are brought together again when the groups are laid out.
    std::vector<bool> is_copy;
    Bytes seed = voktest::RandomSample(32, 80);
    for (uint8_t b : seed) {
        items_bytes.push_back(b);
        is_copy.push_back(false);
        expected.push_back(b);
    }
    for (uint32_t dist = 1; dist <= 32; ++dist)
        for (uint32_t len = 1; len <= 16; ++len) {
            // Distances up to 32 fit in the second byte, so the first carries only length - 1.
            items_bytes.push_back(uint8_t(len - 1));
            items_bytes.push_back(uint8_t(dist));
            is_copy.push_back(true);
            // Goes byte by byte because a copy may overlap its own output: distance 2 and length 5
            // after "xy" gives "xyxyx". The growing size moves the source along with the target.
            for (uint32_t i = 0; i < len; ++i) expected.push_back(expected[expected.size() - dist]);
            // Differs from one length to the next, so a copy that ends too early or too late
            // disturbs the comparison. Values wrap at 256: distance 16, length 1 gives 1.
            uint8_t lit = uint8_t(dist * 16 + len);
            items_bytes.push_back(lit);
            is_copy.push_back(false);
            expected.push_back(lit);
        }
    Bytes stream = {0, 0, 0, 0};
    size_t at = 0;
    // Cuts the 1056 items (32 seed literals and 512 pairs) into 66 groups, each with its control
    // word in front; at tracks the position in items_bytes.
    for (size_t g = 0; g < is_copy.size(); g += 16) {
        uint32_t control = 0;
        size_t end = std::min(is_copy.size(), g + 16);
        for (size_t k = g; k < end; ++k)
            if (is_copy[k]) control |= 1u << (k - g);
        stream.push_back(uint8_t(control));
        stream.push_back(uint8_t(control >> 8));
        for (size_t k = g; k < end; ++k) {
            size_t n = is_copy[k] ? 2 : 1;
            stream.insert(stream.end(), items_bytes.begin() + long(at), items_bytes.begin() + long(at + n));
            at += n;
        }
    }
    // Capacity equals the 4896 output bytes exactly, so a wide copy that overshot the end would
    // hit the guard bytes.
    auto out = Decompress(stream, expected.size());
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, expected);
}
