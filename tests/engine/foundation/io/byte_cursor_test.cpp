// The bounded reader: a Take vouches for a whole record at once or leaves the
// cursor where it was; the decoders read little-endian whatever the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/foundation/io/ByteCursor.h"

using namespace VokD3D;

namespace {

TEST(ByteCursorTest, TakeVouchesForAllOrNothing) {
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct {
        size_t skip, take;
        bool ok;
        size_t after;  // position afterwards
    } cases[] = {
        {0, 0, true, 0},  {0, 10, true, 10}, {0, 11, false, 0},           {3, 7, true, 10},
        {3, 8, false, 3}, {10, 0, true, 10}, {10, 1, false, 10},          {4, SIZE_MAX, false, 4},
        {9, 1, true, 10}, {5, 4, true, 9},   {1, SIZE_MAX - 1, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "skip " << c.skip << " take " << c.take);
        ByteCursor in(bytes, sizeof bytes);
        ASSERT_TRUE(in.Skip(c.skip));
        const uint8_t* at = nullptr;
        EXPECT_EQ(c.ok, in.Take(c.take, at));
        EXPECT_EQ(c.after, in.Position());
        if (c.ok) EXPECT_EQ(at, bytes + c.skip);
        else EXPECT_EQ(at, nullptr) << "a refused take hands out nothing";
    }
}

TEST(ByteCursorTest, DecodersReadLittleEndianAtAnyAlignment) {
    // One byte of padding first, so that every value lies off its alignment.
    const uint8_t bytes[] = {0xEE, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                             0x80, 0x3F, 0x00, 0x00, 0x20, 0xC1, 0x01, 0x00, 0x00, 0x80};
    const uint8_t* p = bytes + 1;
    EXPECT_EQ(ByteCursor::U32At(p), 0x12345678u);
    EXPECT_EQ(ByteCursor::I32At(p + 4), -1);
    EXPECT_EQ(ByteCursor::F32At(p + 8), 1.0f);
    float floats[2];
    ByteCursor::F32sAt(p + 8, floats, 2);
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], -10.0f);
    EXPECT_EQ(ByteCursor::I32At(p + 16), INT32_MIN + 1);

    // The field-by-field reads agree with the decoders over the same bytes.
    ByteCursor in(p, sizeof bytes - 1);
    uint32_t u;
    int32_t i;
    float f;
    ASSERT_TRUE(in.ReadU32(u) && in.ReadI32(i) && in.ReadF32(f));
    EXPECT_EQ(u, ByteCursor::U32At(p));
    EXPECT_EQ(i, ByteCursor::I32At(p + 4));
    EXPECT_EQ(f, ByteCursor::F32At(p + 8));
}

TEST(ByteCursorTest, FloatArraysKeepEveryBitPattern) {
    // NaNs with payloads, signed zeros, infinities and denormals come out as
    // the same bits.
    const uint32_t patterns[] = {0x7FC00001u, 0xFFA00000u, 0x80000000u, 0x00000000u,
                                 0x7F800000u, 0xFF800000u, 0x00000001u, 0x807FFFFFu};
    std::vector<uint8_t> bytes;
    for (uint32_t v : patterns)
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
    float out[8];
    ByteCursor::F32sAt(bytes.data(), out, 8);
    for (int k = 0; k < 8; ++k) {
        uint32_t bits;
        memcpy(&bits, &out[k], 4);
        EXPECT_EQ(bits, patterns[k]) << k;
        float one = ByteCursor::F32At(bytes.data() + 4 * k);
        memcpy(&bits, &one, 4);
        EXPECT_EQ(bits, patterns[k]) << k;
    }
}

}  // namespace
