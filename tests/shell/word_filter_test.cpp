// The chat word filter: masking rules, the word-list file, and agreement
// with a separate Python masker on random GBK texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "shell/WordFilter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

// The small list of the tests, in order: a shorter word before a longer one
// that starts alike, odd byte counts, and ASCII words.
const std::vector<std::string> kWords = {"坏蛋", "坏", "坏人啊", "笨", "a坏", "xyz", "ab", "abc", "骗子x"};

std::string ListText(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words) s += w + "\r\n";
    return s;
}

struct Fixture {
    CStrFilter filter;
    Fixture() {
        std::string list = ListText(kWords);
        EXPECT_EQ(filter.LoadWords(list.data(), list.size()), static_cast<int>(kWords.size()));
        filter.Init();
    }
    std::string Wash(const std::string& text) const {
        std::string a = text, b = text;
        filter.Wash(a.data());
        filter.WashLinear(b.data());
        EXPECT_EQ(a, b) << "the index and the linear scan disagree";
        return a;
    }
};

const std::string kDiamond = "◇";

}  // namespace

TEST(WordFilter, MaskingCases) {
    Fixture f;
    struct Case {
        const char* name;
        std::string text, expected;
    } cases[] = {
        {"no listed word", "你好 world", "你好 world"},
        {"four bytes become two diamonds", "他是坏蛋!", "他是" + kDiamond + kDiamond + "!"},
        {"the first word in table order wins", "坏人啊", kDiamond + "人啊"},
        {"three bytes: a diamond and a blank", "xyz!", kDiamond + " !"},
        {"first in order beats longer later", "abc", kDiamond + "c"},
        {"two words in a row", "笨笨", kDiamond + kDiamond},
        {"mixed ASCII and double-byte", "a坏.", kDiamond + " ."},
        {"odd word ending in ASCII", "骗子x", kDiamond + kDiamond + " "},
        {"empty text", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(f.Wash(c.text), c.expected) << c.name;
}

TEST(WordFilter, ScanStepsOverWholeCharacters) {
    Fixture f;
    // "坏" is 0xBB 0xB5. In the text B5 BB | B5 7A its bytes stand at
    // position 1, across a character border: a trail byte and the next lead
    // byte. The scan never stops there.
    std::string bad = "坏";
    ASSERT_EQ(bad, "\xBB\xB5");
    std::string text = "\xB5\xBB\xB5z";
    EXPECT_EQ(f.Wash(text), text);

    // A last lone lead byte is scanned to the end and stays.
    std::string lone = "ok\xB5";
    EXPECT_EQ(f.Wash(lone), lone);
    // A word longer than what is left of the text is not compared.
    EXPECT_EQ(f.Wash("a"), "a");
    EXPECT_EQ(f.Wash("坏人"), kDiamond + "人");
}

TEST(WordFilter, WordListFile) {
    voktest::TempDir dir;
    std::string longWord(64, 'q');
    dir.write("words.txt", "one\n\n" + longWord + "\ntwo\r\nthree");
    CStrFilter filter;
    EXPECT_EQ(filter.LoadFile(dir.file("words.txt").c_str()), 3);
    filter.Init();
    EXPECT_STREQ(filter.Word(0), "one");
    EXPECT_STREQ(filter.Word(1), "two");
    EXPECT_STREQ(filter.Word(2), "three");
    EXPECT_EQ(filter.Length(2), 5);
    EXPECT_EQ(filter.Length(3), 0);
    EXPECT_EQ(filter.LoadFile(dir.file("missing.txt").c_str()), -1);

    // More words than slots: the table keeps the first ones.
    std::string many;
    for (int i = 0; i < CStrFilter::kSlots + 10; ++i) many += "w" + std::to_string(i) + "\n";
    EXPECT_EQ(filter.LoadWords(many.data(), many.size()), CStrFilter::kSlots);
    filter.Init();
    EXPECT_STREQ(filter.Word(CStrFilter::kSlots - 1), ("w" + std::to_string(CStrFilter::kSlots - 1)).c_str());
}

TEST(WordFilter, ProcessFilterLoadsFromTheGamesList) {
    voktest::TempDir dir;
    dir.write("wordfilter.txt", ListText(kWords));
    ASSERT_EQ(LoadStrFilter(dir.file("wordfilter.txt").c_str()), static_cast<int>(kWords.size()));
    InitStrFilter();
    std::string text = "坏蛋";
    WashNote(text.data());
    EXPECT_EQ(text, kDiamond + kDiamond);
    WashNote(nullptr);
}

TEST(WordFilter, AgreesWithPythonMaskerOnRandomGbkTexts) {
    Fixture f;
    std::mt19937 rng(20261213);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) {
        std::string t;
        int pieces = pick(0, 40);
        for (int k = 0; k < pieces; ++k) {
            switch (pick(0, 3)) {
            case 0: t += static_cast<char>(pick(0x20, 0x7E)); break;
            case 1: {  // any GBK double-byte character
                t += static_cast<char>(pick(0x81, 0xFE));
                int trail = pick(0x40, 0xFD);
                if (trail >= 0x7F) ++trail;
                t += static_cast<char>(trail);
                break;
            }
            case 2: t += kWords[static_cast<size_t>(pick(0, static_cast<int>(kWords.size()) - 1))]; break;
            default: t += kWords[static_cast<size_t>(pick(0, 2))].substr(0, 1); break;  // a stray lead byte
            }
        }
        texts.push_back(t);
    }
    voktest::TempDir dir;
    dir.write("words.txt", ListText(kWords));
    {
        std::ofstream out(dir.file("texts.txt"));
        for (const auto& t : texts) {
            for (unsigned char c : t) {
                static const char* d = "0123456789abcdef";
                out << d[c >> 4] << d[c & 15];
            }
            out << "\n";
        }
    }
    std::string cmd = std::string("python3 '") + voktest::SourcePath("tools/wash_note.py") + "' '" + dir.file("words.txt") +
                      "' '" + dir.file("texts.txt") + "' '" + dir.file("out.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir.file("out.txt"));
    std::string line;
    size_t i = 0, changed = 0;
    while (std::getline(in, line)) {
        ASSERT_LT(i, texts.size());
        std::string expected;
        for (size_t k = 0; k + 1 < line.size(); k += 2)
            expected += static_cast<char>(std::stoi(line.substr(k, 2), nullptr, 16));
        std::string got = f.Wash(texts[i]);
        EXPECT_EQ(got, expected) << "text " << i;
        if (got != texts[i]) ++changed;
        ++i;
    }
    EXPECT_EQ(i, texts.size());
    EXPECT_GT(changed, 100u) << "the texts should carry listed words";
}

// What the runtime's hook does with a game's list: it replaces the words of
// the game before, and a game without a list leaves none.
TEST(WordFilter, EachGamesListReplacesThePrevious) {
    const std::string first = ListText(kWords), second = "xyz\n";
    struct {
        const char* list;
        size_t size;
        std::string text, washed;
    } cases[] = {
        {first.data(), first.size(), "坏蛋 xyz", kDiamond + kDiamond + " " + kDiamond + " "},
        {second.data(), second.size(), "坏蛋 xyz", "坏蛋 " + kDiamond + " "},
        {nullptr, 0, "坏蛋 xyz", "坏蛋 xyz"},
    };
    for (const auto& c : cases) {
        PrepareStrFilter(c.list, c.size);
        std::string text = c.text;
        WashNote(text.data());
        EXPECT_EQ(text, c.washed) << c.size;
    }
}
