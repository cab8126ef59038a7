// Go records and their files: ".go" records written by the separate Python
// writer (tools/make_go_files.py), hostile ones among them, saving with the
// comment listing, file kinds, and ".sh" problem collections.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "game/functions/go/GoRecord.h"
#include "tests/game/functions/go/GoTestSupport.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestPaths.h"

using namespace VokGo;
using gotest::Entries;
using gotest::Entry;

namespace {

// The Python writer's fixture set, made once per test program.
const std::string& Fixtures() {
    static voktest::TempDir dir;
    static bool made = false;
    if (!made) {
        std::string cmd = "python3 " + voktest::SourcePath("tools/make_go_files.py") + " " + dir.path();
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        made = true;
    }
    return dir.path();
}

std::string Fixture(const std::string& name) { return Fixtures() + "/" + name; }

}  // namespace

TEST(GoRecord, EmptyRecordSavesAs820BytesAndEachCommentAdds2856) {
    voktest::TempDir dir;
    auto rec = std::make_unique<CChessData>();
    ASSERT_TRUE(rec->SaveGo(dir.file("empty.go").c_str()));
    EXPECT_EQ(std::filesystem::file_size(dir.file("empty.go")), 820u);
    // The listing exists and is empty.
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("empty.txt")), "");
    auto back = std::make_unique<CChessData>();
    int setup = -1;
    ASSERT_TRUE(back->OpenGo(dir.file("empty.go").c_str(), &setup));
    EXPECT_EQ(back->Count(), 0);
    EXPECT_EQ(back->Cursor(), 0);
    EXPECT_EQ(setup, 0);

    rec->InsertEntry(4, 4);
    rec->SetCommentText(0, "first");
    ASSERT_TRUE(rec->SaveGo(dir.file("one.go").c_str()));
    EXPECT_EQ(std::filesystem::file_size(dir.file("one.go")), 820u + 2 + 2856);
}

TEST(GoRecord, ASaveOnAFullDiskKeepsTheRecordSavedBefore) {
    voktest::TempDir dir;
    auto rec = std::make_unique<CChessData>();
    ASSERT_TRUE(rec->SaveGo(dir.file("g.go").c_str()));
    std::string before = voktest::ReadWholeFile(dir.file("g.go"));
    rec->InsertEntry(4, 4);
    rec->SetCommentText(0, "lost on a full disk");
    {
        voktest::FileSizeLimit full(512);
        EXPECT_FALSE(rec->SaveGo(dir.file("g.go").c_str()));
    }
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("g.go")), before);
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("g.txt")), "");
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 2) << "no temporary file is left";
}

TEST(GoRecord, ListingAndVoicePaths) {
    voktest::TempDir dir;
    auto rec = std::make_unique<CChessData>();
    rec->InsertEntry(4, 4);
    rec->InsertEntry(16, 16);
    rec->SetCommentText(0, "abc");
    ASSERT_EQ(rec->NewComment(1), 1);  // a comment with an empty text
    std::filesystem::create_directories(dir.file("rec"));
    ASSERT_TRUE(rec->SaveGo(dir.file("rec/game1.go").c_str()));
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("rec/game1.txt")), "game10 abc\r\n");
    EXPECT_STREQ(rec->Comment(0)->voice, "game1\\game10.asf");
    EXPECT_STREQ(rec->Comment(1)->voice, "game1\\game11.asf");
    // The file holds the paths as they were before this save.
    auto back = std::make_unique<CChessData>();
    ASSERT_TRUE(back->OpenGo(dir.file("rec/game1.go").c_str(), nullptr));
    EXPECT_STREQ(back->Comment(0)->voice, "");

    // A recorded voice path survives the next save under another name.
    std::snprintf(rec->Comment(0)->voice, SGoComment::kTextSize, "lecture\\take3.asf");
    ASSERT_TRUE(rec->SaveGo(dir.file("rec/other.go").c_str()));
    EXPECT_STREQ(rec->Comment(0)->voice, "lecture\\take3.asf");
    EXPECT_STREQ(rec->Comment(1)->voice, "game1\\game11.asf");

    // Only the last component's extension is replaced: a dotted folder and
    // a "./" start keep their dots.
    std::filesystem::create_directories(dir.file("v1.2"));
    ASSERT_TRUE(rec->SaveGo(dir.file("v1.2/x.go").c_str()));
    EXPECT_TRUE(std::filesystem::exists(dir.file("v1.2/x.txt")));
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("v1.2/x.txt")), "x0 abc\r\n");
}

TEST(GoRecord, FileKinds) {
    voktest::MessageBoxCapture boxes;
    voktest::TempDir dir;
    auto rec = std::make_unique<CChessData>();
    ASSERT_TRUE(rec->OpenGo(Fixture("game.go").c_str(), nullptr));
    const int count = rec->Count();

    // Capital letters: still a record file, opened under the name given.
    std::filesystem::copy_file(Fixture("empty.go"), dir.file("CAPS.GO"));
    std::string caps = dir.file("CAPS.GO");
    ASSERT_TRUE(rec->OpenGo(caps.c_str(), nullptr));
    EXPECT_EQ(caps, dir.file("CAPS.GO"));
    EXPECT_EQ(rec->Count(), 0);

    ASSERT_TRUE(rec->OpenGo(Fixture("game.go").c_str(), nullptr));
    dir.write("game.sgf", "(;GM[1]SZ[19];B[dd])");
    EXPECT_TRUE(rec->OpenGo(dir.file("game.sgf").c_str(), nullptr));
    EXPECT_EQ(rec->Count(), count);
    EXPECT_TRUE(boxes.boxes.empty());

    // ".go" inside a folder name is no record file.
    dir.write("x.go.bak", "");
    EXPECT_FALSE(rec->OpenGo(dir.file("x.go.bak").c_str(), nullptr));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "CChessData::OpenGo");
    EXPECT_EQ(boxes.boxes[0].text, "不识别的棋谱文件类型!");
    EXPECT_FALSE(rec->OpenGo(dir.file("missing.go").c_str(), nullptr));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "棋谱文件打开失败，\n请检查VOK中OpenGoFile函数参数!");
    EXPECT_EQ(rec->Count(), count);
}

TEST(GoRecord, PythonWrittenRecords) {
    struct Case {
        const char* file;
        bool opens;
        int count = 0, cursor = 0, comments = 0, setup = 0;
    };
    const Case cases[] = {
        {"empty.go", true, 0, 0, 0, 0},
        {"game.go", true, 11, 11, 3, 0},
        {"setup.go", true, 2, 2, 0, 1},
        {"ends_in_diagram_marker.go", true, 5, 1, 0, 0},
        {"unterminated_comment.go", true, 11, 11, 1, 0},
        {"wild_bytes.go", true, 8, 8, 0, 0},
        {"begin_without_end.go", true, 4, 4, 0, 0},
        {"too_many_entries.go", false},
        {"cut_short.go", false},
        {"cut_in_comment.go", false},
        {"too_many_comments.go", false},
        {"comment_count_past_end.go", false},
        {"too_many_steps.go", false},
        {"comment_past_stream.go", false},
        {"handicap_12.go", false},
        {"backref_past_end.go", false},
        {"end_without_begin.go", false},
        {"deep_nesting.go", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto rec = std::make_unique<CChessData>();
        rec->InsertEntry(3, 3);  // what a refused file must leave alone
        int setup = -1;
        bool opened = rec->OpenGo(Fixture(c.file).c_str(), &setup);
        ASSERT_EQ(opened, c.opens);
        if (!c.opens) {
            EXPECT_EQ(Entries(*rec), (std::vector<Entry>{{3, 3}}));
            continue;
        }
        EXPECT_EQ(rec->Count(), c.count);
        EXPECT_EQ(rec->Cursor(), c.cursor);
        EXPECT_EQ(rec->CommentCount(), c.comments);
        EXPECT_EQ(setup, c.setup);
        for (int i = 0; i < rec->CommentCount(); ++i) EXPECT_LT(std::strlen(rec->Comment(i)->text), 256u);
        // Every position of a sound record replays without leaving the grid.
        for (int p = 0; p <= rec->Count(); ++p) {
            rec->SetCursor(p);
            rec->ReplayToCursor();
            for (int k = 0; k < 21; ++k) ASSERT_EQ(rec->Board().GetPoint(0, k), 4);
        }
    }
}

TEST(GoRecord, RoundTripKeepsEveryByte) {
    voktest::TempDir dir;
    auto rec = std::make_unique<CChessData>();
    ASSERT_TRUE(rec->OpenGo(Fixture("game.go").c_str(), nullptr));
    char title[64];
    rec->Header().Text(SGoHeader::TITLE, SGoHeader::kTitleSize, title, sizeof title);
    EXPECT_STREQ(title, "Game one");
    EXPECT_STREQ(rec->Comment(1)->text, "参考图1A");
    EXPECT_STREQ(rec->Comment(2)->voice, "game\\game2.asf");
    ASSERT_TRUE(rec->SaveGo(dir.file("copy.go").c_str()));
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("copy.go")), voktest::ReadWholeFile(Fixture("game.go")));
}

TEST(GoRecord, CollectionOpensTakeTheNextValidProblem) {
    voktest::TempDir dir;
    std::filesystem::copy_file(Fixture("three.sh"), dir.file("three.sh"));
    std::filesystem::copy_file(Fixture("mixed.sh"), dir.file("mixed.sh"));
    auto rec = std::make_unique<CChessData>();
    const std::string three = dir.file("three.sh");

    ASSERT_TRUE(rec->OpenGo(three.c_str(), nullptr));
    // Problem 1: setup entries from the grid in column order, then the
    // answer line with (20, x) as the variation marker.
    EXPECT_EQ(Entries(*rec), (std::vector<Entry>{{41, 21}, {44, 23}, {44, 44}, {3, 2}, {0, 2}, {5, 5}}));
    EXPECT_EQ(rec->Cursor(), 0);
    EXPECT_EQ(rec->StartOverride(), -1);
    EXPECT_EQ(rec->Header().U8(SGoHeader::KIND), 2);
    EXPECT_EQ(rec->Header().U8(SGoHeader::LEVEL), 5);
    EXPECT_EQ(rec->Header().U8(SGoHeader::SIZE_FLAG), 1);
    EXPECT_FLOAT_EQ(rec->GetExtent(), 6.5f);

    // Problem 2 has an invalid level: skipped, problem 3 loads.
    ASSERT_TRUE(rec->OpenGo(three.c_str(), nullptr));
    EXPECT_EQ(Entries(*rec), (std::vector<Entry>{{45, 45}, {6, 6}}));
    EXPECT_EQ(rec->Header().U8(SGoHeader::LEVEL), 10);

    // Used up: false, the record as it was. Another collection has its own
    // buffer.
    EXPECT_FALSE(rec->OpenGo(three.c_str(), nullptr));
    EXPECT_EQ(rec->Count(), 2);
    ASSERT_TRUE(rec->OpenGo(dir.file("mixed.sh").c_str(), nullptr));
    char note[256];
    rec->Header().Text(SGoHeader::NOTE, SGoHeader::kNoteSize, note, sizeof note);
    EXPECT_STREQ(note, "Black to live");
    EXPECT_EQ(Entries(*rec), (std::vector<Entry>{{42, 22}, {43, 43}, {3, 3}, {4, 4}}));
    // The record of tag 200 is no problem: the coded one after it loads.
    ASSERT_TRUE(rec->OpenGo(dir.file("mixed.sh").c_str(), nullptr));
    EXPECT_EQ(Entries(*rec), (std::vector<Entry>{{1, 2}}));
    EXPECT_FALSE(rec->OpenGo(dir.file("mixed.sh").c_str(), nullptr));
    // The used-up collection starts over on the next open.
    ASSERT_TRUE(rec->OpenGo(three.c_str(), nullptr));
    EXPECT_EQ(rec->Count(), 6);

    // Answer pairs stop inside the 761-byte record.
    std::filesystem::copy_file(Fixture("full_pairs.sh"), dir.file("full.sh"));
    ASSERT_TRUE(rec->OpenGo(dir.file("full.sh").c_str(), nullptr));
    EXPECT_EQ(rec->Count(), 150);
}

TEST(GoRecord, LibraryPathsAndProblemLoading) {
    voktest::TempDir dir;
    auto rec = std::make_unique<CChessData>();
    char path[260];
    rec->GetLibraryPath(path, 1, 2);
    EXPECT_STREQ(path, "/0Pendrix_Go_FUN.UST");
    dir.write("VokGame.ini", "[Go]\nPubpath=data\\go\\\n");
    rec->SetIniPath(dir.file("VokGame.ini").c_str());
    rec->GetLibraryPath(path, 1, 2);
    EXPECT_STREQ(path, "data\\go\\Pendrix_Go_FUN.UST");
    rec->GetLibraryPath(path, 2, 11);
    EXPECT_STREQ(path, "data\\go\\Pendrix_Go_SYS.UST");
    rec->GetLibraryPath(path, 3, 0);
    EXPECT_STREQ(path, "data\\go\\");

    dir.write("VokGame.ini", "[Go]\nPubpath=" + dir.path() + "/\n");
    std::filesystem::copy_file(Fixture("three.sh"), dir.file("Pendrix_Go_FUN.UST"));
    int count = 0;
    ASSERT_TRUE(rec->LoadProblem(1, 2, 0, &count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(rec->Count(), 6);
    ASSERT_TRUE(rec->LoadProblem(1, 2, -1, &count));  // from the end
    EXPECT_EQ(rec->Count(), 2);
    EXPECT_FALSE(rec->LoadProblem(1, 2, 1, &count));  // invalid level
    EXPECT_FALSE(rec->LoadProblem(1, 2, 3, &count));
    EXPECT_FALSE(rec->LoadProblem(1, 2, -4, &count));
    EXPECT_EQ(rec->GetProblemCount(1, 2), 3);
    EXPECT_EQ(rec->Count(), 2);
}

// The same collection inside a package made by the project's ZIP tool is
// read as from disk: the entry named by the collection path under
// "assets\\res\\", in any letter case. A missing entry is a collection of
// none; a package that cannot be opened says so; another path closes the
// package open before.
TEST(GoRecord, ProblemCollectionsAreReadFromThePackage) {
    voktest::TempDir dir;
    auto rec = std::make_unique<CChessData>();
    dir.write("VokGame.ini", "[Go]\nPubpath=data\\go\\\n");
    rec->SetIniPath(dir.file("VokGame.ini").c_str());
    std::ifstream in(Fixture("three.sh"), std::ios::binary);
    const std::string three((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(three.size(), 3u * CChessData::kProblemSize);
    const std::string pack = dir.file("game.zip");
    ASSERT_TRUE(voktest::MakeZip(pack, {{"assets\\res\\DATA\\Go\\pendrix_go_fun.ust", three, true}}));
    rec->SetPackagePath(pack.c_str());
    int count = 0;
    ASSERT_TRUE(rec->LoadProblem(1, 2, 0, &count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(rec->Count(), 6);
    ASSERT_TRUE(rec->LoadProblem(1, 2, -1, &count));
    EXPECT_EQ(rec->Count(), 2);
    EXPECT_FALSE(rec->LoadProblem(1, 2, 1, &count));  // invalid level
    EXPECT_FALSE(rec->LoadProblem(1, 2, 3, &count));
    EXPECT_EQ(rec->GetProblemCount(1, 2), 3);
    EXPECT_EQ(rec->GetProblemCount(1, 4), 0);  // no such entry
    EXPECT_FALSE(rec->LoadProblem(1, 4, 0, &count));
    EXPECT_EQ(count, 0);

    voktest::LogCapture log(dir);
    rec->SetPackagePath(dir.file("missing.zip").c_str());
    EXPECT_FALSE(rec->LoadProblem(1, 2, 0, &count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(log.contains("cannot be opened")) << log.text();
    rec->SetPackagePath(pack.c_str());
    EXPECT_TRUE(rec->LoadProblem(1, 2, 2, &count));
}
