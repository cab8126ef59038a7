// Publishing a record with the program into a folder under the publish
// root, the refusals that keep the copy inside it and the program folder
// whole, and the draws of problem numbers from the collections.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "engine/foundation/core/Log.h"
#include "game/functions/go/GoEditor.h"
#include "tests/support/TestSupport.h"

using namespace VokGo;
namespace fs = std::filesystem;

namespace {

// Every file under a folder as its relative path and bytes; links and
// folders show as markers, so a link copied or left behind shows.
std::map<std::string, std::string> PubTree(const std::string& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) out[rel] = "<link>";
        else if (it->is_directory()) out[rel] = "<folder>";
        else if (it->is_regular_file()) out[rel] = voktest::ReadWholeFile(it->path().string());
        else out[rel] = "<other>";
    }
    return out;
}

// The program log's file sink sent to a file of the test while alive.
class PubLog {
public:
    explicit PubLog(const voktest::TempDir& dir) : m_path(dir.file("publish.log")) {
        VokD3D::PLog(0)->CloseFile();
        VokD3D::PLog(0)->SetPrjName(m_path.c_str(), false);
    }
    ~PubLog() {
        VokD3D::PLog(0)->CloseFile();
        VokD3D::PLog(0)->SetPrjName("", false);
    }
    std::string Text() const { return voktest::ReadWholeFile(m_path); }

private:
    std::string m_path;
};

// A program folder with its running ini "play.ini" (naming the publish
// root), a "VokGame.ini" to be replaced, files in folders, and a record
// folder elsewhere; the view opened on the record.
struct PubFixture {
    voktest::TempDir dir;
    std::string program = dir.file("program"), root = dir.file("pub"), records = dir.file("records");
    std::unique_ptr<CChessView> view = std::make_unique<CChessView>();

    PubFixture() {
        dir.write("program/VokGame.ini", "[Zone]\nUGDFile = other.ugd\n");
        Settings("PublishRoot = " + root + "\n");
        dir.write("program/data/a.txt", "alpha");
        dir.write("program/data/deep/b.bin", std::string("\0\1\2\3", 4));
        dir.write("program/vokgame", "#!/bin/sh\n");
        chmod(dir.file("program/vokgame").c_str(), 0755);
        dir.write("records/game.go", "the record");
        dir.write("records/game.txt", "its comments");
        dir.write("records/voice/game0.asf", "a voice");
        fs::create_directories(root);
        view->SetProgramFolder((program + "/").c_str());
        view->SetIniPath("play.ini");
        std::snprintf(view->path, sizeof view->path, "%s", (records + "/game.go").c_str());
    }
    void Settings(const std::string& goSection) const {
        dir.write("program/play.ini", "[Zone]\nUGDFile = play.ugd\n[Go]\n" + goSection);
    }
    // What a publication of the fixture holds.
    std::map<std::string, std::string> Expected() const {
        auto want = PubTree(program);
        want["VokGame.ini"] = want["play.ini"];
        want.erase("play.ini");
        want["Pendrix"] = "<folder>";
        want["Pendrix/GoData"] = "<folder>";
        for (const auto& [rel, bytes] : PubTree(records)) want["Pendrix/GoData/" + rel] = bytes;
        want["Pendrix/GoData/Pub.go"] = want["Pendrix/GoData/game.go"];
        want.erase("Pendrix/GoData/game.go");
        return want;
    }
};

}  // namespace

TEST(GoPublish, TheCopyIsTheProgramWithItsRunningIniAndTheRecordAsPubGo) {
    PubFixture f;
    voktest::MessageBoxCapture boxes;
    const auto programBefore = PubTree(f.program);
    ASSERT_EQ(f.view->PublishGo(0, "player"), 0);
    const std::string out = f.root + "/player";
    EXPECT_EQ(PubTree(out), f.Expected());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(PubTree(f.program), programBefore) << "the program folder is only read";
    struct stat st {};
    ASSERT_EQ(stat((out + "/vokgame").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "a program stays runnable";

    // Publishing again into the folder that now holds a "VokGame.ini"
    // replaces it by the running ini file once more.
    f.dir.write("pub/player/VokGame.ini", "stale");
    f.dir.write("pub/player/Pendrix/GoData/Pub.go", "stale");
    ASSERT_EQ(f.view->PublishGo(0, "player"), 0);
    EXPECT_EQ(PubTree(out), f.Expected());
}

using PubFiles = std::map<std::string, std::string>;

// Names of the record and the ini as scripts and the command line give
// them: either separator, any letter case, the running ini being the
// player's own "VokGame.ini", nested destinations.
TEST(GoPublish, NamesAsScriptsGiveThem) {
    struct Row {
        const char* what;
        std::function<void(PubFixture&)> arrange;
        const char* destination;
        const char* folder;  // where the copy lands, under the root
        std::function<void(PubFiles&)> adjust;
    };
    const auto same = [](PubFiles&) {};
    const Row rows[] = {
        {"record path cut at a backslash, other letter case",
         [](PubFixture& f) { std::snprintf(f.view->path, sizeof f.view->path, "%s\\GAME.go", f.records.c_str()); },
         "player", "player", same},
        {"destination with backslashes and folders to make", [](PubFixture&) {}, "a\\b\\player", "a/b/player", same},
        {"running ini in a folder of the program",
         [](PubFixture& f) {
             fs::create_directories(f.program + "/cfg");
             fs::rename(f.program + "/play.ini", f.program + "/cfg/play.ini");
             f.view->SetIniPath("cfg\\play.ini");
         },
         "player", "player",
         [](PubFiles& want) {
             want["VokGame.ini"] = want["cfg/play.ini"];
             want.erase("cfg/play.ini");
         }},
        {"running ini is the program's own VokGame.ini",
         [](PubFixture& f) {
             f.dir.write("program/VokGame.ini", voktest::ReadWholeFile(f.program + "/play.ini"));
             f.view->SetIniPath("vokgame.ini");
         },
         "player", "player", [](PubFiles& want) { want["play.ini"] = want["VokGame.ini"]; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PubFixture f;
        row.arrange(f);
        PubFiles want = f.Expected();
        row.adjust(want);
        EXPECT_EQ(f.view->PublishGo(0, row.destination), 0);
        EXPECT_EQ(PubTree(f.root + "/" + row.folder), want);
    }
}

// Every refusal shows its box, logs why, returns its code and leaves the
// program folder, the files outside the root and, where the copy never
// began, the root as they were.
TEST(GoPublish, RefusalsKeepEverythingInPlace) {
    struct Row {
        const char* what;
        std::function<void(PubFixture&)> arrange;
        const char* destination;
        int code;
        const char* box;
        const char* logged;
        // What the root holds after: as before, only the empty destination
        // (refused before anything was copied), or whatever the steps made.
        enum { kUntouched, kEmptyDestination, kSteps } root;
    };
    const char* copyFailed = "复制发布文件夹失败:%d";
    const Row rows[] = {
        {"no publish root", [](PubFixture& f) { f.Settings(""); }, "player", EACCES, copyFailed, "PublishRoot",
         Row::kUntouched},
        {"a publish root that is no folder", [](PubFixture& f) { f.Settings("PublishRoot = " + f.dir.file("none")); },
         "player", EACCES, copyFailed, "is no folder", Row::kUntouched},
        {"destination climbing out of the root", [](PubFixture&) {}, "../escape", EACCES, copyFailed,
         "not a folder name", Row::kUntouched},
        {"absolute destination", [](PubFixture&) {}, "/tmp/escape", EACCES, copyFailed, "not a folder name",
         Row::kUntouched},
        {"empty destination", [](PubFixture&) {}, "", EACCES, copyFailed, "not a folder name", Row::kUntouched},
        {"destination through a link in the root",
         [](PubFixture& f) { fs::create_directory_symlink(f.dir.file("outside"), f.root + "/door"); }, "door/player",
         EACCES, copyFailed, "not a folder name", Row::kUntouched},
        {"destination inside the program folder",
         [](PubFixture& f) { f.Settings("PublishRoot = " + f.program + "/data\n"); }, "player", EINVAL, copyFailed,
         "overlap", Row::kUntouched},
        {"a relative root is the program folder's: inside it", [](PubFixture& f) { f.Settings("PublishRoot = .\n"); },
         "player", EINVAL, copyFailed, "overlap", Row::kUntouched},
        {"a destination of nothing but separators and dots", [](PubFixture&) {}, "./\\.", EACCES, copyFailed,
         "not a folder name", Row::kUntouched},
        {"destination holding the program folder",
         [](PubFixture& f) { f.Settings("PublishRoot = " + fs::path(f.dir.path()).parent_path().string() + "\n"); },
         nullptr, EINVAL, copyFailed, "overlap", Row::kUntouched},
        {"a link in the program folder",
         [](PubFixture& f) { fs::create_symlink(f.dir.file("outside/secret"), f.program + "/data/deep/secret"); },
         "player", ELOOP, copyFailed, "symbolic link data/deep/secret", Row::kEmptyDestination},
        {"a link to a folder in the program folder",
         [](PubFixture& f) { fs::create_directory_symlink(f.dir.file("outside"), f.program + "/data/more"); }, "player",
         ELOOP, copyFailed, "symbolic link data/more", Row::kEmptyDestination},
        {"a pipe in the program folder, which a copy would wait on",
         [](PubFixture& f) { ASSERT_EQ(mkfifo((f.program + "/data/pipe").c_str(), 0600), 0); }, "player", ENOTSUP,
         copyFailed, "neither a file nor a folder: data/pipe", Row::kEmptyDestination},
        {"a link in the destination where the program has a folder",
         [](PubFixture& f) {
             fs::create_directories(f.root + "/player");
             fs::create_directory_symlink(f.dir.file("outside"), f.root + "/player/data");
         },
         "player", ENOTDIR, copyFailed, "no folder at data", Row::kSteps},
        {"ini path climbing out",
         [](PubFixture& f) {
             fs::copy_file(f.program + "/play.ini", f.dir.file("x"));
             f.view->SetIniPath("../x");
         },
         "player", 102, "重置播放配置文件失败！", "ini path", Row::kSteps},
        {"absolute ini path", [](PubFixture& f) { f.view->SetIniPath((f.program + "/play.ini").c_str()); }, "player",
         102, "重置播放配置文件失败！", "ini path", Row::kSteps},
        {"ini path naming no file: no settings either", [](PubFixture& f) { f.view->SetIniPath("none.ini"); }, "player",
         EACCES, copyFailed, "PublishRoot", Row::kUntouched},
        {"a folder where VokGame.ini would go",
         [](PubFixture& f) {
             fs::remove(f.program + "/VokGame.ini");
             f.dir.write("program/VokGame.ini/inside", "x");
         },
         "player", 101, "替换播放配置文件失败！", "could not be removed", Row::kSteps},
        {"no record", [](PubFixture& f) { f.view->path[0] = 0; }, "player", ENOENT, "复制棋谱数据失败:%d",
         "no record file", Row::kSteps},
        {"a link in the record folder",
         [](PubFixture& f) { fs::create_symlink(f.dir.file("outside/secret"), f.records + "/peek.go"); }, "player",
         ELOOP, "复制棋谱数据失败:%d", "symbolic link peek.go", Row::kSteps},
        {"a record file that is not there",
         [](PubFixture& f) { std::snprintf(f.view->path, sizeof f.view->path, "%s/gone.go", f.records.c_str()); },
         "player", 103, "棋谱播放文件设置失败！", "did not become Pub.go", Row::kSteps},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PubFixture f;
        f.dir.write("outside/secret", "not to be published");
        row.arrange(f);
        const PubFiles programBefore = PubTree(f.program), outsideBefore = PubTree(f.dir.file("outside"));
        const PubFiles rootBefore = PubTree(f.root), recordsBefore = PubTree(f.records);
        voktest::MessageBoxCapture boxes;
        std::string log;
        int code;
        {
            PubLog capture(f.dir);
            const std::string holder = fs::path(f.dir.path()).filename().string();
            code = f.view->PublishGo(0, row.destination ? row.destination : holder.c_str());
            log = capture.Text();
        }
        EXPECT_EQ(code, row.code);
        char text[256];
        std::snprintf(text, sizeof text, row.box, row.code);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "ChessView");
        EXPECT_EQ(boxes.boxes[0].text, text);
        EXPECT_NE(log.find(row.logged), std::string::npos) << log;
        EXPECT_EQ(PubTree(f.program), programBefore);
        EXPECT_EQ(PubTree(f.records), recordsBefore);
        EXPECT_EQ(PubTree(f.dir.file("outside")), outsideBefore);
        EXPECT_FALSE(fs::exists(f.dir.file("escape"))) << "nothing beside the root";
        EXPECT_FALSE(fs::exists("/tmp/escape"));
        if (row.root == Row::kUntouched) {
            EXPECT_EQ(PubTree(f.root), rootBefore);
        }
        if (row.root == Row::kEmptyDestination) {
            EXPECT_EQ(PubTree(f.root), (PubFiles{{"player", "<folder>"}}));
        }
        for (const auto& [rel, bytes] : PubTree(f.root))
            EXPECT_NE(bytes, "not to be published") << rel << " came from outside";
    }
}

// A refused ini name is found before the copy's "VokGame.ini" goes: the
// published folder keeps the program's one.
TEST(GoPublish, ARefusedIniNameKeepsTheCopiedVokGameIni) {
    PubFixture f;
    voktest::MessageBoxCapture boxes;
    fs::copy_file(f.program + "/play.ini", f.dir.file("play.ini"));
    f.view->SetIniPath("../play.ini");
    ASSERT_EQ(f.view->PublishGo(0, "player"), 102);
    EXPECT_EQ(voktest::ReadWholeFile(f.root + "/player/VokGame.ini"), "[Zone]\nUGDFile = other.ugd\n");
}

// ---- problem draws ----------------------------------------------------------

namespace {

// Collections of `counts[name]` problems in a folder the ini's [Go]
// "Pubpath" names.
struct DrawFixture {
    voktest::TempDir dir;
    explicit DrawFixture(const std::map<std::string, int>& counts) {
        dir.write("client.ini", "[Go]\nPubpath = " + dir.path() + "/go/\n");
        for (const auto& [name, count] : counts)
            dir.write("go/" + name, std::string(size_t(count) * CChessData::kProblemSize, '\x66'));
    }
    std::unique_ptr<CChessView> View() const {
        auto v = std::make_unique<CChessView>();
        v->SetIniPath(dir.file("client.ini").c_str());
        return v;
    }
};

}  // namespace

// Twenty draws from a collection of twenty give each number once; the next
// draw begins the list again rather than reading past it.
TEST(GoDraws, EachNumberOnceThenTheListBeginsAgain) {
    DrawFixture f({{"Pendrix_Go_FUN.UST", 20}});
    auto view = f.View();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::set<int> seen;
        for (int i = 0; i < 20; ++i) {
            int n = view->GetJHGate(1, 3);
            EXPECT_TRUE(n >= 0 && n < 20) << n;
            EXPECT_TRUE(seen.insert(n).second) << n << " drawn twice";
        }
        EXPECT_EQ(seen.size(), 20u);
        EXPECT_TRUE(view->DrawList().empty());
    }
}

// The list is the collection index's: type 1 level 3 and type 2 level 2
// are both index 2 and share it; index 3 begins a new one. Each view (one
// per library object) keeps its own.
TEST(GoDraws, TheListFollowsTheCollectionIndexPerView) {
    DrawFixture f({{"Pendrix_Go_FUN.UST", 20}, {"Pendrix_Go_UI.obj", 5}});
    auto view = f.View();
    auto other = f.View();
    std::set<int> seen;
    for (int i = 0; i < 10; ++i) seen.insert(view->GetJHGate(1, 3));
    for (int i = 0; i < 10; ++i) seen.insert(view->GetJHGate(2, 2));
    EXPECT_EQ(seen.size(), 20u) << "one list over both calls";
    EXPECT_EQ(view->DrawIndex(), 2);

    EXPECT_EQ(other->DrawIndex(), -1);
    int n = other->GetJHGate(1, 3);
    EXPECT_TRUE(n >= 0 && n < 20);
    EXPECT_EQ(other->DrawList().size(), 19u) << "another view's draws do not empty this one";

    n = view->GetJHGate(1, 4);
    EXPECT_TRUE(n >= 0 && n < 5) << n;
    EXPECT_EQ(view->DrawIndex(), 3);
    EXPECT_EQ(view->DrawList().size(), 4u);
}

// A collection without problems (missing, empty, or shorter than one
// record) and levels outside the collections give -1, logged, every time.
TEST(GoDraws, ACollectionWithoutProblemsGivesMinusOne) {
    DrawFixture f({{"Pendrix_Go_FUN.obj", 0}});
    f.dir.write("go/Pendrix_Go_UI.UST", std::string(CChessData::kProblemSize - 1, '\x66'));
    struct Row {
        const char* what;
        int type, level;
    };
    const Row rows[] = {
        {"missing file", 1, 1}, {"empty file", 1, 2},      {"less than one record", 1, 5},
        {"level 0", 1, 0},      {"past the table", 2, 40}, {"another type", 3, 1},
    };
    auto view = f.View();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (int again = 0; again < 2; ++again) {
            PubLog capture(f.dir);
            EXPECT_EQ(view->GetJHGate(row.type, row.level), -1);
            EXPECT_NE(capture.Text().find("holds no problem"), std::string::npos);
        }
    }
}
