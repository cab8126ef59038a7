/*
 * Checks the String class and the free functions on C strings against fixed inputs. Much of it
 * guards two rules: bytes from 0x80 up belong to double-byte text and must come through unharmed,
 * and null arguments have a defined result instead of a crash. The String methods for case and
 * trimming change the object itself, so the tests look at the object after the call.
 */
#include <gtest/gtest.h>

#include "engine/foundation/core/EngineString.h"

using namespace VokD3D;

TEST(String, CaseChangesTheStringItselfAndLeavesHighBytes) {
    String s("AbC\xC4\xE3");
    String r = s.toLowerCase();
    EXPECT_EQ(std::string(s), "abc\xC4\xE3");
    EXPECT_EQ(std::string(r), "abc\xC4\xE3");
    EXPECT_EQ(std::string(s.toUpperCase()), "ABC\xC4\xE3");
    // The number is read as far as it goes and the rest is ignored.
    EXPECT_FLOAT_EQ(String("2.5x").toFloat(), 2.5f);
    EXPECT_STREQ(static_cast<const char*>(String("q")), "q");
}

TEST(String, TrimKeepsLineFeeds) {
    String a(" \t x \r");
    // The first flag trims the front and the second the end, as the (false, true) call below
    // shows.
    a.trim(true, true);
    EXPECT_EQ(std::string(a), "x");
    String b("  y\n");
    b.trim(true, true);
    EXPECT_EQ(std::string(b), "y\n");
    String c("  z  ");
    c.trim(false, true);
    EXPECT_EQ(std::string(c), "  z");
    String d(" \t ");
    d.trim(true, true);
    EXPECT_EQ(std::string(d), "");
}

TEST(String, SplitTable) {
    struct Case {
        const char* text;
        const char* delims;
        // The most cuts to make, 0 for no limit: with 1, "a b c" becomes "a" and the uncut rest "b
        // c". Each character of delims separates by itself, and empty parts are dropped, yet an
        // empty text gives one empty part.
        unsigned max;
        std::vector<std::string> want;
    } cases[] = {
        {";;a;;b;", ";", 0, {"a", "b"}},
        {";;", ";", 0, {}},
        {"", ";", 0, {""}},
        {"abc", ";", 0, {"abc"}},
        {"a b c", " ", 1, {"a", "b c"}},
        {"a, b,c", ", ", 0, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        auto parts = String(c.text).split(c.delims, c.max);
        std::vector<std::string> got(parts.begin(), parts.end());
        EXPECT_EQ(got, c.want) << "'" << c.text << "'";
    }
}

TEST(ByteStrings, FindNth) {
    const char* t = "a\\b\\c";
    // -1 asks for the last occurrence; 0 and 1 both mean the first.
    EXPECT_EQ(StrFindNth(t, "\\", -1), t + 3);
    EXPECT_EQ(StrFindNth(t, "\\", 0), t + 1);
    EXPECT_EQ(StrFindNth(t, "\\", 1), t + 1);
    EXPECT_EQ(StrFindNth(t, "\\", 2), t + 3);
    EXPECT_EQ(StrFindNth(t, "\\", 3), nullptr);
    const char* o = "aaa";
    EXPECT_EQ(StrFindNth(o, "aa", 2), o + 1);  // occurrences may overlap
    EXPECT_EQ(StrFindNth(nullptr, "a", 1), nullptr);
    EXPECT_EQ(StrFindNth(o, "", 1), nullptr);
}

TEST(ByteStrings, CopyCompareSearch) {
    char buf[8];
    StrCopyN(buf, "abc", 8);
    EXPECT_STREQ(buf, "abc");
    // The size counts the terminator, so 5 leaves room for four characters.
    StrCopyN(buf, "abcdefghij", 5);
    EXPECT_STREQ(buf, "abcd");
    // A null source leaves the buffer as it was.
    StrCopyN(buf, nullptr, 5);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(StrCmpSafe(nullptr, ""), 0);
    EXPECT_EQ(StrCmpSafe("a", nullptr), 1);
    EXPECT_EQ(StrCmpSafe("\x80", "a"), 1);  // unsigned bytes
    EXPECT_EQ(StrCmpSafe("a", "b"), -1);
    EXPECT_EQ(StrStrSafe(nullptr, "a"), nullptr);
    EXPECT_EQ(StrStrSafe("xay", nullptr), nullptr);
    EXPECT_EQ(MemCopyRet(buf, "zz", 2), 2);
}

TEST(ByteStrings, DoubleByteCounting) {
    // Split in two because a hex escape would otherwise take the letters a and b as further
    // digits. Two pairs and two single letters make 4 characters in 6 bytes.
    const char* t =
        "\xC4\xE3\xBA\xC3"
        "ab";
    EXPECT_EQ(MbsCharCount(t), 4);
    EXPECT_EQ(MbsCharAt(t, 1), t + 2);
    // Two pairs take 4 bytes and "a" one more, so character 3 starts at byte 5.
    EXPECT_EQ(MbsCharAt(t, 3), t + 5);
    EXPECT_EQ(MbsCharAt(t, 4), nullptr);
    EXPECT_EQ(MbsCharAt(nullptr, 0), nullptr);
    EXPECT_EQ(MbsCharCount(nullptr), 0);
    // A lead byte right before the end never swallows the terminator.
    const char* cut = "a\xC4";
    EXPECT_EQ(MbsCharCount(cut), 2);
    EXPECT_EQ(MbsCharAt(cut, 1), cut + 1);
    EXPECT_EQ(MbsCharAt(cut, 2), nullptr);
}

TEST(ByteStrings, TrimStopsAtHighBytesFromTheEnd) {
    char out[32];
    EXPECT_STREQ(StrTrim(out, "  \tab c \r\n"), "ab c");
    // Control bytes are trimmed like blanks, so nothing is left.
    EXPECT_STREQ(StrTrim(out, " \x01 "), "");
    EXPECT_STREQ(StrTrim(out, nullptr), "");
    EXPECT_STREQ(StrTrim(out, " x\xA1 "), "x\xA1");
}

TEST(ByteStrings, ReplaceAll) {
    EXPECT_STREQ(StrReplaceAll("a\\b\\c", "\\", "/"), "a/b/c");
    // Matches are taken from the left without overlap: four letters hold two pairs.
    EXPECT_STREQ(StrReplaceAll("aaaa", "aa", "b"), "bb");
    EXPECT_STREQ(StrReplaceAll("abc", "x", "y"), "abc");
    EXPECT_STREQ(StrReplaceAll("abc", nullptr, "y"), "abc");
    std::string big(1100, 'k');
    big[5] = '\\';
    EXPECT_EQ(std::string(StrReplaceAll(big.c_str(), "\\", "/")), big);  // too long: unchanged, whole
    std::string fits(1000, 'k');
    fits += "\\";
    // The result of 1002 bytes still fits, while the 1100 above do not.
    EXPECT_EQ(std::string(StrReplaceAll(fits.c_str(), "\\", "//")), std::string(1000, 'k') + "//");
}
