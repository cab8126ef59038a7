/*
 * Checks a CRC-32 taken over the first byte of each 4-byte group of a file. A check object first
 * looks the file up with Stat(), which fixes its stored path and size, and then reads it with
 * ComputeCrc(). The value alone does not show a failed read, so Failed() has to be asked after it.
 * Results are compared with fixed texts and with a separate Python script.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

#include "game/data/web/FileCheck.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;
using voktest::TempDir;

namespace {

// Uses a new object each time, so path, size and read position are taken afresh. A limit of 0
// means the whole file. The EXPECT checks do not stop the test, so a value is returned even after
// a failure.
std::string Crc(const std::string& path, uint64_t limit = 0) {
    CFileCheck c;
    EXPECT_TRUE(c.Stat(path.c_str())) << path;
    uint32_t v = c.ComputeCrc(limit, false);
    EXPECT_FALSE(c.Failed()) << c.GetError();
    return CFileCheck::ToText(v);
}

}  // namespace

TEST(SampledChecksum, ValuesOfSmallFilesAndTheLimit) {
    TempDir dir;
    struct Case {
        const char* content;
        uint64_t limit;
        const char* expected;
    } cases[] = {
        {"abc", 0, "E8B7BE43"},                   // only "a"
        {"abcdefgh", 0, "E7DDCE"},                // "ae", printed without leading zeros
        {"abcdefghi", 0, "9AB03E1B"},             // "aei"
        {"", 0, "FFFFFFFF"},                      // nothing read: the start value, and no error
        {"0123456789abcdefghij", 5, "BF2BD0B9"},  // the limit 5 rounds up to 8: "04", finalised
    };
    for (auto& c : cases) {
        dir.write("f", c.content);
        EXPECT_EQ(Crc(dir.file("f"), c.limit), c.expected) << c.content;
    }
}

TEST(SampledChecksum, StatFindsTheNameAsStoredAndRefusesMissingFiles) {
    TempDir dir;
    dir.write("Data.BIN", "abc");
    CFileCheck c;
    // Asked for in lower case, the file is found, and GetPath() gives the spelling on disk, not
    // the one asked for.
    ASSERT_TRUE(c.Stat((dir.path() + "/data.bin").c_str()));
    EXPECT_EQ(c.GetPath(), dir.path() + "/Data.BIN");
    EXPECT_EQ(c.GetSize(), 3u);

    CFileCheck missing;
    EXPECT_FALSE(missing.Stat(dir.file("nothing").c_str()));
    EXPECT_TRUE(missing.GetPath().empty());
    EXPECT_FALSE(missing.Stat(dir.path().c_str())) << "a folder is no file";
}

TEST(SampledChecksum, AFileThatCannotBeReadWholeIsAFailureNotAValue) {
    TempDir dir;
    dir.write("f", std::string(40000, 'x'));
    CFileCheck shrunk;
    ASSERT_TRUE(shrunk.Stat(dir.file("f").c_str()));
    // Stat() noted 40,000 bytes, but only 2 are left to read.
    dir.write("f", "xy");  // cut after the look-up
    shrunk.ComputeCrc(0, false);
    EXPECT_TRUE(shrunk.Failed());

    dir.write("g", "abc");
    CFileCheck gone;
    ASSERT_TRUE(gone.Stat(dir.file("g").c_str()));
    std::filesystem::remove(dir.file("g"));
    // An empty file gives this same value, so only Failed() tells the two apart.
    EXPECT_EQ(gone.ComputeCrc(0, false), 0xFFFFFFFFu);
    EXPECT_TRUE(gone.Failed());
    EXPECT_NE(gone.GetError().find("CreateFile() failed"), std::string::npos);
}

TEST(SampledChecksum, ProgressCountsEveryByteAndCancelStopsEarly) {
    TempDir dir;
    // 50,001 is 4 x 12,500 + 1: only 12,501 bytes enter the checksum, yet progress counts all
    // 50,001.
    dir.write("f", std::string(50001, 'q'));
    CFileCheck c;
    ASSERT_TRUE(c.Stat(dir.file("f").c_str()));
    std::atomic<uint32_t> progress{0};
    std::atomic<int> cancel{0};
    c.ComputeCrc(0, false, &cancel, &progress);
    EXPECT_EQ(progress.load(), 50001u);
    // A second run on the same object needs restart; with it the value repeats.
    CFileCheck d;
    ASSERT_TRUE(d.Stat(dir.file("f").c_str()));
    uint32_t first = d.ComputeCrc(0, false);
    EXPECT_EQ(d.ComputeCrc(0, true), first);

    CFileCheck e;
    ASSERT_TRUE(e.Stat(dir.file("f").c_str()));
    // Set before the run begins, so no block is read and the position stays 0.
    cancel = 1;
    e.ComputeCrc(0, false, &cancel);
    EXPECT_EQ(e.GetPosition(), 0u);
}

// The same rule written separately in Python over many sizes, around the
// 16,384-byte blocks and the 4-byte groups.
TEST(SampledChecksum, AgreesWithPythonZlibOverTheSampledBytes) {
    TempDir dir;
    // The fixed seed gives the same file contents on every run.
    std::mt19937 rng(29);
    std::vector<size_t> sizes = {0,    1,     2,     3,     4,     5,     7,     8,     9,      4095,   4096,
                                 4097, 16383, 16384, 16385, 16387, 32768, 32771, 65537, 100003, 1 << 20};
    std::string args;
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::string data(sizes[i], 0);
        for (auto& ch : data) ch = char(rng());
        dir.write("s" + std::to_string(i), data);
        args += " '" + dir.file("s" + std::to_string(i)) + "'";
    }
    std::string cmd = "python3 '" + voktest::SourcePath("tools/sampled_crc.py") + "'" + args;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    // The output is read to its end first, so the script cannot block on a full pipe. A missing
    // python3 also gives a non-zero status here.
    ASSERT_EQ(pclose(p), 0) << "python3 is needed for this check";
    std::istringstream lines(out);
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::string expected;
        // The script has to print one line per file, in the order of its arguments.
        ASSERT_TRUE(std::getline(lines, expected));
        EXPECT_EQ(Crc(dir.file("s" + std::to_string(i))), expected) << "size " << sizes[i];
    }
}
