/*
 * Checks how a web game's packages are unpacked, patched and deleted, and how one of two server
 * lines is chosen. ExtractFirstZip(), DoPatchZip() and DoChooseNetLines() hand longer work to the
 * background, so each test joins that work before it looks at files or states. Progress passes
 * through shared values: the state of each core package, the main download's state, m_eReadState
 * and m_nUpdateStep. Archive extraction, the update list's reader and the echo probe are also
 * tested on their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "engine/foundation/config/ConfigFile.h"
#include "game/data/web/FileCheck.h"
#include "game/data/web/WebPaths.h"
#include "game/data/web/IniReader.h"
#include "game/data/web/LineProbe.h"
#include "game/data/web/WebResources.h"
#include "game/data/web/ZipExtract.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/FileSizeLimit.h"

using namespace VokD3D;
using voktest::LogCapture;
using voktest::MakeZip;
using voktest::ReadWholeFile;
using voktest::TempDir;
using voktest::ZipEntry;
namespace fs = std::filesystem;

namespace {

// Every regular file under a folder with its content, by relative path.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> out;
    // The directory iterator would throw on a missing folder; an empty map stands for it here.
    if (!fs::exists(root)) return out;
    // By default this iterator does not enter symbolic links to folders, so files behind a link
    // are not listed.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = ReadWholeFile(e.path().string());
    return out;
}

// A data folder named after the game under a folder of all web games.
struct WebFixture {
    // The members are built in this order, each path from the one before. On destruction "web"
    // goes first, while its folder still exists.
    TempDir root;
    std::string games = root.path() + "/games";
    std::string data = games + "/Demo/";
    CWebResources web;
    WebFixture() {
        fs::create_directories(data);
        // The last folder is "Demo", the same as the game's name set below; deleting all resources
        // depends on that match.
        web.SetDataPath(data);
        EXPECT_TRUE(web.SetCorePackagesFromParameter("Demo"));
    }
};

}  // namespace

TEST(CorePackages, ListKeepsOneEntryPerNameWithoutRegardToCase) {
    TempDir dir;
    LogCapture log(dir);
    CWebResources web;
    // An empty list counts as complete.
    EXPECT_TRUE(web.IsAllOKForCoreDatList());
    EXPECT_TRUE(web.AddtoCoreDatList("Core"));
    EXPECT_FALSE(web.AddtoCoreDatList("core"));
    EXPECT_TRUE(log.contains("[Warning]::AddtoCoreDatList() 必备资源包已经存在：资源包[core]"));
    auto list = web.GetCoreDatList();
    ASSERT_EQ(list.size(), 1u);
    // ".dat" is added to the name, and the first spelling is kept when "core" is refused.
    EXPECT_EQ(list[0].name, "Core.dat");
    EXPECT_EQ(list[0].state, COREDAT_NEW);
    EXPECT_TRUE(web.AddtoCoreDatList("Second"));
    // Packages are found by full name, without regard to case. The list is complete only when
    // every entry has state 3, so "Second" at 2 holds it back.
    web.SetStateInCoreDatList(3, "CORE.DAT");
    web.SetStateInCoreDatList(2, "second.dat");
    EXPECT_FALSE(web.IsAllOKForCoreDatList());
    // A null name sets the state of all entries.
    web.SetStateInCoreDatList(3, nullptr);
    EXPECT_TRUE(web.IsAllOKForCoreDatList());
}

TEST(CorePackages, HostParameterNamesArePlainNamesOnly) {
    TempDir dir;
    LogCapture log(dir);
    CWebResources web;
    // "^" separates the names. The first also names the game and its ini file. Of the seven parts
    // only "Game" and "ok2" are accepted: those with a separator, a colon or a leading dot are
    // left out. The result is false because of them, yet the good names stay in the list.
    EXPECT_FALSE(web.SetCorePackagesFromParameter("Game^../up^a\\b^C:x^ok2^.hidden^x/y"));
    EXPECT_EQ(web.m_szWebGameName, "Game");
    EXPECT_EQ(web.m_szWebIniName, "!Game.ini");
    auto list = web.GetCoreDatList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, "ok2.dat");
    EXPECT_TRUE(log.contains("资源包[../up]"));
}

TEST(CorePackages, ExtractFirstZipWalksTheListByState) {
    WebFixture f;
    // Busy: nothing changes.
    f.web.m_eReadState = 2;
    EXPECT_TRUE(f.web.ExtractFirstZip());
    EXPECT_EQ(f.web.GetCoreDatList()[0].state, COREDAT_NEW);
    f.web.m_eReadState = 0;

    // Neither package nor marker: it must be fetched.
    EXPECT_TRUE(f.web.ExtractFirstZip());
    // The request consists of the name, the download state and m_eReadState 2, which keeps further
    // calls from starting anything else.
    EXPECT_EQ(f.web.GetReqDatName(), "Demo.dat");
    EXPECT_EQ(f.web.GetMainDownload()->m_nState.load(), DLS_PACKAGE_NEEDED);
    EXPECT_EQ(f.web.m_eReadState.load(), 2);

    // Unpacked before (marker present): done without extracting.
    f.web.m_eReadState = 0;
    // An empty file is enough: the marker counts by its presence, not its content.
    std::ofstream(f.data + "Demo.~") << "";
    EXPECT_TRUE(f.web.ExtractFirstZip());
    EXPECT_EQ(f.web.GetCoreDatList()[0].state, COREDAT_UNPACKED);
    EXPECT_EQ(f.web.m_eReadState.load(), 0);
    EXPECT_TRUE(f.web.m_bCoreDatDone.load());
}

TEST(CorePackages, APresentPackageIsUnpackedAndMarked) {
    WebFixture f;
    // One entry uses a backslash, one is compressed, and a name ending in a slash stands for a
    // folder.
    ASSERT_TRUE(MakeZip(f.data + "Demo.dat", {{"res\\a.txt", "alpha"}, {"b.txt", "beta", true}, {"res/c/", ""}}));
    // False means that an extraction was started; the cases with nothing to unpack returned true.
    EXPECT_FALSE(f.web.ExtractFirstZip()) << "an extraction started";
    f.web.JoinExtraction();
    EXPECT_EQ(ReadWholeFile(f.data + "res/a.txt"), "alpha");
    EXPECT_EQ(ReadWholeFile(f.data + "b.txt"), "beta");
    EXPECT_TRUE(fs::is_directory(f.data + "res/c"));
    EXPECT_TRUE(fs::exists(f.data + "Demo.~"));
    // The package is gone after unpacking and only the marker remains, so the next call finds the
    // work done and does not fetch it again.
    EXPECT_FALSE(fs::exists(f.data + "Demo.dat"));
    EXPECT_EQ(f.web.m_eReadState.load(), 0);
    EXPECT_TRUE(f.web.GetCurDat().empty());
    EXPECT_TRUE(f.web.ExtractFirstZip());
    EXPECT_TRUE(f.web.m_bCoreDatDone.load());
}

TEST(CorePackages, APackageFromTheSharedFolderIsMovedIn) {
    WebFixture f;
    // In the shared folder the ".~" file is the package itself, whereas in the data folder that
    // name is the marker.
    std::ofstream(f.games + "/Demo.~") << "";
    // More than a query: on success the package has been brought into the data folder under its
    // ".dat" name.
    EXPECT_TRUE(f.web.IsDatFileExist("Demo.dat"));
    EXPECT_TRUE(fs::exists(f.data + "Demo.dat"));
    EXPECT_FALSE(f.web.IsDatFileExist("Other.dat"));
}

// Each archive holds one hostile entry beside a good one: the package fails
// as a whole, is deleted and fetched again, and nothing lands outside.
TEST(PackageExtraction, HostileEntriesFailThePackageAndNothingLeavesTheFolder) {
    TempDir outside;
    // The names try parent steps, an absolute path and drive letters, with both separators. Mode
    // 0120777 marks a symbolic link, whose content is its target. The last two rows have good
    // names but bad data: one is damaged, the other declares 100 bytes and holds 3.
    const std::vector<ZipEntry> hostile = {
        {"../escape.txt", "x"},
        {"..\\escape.txt", "x"},
        {"sub/../../escape.txt", "x"},
        {"/tmp/vok_abs_escape.txt", "x"},
        {"C:\\escape.txt", "x"},
        {"C:escape.txt", "x"},
        {"link", outside.path(), false, false, -1, 0120777},
        {"damaged.txt", std::string(5000, 'd'), true, true},
        {"short.txt", "abc", false, false, 100},
    };
    for (const auto& bad : hostile) {
        WebFixture f;
        TempDir dir;
        LogCapture log(dir);
        // The good entry comes first, so the extraction is already under way when it meets the bad
        // one.
        ASSERT_TRUE(MakeZip(f.data + "Demo.dat", {{"good.txt", "g"}, bad}));
        EXPECT_FALSE(f.web.ExtractFirstZip());
        f.web.JoinExtraction();
        // Back to COREDAT_NEW with the download state asking for the package, so it goes through
        // the whole cycle again.
        EXPECT_EQ(f.web.GetCoreDatList()[0].state, COREDAT_NEW) << bad.name;
        EXPECT_EQ(f.web.GetMainDownload()->m_nState.load(), DLS_PACKAGE_NEEDED) << bad.name;
        EXPECT_EQ(f.web.GetReqDatName(), "Demo.dat");
        EXPECT_FALSE(fs::exists(f.data + "Demo.dat")) << "a bad package is fetched again";
        EXPECT_FALSE(fs::exists(f.data + "Demo.~")) << bad.name;
        // "../" from the data folder leads to the folder of all games; the one above it is checked
        // too.
        EXPECT_FALSE(fs::exists(f.games + "/escape.txt")) << bad.name;
        EXPECT_FALSE(fs::exists(f.root.path() + "/escape.txt")) << bad.name;
        EXPECT_FALSE(fs::exists("/tmp/vok_abs_escape.txt"));
        EXPECT_TRUE(fs::is_empty(outside.path()));
        EXPECT_TRUE(log.contains("---->解压文件失败")) << bad.name;
    }
}

TEST(PackageExtraction, ALinkAlreadyInTheFolderIsNotWrittenThrough) {
    TempDir dest, outside, zips;
    // The archive's entry name is ordinary; it is the folder on disk that leads outside.
    fs::create_directory_symlink(outside.path(), dest.path() + "/res");
    ASSERT_TRUE(MakeZip(zips.file("p.zip"), {{"res/a.txt", "x"}}));
    EXPECT_EQ(ExtractZipArchive(zips.file("p.zip"), dest.path(), nullptr), EXTRACT_BAD_ENTRY);
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

// Entries of one package that differ only in letter case name one file or
// folder, whether it was there before or made by the extraction itself, in
// whatever order they come (the extraction keeps its own view of the folders
// it reads).
TEST(PackageExtraction, NamesDifferingInCaseMeetTheFilesMadeBefore) {
    TempDir dest, zips;
    // The first spelling wins at each level: "res" and "RES" both lead into this "Res", and "ONE"
    // into the "One" made by the second entry. A later entry replaces the content but keeps the
    // name, so "Res/two.txt" ends with "5".
    dest.write("Res/Old.TXT", "old");
    ASSERT_TRUE(MakeZip(zips.file("p.zip"), {{"res/old.txt", "new"},
                                              {"res/One/File.txt", "1"},
                                              {"RES/one/file.TXT", "2"},
                                              {"res/ONE/other.txt", "3"},
                                              {"Res/two.txt", "4"},
                                              {"res/TWO.txt", "5"}}));
    // Counts entries, not files: six entries leave four files.
    EXPECT_EQ(ExtractZipArchive(zips.file("p.zip"), dest.path(), nullptr), 6);
    struct Case {
        const char* path;
        const char* content;
    };
    for (const Case& c : {Case{"Res/Old.TXT", "new"}, Case{"Res/One/File.txt", "2"}, Case{"Res/One/other.txt", "3"},
                          Case{"Res/two.txt", "5"}}) {
        EXPECT_EQ(voktest::ReadWholeFile(dest.file(c.path)), c.content) << c.path;
    }
    size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(dest.path())) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 4u) << "no second spelling of a file or folder";
}

TEST(PackageExtraction, AnEntryThatCannotBeWrittenKeepsTheFileItWouldReplace) {
    TempDir dest, zips;
    dest.write("a.txt", "the file before");
    // Noise, so the entry does not inflate past the ratio limit.
    std::string noise(100000, 0);
    uint32_t x = 12345;
    // Takes the top byte, because the low bits of such a generator repeat after short periods and
    // would compress. The unsigned product wraps, which is well defined.
    for (auto& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
    ASSERT_TRUE(MakeZip(zips.file("p.zip"), {{"a.txt", noise}}));
    {
        // Writing fails after 4,096 of the 100,000 bytes. The block ends the limit before the
        // second extraction, which has to succeed.
        voktest::FileSizeLimit full(4096);  // a full disk
        EXPECT_EQ(ExtractZipArchive(zips.file("p.zip"), dest.path(), nullptr), EXTRACT_BAD_ENTRY);
    }
    // The old file must survive a failed write, so it may not be opened for writing before the new
    // content is complete.
    EXPECT_EQ(ReadWholeFile(dest.file("a.txt")), "the file before");
    EXPECT_FALSE(fs::exists(dest.file("a.txt.tmp")));
    EXPECT_EQ(ExtractZipArchive(zips.file("p.zip"), dest.path(), nullptr), 1);
    // Compared inside EXPECT_TRUE so that a failure does not print 100,000 bytes of noise.
    EXPECT_TRUE(ReadWholeFile(dest.file("a.txt")) == noise);
}

TEST(PackageExtraction, ProgressCountsAndLimits) {
    TempDir dest, zips;
    ASSERT_TRUE(MakeZip(zips.file("four.zip"), {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}}));
    std::atomic<int32_t> percent{-1};
    std::atomic<float> rate{-1};
    EXPECT_EQ(ExtractZipArchive(zips.file("four.zip"), dest.path(), nullptr, &percent, &rate), 4);
    // Progress counts the entries finished before the current one: at the last of four, 3 / 4 =
    // 75. It does not reach 100 at the end, so the return value, not the percentage, tells that
    // the work is done.
    EXPECT_EQ(percent.load(), 75);
    EXPECT_FLOAT_EQ(rate.load(), 0.75f);

    EXPECT_EQ(ExtractZipArchive(zips.file("none.zip"), dest.path(), nullptr), EXTRACT_MISSING);
    SExtractLimits small;
    // One fewer than the archive's four entries.
    small.maxEntries = 3;
    EXPECT_EQ(ExtractZipArchive(zips.file("four.zip"), dest.path(), nullptr, nullptr, nullptr, small),
              EXTRACT_BAD_ENTRY);
    // Restores the default entry count, so that only the size limit can refuse the next archive.
    small = SExtractLimits();
    small.maxEntrySize = 10;
    // 11 bytes, one over the limit of 10.
    ASSERT_TRUE(MakeZip(zips.file("big.zip"), {{"big", std::string(11, 'b'), true}}));
    EXPECT_EQ(ExtractZipArchive(zips.file("big.zip"), dest.path(), nullptr, nullptr, nullptr, small),
              EXTRACT_BAD_ENTRY);
    EXPECT_FALSE(fs::exists(dest.path() + "/big"));
    // The callback is asked whether to stop; true ends the extraction with a code of its own.
    EXPECT_EQ(ExtractZipArchive(zips.file("four.zip"), dest.path(), [] { return true; }), EXTRACT_INTERRUPTED);
    std::ofstream(zips.file("junk.zip")) << "not a zip";
    EXPECT_EQ(ExtractZipArchive(zips.file("junk.zip"), dest.path(), nullptr), EXTRACT_UNREADABLE);
}

TEST(PackageExtraction, EntriesInflatingPastTheRatioAreRefusedUnlessTrusted) {
    TempDir zips;
    // Pseudo-random text deflates by a few times only.
    std::string mixed(2 << 20, ' ');
    uint32_t x = 7;
    // 26 letters carry about 4.7 bits each, so an 8-bit character shrinks to little more than
    // half.
    for (char& c : mixed) c = char('a' + ((x = x * 1103515245u + 12345u) >> 16) % 26);
    struct Case {
        const char* name;
        std::string data;
        bool trusted;
        int want;
    } cases[] = {
        {"zeros", std::string(2 << 20, '\0'), false, EXTRACT_BAD_ENTRY},
        {"zeros", std::string(2 << 20, '\0'), true, 1},          // a core package
        {"small", std::string(900 << 10, '\0'), false, 1},       // under the floor
        {"mixed", mixed, false, 1},                               // a plain ratio
    };
    for (const auto& k : cases) {
        TempDir dest, logDir;
        LogCapture log(logDir);
        ASSERT_TRUE(MakeZip(zips.file("p.zip"), {{k.name, k.data, true}}));
        SExtractLimits limits;
        // The same 2,097,152 zeros are refused without this and unpacked with it. The 921,600
        // zeros pass without it, because the ratio is not applied to an entry that small.
        limits.trustRatio = k.trusted;
        EXPECT_EQ(ExtractZipArchive(zips.file("p.zip"), dest.path(), nullptr, nullptr, nullptr, limits), k.want)
            << k.name << " " << k.trusted;
        // The wanted value 1 is the number of entries unpacked, so it also means that the file
        // exists.
        EXPECT_EQ(fs::exists(dest.path() + "/" + k.name), k.want == 1);
        EXPECT_EQ(log.contains("entry inflates past the ratio limit"), k.want != 1);
    }
    // The update list's core package is trusted by the download flow.
    WebFixture f;
    ASSERT_TRUE(MakeZip(f.data + "Demo.dat", {{"zeros", std::string(2 << 20, '\0'), true}}));
    // These are the zeros refused above; here they unpack although the test sets no limits itself.
    EXPECT_FALSE(f.web.ExtractFirstZip());
    f.web.JoinExtraction();
    EXPECT_EQ(fs::file_size(f.data + "zeros"), uintmax_t(2 << 20));
}

TEST(UpdateList, ReaderFollowsTheFormat) {
    std::vector<SIniEntry> e;
    // Gives five entries: the two section lines, each with an empty key, and D, U and X. A "#"
    // line is kept as the comment of the entry after it. A ";" before a key does not hide the
    // entry but is stored as its mark.
    CIniReader::ParseText("  [S1{v2}]  \n# a comment\n;D=x|1\n\nU=y|2\nX=z\n[S2]\n", e);
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].section, "S1{v2}");
    EXPECT_TRUE(e[0].key.empty());
    EXPECT_EQ(e[1].mark, ';');
    EXPECT_EQ(e[1].comment, "# a comment\n");
    EXPECT_EQ(e[1].key, "D");
    EXPECT_EQ(e[1].value, "x|1");
    EXPECT_EQ(e[2].key, "U");
    EXPECT_EQ(e[2].section, "S1{v2}");
    EXPECT_EQ(e[3].key, "X");
    EXPECT_EQ(e[4].section, "S2");
    // Mode 1 strips only the front and mode 2 only the back. Text made up of nothing but the given
    // characters becomes empty.
    EXPECT_EQ(CIniReader::TrimString(" \t \t", " \t", 0), "");
    EXPECT_EQ(CIniReader::TrimString("  a b  ", " ", 1), "a b  ");
    EXPECT_EQ(CIniReader::TrimString("  a b  ", " ", 2), "  a b");
}

// A patch unpacked over a tree, then its update list applied: the tree
// equals the expected one, and the list cannot reach outside the folder.
TEST(UpdateList, APatchAndItsListTurnTheTreeIntoTheExpectedOne) {
    WebFixture f;
    TempDir outside;
    // The list will name this file with its correct checksum, so only the check of its path can
    // save it.
    outside.write("victim.txt", "abc");
    auto put = [&](const std::string& rel, const std::string& text) {
        // An output stream does not make missing folders.
        fs::create_directories(fs::path(f.data + rel).parent_path());
        std::ofstream(f.data + rel, std::ios::binary) << text;
    };
    put("keep.txt", "same");
    put("res/old.mesh", "outdated version");
    put("res/mine.mesh", "changed by the player");
    put("res/replaced.txt", "v1");
    std::string oldCrc, mineCrc;
    ASSERT_TRUE(SampledFileCrc(f.data + "res/old.mesh", oldCrc));
    ASSERT_TRUE(SampledFileCrc(f.data + "res/mine.mesh", mineCrc));
    std::string lowerMine = mineCrc;
    // The list may give checksums in lower case, while the function returns upper case.
    for (auto& c : lowerMine) c = char(tolower(c));
    std::string escapeCrc;
    ASSERT_TRUE(SampledFileCrc(outside.path() + "/victim.txt", escapeCrc));
    // The relative path climbs out of the data folder with "..".
    std::string rel = fs::relative(outside.path() + "/victim.txt", f.data).string();
    // Only the section of the current patch applies, matched without regard to case, so the line
    // for "keep.txt" in the other section has no effect. A D line removes the file when its
    // checksum matches, which takes "old.mesh". The line without a bar is skipped.
    put("UpdateList.txt", "[other{v9}.zip]\nD=keep.txt|0\n[Patch{V2}.ZIP]\nD=res\\old.mesh|" + oldCrc +
                              "\nU=res/mine.mesh|" + lowerMine + "\nD=" + rel + "|" + escapeCrc + "\nD=no-bar\n");
    ASSERT_TRUE(MakeZip(f.data + "patch{v2}.zip", {{"res/replaced.txt", "v2"}, {"res/new.txt", "n"}}));

    EXPECT_TRUE(f.web.DoPatchZip("patch{v2}.zip", PATCH_EXTRACT));
    f.web.JoinWorker();
    // The update list was put there beforehand, so unpacking the patch leads on to the update and
    // does not end the step.
    EXPECT_EQ(f.web.GetMainDownload()->m_nState.load(), DLS_LIST_PRESENT);
    EXPECT_EQ(f.web.m_nUpdateStep.load(), 1);
    EXPECT_EQ(f.web.GetWebStatus(), "版本升级中...");
    // Chooses the section of the list, and so has to be set before the update starts.
    f.web.SetPatchName("patch{v2}.zip");
    EXPECT_TRUE(f.web.DoPatchZip("UpdateList.txt", PATCH_UPDATE));
    f.web.JoinWorker();
    EXPECT_EQ(f.web.GetMainDownload()->m_nState.load(), DLS_UPDATE_DONE);
    EXPECT_EQ(f.web.m_nUpdateStep.load(), 0);

    auto tree = Tree(f.data);
    // Left out of the comparison. The patch archive is not in the expected tree either, so it must
    // have been deleted after unpacking.
    tree.erase("UpdateList.txt");
    std::map<std::string, std::string> expected = {{"keep.txt", "same"},
                                                   {"res/mine.mesh", "changed by the player"},
                                                   {"res/replaced.txt", "v2"},
                                                   {"res/new.txt", "n"}};
    EXPECT_EQ(tree, expected);
    EXPECT_EQ(ReadWholeFile(outside.path() + "/victim.txt"), "abc");
}

TEST(UpdateList, WorkersAlwaysEndTheirStepAndReleaseTheSlot) {
    WebFixture f;
    // False means that no worker was started, so there is nothing to join.
    EXPECT_FALSE(f.web.DoPatchZip("missing.zip", PATCH_EXTRACT));
    EXPECT_FALSE(f.web.DoPatchZip("../escape.zip", PATCH_EXTRACT));
    // An update with nothing to do (no patch name) still ends the step.
    std::ofstream(f.data + "UpdateList.txt") << "[a]\n";
    // Set by hand to the state that a finished extraction leaves when a list is present.
    f.web.GetMainDownload()->m_nState = DLS_LIST_PRESENT;
    EXPECT_TRUE(f.web.DoPatchZip("UpdateList.txt", PATCH_UPDATE));
    f.web.JoinWorker();
    EXPECT_FALSE(f.web.IsWorkerBusy());
    EXPECT_EQ(f.web.GetMainDownload()->m_nState.load(), DLS_UPDATE_DONE);
    // A patch that fails to unpack is deleted and ends the step too.
    std::ofstream(f.data + "bad{1}.zip") << "junk";
    EXPECT_TRUE(f.web.DoPatchZip("bad{1}.zip", PATCH_EXTRACT));
    f.web.JoinWorker();
    EXPECT_FALSE(fs::exists(f.data + "bad{1}.zip"));
    // A failed patch ends in the same state as an update that went through, so this state means
    // only that the step is over.
    EXPECT_EQ(f.web.GetMainDownload()->m_nState.load(), DLS_UPDATE_DONE);
    EXPECT_FALSE(f.web.IsWorkerBusy());
}

TEST(UpdateList, DeletingTheResourcesTakesOnlyTheGamesOwnFolder) {
    WebFixture f;
    std::ofstream(f.data + "Demo.ver") << "1";
    std::ofstream(f.data + "Demo.~") << "";
    fs::create_directories(f.data + "res");
    std::ofstream(f.data + "res/a.txt") << "a";
    std::ofstream(f.games + "/Other.dat") << "another game's package";
    // No file name is needed, because the whole data folder goes.
    EXPECT_TRUE(f.web.DoPatchZip(nullptr, PATCH_DELETE_ALL));
    f.web.JoinWorker();
    EXPECT_FALSE(fs::exists(f.data));
    EXPECT_TRUE(fs::exists(f.games + "/Other.dat"));

    // A data folder not named after the game is left alone.
    CWebResources web;
    TempDir other;
    other.write("precious.txt", "p");
    // The temporary folder's name does not match "Demo", which is what protects it.
    web.SetDataPath(other.path());
    web.SetCorePackagesFromParameter("Demo");
    // True even though nothing was deleted, so the result does not prove that the folder is gone.
    EXPECT_TRUE(web.DeleteAllRes());
    EXPECT_TRUE(fs::exists(other.path() + "/precious.txt"));
}

namespace {

// Answers each echo from a script: address -> time (or -1 no reply, -2 cannot run).
class ScriptedProbe : public IEchoProbe {
public:
    std::map<uint32_t, int> times;
    // Counts every call, so a test can show that no echo was sent.
    int calls = 0;
    int Echo(uint32_t ip, uint16_t, uint16_t, int, std::string& error) override {
        ++calls;
        // An address missing from the script counts as one that does not reply. Only -2 comes with
        // an error text.
        int t = times.count(ip) ? times[ip] : -1;
        if (t == -2) error = "cannot run";
        return t;
    }
};

uint32_t Ip(const char* text) {
    uint32_t ip = 0;
    EXPECT_TRUE(TextToIntIp(text, ip));
    return ip;
}

}  // namespace

TEST(LineChoice, TheFasterLineByTotalsWinsAndAnUnmeasuredOneRanksLast) {
    // Four echoes go to each line and their times are added up. A missing reply costs 2,000 ms, so
    // {20, -1} compares 80 with 8,000. A line that cannot be probed comes after any measured one.
    struct Case {
        int t1, t2;
        bool second;
    } cases[] = {
        {30, 10, true},   // 4 x 30 against 4 x 10
        {10, 10, false},  // equal: line 1
        {20, -1, false},  // line 2 never answers: 4 x 2,000 ms
        {-2, 50, true},   // line 1 cannot be probed: it ranks last
        {40, -2, false},
    };
    for (const auto& c : cases) {
        CWebResources web;
        // Shared ownership, because the object keeps the probe for its line thread while the test
        // still holds it.
        auto probe = std::make_shared<ScriptedProbe>();
        probe->times[Ip("10.0.0.1")] = c.t1;
        probe->times[Ip("10.0.0.2")] = c.t2;
        web.SetEchoProbe(probe);
        web.m_nResLineIP1 = Ip("10.0.0.1");
        web.m_nResLineIP2 = Ip("10.0.0.2");
        web.m_nResSvrPort = 8080;
        ASSERT_TRUE(web.DoChooseNetLines());
        web.JoinLineThread();
        EXPECT_EQ(web.m_nLineProgress.load(), 100);
        EXPECT_EQ(web.m_nResSvrIP.load(), Ip(c.second ? "10.0.0.2" : "10.0.0.1")) << c.t1 << " " << c.t2;
        EXPECT_EQ(web.m_nResLineIP1.load(), web.m_nResSvrIP.load());
        EXPECT_EQ(web.m_nResLineIP2.load(), c.second ? Ip("10.0.0.2") : 0u);
    }
    CWebResources web;
    web.m_nResLineIP1 = Ip("10.0.0.1");
    EXPECT_FALSE(web.DoChooseNetLines()) << "one line only: nothing to choose";
}

TEST(LineChoice, ProbeTextsAndTotals) {
    ScriptedProbe probe;
    probe.times[Ip("10.0.0.3")] = 7;
    SPingTarget t;
    // Four tries of 7 ms each give 28. CheckIpText() fills the target and returns it for the call.
    EXPECT_EQ(PingHost(probe, CheckIpText(t, "10.0.0.3"), 4), 28);
    EXPECT_EQ(PingHost(probe, CheckIpText(t, "10.0.0.4"), 4), 8000) << "no reply counts 2,000 ms a try";
    CheckIpText(t, "1234567890123456");
    EXPECT_TRUE(t.address.empty());
    EXPECT_EQ(t.error, "输入的IP信息有误：1234567890123456");
    int before = probe.calls;
    // A target without an address gives -1 at once, and the unchanged call count shows that no
    // echo was tried.
    EXPECT_EQ(PingHost(probe, t, 4), -1);
    EXPECT_EQ(probe.calls, before);
    EXPECT_EQ(IntIpToText(Ip("192.168.1.20")), "192.168.1.20");
    uint32_t ip;
    // In turn: too few parts, a part over 255, too many parts, letters, no text and an empty part.
    for (const char* bad : {"1.2.3", "1.2.3.256", "1.2.3.4.5", "a.b.c.d", "", "1..2.3"})
        EXPECT_FALSE(TextToIntIp(bad, ip));
}

TEST(LineChoice, EchoRequestAndReplyLayout) {
    uint8_t req[12];
    // 8 bytes of ICMP header and 4 of data. Type 8 is an echo request; identifier, sequence and
    // data are stored with the low byte first, so 0x1234 begins with 0x34.
    BuildEchoRequest(req, 0x1234, 2, 0xAABBCCDD);
    EXPECT_EQ(req[0], 8);
    EXPECT_EQ(req[4], 0x34);
    EXPECT_EQ(req[6], 2);
    EXPECT_EQ(req[8], 0xDD);
    EXPECT_EQ(InternetChecksum(req, 12), 0) << "a message with its checksum sums to zero";
    // 0x45 means IPv4 with a header of 5 x 4 = 20 bytes. The ICMP part therefore starts at 20, its
    // identifier at 24 and its sequence at 26, and 28 bytes are the least that hold it all.
    uint8_t reply[28] = {0x45};
    reply[20] = 0;  // echo reply
    reply[24] = 0x34;
    reply[25] = 0x12;
    reply[26] = 2;
    EXPECT_TRUE(IsEchoReplyTo(reply, 28, true, 0x1234, 2, true));
    EXPECT_FALSE(IsEchoReplyTo(reply, 28, true, 0x1234, 3, true)) << "another sequence";
    EXPECT_FALSE(IsEchoReplyTo(reply, 28, true, 0x9999, 2, true)) << "another identifier";
    // The last argument says whether the identifier must match. Linux ping sockets put in one of
    // their own, so there only the sequence can be compared.
    EXPECT_TRUE(IsEchoReplyTo(reply, 28, true, 0x9999, 2, false));
    EXPECT_FALSE(IsEchoReplyTo(reply, 27, true, 0x1234, 2, true)) << "cut short";
    // On loopback the sender can also receive its own request, which differs from the reply by its
    // type.
    reply[20] = 8;
    EXPECT_FALSE(IsEchoReplyTo(reply, 28, true, 0x1234, 2, true)) << "our own request echoed back";
}

// The system probe on loopback either measures (a ping socket is allowed)
// or says it cannot run; it never reports a time-out there.
TEST(LineChoice, TheSystemProbeMeasuresLoopbackOrSaysItCannotRun) {
    auto probe = SystemEchoProbe();
    std::string error;
    int t = probe->Echo(Ip("127.0.0.1"), 77, 1, 2000, error);
    // -2 must come with a reason. A time-out of -1 falls to the other branch and fails there.
    if (t == -2) EXPECT_FALSE(error.empty());
    else EXPECT_GE(t, 0);
}

TEST(AddressQuery, ThePasswordIsASettingAndNeverLogged) {
    TempDir dir;
    dir.write("VokGame.ini", "[Zone]\nEnterHost=http://entry.example/res.asp\nEnterPassWord=s3cr3t\n");
    ConfigFile ini;
    // ReadFile() returns 0 on success.
    ASSERT_EQ(ini.ReadFile(dir.file("VokGame.ini").c_str()), 0);
    std::string url = CWebResources::AddressQueryUrl(ini);
    // Host and password come from the settings; the user name and version are fixed parts of the
    // query.
    EXPECT_EQ(url, "http://entry.example/res.asp?UserName=1&PassWord=s3cr3t&version=0");
    EXPECT_EQ(RedactUrl(url), "http://entry.example/res.asp?...");
    ConfigFile empty;
    // Without settings the host is empty and the password falls back to "000", so the result is
    // only a query and no usable address.
    EXPECT_EQ(CWebResources::AddressQueryUrl(empty), "?UserName=1&PassWord=000&version=0");
}
