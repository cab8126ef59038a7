// The keyword table: codes, texts and lengths, checked against Python's GBK
// codec reading the table's source on its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "game/runtime/base/KeyStr.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

// Writes two lowercase digits per byte, high half first, so it can be compared with the Python
// tool's output. The unsigned cast matters: where char is signed, a GBK byte such as 0xB5 would be
// negative and index before the digit string; as unsigned it gives "b5".
std::string Hex(const char* text, int length) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < length; ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

TEST(KeyStrTable, RowsAreInCodeOrderAndStoredUnfilled) {
    for (int i = 0; i < EKS_COUNT; ++i) {
        EXPECT_EQ(KeyStrTable[i].code, i);
        EXPECT_EQ(KeyStrTable[i].length, 0);
    }
    // 33120 bytes is 460 rows, codes 0 to 459, of 72 bytes each, so an added row or a wider field
    // changes this number.
    EXPECT_EQ(sizeof(KeyStrTable), 33120u);
}

TEST(KeyStrTable, ExamplesOfTheVocabulary) {
    CKeyStrTable table;
    struct Case {
        int code;
        const char* text;
        // Lengths count GBK bytes, not characters: "[掉线]" is two brackets plus two characters of
        // two bytes, 2 + 4 = 6. The trailing space of "notextore " counts too. EXPECT_STREQ
        // compares bytes, so the literals here must also end up as GBK.
        int length;
    } cases[] = {
        {EKS_TRUE, "true", 4},
        {EKS_LOOP, "loop", 4},
        {EKS_NET_DROPPED, "[掉线]", 6},
        {EKS_WIN_REQUEST_CLOSE, "[请求关闭]", 10},
        {EKS_INS_RUNNING, "[实例运行中]", 12},
        {EKS_NOTEXTORE, "notextore ", 10},
        {EKS_SEPARATOR, "=============", 13},
        {EKS_BONDINGBOX, "bondingbox", 10},
        {EKS_FUNG, "FUNG", 4},
        {EKS_SHOW_WEB, "show_web", 8},
        {EKS_KB_ESCAPE, "KB_ESCAPE", 9},
        {EKS_KB_RATL, "KB_RATL", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(table.Text(c.code), c.text);
        EXPECT_EQ(table.Length(c.code), c.length);
    }
    // Pins the numbers themselves: a key inserted in the middle of the enum would shift the later
    // codes, even if the texts moved along with them.
    EXPECT_EQ(EKS_NET_DROPPED, 28);
    EXPECT_EQ(EKS_WIN_REQUEST_CLOSE, 54);
    EXPECT_EQ(EKS_INS_RUNNING, 56);
    EXPECT_EQ(EKS_NOTEXTORE, 196);
    EXPECT_EQ(EKS_SEPARATOR, 328);
    EXPECT_EQ(EKS_KB_RATL, 459);
}

TEST(KeyStrTable, RepeatedTextsAreToldApartByCodeOnly) {
    CKeyStrTable table;
    EXPECT_STREQ(table.Text(EKS_HIDDEN), "hidden");
    EXPECT_STREQ(table.Text(EKS_HIDDEN2), "hidden");
    EXPECT_EQ(EKS_HIDDEN, 191);
    EXPECT_EQ(EKS_HIDDEN2, 192);
    EXPECT_STREQ(table.Text(181), table.Text(193));
    EXPECT_STREQ(table.Text(158), table.Text(197));
}

TEST(KeyStrTable, CodesOutsideTheTableAnswerEmpty) {
    CKeyStrTable table;
    // -1 and 460 sit just outside the valid range 0 to 459; the two extreme values catch a bound
    // test that overflows or looks at one side only.
    for (int code : {-1, 460, 1 << 30, -2147483647 - 1}) {
        EXPECT_STREQ(table.Text(code), "");
        EXPECT_EQ(table.Length(code), 0);
    }
}

TEST(KeyStrTable, EveryTextAndLengthAgreesWithPythonsGbkCodec) {
    std::string cmd = std::string("python3 '") + voktest::SourcePath("tools/keystr_gbk.py") + "' '" +
                      voktest::SourcePath("game/runtime/base/KeyStr.cpp") + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<int, std::pair<int, std::string>> python;
    char hex[200];
    int code, length;
    while (fscanf(pipe, "%d %d %199s", &code, &length, hex) == 3) python[code] = {length, hex};
    // An empty text prints no hex: none of the rows is empty.
    ASSERT_EQ(pclose(pipe), 0);
    // The size together with the count(i) test below proves that the keys are exactly 0 to
    // EKS_COUNT - 1, so python[i] never inserts an empty entry.
    ASSERT_EQ(python.size(), static_cast<size_t>(EKS_COUNT));
    CKeyStrTable table;
    for (int i = 0; i < EKS_COUNT; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(python.count(i));
        EXPECT_EQ(table.Length(i), python[i].first);
        EXPECT_EQ(Hex(table.Text(i), table.Length(i)), python[i].second);
        EXPECT_LE(table.Length(i), 63);
    }
}
