/*
 * Checks that a file is replaced completely or not at all, through a one-call writer, a piecewise
 * writer, a deferred commit followed by a sync, and the move of a finished file. The tests work in
 * temporary folders: they put known bytes at a target, provoke a success or a failure, then read
 * the target back. Writes are made to fail by a size limit object that lives in an inner block, so
 * the results are read after that block has ended. Counting stray entries beside the target shows
 * whether a temporary file was left behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/WholeFile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FileSizeLimit.h"

namespace {

namespace fs = std::filesystem;

// Files in the folder besides the ones named: a temporary file left behind.
int StrayFiles(const std::string& folder, std::initializer_list<std::string> known) {
    int stray = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        bool isKnown = false;
        // Compares the last part of the path, so `known` holds bare names. Folders are counted
        // like files, which is why a test that makes a folder has to list it too.
        for (const auto& k : known) isKnown = isKnown || e.path().filename() == k;
        if (!isKnown) ++stray;
    }
    return stray;
}

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    // The mask drops the file type and keeps the permission bits: a regular file with st_mode
    // 0100600 gives 0600.
    return st.st_mode & 07777;
}

TEST(WholeFile, WritesNewAndReplacesOldKeepingTheOldMode) {
    voktest::TempDir dir;
    std::string path = dir.file("a.ini");
    ASSERT_TRUE(vokplat::WriteFileWhole(path, "first", nullptr, 0600));
    EXPECT_EQ(voktest::ReadWholeFile(path), "first");
    EXPECT_EQ(ModeOf(path), 0600u);

    // Differs from the 0600 of the first write, so the check below can tell the target's current
    // mode from the one it was created with.
    chmod(path.c_str(), 0640);
    std::string error;
    // The length 12 is 6 + 1 + 5 and carries the zero byte in the middle; a string made from the
    // literal alone would end after "second".
    ASSERT_TRUE(vokplat::WriteFileWhole(path, std::string("second\0bytes", 12), &error)) << error;
    EXPECT_EQ(voktest::ReadWholeFile(path), std::string("second\0bytes", 12));
    EXPECT_EQ(ModeOf(path), 0640u) << "a replaced file keeps its mode";
    EXPECT_EQ(StrayFiles(dir.path(), {"a.ini"}), 0);

    // Empty content is a valid write that empties the file, not an error.
    ASSERT_TRUE(vokplat::WriteFileWhole(path, ""));
    EXPECT_EQ(voktest::ReadWholeFile(path), "");
}

// Every way a write fails leaves the old file, says why and leaves no
// temporary file.
TEST(WholeFile, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    voktest::TempDir dir;
    std::string path = dir.file("save.dat");
    ASSERT_TRUE(vokplat::WriteFileWhole(path, "the old bytes"));
    std::string big(8192, 'x');

    std::string error;
    {
        // 8192 bytes against a limit of 1000, so the write itself is what fails, and the error
        // must say so.
        voktest::FileSizeLimit full(1000);
        EXPECT_FALSE(vokplat::WriteFileWhole(path, big, &error));
    }
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(voktest::ReadWholeFile(path), "the old bytes");
    EXPECT_EQ(StrayFiles(dir.path(), {"save.dat"}), 0);

    error.clear();
    // Here the parent folder is missing, so there is nowhere to write at all.
    EXPECT_FALSE(vokplat::WriteFileWhole(dir.file("no/such/folder/f"), "x", &error));
    EXPECT_FALSE(error.empty());

    // A folder standing where the file goes cannot be replaced.
    fs::create_directories(dir.file("taken"));
    // Cleared before each case, or the text of the previous failure could satisfy the next check.
    error.clear();
    EXPECT_FALSE(vokplat::WriteFileWhole(dir.file("taken"), "x", &error));
    // The error has to name the rename, the step that puts the new bytes in place, so the stray
    // file check below covers a failure that late.
    EXPECT_NE(error.find("rename"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(dir.file("taken")));
    EXPECT_EQ(StrayFiles(dir.path(), {"save.dat", "taken"}), 0);

    error.clear();
    EXPECT_FALSE(vokplat::WriteFileWhole("", "x", &error));
    EXPECT_FALSE(error.empty());
}

TEST(WholeFile, APieceWiseWriterCommitsWholeOrNotAtAll) {
    voktest::TempDir dir;
    std::string path = dir.file("record.wav");
    ASSERT_TRUE(vokplat::WriteFileWhole(path, "old"));
    {
        // The inner block ends the writer's life with "new " written but not committed; its
        // destructor must drop those bytes and the temporary file.
        vokplat::WholeFileWriter w;
        ASSERT_TRUE(w.Open(path));
        ASSERT_TRUE(w.Write("new "));
        EXPECT_EQ(voktest::ReadWholeFile(path), "old") << "nothing shows before the commit";
        // Dropped without a commit.
    }
    EXPECT_EQ(voktest::ReadWholeFile(path), "old");
    EXPECT_EQ(StrayFiles(dir.path(), {"record.wav"}), 0);

    vokplat::WholeFileWriter w;
    ASSERT_TRUE(w.Open(path));
    {
        // The first 10 bytes fit under the limit of 16; the second 10 would make 20, so that call
        // fails at once and not only at the commit.
        voktest::FileSizeLimit full(16);
        EXPECT_TRUE(w.Write("0123456789"));
        EXPECT_FALSE(w.Write("0123456789"));
    }
    EXPECT_TRUE(w.Failed());
    EXPECT_FALSE(w.Write("more")) << "the first failure sticks";
    // Committing after a failed write must refuse, since the data is incomplete, and the error
    // still tells of the write.
    EXPECT_FALSE(w.Commit());
    EXPECT_NE(w.Error().find("cannot write"), std::string::npos) << w.Error();
    EXPECT_EQ(voktest::ReadWholeFile(path), "old");
    EXPECT_EQ(StrayFiles(dir.path(), {"record.wav"}), 0);

    // Opening again clears the sticky failure, so the same object goes on to a full write and
    // commit.
    ASSERT_TRUE(w.Open(path)) << "the writer can be used again";
    EXPECT_TRUE(w.Write("new ") && w.Write("bytes"));
    EXPECT_TRUE(w.Commit()) << w.Error();
    EXPECT_EQ(voktest::ReadWholeFile(path), "new bytes");
    EXPECT_FALSE(w.Commit()) << "a second commit has nothing to commit";
}

// A deferred commit still replaces the file whole (and a failed one keeps the
// old file); the one sync of the file system afterwards is what reports a
// place it cannot reach.
TEST(WholeFile, DeferredCommitsReplaceWholeAndOneSyncFollows) {
    voktest::TempDir dir;
    std::string path = dir.file("entry.bin");
    ASSERT_TRUE(vokplat::WriteFileWhole(path, "old"));
    using D = vokplat::WholeFileWriter::Durability;
    vokplat::WholeFileWriter w;
    ASSERT_TRUE(w.Open(path));
    {
        voktest::FileSizeLimit full(4);
        EXPECT_FALSE(w.Write("0123456789"));
    }
    // Deferring durability must not relax the rule that a failed write cannot be committed.
    EXPECT_FALSE(w.Commit(D::Deferred));
    EXPECT_EQ(voktest::ReadWholeFile(path), "old");
    ASSERT_TRUE(w.Open(path));
    EXPECT_TRUE(w.Write("new"));
    EXPECT_TRUE(w.Commit(D::Deferred)) << w.Error();
    EXPECT_EQ(voktest::ReadWholeFile(path), "new");
    EXPECT_EQ(StrayFiles(dir.path(), {"entry.bin"}), 0);

    std::string error;
    // Takes a folder inside the file system to sync, not the file that was committed.
    EXPECT_TRUE(vokplat::SyncFileSystemOf(dir.path(), &error)) << error;
    EXPECT_FALSE(vokplat::SyncFileSystemOf(dir.file("no/such/folder"), &error));
    EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
}

TEST(WholeFile, AFinishedFileMovesOverTheTarget) {
    voktest::TempDir dir;
    dir.write("part.temp", "downloaded");
    dir.write("target", "previous");
    std::string error;
    ASSERT_TRUE(vokplat::MoveFileWhole(dir.file("part.temp"), dir.file("target"), &error)) << error;
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("target")), "downloaded");
    EXPECT_FALSE(fs::exists(dir.file("part.temp")));

    // The first move took the source away, so this one fails on a missing source; the error must
    // name it and the target must stay as it was.
    EXPECT_FALSE(vokplat::MoveFileWhole(dir.file("part.temp"), dir.file("target"), &error));
    EXPECT_NE(error.find("part.temp"), std::string::npos) << error;
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("target")), "downloaded");
}

}  // namespace
