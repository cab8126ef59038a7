/*
 * Runs ConfigFile over small ini texts in a temporary folder and checks what reading keeps or
 * drops, what the typed getters return, and what setting and writing do to the records. The
 * fixture's Read writes a.ini and loads it into the shared store, and Str turns a lookup into a
 * string that shows a missing key. Getters return 0 for a key that is there and -1 with the
 * default stored for one that is not, so the tests check both the return value and the output.
 * Tests of log messages copy the captured text inside the capture's scope and count phrases in it
 * afterwards. One test loads the same file through IniTable and ParamReader as well, because all
 * three must drop the same lines.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/config/ParamReader.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FileSizeLimit.h"

using namespace VokD3D;

namespace {
struct Ini : public ::testing::Test {
    // The returned reference is to the fixture's own store, so it stays good for the whole test;
    // gtest builds a new fixture for each one.
    ConfigFile& Read(const std::string& text) {
        dir.write("a.ini", text);
        EXPECT_EQ(store.ReadFile(dir.file("a.ini").c_str()), 0);
        return store;
    }
    ConfigFile store;
    voktest::TempDir dir;
};
// The default tells an absent key from an empty value: "empty = " gives "", a key that is not
// there gives "<missing>". The buffer holds the longest value the store keeps, 255 characters, and
// its terminator.
std::string Str(ConfigFile& c, const char* s, const char* k) {
    char out[256];
    c.GetString(s, k, out, "<missing>");
    return out;
}
}  // namespace

TEST_F(Ini, ReadsKeysValuesAndSectionsAsTheFileWrites) {
    dir.write("a.ini",
              "key0 = before any section\n"
              "[Video]\r\n"
              "bpp = 32\r\n"
              "bpp = 16\n"
              "name = a # b\n"
              "# note = not a key\n"
              "#bpp = 8\n"
              "secret = ab#cd\n"
              "hashed = a#[b]\n"
              "  spaced   ==  value  \r\n"
              "empty = \n"
              "tab\t= x\ty\n"
              "[S]\n"
              "key = [x]\n");
    ConfigFile c;
    ASSERT_EQ(c.ReadFile(dir.file("a.ini").c_str()), 0);
    int bpp = 0;
    EXPECT_EQ(c.GetInt("Video", "bpp", &bpp, 0), 0);
    EXPECT_EQ(bpp, 32);                               // the first occurrence wins
    // A line holding "#" anywhere is a comment.
    EXPECT_EQ(Str(c, "Video", "name"), "<missing>");
    EXPECT_EQ(Str(c, "Video", "secret"), "<missing>");
    EXPECT_EQ(Str(c, "Video", "# note"), "<missing>");
    EXPECT_EQ(Str(c, "Video", "#bpp"), "<missing>");
    // Brackets with "#" make neither a key nor a section (no name holds "#").
    EXPECT_EQ(Str(c, "Video", "hashed"), "<missing>");
    EXPECT_EQ(Str(c, "b", "key"), "<missing>");
    // The spaces on both sides, the second "=" and the carriage return are all gone from the
    // value.
    EXPECT_EQ(Str(c, "Video", "spaced"), "value");
    EXPECT_EQ(Str(c, "Video", "empty"), "");
    EXPECT_EQ(Str(c, "Video", "tab\t"), "x\ty");  // tabs are ordinary characters
    // key0 stands above the first header, so it must not end up in the section that follows.
    EXPECT_EQ(Str(c, "Video", "key0"), "<missing>");
    // A bracketed value turns its line into a section line.
    EXPECT_EQ(Str(c, "S", "key"), "<missing>");
    EXPECT_EQ(Str(c, "x", "key"), "<missing>");
}

TEST_F(Ini, MissingFileOrEmptyPathFails) {
    ConfigFile c;
    EXPECT_EQ(c.ReadFile(""), -1);
    EXPECT_EQ(c.ReadFile(nullptr), -1);
    EXPECT_EQ(c.ReadFile(dir.file("none.ini").c_str()), -1);
    // None of the three failed reads may leave a record behind.
    EXPECT_TRUE(c.IsEmpty());
}

TEST_F(Ini, IntegersDetectTheirBase) {
    // A leading 0 means octal, so 010 is 8. Hex is read when written with eight digits, in either
    // letter case: 0x0000FF00 is 255 * 256 = 65280. The two-digit 0xff gives 0, and 0xFFFFFFFF
    // fills all 32 bits of the int and comes out as -1.
    ConfigFile& c = Read(
        "[N]\n"
        "dec = 42\noct = 010\nhexU = 0x0000FF00\nhexL = 0x0000ff00\nshort = 0xff\n"
        "neg = -5\nword = abc\nfull = 0xFFFFFFFF\n");
    struct Case {
        const char* key;
        int want;
    } cases[] = {{"dec", 42},  {"oct", 8},  {"hexU", 65280}, {"hexL", 65280},
                 {"short", 0}, {"neg", -5}, {"word", 0},     {"full", -1}};
    for (const auto& k : cases) {
        // Neither 99 nor the default 7 is a wanted result, so a getter that left v alone or fell
        // back to the default would show. An unreadable value such as "abc" still returns 0, since
        // its key exists.
        int v = 99;
        EXPECT_EQ(c.GetInt("N", k.key, &v, 7), 0) << k.key;
        EXPECT_EQ(v, k.want) << k.key;
    }
    int v = 0;
    EXPECT_EQ(c.GetInt("N", "missing", &v, 7), -1);
    EXPECT_EQ(v, 7);
}

TEST_F(Ini, FloatsDoublesAndBooleans) {
    ConfigFile& c = Read("[B]\nt = TRUE\nf = False\no = yes\nd = 2.5\n");
    bool b = false;
    EXPECT_EQ(c.GetBool("B", "t", &b, false), 0);
    EXPECT_TRUE(b);
    EXPECT_EQ(c.GetBool("B", "f", &b, true), 0);
    EXPECT_FALSE(b);
    // The variable and the default differ here, so the check below tells "left unchanged" from
    // "set to the default".
    b = true;
    EXPECT_EQ(c.GetBool("B", "o", &b, false), 0);
    EXPECT_TRUE(b);  // unrecognised: unchanged
    EXPECT_EQ(c.GetBool("B", "none", &b, false), -1);
    EXPECT_FALSE(b);
    double d = 0;
    float f = 0;
    EXPECT_EQ(c.GetDouble("B", "d", &d, 0), 0);
    EXPECT_DOUBLE_EQ(d, 2.5);
    EXPECT_EQ(c.GetFloat("B", "x", &f, 1.25f), -1);
    EXPECT_FLOAT_EQ(f, 1.25f);
}

// A switch written "1" or "yes" stays as it was, and the log says which key
// held what, once however often it is read.
TEST_F(Ini, ABooleanNeitherTrueNorFalseIsToldOnce) {
    ConfigFile& c = Read("[Start]\nOnlyStart = 1\nOther = yes\nFine = false\n");
    std::string text;
    {
        voktest::LogCapture log(dir);
        for (int i = 0; i < 3; ++i) {
            // Starts opposite to the default true, so a false afterwards proves that the default
            // was not stored either.
            bool b = false;
            EXPECT_EQ(c.GetBool("Start", "OnlyStart", &b, true), 0);
            EXPECT_FALSE(b) << "unchanged";
            EXPECT_EQ(c.GetBool("Start", "Fine", &b, true), 0);
        }
        bool b = true;
        c.GetBool("Start", "Other", &b, false);
        EXPECT_TRUE(b);
        // Taken while the capture is still alive; the counts below work on this copy.
        text = log.text();
    }
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // The log names a key as section#key, the same joined form that Find takes.
    EXPECT_EQ(count("Start#OnlyStart = \"1\""), 1u) << text;
    EXPECT_EQ(count("Start#Other = \"yes\""), 1u) << text;
    EXPECT_EQ(count("Fine"), 0u) << text;
}

TEST_F(Ini, SettersKeepTheCommentAndHoldTheFieldSize) {
    // Reading does not strip "//": the trailing text is part of the stored value, and SetInt has
    // to replace the number in front of it.
    ConfigFile& c = Read("[Video]\nwidth = 800 // window width\nheight = 600\n");
    EXPECT_EQ(c.SetInt("Video", "width", 1024), 0);
    EXPECT_EQ(Str(c, "Video", "width"), "1024 // window width");
    EXPECT_EQ(c.SetString("Video", "height", "768"), 0);
    EXPECT_EQ(Str(c, "Video", "height"), "768");
    EXPECT_EQ(c.SetString("Audio", "volume", "5"), 0);  // added
    EXPECT_EQ(Str(c, "Audio", "volume"), "5");
    std::string longValue(400, 'z');
    // A value too long for the field is cut to 255 characters and the call still returns 0, so
    // callers get no sign of the cut.
    EXPECT_EQ(c.SetString("Video", "width", longValue.c_str()), 0);
    EXPECT_EQ(Str(c, "Video", "width").size(), 255u);
    EXPECT_EQ(c.SetString("Video", "height", longValue.c_str()), 0);
    EXPECT_EQ(Str(c, "Video", "height"), std::string(255, 'z'));
}

TEST_F(Ini, EmptyStoreRefusesSetAndWrite) {
    ConfigFile c;
    // SetString adds an unknown key only to a store that already holds a record; on an empty one
    // it fails, and Add has to make the first record.
    EXPECT_EQ(c.SetString("A", "b", "c"), -1);
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(c.WriteFile(dir.file("out.ini").c_str()), -1);
    // The refused write must not leave an empty file behind either.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.ini")));
}

TEST_F(Ini, AddRefusesDuplicatesAndEmptyNames) {
    ConfigFile c;
    EXPECT_EQ(c.Add("A", "k", "1"), 0);
    EXPECT_EQ(c.Add("A", "k", "2"), -1);
    EXPECT_EQ(c.Add("", "k", "2"), -1);
    EXPECT_EQ(c.Add("A", nullptr, "2"), -1);
    // The refused second Add must not have replaced the first value.
    EXPECT_EQ(Str(c, "A", "k"), "1");
    EXPECT_NE(c.Find("A#k"), nullptr);
    EXPECT_EQ(c.Find("A#K"), nullptr);  // names are case-sensitive
}

TEST_F(Ini, WritingRepeatsASectionHeaderWhenItsRecordsAreApart) {
    ConfigFile& c = Read("[A]\nx = 1\n[B]\ny = 2\n");
    // The new record goes to the end, behind B's, and is not moved up to the other record of A.
    // The order is then A#x, B#y, A#z, which makes the writer open [A] twice.
    c.SetString("A", "z", "3");
    ASSERT_EQ(c.WriteFile(dir.file("out.ini").c_str()), 0);
    // Each header has a blank line before it, so the file itself begins with a line feed.
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("out.ini")), "\n[A]\nx = 1\n\n[B]\ny = 2\n\n[A]\nz = 3\n");
    ConfigFile back;
    ASSERT_EQ(back.ReadFile(dir.file("out.ini").c_str()), 0);
    EXPECT_EQ(Str(back, "A", "z"), "3");
}

// A value a number getter cannot read is taken as 0, and the log says which
// key held what, once; numbers with a trailing comment are numbers.
TEST_F(Ini, AValueThatIsNoNumberIsToldOnce) {
    ConfigFile& c = Read(
        "[Video]\nwidth = abc\nheight = 600   // window height\nmask = 0xff\nfull = 0x0000FF00\n"
        "lod = fast\nscale = 1.5\nneg = -3\n");
    std::string text;
    {
        voktest::LogCapture log(dir);
        for (int i = 0; i < 3; ++i) {
            int v = 7;
            EXPECT_EQ(c.GetInt("Video", "width", &v, 800), 0);
            EXPECT_EQ(v, 0);
            // Of these four only mask is unreadable, as its hex is too short; height is read
            // despite the comment behind it.
            for (const char* k : {"height", "mask", "full", "neg"}) c.GetInt("Video", k, &v, 1);
            double d = 1;
            c.GetDouble("Video", "lod", &d, 1.0);
            float f = 1;
            c.GetFloat("Video", "scale", &f, 1.0f);
            // lod is read through both the double and the float getter, six times in all, and
            // still may be told only once.
            c.GetFloat("Video", "lod", &f, 1.0f);
        }
        text = log.text();
    }
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    struct Case {
        const char* said;
        size_t times;
    } cases[] = {{"Video#width = \"abc\" is not a number", 1},  {"Video#mask = \"0xff\" is not a number", 1},
                 {"Video#lod = \"fast\" is not a number", 1},   {"height", 0},
                 {"full", 0},                                   {"scale", 0},
                 {"neg", 0}};
    for (const auto& k : cases) EXPECT_EQ(count(k.said), k.times) << k.said << "\n" << text;
}

// A file that is no ini (random bytes, a setting before any section) is
// read for what it holds, and the log says how many lines were skipped.
TEST_F(Ini, LinesThatAreNoSettingAreSkippedAndTold) {
    const struct {
        const char* text;
        const char* said;  // nullptr: nothing is told
    } cases[] = {
        {"; a comment\n// another\n\n   \n[A]\nk = 1\n# hashed = 2\n", nullptr},
        {"k = 1\n[A]\nj = 2\n", "1 line(s) are no [section], key = value or comment and are skipped (the first is line 1)"},
        {"[A]\nk = 1\n\x89PNG\x01\x02garbage\nmore garbage\n",
         "2 line(s) are no [section], key = value or comment and are skipped (the first is line 3)"},
    };
    for (const auto& k : cases) {
        ConfigFile c;
        dir.write("b.ini", k.text);
        std::string text;
        {
            voktest::LogCapture log(dir);
            EXPECT_EQ(c.ReadFile(dir.file("b.ini").c_str()), 0);
            text = log.text();
        }
        if (k.said) EXPECT_NE(text.find(k.said), std::string::npos) << k.text << "\n" << text;
        else EXPECT_EQ(text.find("skipped"), std::string::npos) << k.text << "\n" << text;
        char out[256];
        // The row that begins with k loses that very setting, so its j is asked for instead. Good
        // lines must survive next to skipped ones.
        EXPECT_EQ(c.GetString("A", k.text[0] == 'k' ? "j" : "k", out, ""), 0) << k.text;
    }
}

TEST_F(Ini, OverlongLinesAreReadInPiecesWithoutOverflow) {
    std::string line = "[L]\nkey = " + std::string(600, 'q') + "\nnext = 1\n";
    ConfigFile& c = Read(line);
    // "key = " takes 6 of the 255 characters, which leaves 249 for the value. The rest of the
    // 606-character line comes in further pieces without "=", which must not disturb the key on
    // the next line.
    EXPECT_EQ(Str(c, "L", "key").size(), 249u);  // the first 255-character piece
    EXPECT_EQ(Str(c, "L", "next"), "1");
}

TEST_F(Ini, AWriteThatFailsKeepsTheOldFileAndSaysSo) {
    ConfigFile& c = Read("[Video]\nwidth = 800\n");
    std::string before = voktest::ReadWholeFile(dir.file("a.ini"));
    // These records make the output far larger than the file being replaced, so that the write
    // runs into the limit set below.
    c.SetString("Video", "comment", std::string(200, 'c').c_str());
    for (int i = 0; i < 40; ++i) c.SetInt("Many", ("key" + std::to_string(i)).c_str(), i);
    {
        // Holds only within this block; the same write has to succeed once it is lifted.
        voktest::FileSizeLimit full(64);
        EXPECT_EQ(c.WriteFile(dir.file("a.ini").c_str()), -1);
    }
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("a.ini")), before);
    // A folder that does not exist fails the same way.
    EXPECT_EQ(c.WriteFile(dir.file("none/a.ini").c_str()), -1);
    // The failed writes must leave the store whole: key39, the last record added, has to reach the
    // file now.
    ASSERT_EQ(c.WriteFile(dir.file("a.ini").c_str()), 0);
    ConfigFile back;
    ASSERT_EQ(back.ReadFile(dir.file("a.ini").c_str()), 0);
    EXPECT_EQ(Str(back, "Many", "key39"), "39");
}

// A line holding "#" is dropped whole by every reader, so one file reads
// alike through each: a trailing comment drops its setting (the next line
// of that key then stands), and each line so dropped for a "#" after its
// "=" is told with its file, line and key.
TEST_F(Ini, ALineHoldingHashIsDroppedWholeByEveryReaderAndTold) {
    dir.write("h.ini",
              "# a comment\n"
              "[Video]\n"
              "bpp = 16 # old card\n"
              "bpp = 32\n"
              "name = a # b\n"
              "#depth = 8\n"
              "depth = 24\n");
    const std::string path = dir.file("h.ini");
    std::string text;
    int fromStore = 0, fromTable = 0, fromParams = 0;
    char name[256] = "", tableName[256] = "";
    ConfigFile c;
    IniTable table;
    ParamReader params;
    {
        voktest::LogCapture log(dir);
        ASSERT_EQ(c.ReadFile(path.c_str()), 0);
        ASSERT_EQ(table.Load(path.c_str(), true), 0);
        ASSERT_EQ(params.OpenUnconfined(path.c_str(), nullptr, true), 0);
        // Taken before any getter runs, so each reader has to report its dropped lines while it
        // loads.
        text = log.text();
    }
    EXPECT_EQ(c.GetInt("Video", "bpp", &fromStore, 0), 0);
    EXPECT_EQ(fromStore, 32);
    EXPECT_EQ(c.GetString("Video", "name", name, "default"), -1);
    EXPECT_STREQ(name, "default");
    // Tells a setting lost to a "#" from a key that was never there, though GetString returns -1
    // for both.
    EXPECT_TRUE(c.DroppedForHash("Video", "name"));
    EXPECT_FALSE(c.DroppedForHash("Video", "depth")) << "a commented-out line is no setting";
    EXPECT_EQ(table.GetInt("Video", "bpp", &fromTable, 0), 0);
    EXPECT_EQ(fromTable, 32);
    EXPECT_EQ(table.GetString("Video", "name", tableName, "default"), -1);
    EXPECT_EQ(params.GetInt("Video", "bpp", &fromParams, 0), 0);
    EXPECT_EQ(fromParams, 32);
    // Reading bpp moved the reader on to the next usable line, past both name and #depth.
    EXPECT_STREQ(params.CurrentKey(), "depth") << "name's line was passed over";

    const std::string said = "ini \"" + path + "\" line ";
    for (const char* line : {"3: key \"bpp\" is dropped", "5: key \"name\" is dropped"}) {
        size_t n = 0;
        for (size_t at = text.find(said + line); at != std::string::npos; at = text.find(said + line, at + 1)) ++n;
        EXPECT_EQ(n, 3u) << "once per reader: " << line << "\n" << text;
    }
    EXPECT_EQ(text.find("line 6"), std::string::npos) << text;
    EXPECT_EQ(text.find("line 1:"), std::string::npos) << text;
}
