// The asset pack and the one reader of game files: package entries under
// "assets\res\", disk files under the data folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/foundation/config/ConfigFile.h"
#include "game/data/AssetPack.h"
#include "game/data/DataFile.h"
#include "game/data/GameFileReader.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/game/data/GameDataFixtures.h"

using namespace VokD3D;
using voktest::ZipEntry;

namespace {

class AssetPackTest : public ::testing::Test {
protected:
    voktest::TempDir dir;
};

TEST_F(AssetPackTest, OneEntryUnderEverySpelling) {
    std::string zip = dir.file("game.zip");
    ASSERT_TRUE(voktest::MakeZip(zip, {{"assets\\res\\x.ugr", "rule bytes"},
                                       {"assets/res/sub/Y.dat", voktest::Pattern(3000), true},
                                       {"other/x.ugr", "not an asset"}}));
    CAssetPack pack;
    EXPECT_EQ(pack.Extract("x.ugr"), -1) << "closed";
    ASSERT_EQ(pack.Open(zip.c_str(), 1048576), 3);
    for (const char* name : {"x.ugr", "\\x.ugr", "X.UGR", "/x.ugr"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(pack.Extract(name), 10);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(pack.GetBuffer()), 10), "rule bytes");
    }
    EXPECT_EQ(pack.Extract("SUB\\y.DAT"), 3000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pack.GetBuffer()), 3000), voktest::Pattern(3000));
    EXPECT_EQ(pack.Extract("missing.ugr"), 0);
    EXPECT_EQ(pack.GetSize(), 0);
    EXPECT_EQ(pack.Extract("..\\..\\other\\x.ugr"), 0) << "only assets\\res\\ entries";
    EXPECT_EQ(pack.Extract(""), -1);
    EXPECT_EQ(pack.Extract(nullptr), -1);
}

// Open on an open pack changes nothing and returns the count of the package already held; Close is
// what makes room for another.
TEST_F(AssetPackTest, ASecondPackagePathIsIgnoredUntilClose) {
    std::string a = dir.file("a.zip"), b = dir.file("b.zip");
    ASSERT_TRUE(voktest::MakeZip(a, {{"assets\\res\\one", "1"}}));
    ASSERT_TRUE(voktest::MakeZip(b, {{"assets\\res\\one", "22"}, {"assets\\res\\two", "2"}}));
    CAssetPack pack;
    EXPECT_EQ(pack.Open("", 100), -1);
    EXPECT_EQ(pack.Open(nullptr, 100), -1);
    EXPECT_EQ(pack.Open(dir.file("none.zip").c_str(), 100), -1);
    EXPECT_FALSE(pack.IsOpen());
    ASSERT_EQ(pack.Open(a.c_str(), 100), 1);
    EXPECT_EQ(pack.Open(b.c_str(), 100), 1) << "the first package stays";
    EXPECT_EQ(pack.Extract("one"), 1);
    EXPECT_EQ(pack.Extract("two"), 0);
    pack.Close();
    EXPECT_EQ(pack.Extract("one"), -1);
    ASSERT_EQ(pack.Open(b.c_str(), 100), 2);
    // "one" is one byte in a.zip and two in b.zip, so a result of 2 shows that the bytes come from
    // the second package.
    EXPECT_EQ(pack.Extract("one"), 2);
}

TEST_F(AssetPackTest, LargeEntriesGrowTheBufferDamagedOnesFail) {
    std::string zip = dir.file("big.zip");
    // 1053576 bytes, 5000 more than the capacity asked for in Open below, so the entry cannot fit
    // without growing the buffer.
    const size_t big = 1048576 + 5000;
    ASSERT_TRUE(voktest::MakeZip(zip, {{"assets\\res\\big.ugr", voktest::Pattern(big, 3), true},
                                       {"assets\\res\\bad.ugr", voktest::Pattern(500), false, true},
                                       {"assets\\res\\liar.ugr", voktest::Pattern(500), false, false, 100}}));
    CAssetPack pack;
    ASSERT_EQ(pack.Open(zip.c_str(), 1048576), 3);
    EXPECT_EQ(pack.GetCapacity(), 1048576);
    ASSERT_EQ(pack.Extract("big.ugr"), int(big));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pack.GetBuffer()), big), voktest::Pattern(big, 3));
    // Growth goes straight to the largest entry size, not to the 1053576 bytes this entry needs.
    EXPECT_EQ(pack.GetCapacity(), CAssetPack::kMaxEntrySize);
    EXPECT_EQ(pack.Extract("bad.ugr"), 0) << "CRC mismatch";
    EXPECT_EQ(pack.Extract("liar.ugr"), 0) << "more data than its header says";
    EXPECT_EQ(pack.Extract("big.ugr"), int(big)) << "the pack still works";
}

class GameFileReaderTest : public AssetPackTest {};

TEST_F(GameFileReaderTest, ReadsFromThePackageWhenOneIsSet) {
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), R"({"files": [
        {"type": "ugs", "name": "plain/game.ugs", "title": "from the package"},
        {"type": "ugi", "name": "plain/server.ugi", "lines": ["a", "b"]}]})"));
    // The assembler writes the coded file to disk, and its bytes are then packed under another
    // path. The reader is asked for data\GAME.ugs, a path that exists just in the archive.
    std::string coded = voktest::ReadWholeFile(dir.file("plain/game.ugs"));
    std::string zip = dir.file("game.zip");
    ASSERT_TRUE(voktest::MakeZip(
        zip, {{"assets\\res\\data\\game.ugs", coded, true}, {"assets\\res\\data\\server.ugi", "a\r\nb\r\n"}}));
    CGameFileReader reader;
    reader.SetPackageName(zip.c_str());
    CVokDataFile file;
    ASSERT_EQ(reader.ReadFileByNameOrMemory(&file, "data\\GAME.ugs", true), 1);
    EXPECT_GT(file.GetSize(), 0u);
    // The title starts 26 bytes into the decoded data. Building a string from the pointer reads up
    // to a NUL, so the test also relies on the title being NUL-terminated there.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetPlainData()) + 10 + 16), "from the package");
    ASSERT_EQ(reader.ReadFileByNameOrMemory(&file, "data\\server.ugi", false), 1);
    EXPECT_EQ(file.GetSize(), 6u);
    EXPECT_EQ(reader.ReadFileByNameOrMemory(&file, "data\\missing.ugs", true), 0);
    EXPECT_EQ(reader.ReadFileByNameOrMemory(&file, "data\\server.ugi", true), 0) << "not a coded file";
    EXPECT_EQ(reader.ReadFileByNameOrMemory(nullptr, "data\\game.ugs", true), 0) << "no target";
    EXPECT_TRUE(reader.GetAssetPack().IsOpen());
}

TEST_F(GameFileReaderTest, AnotherPackageIsReadOnceItIsSet) {
    const std::string first = dir.file("first.zip"), second = dir.file("second.zip");
    ASSERT_TRUE(voktest::MakeZip(first, {{"assets\\res\\list.txt", "first"}}));
    ASSERT_TRUE(voktest::MakeZip(second, {{"assets\\res\\list.txt", "second!"}}));
    dir.write("list.txt", "on disk, not in any package");
    CGameFileReader reader;
    reader.SetDataFolder(dir.path().c_str());
    // The lengths differ, so the size shows where the bytes came from: "first" is 5, "second!" 7
    // and the disk file 27. A plain text file set as the package gives 0 instead of falling back
    // to the disk copy, while an empty package name does select the disk.
    struct {
        std::string package;
        int read;
        uint32_t size;
    } cases[] = {{first, 1, 5}, {second, 1, 7}, {second, 1, 7}, {dir.file("list.txt"), 0, 0}, {"", 1, 27}, {first, 1, 5}};
    for (const auto& c : cases) {
        reader.SetPackageName(c.package.c_str());
        CVokDataFile file;
        EXPECT_EQ(reader.ReadFileByNameOrMemory(&file, "list.txt", false), c.read) << c.package;
        EXPECT_EQ(c.read ? file.GetSize() : 0u, c.size) << c.package;
    }
}

TEST_F(GameFileReaderTest, DiskFilesStayUnderTheDataFolderWhateverTheLetterCase) {
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), R"({"files": [
        {"type": "ugi", "name": "Games/MyGame/Server.ugi", "lines": ["x"]},
        {"type": "ugi", "name": "secret.ugi", "lines": ["outside"]}]})"));
    CGameFileReader reader;
    // The folder keeps its mixed case; names reach it in any case.
    reader.SetDataFolder((dir.path() + "/Games/MyGame/").c_str());
    CVokDataFile file;
    EXPECT_EQ(reader.ReadFileByNameOrMemory(&file, "server.UGI", false), 1);
    std::string full = dir.path() + "\\GAMES\\mygame\\SERVER.ugi";
    EXPECT_EQ(reader.ReadFileByNameOrMemory(&file, full.c_str(), false), 1) << "data folder + name";

    voktest::LogCapture log(dir);
    // Four ways out: climbing with dots, an absolute path, a system path and a drive letter.
    // secret.ugi is really on disk, so the refusal of the first two cannot be put down to a
    // missing file.
    for (std::string bad : {std::string("..\\..\\secret.ugi"), dir.file("secret.ugi"), std::string("/etc/hostname"),
                            std::string("C:\\secret.ugi")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(reader.ReadFileByNameOrMemory(&file, bad.c_str(), false), 0);
    }
    EXPECT_TRUE(log.contains("outside the data folder"));

    // The link's name lies inside the folder and would pass a check on the text of the path; the
    // target it resolves to is what must be judged.
    std::filesystem::create_symlink(dir.file("secret.ugi"), dir.file("Games/MyGame/link.ugi"));
    EXPECT_EQ(reader.ReadFileByNameOrMemory(&file, "link.ugi", false), 0) << "a link out of the folder";
}

// The data folder is matched to the disk once while a scope keeps it, and
// again once the scope is gone: a folder whose letter case changed after a
// load is still found by the next read.
TEST_F(GameFileReaderTest, AScopeKeepsTheFolderOnlyWhileItLives) {
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), R"({"files": [
        {"type": "ugi", "name": "Games/MyGame/Server.ugi", "lines": ["x"]},
        {"type": "ugi", "name": "Games/MyGame/Temp/More.ugi", "lines": ["y"]}]})"));
    CGameFileReader reader;
    reader.SetDataFolder((dir.path() + "/games/MYGAME/").c_str());
    CVokDataFile file;
    {
        const CGameFileReader::CFolderScope scope(reader);
        for (const char* name : {"server.ugi", "SERVER.UGI", "temp\\more.ugi", "missing.ugi", "..\\Server.ugi"}) {
            SCOPED_TRACE(name);
            // Two names cannot be read, for different reasons: missing.ugi still gets a local
            // path, while ..\Server.ugi gets none because it leaves the folder. LocalPath tells
            // whether a name is allowed, not whether the file exists.
            const bool there = std::string(name) != "missing.ugi" && std::string(name) != "..\\Server.ugi";
            EXPECT_EQ(reader.ReadFileByNameOrMemory(&file, name, false), there ? 1 : 0);
            std::string local;
            EXPECT_EQ(reader.LocalPath(name, local), std::string(name) != "..\\Server.ugi");
        }
    }
    std::filesystem::rename(dir.file("Games/MyGame"), dir.file("Games/mygame2"));
    std::filesystem::rename(dir.file("Games/mygame2"), dir.file("Games/MYGAME"));
    std::string local;
    ASSERT_TRUE(reader.LocalPath("server.ugi", local));
    // The result carries the spelling found on disk, not the "games" and "server.ugi" that were
    // asked for.
    EXPECT_EQ(local, dir.file("Games/MYGAME/Server.ugi"));
    EXPECT_EQ(reader.ReadFileByNameOrMemory(&file, "server.ugi", false), 1);
    // Another folder set inside a scope is matched afresh.
    const CGameFileReader::CFolderScope scope(reader);
    // Makes sure the scope has used the first folder before it is changed, so a match kept too
    // long would show in the next lookup.
    ASSERT_TRUE(reader.LocalPath("server.ugi", local));
    reader.SetDataFolder((dir.path() + "/games/mygame/temp").c_str());
    ASSERT_TRUE(reader.LocalPath("more.ugi", local));
    EXPECT_EQ(local, dir.file("Games/MYGAME/Temp/More.ugi"));
}

// Both forms of the reader take the same names: the ini form too stays
// under the data folder once it is set.
TEST_F(GameFileReaderTest, IniFilesStayUnderTheDataFolderToo) {
    dir.write("Games/MyGame/Client.ini", "[Zone]\r\nUGDFile=game.ugd\r\n");
    dir.write("outside/secret.ini", "[Zone]\r\nUGDFile=secret\r\n");
    CGameFileReader reader;
    reader.SetDataFolder((dir.path() + "/Games/MyGame/").c_str());
    // The ini form answers 0 for success and -1 for failure, unlike the data-file form with its 1
    // and 0.
    struct Case {
        std::string name;
        int expected;
    };
    const Case cases[] = {
        {"client.INI", 0},
        {dir.path() + "\\games\\MYGAME\\client.ini", 0},
        {"..\\..\\outside\\secret.ini", -1},
        {"../../outside/secret.ini", -1},
        {dir.file("outside/secret.ini"), -1},
        {"C:\\outside\\secret.ini", -1},
    };
    voktest::LogCapture log(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ConfigFile for each case, so a value loaded by an earlier success cannot appear
        // after a refusal.
        ConfigFile ini;
        EXPECT_EQ(reader.ReadFileByNameOrMemory(&ini, c.name.c_str()), c.expected);
        char value[256] = {};
        ini.GetString("Zone", "UGDFile", value, "");
        EXPECT_STREQ(value, c.expected == 0 ? "game.ugd" : "");
    }
    EXPECT_TRUE(log.contains("outside the data folder"));
}

// A game started from a relative path ("demo/zone/main.ugd") has a relative
// data folder, and the loader hands that folder + name: each file is read
// once from where it lies, not from the folder named twice.
TEST_F(GameFileReaderTest, ARelativeDataFolderIsNotNamedTwice) {
    dir.write("Games/MyGame/server.ugi", "x");
    // This decoy lies where folder + name would point if they were joined blindly. It is 21 bytes
    // against 1 for the right file, so the expected size catches a wrong join.
    dir.write("Games/MyGame/Games/MyGame/server.ugi", "the folder twice over");
    dir.write("secret.ugi", "outside");
    const std::string before = std::filesystem::current_path().string();
    // Relative paths resolve against the working directory, which belongs to the whole process. It
    // is therefore saved above and put back at the end.
    std::filesystem::current_path(dir.path());
    struct Case {
        const char* folder;
        std::string name;
        int expected;
        uint32_t size;
    };
    // The cases cover names that repeat the folder, names that do not, and absolute ones. Two look
    // as if they began with the folder but must fail: one climbs out after the matching part, and
    // Games/MyGameX shares just the leading letters.
    const Case cases[] = {
        {"Games/MyGame/", "Games/MyGame/server.ugi", 1, 1},
        {"./Games/MyGame/", "./Games/MyGame/server.ugi", 1, 1},
        {"Games/MyGame/", "server.ugi", 1, 1},
        {"./", "./Games/MyGame/server.ugi", 1, 1},
        {"./", "Games/MyGame/server.ugi", 1, 1},
        {"./", "../secret.ugi", 0, 0},
        {"Games/MyGame/", dir.path() + "/Games/MyGame/server.ugi", 1, 1},
        {"Games/MyGame/", "Games/MyGame/../../secret.ugi", 0, 0},
        {"Games/MyGame/", "Games/MyGameX/server.ugi", 0, 0},
        {"Games/MyGame/", dir.file("secret.ugi"), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.name);
        CGameFileReader reader;
        reader.SetDataFolder(c.folder);
        CVokDataFile file;
        // EXPECT and not ASSERT: a failed ASSERT would return at once and skip restoring the
        // working directory.
        EXPECT_EQ(reader.ReadFileByNameOrMemory(&file, c.name.c_str(), false), c.expected);
        EXPECT_EQ(c.expected ? file.GetSize() : 0u, c.size);
    }
    std::filesystem::current_path(before);
}

TEST_F(GameFileReaderTest, IniFilesComeFromDisk) {
    dir.write("client.ini", "[Zone]\r\nUGDFile=game.ugd\r\n");
    CGameFileReader reader;
    // The archive does not exist, yet the ini read below succeeds, which shows that this overload
    // does not depend on the package.
    reader.SetPackageName(dir.file("no-such.zip").c_str());
    ConfigFile ini;
    ASSERT_EQ(reader.ReadFileByNameOrMemory(&ini, dir.file("client.ini").c_str()), 0);
    char value[256];
    ASSERT_EQ(ini.GetString("Zone", "UGDFile", value, ""), 0);
    EXPECT_STREQ(value, "game.ugd");
    EXPECT_EQ(reader.ReadFileByNameOrMemory(&ini, dir.file("missing.ini").c_str()), -1);
}

}  // namespace

// GoogleTest does not let TEST and TEST_F share a suite name, and AssetPackTest is a fixture in
// this file, hence the separate suite.
TEST(AssetPackShell, ANewPackIsClosedAndEmpty) {
    CAssetPack pack;
    EXPECT_FALSE(pack.IsOpen());
    EXPECT_EQ(pack.GetEntryCount(), 0);
    EXPECT_STREQ(pack.GetPath(), "");
    pack.Close();  // closing a closed pack is harmless
    EXPECT_FALSE(pack.IsOpen());
}
