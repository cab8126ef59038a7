// Line breaking of the UI's marked-up texts: the rules' own examples, the
// bounds of the output buffer, and random GBK texts with markup compared
// with a line breaker written in Python from the same rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/display/GUIMarkup.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// The buffer starts full of 'x', so the terminator found by the returned string must have been
// written by the function; a zeroed buffer would hide a missing one.
std::string Break(const std::string& text, int width, int unit, size_t cap = 2048) {
    std::vector<char> out(cap, 'x');
    EXPECT_TRUE(BreakMarkedText(out.data(), cap, text.c_str(), width, unit));
    return out.data();
}

// Returns the wrapped text; the line count that WrapBytes returns goes to lines when the caller
// passes a pointer.
std::string Wrap(const std::string& text, int w, int* lines = nullptr, size_t cap = 2048) {
    std::vector<char> out(cap, 'x');
    int n = WrapBytes(out.data(), cap, text.c_str(), w);
    if (lines) *lines = n;
    return out.data();
}

// Turns "D6D0" into the two bytes D6 D0. An empty text is written as "-", because reading fields
// with >> cannot yield an empty one.
std::string FromHex(const std::string& hex) {
    std::string out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// No line break sits between the two bytes of a double-byte character of the
// source: walking source and output together, every pair stays adjacent.
bool KeepsCharactersWhole(const std::string& source, const std::string& out) {
    // i walks the source and j the output. A newline in the output where the source has none is an
    // inserted break and is skipped, but only in front of a character: D6 0A D0 for the source D6
    // D0 fails at the second byte.
    size_t j = 0;
    for (size_t i = 0; i < source.size() && j < out.size();) {
        while (j < out.size() && out[j] == '\n' && source[i] != '\n') ++j;
        if (j >= out.size()) break;
        const auto c = static_cast<unsigned char>(source[i]);
        // A lead byte followed by the text's own newline is not a pair and is compared as a single
        // byte.
        if (IsGuiLeadByte(c) && i + 1 < source.size() && source[i + 1] != '\n') {
            if (j + 1 >= out.size()) return true;  // cut by the buffer after the lead: checked elsewhere
            if (out[j] != source[i] || out[j + 1] != source[i + 1]) return false;
            i += 2;
            j += 2;
        } else {
            if (out[j] != source[i]) return false;
            ++i;
            ++j;
        }
    }
    // An output that ends early also passes, since the buffer may have cut it; lost text shows up
    // in the comparison with the expected result instead.
    return true;
}

}  // namespace

TEST(UIMarkup, BreaksFollowTheUnitsOfTheMarkup) {
    const std::string dbcs = "\xD6\xD0";  // one double-byte character
    // A line may hold width times unit, and the break comes after the character that reaches this.
    // With 3 and 8 that is 24: a bracket group takes 16 and 'a' takes 8, so the break follows the
    // 'a'. A line that is exactly full at the end of the text therefore still gets its break.
    struct Case {
        const char* what;
        std::string text;
        int width, unit;
        std::string expected;
    } cases[] = {
        {"six letters, three a line", "abcdef", 3, 8, "abc\ndef\n"},
        {"the text's own break restarts", "ab\ncdef", 3, 8, "ab\ncde\nf"},
        {"a double-byte character counts two", dbcs + "ab", 3, 8, dbcs + "a\nb"},
        {"a double-byte character is never split", "ab" + dbcs + "c", 3, 8, "ab" + dbcs + "\nc"},
        {"a trail byte that looks like a letter",
         "a\x81\x41"
         "bc",
         2, 8, "a\x81\x41\nbc\n"},
        {"a colour code and its ';' count two", "\\cFF0000;ab", 2, 8, "\\cFF0000;\nab\n"},
        {"a code without six digits is text", "\\c12" + dbcs, 3, 8, "\\c1\n2" + dbcs + "\n"},
        {"\\e and \\d take one unit without a break", "ab\\e;c", 3, 8, "ab\\e;\nc"},
        {"a doubled backslash counts two", "a\\\\b", 3, 8, "a\\\\\nb"},
        {"a bracket group counts 16", "\\[12]ab", 3, 8, "\\[12]a\nb"},
        {"a bracket group without ']' ends at the text's end", "a\\[12ab", 3, 8, "a\\[12ab\n"},
        {"a width below one character breaks after each", "abc", 0, 8, "a\nb\nc\n"},
        {"a unit of 0 counts as 1", "abc", 2, 0, "ab\nc"},
    };
    for (const Case& c : cases) EXPECT_EQ(Break(c.text, c.width, c.unit), c.expected) << c.what;
}

TEST(UIMarkup, BreakingStopsAtTheBuffer) {
    // The output grows by its breaks: a buffer the size of the text cuts it,
    // whole characters only, and never writes past its end.
    const std::string text =
        "ab\xD6\xD0"
        "cd";
    // Four bytes and the terminator fill a buffer of 5. With 6, one byte is free but the next
    // character needs two, so nothing is added; with 7 it fits, but its break does not.
    EXPECT_EQ(Break(text, 1, 8, 5), "a\nb\n");
    EXPECT_EQ(Break(text, 1, 8, 6), "a\nb\n");
    EXPECT_EQ(Break(text, 1, 8, 7), "a\nb\n\xD6\xD0");
    // The colour code is 9 bytes long. It is dropped whole, not cut in the middle.
    EXPECT_EQ(Break("\\cFF0000;", 1, 8, 8), "");
    char one[1] = {'x'};
    // A buffer of one byte has room for the terminator alone, and that still counts as success;
    // only a null text gives false, and it empties the buffer too.
    EXPECT_TRUE(BreakMarkedText(one, 1, "abc", 3, 8));
    EXPECT_EQ(one[0], '\0');
    char out[8] = "x";
    EXPECT_FALSE(BreakMarkedText(out, sizeof out, nullptr, 3, 8));
    EXPECT_EQ(out[0], '\0');
}

TEST(UIMarkup, WrapBreaksAfterTheWidthInBytes) {
    const std::string dbcs = "\xD6\xD0";
    // Unlike the breaker above, a line breaks only when more text follows that does not fit, so a
    // full last line gets no newline. After "ab" a double-byte character would make 4 bytes of 3,
    // so it moves to the next line.
    struct Case {
        const char* what;
        std::string text;
        int w;
        std::string expected;
        int lines;
    } cases[] = {
        {"empty", "", 5, "", 0},
        {"fits", "abc", 5, "abc", 1},
        {"every w bytes", "abcdefg", 3, "abc\ndef\ng", 3},
        {"own breaks restart the count", "ab\ncdef", 3, "ab\ncde\nf", 3},
        {"a double-byte character moves whole", "ab" + dbcs + "c", 3, "ab\n" + dbcs + "c", 2},
        {"empty lines count", "a\n\nb", 3, "a\n\nb", 3},
        {"a width of 0 is 1", "abc", 0, "a\nb\nc", 3},
        {"a double-byte character wider than the line stays whole", dbcs + dbcs, 1, dbcs + "\n" + dbcs, 2},
    };
    for (const Case& c : cases) {
        int lines = -1;
        EXPECT_EQ(Wrap(c.text, c.w, &lines), c.expected) << c.what;
        EXPECT_EQ(lines, c.lines) << c.what;
    }
    // A full text with its breaks stops at the buffer.
    const std::string full(2047, 'a');
    // Unbounded, the result would be 2047 letters and 204 breaks. The buffer of 2048 leaves 2047
    // bytes beside the terminator, so letters are lost at the end.
    const std::string wrapped = Wrap(full, 10);
    EXPECT_EQ(wrapped.size(), 2047u);
    EXPECT_EQ(wrapped.substr(0, 11), std::string(10, 'a') + "\n");
}

TEST(UIMarkup, RandomTextsBreakAsTheReferenceDoes) {
    voktest::TempDir dir;
    const std::string cases = dir.file("cases.txt");
    const std::string cmd =
        "python3 '" + voktest::SourcePath("tools/ui_linebreak.py") + "' make '" + cases + "' 4000 6060";
    // The script has to finish before the file is opened; a nonzero status, as when python3 is not
    // installed, ends the test at this point.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(cases);
    std::string line;
    int count = 0, differ = 0;
    while (std::getline(in, line)) {
        ++count;
        std::istringstream fields(line);
        std::string kind, textHex, expectedHex;
        fields >> kind;
        std::string got, text;
        if (kind == "B") {
            int unit = 0, width = 0;
            size_t cap = 0;
            // The order of the fields must match what the script writes: the unit precedes the
            // width in the file, while Break takes the width first.
            fields >> unit >> width >> cap >> textHex >> expectedHex;
            text = FromHex(textHex);
            got = Break(text, width, unit, cap);
        } else {
            int w = 0, lines = 0, gotLines = 0;
            size_t cap = 0;
            fields >> w >> cap >> textHex >> expectedHex >> lines;
            text = FromHex(textHex);
            got = Wrap(text, w, &gotLines, cap);
            // The counter goes up only when a check fails, because && skips it otherwise. It
            // counts failed checks, up to three for a W line, and only the first ten are printed.
            if (gotLines != lines && ++differ <= 10) ADD_FAILURE() << "line count of " << line;
        }
        if (got != FromHex(expectedHex) && ++differ <= 10) ADD_FAILURE() << "differs: " << line;
        if (!KeepsCharactersWhole(text, got) && ++differ <= 10) ADD_FAILURE() << "splits a character: " << line;
    }
    // Without this count an empty or shortened file would pass, as the loop would find nothing to
    // compare.
    EXPECT_EQ(count, 4000);
    EXPECT_EQ(differ, 0);
}
