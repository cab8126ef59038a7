/*
 * Checks two ways of reading settings. ParamReader holds one current line and walks the file
 * forward, so keys must be asked for in file order; IniTable loads up to 256 keys at once and
 * answers in any order. The tests open texts from disk, by names held under a root folder and from
 * a zip package, and the same 8000-character limit shows for disk files and package entries. An
 * open has to succeed before values are asked for, and opening again starts over at the first key.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/foundation/io/Pack.h"
#include "engine/foundation/config/ParamReader.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {
struct Params : public ::testing::Test {
    // Each call writes the same p.txt, so after a second call the path from the first names the
    // new text.
    std::string Write(const std::string& text) {
        dir.write("p.txt", text);
        return dir.file("p.txt");
    }
    voktest::TempDir dir;
};
}  // namespace

TEST_F(Params, ReaderFollowsTheOrderOfTheFile) {
    std::string path = Write("[Camera]\r\nDist = 10\r\nHeight = 2\r\n");
    ParamReader r;
    // The last argument picks the line form: true for "key = value", false for "key value" parted
    // by a blank.
    ASSERT_EQ(r.OpenUnconfined(path.c_str(), nullptr, true), 0);
    int v = 0;
    EXPECT_EQ(r.GetInt("Camera", "Dist", &v, -1), 0);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(r.GetInt("Camera", "Height", &v, -1), 0);
    EXPECT_EQ(v, 2);

    ASSERT_EQ(r.OpenUnconfined(path.c_str(), nullptr, true), 0);
    // A key that does not match stores the default and leaves the reader where it is, which is why
    // Dist can still be read next. Only a match moves it on.
    EXPECT_EQ(r.GetInt("Camera", "Height", &v, -1), -1);  // not the current line
    EXPECT_EQ(v, -1);
    EXPECT_EQ(r.GetInt("Camera", "Dist", &v, -1), 0);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(r.GetInt("Camera", "Height", &v, -1), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(r.GetInt("Camera", "Dist", &v, -1), -1);  // past it now
}

TEST_F(Params, CommentsSectionsAndBothLineForms) {
    std::string path = Write(
        "# header comment\n"
        "[A]\n"
        "name = first word\n"
        "skip # this\n"
        "[B]\n"
        "hex = 0x000000FF\n"
        "ratio == 0.25\n");
    ParamReader r;
    ASSERT_EQ(r.OpenUnconfined(path.c_str(), nullptr, true), 0);
    char s[256];
    EXPECT_EQ(r.GetString("A", "name", s, ""), 0);
    // A value ends at the first blank, so "first word" gives just "first".
    EXPECT_STREQ(s, "first");
    int v;
    // The reader has moved over the line with "#" and the [B] header by itself to reach hex.
    EXPECT_EQ(r.GetInt("B", "hex", &v, 0), 0);
    EXPECT_EQ(v, 255);
    double d;
    EXPECT_EQ(r.GetDouble("B", "ratio", &d, 0), 0);
    EXPECT_DOUBLE_EQ(d, 0.25);

    std::string spaced = Write("[S]\nspeed 4\nlonely\ncolour red=x\n");
    ASSERT_EQ(r.OpenUnconfined(spaced.c_str(), nullptr, false), 0);
    EXPECT_EQ(r.GetInt("S", "speed", &v, 0), 0);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(r.GetString("S", "colour", s, ""), 0);  // "lonely" has no value: skipped
    EXPECT_STREQ(s, "red");
}

TEST_F(Params, NamesFromGameDataStayUnderTheirRoot) {
    voktest::TempDir outside;
    outside.write("secret.txt", "[S]\nkey=1\n");
    // The folder and file differ in letter case and slash from the name asked for below, and must
    // still be found.
    dir.write("Cfg/Camera.TXT", "[S]\nkey=2\n");
    voktest::LogCapture log(dir);
    ParamReader reader;
    EXPECT_EQ(0, reader.OpenUnder(dir.path().c_str(), "cfg\\camera.txt", nullptr, true));
    // Tries both ways out of the root: a full path to a file that exists, and a name that climbs
    // with "..".
    for (const std::string& name : {outside.file("secret.txt"), std::string("..\\..\\secret.txt")})
        EXPECT_EQ(-1, reader.OpenUnder(dir.path().c_str(), name.c_str(), nullptr, true)) << name;
    EXPECT_TRUE(log.contains("is refused: it lies outside"));
}

TEST_F(Params, OpenFailsWithoutAKeyLineOrFile) {
    ParamReader r;
    EXPECT_EQ(r.OpenUnconfined("", nullptr, true), -1);
    EXPECT_EQ(r.OpenUnconfined(dir.file("none").c_str(), nullptr, true), -1);
    // The file exists but holds no key line, so the open fails; a successful open means there is a
    // key to stand on.
    std::string path = Write("# only comments\n[Sec]\n");
    EXPECT_EQ(r.OpenUnconfined(path.c_str(), nullptr, true), -1);
}

TEST_F(Params, TextIsCutAfterEightThousandBytes) {
    std::string text;
    while (text.size() < 9000) text += "[K]\nkey = " + std::to_string(text.size()) + "\n";
    std::string path = Write(text);
    ParamReader r;
    ASSERT_EQ(r.OpenUnconfined(path.c_str(), nullptr, true), 0);
    EXPECT_EQ(r.TextLength(), 8000);
    // Carriage returns do not count: the file is read as text.
    std::string crlf;
    while (crlf.size() < 12000) crlf += "[K]\r\nkey = 1\r\n";
    // Each 14-byte pair of lines is 12 characters without its carriage returns. Cutting at 8000
    // raw bytes would leave 6857 characters, so a length of 8000 shows that the returns go first.
    path = Write(crlf);
    ASSERT_EQ(r.OpenUnconfined(path.c_str(), nullptr, true), 0);
    EXPECT_EQ(r.TextLength(), 8000);
}

TEST_F(Params, TableKeepsTheFirst256KeysAndAnswersInAnyOrder) {
    std::string text = "[T]\n";
    for (int i = 0; i < 300; ++i) text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    text += "[U]\nk0 = 0x0000ff00\n";
    std::string path = Write("nosection = 5\n" + text);
    IniTable t;
    ASSERT_EQ(t.Load(path.c_str(), true), 0);
    EXPECT_EQ(t.Count(), 256);
    int v = 0;
    // A key above the first header is kept under the empty section name here, while ConfigFile
    // skips such a line.
    EXPECT_EQ(t.GetInt("", "nosection", &v, 0), 0);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(t.GetInt("T", "k254", &v, 0), 0);
    EXPECT_EQ(v, 254);
    EXPECT_EQ(t.GetInt("T", "k1", &v, 0), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(t.GetInt("T", "k255", &v, -3), -1);  // dropped: table full
    EXPECT_EQ(v, -3);
    double d = 0;
    EXPECT_EQ(t.GetFloat("T", "missing", &d, 1.5), -1);
    EXPECT_DOUBLE_EQ(d, 1.5);
    EXPECT_EQ(t.Load("", true), -1);
    // A failed load also empties the table, so no keys of the earlier file remain.
    EXPECT_EQ(t.Count(), 0);
}

TEST_F(Params, ReaderTakesThePackageEntryOfTheName) {
    std::string big;
    while (big.size() < 9000) big += "[K]\nkey = " + std::to_string(big.size()) + "\n";
    std::filesystem::create_directories(dir.file("pk"));
    ASSERT_TRUE(voktest::MakeZip(dir.file("pk/resource.zip"),
                                 {{"Controllers\\Camera.TXT", "[Camera]\r\nDist = 10\r\nHeight = 2\r\n", true},
                                  {"big.txt", big, false},
                                  {"empty.txt", "", false}}));
    CPack pack;
    // Success is 1 here, unlike the readers' 0.
    ASSERT_EQ(pack.Open((dir.path() + "/pk/").c_str(), "resource.zip", 1 << 16, 1 << 16, ""), 1);

    ParamReader r;
    // The entry is stored as Controllers\Camera.TXT, so names in the package match whatever their
    // letter case.
    ASSERT_EQ(r.OpenUnconfined("controllers\\camera.txt", &pack, true), 0);
    int v = 0;
    EXPECT_EQ(r.GetInt("Camera", "Dist", &v, -1), 0);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(r.GetInt("Camera", "Height", &v, -1), 0);
    EXPECT_EQ(v, 2);

    ASSERT_EQ(r.OpenUnconfined("big.txt", &pack, true), 0);
    EXPECT_EQ(r.TextLength(), 8000);
    EXPECT_EQ(r.OpenUnconfined("missing.txt", &pack, true), -1);
    // An empty entry fails just as a missing one does, since it holds no key.
    EXPECT_EQ(r.OpenUnconfined("empty.txt", &pack, true), -1);
}
