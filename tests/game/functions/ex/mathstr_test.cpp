// Library numbers 0-34 called directly, as the function layer's dispatch
// hands them a call block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/events/VokEvent.h"

using namespace VokD3D;

namespace {

// Each number serves both as the call's funcId and as the index into ExFuncTable(), so it must
// match the table's order.
constexpr int kAbs = 0, kPow = 1, kToInt = 9, kAddSelf = 10, kElementInGather = 11, kSortTwo = 12, kSetIntData = 13,
              kGetIntData = 14, kStrSwap = 15, kTimeToStr = 16, kTimeDataToStr = 17, kFloatToStr = 19, kEksToStr = 21,
              kSubStr = 22, kStrInStr = 24, kStrToInt = 31, kStrToFloat = 32, kStrTrim = 34;

// One call with its text result buffer.
struct Call {
    // The return type comes from the library's table, and the result points at the buffer just for
    // functions that return a text; the others keep the result free for a number.
    explicit Call(int n) {
        block.funcId = n;
        block.returnType = uint32_t(ExFuncTable()[n].returnType);
        if (block.returnType == EDT_STRING) block.result.pcData = text.data();
    }
    // The comma stores the value first and then yields *this, so that arguments can be chained.
    Call& Int(int i, int32_t v) { return block.values[i].nData = v, *this; }
    Call& Float(int i, float v) { return block.values[i].fData = v, *this; }
    Call& Text(int i, const char* v) { return block.values[i].pcData = const_cast<char*>(v), *this; }
    Call& Instance(int i, SInstance* v) { return block.values[i].psData = v, *this; }
    // References travel in arrays of their own, so values[0] is still the first plain argument
    // after a Ref: SetIntData gets its position there and its digit in values[1].
    Call& Ref(SInstance* inst, uint32_t slot) {
        block.refInstances[0] = inst;
        block.refAttribs[0] = slot;
        return *this;
    }
    bool Run(CVokExFunc& lib) { return lib.Call(&block); }

    // Filled with a byte that is not zero, so a function must write its own terminator for the
    // text to read correctly. The block points into this storage, so a copied Call would still
    // write to the first one's buffer.
    std::vector<char> text = std::vector<char>(kScratchTextBytes, '\x7f');
    SFuncCallParam block;
};

// An instance of `types.size()` slots of those types.
struct Inst {
    // The record borrows the type array from `types`, so that vector must not be resized while the
    // record is in use. It is declared before the record and therefore outlives it.
    explicit Inst(std::vector<uint32_t> t) : types(std::move(t)) {
        record = MakeInstanceRecord(false, uint16_t(types.size()));
        record->pndType = types.data();
        record->nwSlotCount = uint16_t(types.size());
    }
    // Reads or writes the slot as an integer whatever its declared type; the tests set a float,
    // text or reference slot through uData directly.
    int32_t& operator[](size_t i) { return record->uData[i].nData; }
    SInstance* get() { return record.get(); }
    std::vector<uint32_t> types;
    std::unique_ptr<SInstance> record;
};

}  // namespace

TEST(ExFuncMaths, NumbersAsTheRulesSeeThem) {
    CVokExFunc lib;
    struct Case {
        int n;
        int32_t a0, a1;
        int32_t want;
    };
    // A negative exponent answers like zero: 5^-3 gives 1. Products wrap at 32 bits, so 2^31
    // becomes the smallest int32_t. The wanted 3^40 is the square of 3^20 = 3486784401, multiplied
    // as unsigned because unsigned wrapping is well defined where signed overflow is not.
    const Case ints[] = {
        {kPow, 2, 10, 1024},
        {kPow, 5, 0, 1},
        {kPow, 5, -3, 1},
        {kPow, 2, 31, std::numeric_limits<int32_t>::min()},
        {kPow, 3, 40, int32_t(3486784401u * 3486784401u)},
        {kPow, -3, 3, -27},
        // Exponents near 2^31 answer at once with the wrapped product.
        {kPow, 1, 2147483647, 1},
        {kPow, -1, 2147483647, -1},
        {kPow, 2, 2147483647, 0},
    };
    for (const Case& c : ints) {
        SCOPED_TRACE(std::to_string(c.a0) + "^" + std::to_string(c.a1));
        Call call(c.n);
        call.Int(0, c.a0).Int(1, c.a1);
        ASSERT_TRUE(call.Run(lib));
        EXPECT_EQ(call.block.result.nData, c.want);
    }
    struct FloatCase {
        int n;
        float a0;
        float want;
    };
    // Angles are in degrees both ways: function 3 takes 90 and gives the sine 1, while function 6
    // takes the sine 1 and gives 90.
    const FloatCase floats[] = {
        {kAbs, -2.5f, 2.5f}, {2, 16.0f, 4.0f}, {3, 90.0f, 1.0f}, {4, 180.0f, -1.0f},
        {5, 45.0f, 1.0f},    {6, 1.0f, 90.0f}, {7, 0.0f, 90.0f}, {8, 1.0f, 45.0f},
    };
    for (const FloatCase& c : floats) {
        SCOPED_TRACE(c.n);
        Call call(c.n);
        call.Float(0, c.a0);
        ASSERT_TRUE(call.Run(lib));
        // Neighbouring floats near 90 lie about 7.6e-6 apart, so this tolerance lets the inverse
        // functions miss by one such step.
        EXPECT_NEAR(call.block.result.fData, c.want, 1e-5);
    }
    struct ToIntCase {
        float a0;
        int32_t want;
    };
    // Conversion cuts toward zero, turns NaN into 0 and clamps what does not fit: 3e9 is past
    // 2147483647 and yields that limit. A plain C++ cast of such values would be undefined.
    const ToIntCase toInt[] = {{-2.7f, -2},
                               {2.7f, 2},
                               {std::numeric_limits<float>::quiet_NaN(), 0},
                               {3e9f, std::numeric_limits<int32_t>::max()},
                               {-3e9f, std::numeric_limits<int32_t>::min()},
                               {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()}};
    for (const ToIntCase& c : toInt) {
        Call call(kToInt);
        call.Float(0, c.a0);
        ASSERT_TRUE(call.Run(lib));
        EXPECT_EQ(call.block.result.nData, c.want) << c.a0;
    }
}

TEST(ExFuncMaths, DigitsOfAnAttribute) {
    CVokExFunc lib;
    Inst inst({EDT_INT, EDT_INT, EDT_STRING, EDT_ABSENT});
    struct Case {
        int n;
        int32_t value, position, digit;
        int32_t wantValue, wantResult;
    };
    // Positions count digits from the right, starting at 1, and 0 is taken as 1. Setting position
    // 3 of 12345 to 0 gives 12045; setting position 6 of 5 to 4 fills the gap with zeros, 400005.
    // Reading past the number's digits gives 0, and so does reading a digit of -5.
    const Case cases[] = {
        {kSetIntData, 12345, 1, 9, 12349, 12349},
        {kSetIntData, 12345, 3, 0, 12045, 12045},
        {kSetIntData, 12345, 0, 7, 12347, 12347},
        {kSetIntData, 5, 6, 4, 400005, 400005},
        {kSetIntData, 1, 10, 2, 2000000001, 2000000001},
        // Past the tenth digit the value stays (it once divided by zero).
        {kSetIntData, 777, 33, 1, 777, 777},
        {kSetIntData, 777, 11, 1, 777, 777},
        {kGetIntData, 12345, 2, 0, 12345, 4},
        {kGetIntData, 12345, 6, 0, 12345, 0},
        {kGetIntData, 12345, 1, 0, 12345, 5},
        {kGetIntData, 2000000000, 10, 0, 2000000000, 2},
        {kGetIntData, 2000000000, 33, 0, 2000000000, 0},
        {kGetIntData, -5, 1, 0, -5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.value) + " @" + std::to_string(c.position));
        inst[1] = c.value;
        // Cleared for each case, so the mark checked below can come only from this call.
        inst.record->pcModify[1] = 0;
        Call call(c.n);
        call.Ref(inst.get(), 1).Int(0, c.position).Int(1, c.digit);
        call.block.result.nData = -99;
        ASSERT_TRUE(call.Run(lib));
        EXPECT_EQ(inst[1], c.wantValue);
        EXPECT_EQ(call.block.result.nData, c.wantResult);
        // A write marks its slot as modified. Reading leaves the mark clear, and so does a
        // position past the tenth, where nothing is written.
        EXPECT_EQ(inst.record->pcModify[1], c.n == kSetIntData && c.position <= 10 ? 1 : 0);
    }
    // Slots that hold no number, or none at all, are left alone and so is r.
    char text[] = "keep";
    inst.record->uData[2].pcData = text;
    // Slot 2 holds a text and slot 3 is absent. The instance has four slots, so 4 is the first
    // number past the end and 60000 lies far beyond it. The call still returns true, and the
    // preset -99 shows that no result was stored.
    for (int n : {kSetIntData, kGetIntData, kAddSelf})
        for (uint32_t slot : {2u, 3u, 4u, 60000u}) {
            SCOPED_TRACE(std::to_string(n) + " slot " + std::to_string(slot));
            Call call(n);
            call.Ref(inst.get(), slot).Int(0, 1).Int(1, 3);
            call.block.result.nData = -99;
            ASSERT_TRUE(call.Run(lib));
            EXPECT_EQ(call.block.result.nData, -99);
            EXPECT_EQ(inst.record->uData[2].pcData, text);
        }
    Call add(kAddSelf);
    inst[0] = 41;
    add.Ref(inst.get(), 0);
    ASSERT_TRUE(add.Run(lib));
    EXPECT_EQ(inst[0], 42);
    EXPECT_EQ(add.block.result.nData, 42);
}

// AddSelf and SortTwo write a number's bits into any slot that holds no
// object, a float one too: bits that read as no number have the movement
// judge the instance's values again.
TEST(ExFuncMaths, ANumberWrittenOverAPositionAsNoNumberHasTheWalkerJudgedAgain) {
    CVokExFunc lib;
    // Slot 7 is the x position.
    Inst inst({EDT_INT, EDT_INT, EDT_INT, EDT_INT, EDT_INT, EDT_INT, EDT_INT, EDT_FLOAT});
    inst.record->uData[7].raw = 0x7f7fffffu;  // the largest float; one more is infinity
    // Set before the call as if the values had already been judged; the write has to clear it.
    inst.record->motion.ucMotionChecked = 1;
    Call add(kAddSelf);
    add.Ref(inst.get(), 7);
    ASSERT_TRUE(add.Run(lib));
    EXPECT_TRUE(std::isinf(inst.record->uData[7].fData));
    EXPECT_EQ(inst.record->motion.ucMotionChecked, 0);

    // Keys 1, 2, 3 in slots 2-4, values in slots 5-7: the descending sort
    // reverses them, and the first value, an infinity's bits, lands in slot 7.
    for (uint32_t k = 0; k < 3; ++k) inst[2 + k] = int32_t(k + 1);
    inst.record->uData[5].raw = 0x7f800000u;
    inst[6] = 7;
    // The first half left an infinity here. Resetting it means the infinity found after the sort
    // was moved there from slot 5.
    inst.record->uData[7].raw = 0;
    inst.record->motion.ucMotionChecked = 1;
    Call sort(kSortTwo);
    // The arguments are the instance, the first key slot, the first value slot and the count.
    sort.Instance(0, inst.get()).Int(1, 2).Int(2, 5).Int(3, 3);
    ASSERT_TRUE(sort.Run(lib));
    EXPECT_EQ(uint32_t(inst.record->uData[7].raw), 0x7f800000u);
    EXPECT_EQ(inst.record->motion.ucMotionChecked, 0);
}

TEST(ExFuncMaths, ArraysOfSlots) {
    CVokExFunc lib;
    // Slots 0-2 keys, 3-5 values, 6 a text, 7 an instance reference.
    Inst inst({EDT_INT, EDT_INT, EDT_INT, EDT_INT, EDT_INT, EDT_INT, EDT_STRING, EDT_INSTANCE});
    // Keys sort downward with their values, and equal keys merge: the two 3s become one whose
    // value is 6 + 7 = 13. The pair left over is zeroed in place, so the keys end as 3, 0, 1 and
    // the values as 13, 0, 5.
    const int32_t keys[] = {1, 3, 3}, vals[] = {5, 6, 7};
    for (int k = 0; k < 3; ++k) inst[size_t(k)] = keys[k], inst[size_t(k + 3)] = vals[k];
    Call sort(kSortTwo);
    sort.Instance(0, inst.get()).Int(1, 0).Int(2, 3).Int(3, 3);
    ASSERT_TRUE(sort.Run(lib));
    EXPECT_EQ(sort.block.result.nData, 1);
    EXPECT_EQ(std::vector<int32_t>({inst[0], inst[1], inst[2]}), std::vector<int32_t>({3, 0, 1}));
    EXPECT_EQ(std::vector<int32_t>({inst[3], inst[4], inst[5]}), std::vector<int32_t>({13, 0, 5}));

    // A count past the slots stops at the last slot; text and reference
    // slots keep their values.
    char text[] = "t";
    inst.record->uData[6].pcData = text;
    inst.record->uData[7].psData = inst.get();
    Call wide(kSortTwo);
    // Both ranges run over slots 6 and 7, the text and the reference. Sorting those as numbers
    // would destroy the pointers they hold.
    wide.Instance(0, inst.get()).Int(1, 4).Int(2, 5).Int(3, 1000000);
    ASSERT_TRUE(wide.Run(lib));
    EXPECT_EQ(inst.record->uData[6].pcData, text);
    EXPECT_EQ(inst.record->uData[7].psData, inst.get());

    struct Gather {
        int32_t first, count, value, want;
    };
    for (int k = 0; k < 6; ++k) inst[size_t(k)] = k * 10;
    // The answer is the offset from `first`, not the slot number: 30 sits in slot 3, so a search
    // from slot 2 gives 1. Slots before 0 are passed over but still counted, which is why starting
    // at -3 finds slot 0 at offset 3. A value that is not found gives -1.
    const Gather gathers[] = {{0, 6, 30, 3},    {2, 6, 30, 1}, {0, 3, 30, -1},   {0, 100000, 70, -1},
                              {5, 1000, 50, 0}, {-3, 5, 0, 3}, {60000, 5, 0, -1}};
    for (const Gather& g : gathers) {
        Call call(kElementInGather);
        call.Instance(0, inst.get()).Int(1, g.first).Int(2, g.count).Int(3, g.value);
        ASSERT_TRUE(call.Run(lib));
        EXPECT_EQ(call.block.result.nData, g.want) << g.first << " " << g.count;
    }
    // Values[0] is not set here: a search without an instance answers -1 as well.
    Call none(kElementInGather);
    none.Int(2, 5);
    ASSERT_TRUE(none.Run(lib));
    EXPECT_EQ(none.block.result.nData, -1);
}

TEST(ExFuncTexts, ExamplesOfTheTextFunctions) {
    // Two two-byte characters, then "ab".
    const std::string two =
        "\xC4\xE3\xBA\xC3"
        "ab";
    struct Case {
        int n;
        std::vector<const char*> texts;
        std::vector<int32_t> ints;
        std::string want;
    };
    // TimeToStr shows the first two units that are not zero: 90061 seconds is 1 day, 1 hour, 1
    // minute and 1 second, and the last two are dropped. TimeDataToStr counts from 2000 with
    // months of 31 days and years of 372, so 8 whole months and 22 whole days read as 09-23.
    // Function 20 looks at the low byte, which makes 0x100 FALSE. SubStr counts a two-byte
    // character as one, and a count of 2147483647 must not overflow when added to the start.
    const Case cases[] = {
        {kTimeToStr, {}, {90061}, "1天1时"},
        {kTimeToStr, {}, {3661}, "1时1分"},
        {kTimeToStr, {}, {61}, "1分1秒"},
        {kTimeToStr, {}, {0}, "0"},
        {kTimeToStr, {}, {-5}, "0"},
        {kTimeToStr, {}, {86400 * 3 + 59}, "3天59秒"},
        {kTimeDataToStr, {}, {0}, "2000-01-01 00:00:00"},
        {kTimeDataToStr,
         {},
         {32140800 * 17 + 2678400 * 8 + 86400 * 22 + 3600 * 13 + 60 * 5 + 9},
         "2017-09-23 13:05:09"},
        {18, {}, {-42}, "-42"},
        {20, {}, {1}, "TRUE"},
        {20, {}, {0x100}, "FALSE"},
        {kSubStr,
         {two.c_str()},
         {1, 2},
         "\xBA\xC3"
         "a"},
        {kSubStr, {two.c_str()}, {0, 100}, two},
        {kSubStr, {two.c_str()}, {3, 1}, "b"},
        {kSubStr, {two.c_str()}, {4, 1}, ""},
        {kSubStr, {two.c_str()}, {-1, 1}, ""},
        {kSubStr, {two.c_str()}, {1, -1}, ""},
        {kSubStr, {two.c_str()}, {1, 2147483647}, two.substr(2)},
        {kSubStr, {nullptr}, {0, 1}, ""},
        {kStrSwap, {"a-b-c", "-", "+="}, {}, "a+=b+=c"},
        {kStrSwap, {"abc", "", "x"}, {}, "abc"},
        {kStrSwap, {nullptr, "a", "x"}, {}, ""},
        {28, {"abc"}, {}, "Abc"},
        {28, {"Abc"}, {}, "abc"},
        {28, {"\xC4\xE3"}, {}, "\xC4\xE3"},
        {33, {"copy"}, {}, "copy"},
        {kStrTrim, {" \t x y \n"}, {}, "x y"},
        {kStrTrim, {"  \xC4\xE3 "}, {}, "\xC4\xE3"},
        {kStrTrim, {nullptr}, {}, ""},
        {kEksToStr, {}, {0}, ""},  // no runtime: no keyword table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + c.want);
        CVokExFunc lib;
        Call call(c.n);
        for (size_t i = 0; i < c.texts.size(); ++i) call.Text(int(i), c.texts[i]);
        // Numbers follow the texts in the argument list, so SubStr's start and count land in
        // values[1] and values[2].
        for (size_t i = 0; i < c.ints.size(); ++i) call.Int(int(c.texts.size() + i), c.ints[i]);
        ASSERT_TRUE(call.Run(lib));
        EXPECT_EQ(std::string(call.block.result.pcData), c.want);
    }
    struct FloatText {
        float value;
        const char* want;
    };
    // Three decimals are kept and trailing zeros dropped, without an exponent for 1e10. The float
    // nearest 2.0005 is slightly smaller, about 2.00049996, so it rounds down to "2"; -0.0004
    // rounds to zero but keeps its sign.
    const FloatText floats[] = {{0.125f, "0.125"}, {3.0f, "3"},    {1.5f, "1.5"},         {-0.0004f, "-0"},
                                {100.0f, "100"},   {2.0005f, "2"}, {1e10f, "10000000000"}};
    for (const FloatText& f : floats) {
        CVokExFunc lib;
        Call call(kFloatToStr);
        call.Float(0, f.value);
        ASSERT_TRUE(call.Run(lib));
        EXPECT_STREQ(call.block.result.pcData, f.want) << f.value;
    }
}

TEST(ExFuncTexts, NumbersReadFromTexts) {
    CVokExFunc lib;
    struct Case {
        const char* text;
        int32_t fallback;
        int32_t want;
    };
    // The fallback answers for null and for texts such as "x" that give no number, yet an empty
    // text gives 0. A zero is believed when the text begins with the digit: "00" gives 0 but " 0"
    // gives 7. Trailing letters are ignored and a value too large is clamped.
    const Case ints[] = {{"00", 7, 0},    {"x", 7, 7},     {"12abc", 7, 12},
                         {nullptr, 7, 7}, {"", 7, 0},      {"0\x01", 7, 0},
                         {" 0", 7, 7},    {"-15", 7, -15}, {"99999999999", 7, 2147483647},
                         {"\t+8", 7, 8}};
    for (const Case& c : ints) {
        Call call(kStrToInt);
        call.Text(0, c.text).Int(1, c.fallback);
        ASSERT_TRUE(call.Run(lib));
        EXPECT_EQ(call.block.result.nData, c.want) << (c.text ? c.text : "(null)");
    }
    struct FloatCase {
        const char* text;
        float want;
    };
    // Here the fallback stands in for null, while "abc" reads as 0. Reading stops at the first
    // character that does not fit, so "1,5" gives 1. The wanted values are exact in binary, which
    // lets the check below use plain equality.
    const FloatCase floats[] = {{"1.5", 1.5f},   {" -2.25e1x", -22.5f}, {"abc", 0.0f},
                                {nullptr, 9.5f}, {"0x10", 16.0f},       {"1,5", 1.0f}};
    for (const FloatCase& c : floats) {
        Call call(kStrToFloat);
        call.Text(0, c.text).Float(1, 9.5f);
        ASSERT_TRUE(call.Run(lib));
        EXPECT_EQ(call.block.result.fData, c.want) << (c.text ? c.text : "(null)");
    }
    Call pos(kStrInStr);
    pos.Text(0,
             "\xC4\xE3"
             "ab")
        .Text(1, "b");
    ASSERT_TRUE(pos.Run(lib));
    // The position counts characters: the two-byte one is 0, "a" is 1 and "b" is 2, although "b"
    // is the fourth byte.
    EXPECT_EQ(pos.block.result.nData, 2);
}

// A text result never runs past the caller's 2,048 bytes, nor cuts a
// two-byte character in half.
TEST(ExFuncTexts, ResultsStayInsideTheBuffer) {
    std::string longText(3000, 'a');
    std::string wide;
    for (int i = 0; i < 1500; ++i) wide += "\xC4\xE3";
    // Both inputs are longer than the buffer. With the terminator, 2,047 bytes of text fit, and 1
    // + 2 * 1,023 is exactly that, so "a" and 1,023 whole characters can fill it.
    const std::string inputs[] = {longText, "a" + wide};
    for (const std::string& in : inputs)
        for (int n : {kSubStr, 33, kStrTrim, 28, kStrSwap}) {
            CVokExFunc lib;
            Call call(n);
            call.Text(0, in.c_str()).Int(1, 0).Int(2, 5000);
            // This must follow the line above: the arguments share one union, and the two texts
            // replace the numbers put in values[1] and values[2].
            if (n == kStrSwap) call.Text(1, "a").Text(2, "bb");
            ASSERT_TRUE(call.Run(lib));
            size_t length = strlen(call.block.result.pcData);
            EXPECT_LE(length, kScratchTextBytes - 1);
            EXPECT_EQ(length % 2, 1u) << n;  // "a" and whole two-byte characters
        }
    // No text result wanted: the buffer pointer is not written through.
    CVokExFunc lib;
    // The constructor has already pointed the result at the buffer, since function 33 returns a
    // text. Changing the type and clearing the result leaves a null pointer, which a copy that
    // ignored the type would write through.
    Call call(33);
    call.block.returnType = EDT_INT;
    call.block.result.raw = 0;
    call.Text(0, "x");
    ASSERT_TRUE(call.Run(lib));
    EXPECT_EQ(call.block.result.raw, 0u);
}
