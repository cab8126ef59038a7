// The bounded reader and its writer: a Take vouches for a whole record at
// once or leaves the cursor where it was; the decoders read little-endian
// whatever the host; what the writer writes the reader reads back, and a
// writer over a fixed span never writes past its end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/ByteWriter.h"

using namespace VokD3D;

namespace {

// Each row skips to a start position, tries one Take and checks three things: the verdict, the
// position afterwards and the pointer handed out. A granted Take moves the cursor by exactly the
// count asked for, and a refused one leaves it where Skip put it. From 3 of 10 bytes, a take of 7
// ends at 10, while a take of 8 fails and stays at 3.
TEST(ByteCursorTest, TakeVouchesForAllOrNothing) {
    // The rows with huge counts guard the bounds check against wrap-around. At position 4, adding
    // SIZE_MAX wraps to 3, which would pass a check of the form position + count <= size. Row {1,
    // SIZE_MAX - 1} adds up to exactly SIZE_MAX, the largest sum that does not wrap. A take of 0
    // succeeds even at the very end.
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
        // Starts as null so that a refused Take which still wrote to its output would show.
        const uint8_t* at = nullptr;
        EXPECT_EQ(c.ok, in.Take(c.take, at));
        EXPECT_EQ(c.after, in.Position());
        // The pointer must lie inside the caller's array, so Take hands out a view of the bytes
        // and not a copy. It is usable only as long as that array lives.
        if (c.ok) EXPECT_EQ(at, bytes + c.skip);
        else EXPECT_EQ(at, nullptr) << "a refused take hands out nothing";
    }
}

TEST(ByteCursorTest, DecodersReadLittleEndianAtAnyAlignment) {
    // One byte of padding first, so that every value lies off its alignment.
    const uint8_t bytes[] = {0xEE, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                             0x80, 0x3F, 0x00, 0x00, 0x20, 0xC1, 0x01, 0x00, 0x00, 0x80};
    // Offsets from p: 0 holds the u32, 4 the four 0xFF bytes of -1, 8 the float 1 (00 00 80 3F),
    // 12 the float -10 (00 00 20 C1), and 16 the bytes 01 00 00 80, which make 0x80000001, or
    // INT32_MIN + 1. The static decoders take a bare pointer and no length, so the caller must
    // have made sure of the bytes first.
    const uint8_t* p = bytes + 1;
    EXPECT_EQ(ByteCursor::U32At(p), 0x12345678u);
    EXPECT_EQ(ByteCursor::I32At(p + 4), -1);
    EXPECT_EQ(ByteCursor::F32At(p + 8), 1.0f);
    float floats[2];
    // Reads offsets 8 to 15 as two consecutive floats, so its first result must equal the single
    // F32At above.
    ByteCursor::F32sAt(p + 8, floats, 2);
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], -10.0f);
    EXPECT_EQ(ByteCursor::I32At(p + 16), INT32_MIN + 1);

    // The field-by-field reads agree with the decoders over the same bytes.
    ByteCursor in(p, sizeof bytes - 1);
    uint32_t u;
    int32_t i;
    float f;
    // The && chain fixes the order of the reads: each one starts where the last stopped, at
    // offsets 0, 4 and 8.
    ASSERT_TRUE(in.ReadU32(u) && in.ReadI32(i) && in.ReadF32(f));
    EXPECT_EQ(u, ByteCursor::U32At(p));
    EXPECT_EQ(i, ByteCursor::I32At(p + 4));
    EXPECT_EQ(f, ByteCursor::F32At(p + 8));
}

// Comparing the floats themselves would prove little here, since a NaN is unequal to itself and -0
// equals +0. The test therefore copies each result back into an integer and compares bits, for the
// array decoder and the single one alike.
TEST(ByteCursorTest, FloatArraysKeepEveryBitPattern) {
    // NaNs with payloads, signed zeros, infinities and denormals come out as
    // the same bits.
    const uint32_t patterns[] = {0x7FC00001u, 0xFFA00000u, 0x80000000u, 0x00000000u,
                                 0x7F800000u, 0xFF800000u, 0x00000001u, 0x807FFFFFu};
    std::vector<uint8_t> bytes;
    // Lays each pattern out lowest byte first by shifting, so the input is little-endian on any
    // host. 0x7FC00001 becomes 01 00 C0 7F.
    for (uint32_t v : patterns)
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
    float out[8];
    ByteCursor::F32sAt(bytes.data(), out, 8);
    for (int k = 0; k < 8; ++k) {
        uint32_t bits;
        // memcpy moves the bits without converting the value and without breaking the aliasing
        // rules, which a pointer cast would do.
        memcpy(&bits, &out[k], 4);
        EXPECT_EQ(bits, patterns[k]) << k;
        float one = ByteCursor::F32At(bytes.data() + 4 * k);
        memcpy(&bits, &one, 4);
        EXPECT_EQ(bits, patterns[k]) << k;
    }
}

// One value of every width: how to write it, its bytes on the wire, and
// whether the reader gives back the same value.
struct Field {
    const char* name;
    // Returns the writer's own verdict, so the same callable serves both the spans that fit and
    // the one that is too short.
    std::function<bool(ByteWriter&)> write;
    std::vector<uint8_t> bytes;
    // Returns false either for a read that was refused or for a value that differs.
    std::function<bool(ByteCursor&)> readsBack;
};

template <typename T, typename Read>
std::function<bool(ByteCursor&)> Expect(T want, Read read) {
    return [want, read](ByteCursor& in) {
        T got{};
        if (!(in.*read)(got)) return false;
        return memcmp(&got, &want, sizeof got) == 0;  // bit for bit: NaNs and -0 too
    };
}

// The expected bytes are written out by hand and not computed, so a writer and reader that shared
// the same byte-order mistake would still fail. The signed minimums, -1, -0, a NaN and a denormal
// are there because a detour through another type or an arithmetic conversion could change them.
std::vector<Field> EveryWidth() {
    // Built from bits because a literal cannot portably carry a NaN payload. 0x7FC00123 is stored
    // as 23 01 C0 7F.
    const float nanPayload = [] {
        uint32_t bits = 0x7FC00123u;
        float f;
        memcpy(&f, &bits, 4);
        return f;
    }();
    return {
        {"u8 max",
         [](ByteWriter& w) { return w.U8(0xFF); },
         {0xFF},
         [](ByteCursor& in) {
             uint8_t v;
             return in.ReadU8(v) && v == 0xFF;
         }},
        {"u16",
         [](ByteWriter& w) { return w.U16(0xBEEF); },
         {0xEF, 0xBE},
         Expect<uint16_t>(0xBEEF, &ByteCursor::ReadU16)},
        {"i16 min",
         [](ByteWriter& w) { return w.I16(INT16_MIN); },
         {0x00, 0x80},
         Expect<int16_t>(INT16_MIN, &ByteCursor::ReadI16)},
        {"i16 -2", [](ByteWriter& w) { return w.I16(-2); }, {0xFE, 0xFF}, Expect<int16_t>(-2, &ByteCursor::ReadI16)},
        {"u32",
         [](ByteWriter& w) { return w.U32(0x12345678u); },
         {0x78, 0x56, 0x34, 0x12},
         Expect<uint32_t>(0x12345678u, &ByteCursor::ReadU32)},
        {"i32 min",
         [](ByteWriter& w) { return w.I32(INT32_MIN); },
         {0, 0, 0, 0x80},
         Expect<int32_t>(INT32_MIN, &ByteCursor::ReadI32)},
        {"i32 -1",
         [](ByteWriter& w) { return w.I32(-1); },
         {0xFF, 0xFF, 0xFF, 0xFF},
         Expect<int32_t>(-1, &ByteCursor::ReadI32)},
        {"u64",
         [](ByteWriter& w) { return w.U64(0x0102030405060708ull); },
         {8, 7, 6, 5, 4, 3, 2, 1},
         Expect<uint64_t>(0x0102030405060708ull, &ByteCursor::ReadU64)},
        {"i64 min",
         [](ByteWriter& w) { return w.I64(INT64_MIN); },
         {0, 0, 0, 0, 0, 0, 0, 0x80},
         Expect<int64_t>(INT64_MIN, &ByteCursor::ReadI64)},
        {"f32 1",
         [](ByteWriter& w) { return w.F32(1.0f); },
         {0, 0, 0x80, 0x3F},
         Expect<float>(1.0f, &ByteCursor::ReadF32)},
        {"f32 -0",
         [](ByteWriter& w) { return w.F32(-0.0f); },
         {0, 0, 0, 0x80},
         Expect<float>(-0.0f, &ByteCursor::ReadF32)},
        {"f32 nan payload",
         [nanPayload](ByteWriter& w) { return w.F32(nanPayload); },
         {0x23, 0x01, 0xC0, 0x7F},
         Expect<float>(nanPayload, &ByteCursor::ReadF32)},
        {"f32 denormal",
         [](ByteWriter& w) { return w.F32(std::numeric_limits<float>::denorm_min()); },
         {1, 0, 0, 0},
         Expect<float>(std::numeric_limits<float>::denorm_min(), &ByteCursor::ReadF32)},
        {"f64 -10",
         [](ByteWriter& w) { return w.F64(-10.0); },
         {0, 0, 0, 0, 0, 0, 0x24, 0xC0},
         Expect<double>(-10.0, &ByteCursor::ReadF64)},
        {"f64 inf",
         [](ByteWriter& w) { return w.F64(INFINITY); },
         {0, 0, 0, 0, 0, 0, 0xF0, 0x7F},
         Expect<double>(INFINITY, &ByteCursor::ReadF64)},
        {"string",
         [](ByteWriter& w) { return w.String(std::string("a\0b", 3)); },
         {3, 0, 0, 0, 'a', 0, 'b'},
         [](ByteCursor& in) {
             std::string s;
             return in.ReadString(s, 16) && s == std::string("a\0b", 3);
         }},
        {"empty string",
         [](ByteWriter& w) { return w.String(""); },
         {0, 0, 0, 0},
         [](ByteCursor& in) {
             std::string s = "x";
             return in.ReadString(s, 0) && s.empty();
         }},
        {"fixed text cut to size - 1",
         [](ByteWriter& w) { return w.FixedText("abcdef", 4); },
         {'a', 'b', 'c', 0},
         [](ByteCursor& in) {
             char t[4];
             return in.ReadBytes(t, 4) && std::string(t) == "abc";
         }},
        {"fixed text padded",
         [](ByteWriter& w) { return w.FixedText("ab\0zz", 5); },
         {'a', 'b', 0, 0, 0},
         [](ByteCursor& in) { return in.Skip(5); }},
        {"fixed text null",
         [](ByteWriter& w) { return w.FixedText(nullptr, 2); },
         {0, 0},
         [](ByteCursor& in) { return in.Skip(2); }},
        {"u16 array",
         [](ByteWriter& w) {
             const uint16_t v[] = {1, 0xFFFF};
             return w.U16s(v, 2);
         },
         {1, 0, 0xFF, 0xFF},
         [](ByteCursor& in) {
             uint16_t v[2];
             return in.ReadU16s(v, 2) && v[0] == 1 && v[1] == 0xFFFF;
         }},
        {"i16 array",
         [](ByteWriter& w) {
             const int16_t v[] = {-1, 256};
             return w.I16s(v, 2);
         },
         {0xFF, 0xFF, 0, 1},
         [](ByteCursor& in) {
             int16_t a, b;
             return in.ReadI16(a) && in.ReadI16(b) && a == -1 && b == 256;
         }},
        {"f32 array",
         [](ByteWriter& w) {
             const float v[] = {1.0f, -10.0f};
             return w.F32s(v, 2);
         },
         {0, 0, 0x80, 0x3F, 0, 0, 0x20, 0xC1},
         [](ByteCursor& in) {
             const uint8_t* at;
             if (!in.Take(8, at)) return false;
             float v[2];
             ByteCursor::F32sAt(at, v, 2);
             return v[0] == 1.0f && v[1] == -10.0f;
         }},
        {"zeros", [](ByteWriter& w) { return w.Zeros(3); }, {0, 0, 0}, [](ByteCursor& in) { return in.Skip(3); }},
    };
}

// Runs each row four ways: growing, into a span that just fits, into a span one byte short, and
// read from bytes cut short. A new Field row gets all four without further code.
TEST(ByteWriterTest, EveryWidthRoundTripsInBothForms) {
    for (const Field& f : EveryWidth()) {
        SCOPED_TRACE(f.name);
        // Growing, behind a byte that puts every value off its alignment.
        ByteWriter grown;
        ASSERT_TRUE(grown.U8(0xEE));
        ASSERT_TRUE(f.write(grown));
        EXPECT_TRUE(grown.Ok());
        // Skips the leading 0xEE, so only the field's own bytes are compared.
        ASSERT_EQ(std::vector<uint8_t>(grown.Data().begin() + 1, grown.Data().end()), f.bytes);
        ByteCursor in(grown.Data().data() + 1, grown.Data().size() - 1);
        EXPECT_TRUE(f.readsBack(in));
        // Nothing may be left over: a check that reads fewer bytes than the field wrote would fail
        // here.
        EXPECT_EQ(0u, in.Remaining());

        // In place over a span of exactly the field's size: the same bytes.
        std::vector<uint8_t> span(f.bytes.size(), 0xAA);
        ByteWriter fixed(span.data(), span.size());
        ASSERT_TRUE(f.write(fixed));
        EXPECT_EQ(span, f.bytes);
        EXPECT_EQ(span.size(), fixed.Position());
        EXPECT_TRUE(fixed.Ok());

        // One byte short: refused, nothing written, the position kept.
        std::vector<uint8_t> shortSpan(f.bytes.size() + 1, 0xAA);
        ByteWriter cut(shortSpan.data() + 1, f.bytes.size() - 1);
        EXPECT_FALSE(f.write(cut));
        // Fields made of several parts, such as a string's length and text, must be refused as a
        // whole too: the length alone would fit, yet the position has to stay 0.
        EXPECT_FALSE(cut.Ok());
        EXPECT_EQ(0u, cut.Position());
        EXPECT_EQ(std::vector<uint8_t>(shortSpan.size(), 0xAA), shortSpan) << "a refused write leaves no byte behind";

        // And the reader refuses the field cut short, whatever it is.
        ByteCursor shortIn(f.bytes.data(), f.bytes.size() - 1);
        EXPECT_FALSE(f.readsBack(shortIn));
    }
}

// A refused write makes Ok false but moves nothing, so later writes that fit still land in order.
// Here 01 02 goes in, the u32 is refused with two bytes left, and 03 04 then fills the span.
TEST(ByteWriterTest, FixedSpanRefusesPastItsEndAndRemembers) {
    uint8_t guard[12];
    memset(guard, 0xAA, sizeof guard);
    uint8_t* span = guard + 4;  // 4 bytes of span, guarded on both sides
    ByteWriter w(span, 4);
    EXPECT_TRUE(w.U16(0x0201));
    EXPECT_FALSE(w.U32(0x07060504)) << "two bytes left";
    EXPECT_FALSE(w.Ok());
    EXPECT_TRUE(w.U16(0x0403)) << "a refusal does not stop writes that fit";
    EXPECT_FALSE(w.U8(5));
    // With the position at 4, adding SIZE_MAX wraps to 3, which looks as if it were inside the
    // span of 4.
    EXPECT_FALSE(w.Bytes("x", SIZE_MAX)) << "a size that would wrap the position";
    // The count times the element size wraps to 0: SIZE_MAX / 2 + 1 elements of 2 bytes, and on
    // the next line SIZE_MAX / 4 + 1 of 4. The limit must hold before the multiplication. The null
    // source would be read if either call went ahead.
    EXPECT_FALSE(w.U16s(nullptr, SIZE_MAX / 2 + 1));
    EXPECT_FALSE(w.F32s(nullptr, SIZE_MAX / 4 + 1));
    EXPECT_TRUE(w.Bytes(nullptr, 0));
    EXPECT_EQ(4u, w.Position());
    const uint8_t want[12] = {0xAA, 0xAA, 0xAA, 0xAA, 1, 2, 3, 4, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(0, memcmp(guard, want, sizeof guard));

    // Seeking stays inside the span: a field is written over in place.
    EXPECT_FALSE(w.Seek(5));
    // Moving back to 2 replaces 03 04 by FF FF and ends at 4 again, so the next byte is refused.
    // The span then reads 01 02 FF FF, which is 0xFFFF0201.
    ASSERT_TRUE(w.Seek(2));
    EXPECT_TRUE(w.U16(0xFFFF));
    EXPECT_FALSE(w.U8(0));
    EXPECT_EQ(0xFFFF0201u, ByteCursor::U32At(span));

    // No span at all: nothing fits, an empty write still does.
    ByteWriter none(nullptr, 16);
    EXPECT_EQ(0u, none.Size());
    EXPECT_FALSE(none.U8(1));
    EXPECT_TRUE(none.Zeros(0));
    EXPECT_TRUE(none.Data().empty());
}

// The writer works directly on the caller's vector, and its positions count from the start of that
// vector, not from where the writer began. That is why Seek(2) finds the placeholder behind the
// two bytes already there.
TEST(ByteWriterTest, GrowingWriterAppendsToTheCallersBufferAndWritesOverOnSeek) {
    std::vector<uint8_t> sink = {9, 9};
    ByteWriter w(sink);
    EXPECT_EQ(2u, w.Position()) << "appends after what the buffer held";
    EXPECT_TRUE(w.U16(0));  // a count written over below
    EXPECT_TRUE(w.U32(0xA1B2C3D4u));
    ASSERT_TRUE(w.Seek(2));
    // Overwrites the placeholder in place: the position goes from 2 to 4, and the u32 behind it is
    // neither shifted nor cut off.
    EXPECT_TRUE(w.U16(1));
    EXPECT_EQ(4u, w.Position());
    EXPECT_FALSE(w.Seek(9)) << "past the written bytes";
    // After going back to patch, the writer must be moved to the end again, or the next write
    // would overwrite the u32 at 4.
    ASSERT_TRUE(w.Seek(w.Size()));
    EXPECT_TRUE(w.U8(7));
    // The refused Seek(9) above did not clear Ok, unlike a refused write.
    EXPECT_TRUE(w.Ok());
    EXPECT_EQ((std::vector<uint8_t>{9, 9, 1, 0, 0xD4, 0xC3, 0xB2, 0xA1, 7}), sink);

    // A write over the end of what exists extends the buffer.
    ASSERT_TRUE(w.Seek(7));
    EXPECT_TRUE(w.U32(0x04030201u));
    EXPECT_EQ((std::vector<uint8_t>{9, 9, 1, 0, 0xD4, 0xC3, 0xB2, 1, 2, 3, 4}), sink);

    // Many small writes into one's own buffer: every byte in order.
    ByteWriter own;
    // 5000 values of 2 bytes make 10000, enough to make the buffer grow again and again. All the
    // values fit in 16 bits, so each one is distinct and a lost or swapped value shows.
    for (uint32_t i = 0; i < 5000; ++i) own.U16(static_cast<uint16_t>(i));
    ASSERT_EQ(10000u, own.Size());
    ByteCursor in(own.Data().data(), own.Size());
    for (uint32_t i = 0; i < 5000; ++i) {
        uint16_t v = 0;
        ASSERT_TRUE(in.ReadU16(v));
        ASSERT_EQ(static_cast<uint16_t>(i), v);
    }
}

}  // namespace
