// Resource packages (CPack over ZIP archives written by Python's zipfile)
// and the data reader over files and package entries.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "engine/foundation/io/Pack.h"
#include "engine/foundation/io/Serializer.h"
#include "tests/support/ResourceFixtures.h"

using namespace VokD3D;
using voktest::LogCapture;
using voktest::MakeZip;
using voktest::Pattern;
using voktest::TempDir;
using voktest::ZipEntry;

namespace {

// Takes the length from GetDataSize, so zero bytes within an entry are kept. The result is a copy,
// which stays valid when the next Extract replaces the pack's data.
std::string Extracted(const CPack& pack) {
    return std::string(reinterpret_cast<const char*>(pack.GetData()), static_cast<size_t>(pack.GetDataSize()));
}

// Gives each test its own temporary folder and its own pack. The data reader's tests further down
// build on the same fixture.
class PackTest : public ::testing::Test {
protected:
    // Writes dir/<folder>/resource.zip and opens it with the folder.
    int OpenZip(const std::vector<ZipEntry>& entries, int capacity = 4096, int limit = 4096,
                const std::string& folder = "pk/") {
        std::string onDisk = folder;
        for (auto& c : onDisk)
            if (c == '\\') c = '/';
        std::filesystem::create_directories(dir.path() + "/" + onDisk);
        // This is an EXPECT because the fatal ASSERT macros return without a value and cannot be
        // used in a function that returns int.
        EXPECT_TRUE(MakeZip(dir.path() + "/" + onDisk + "resource.zip", entries));
        return pack.Open(folder.c_str(), "resource.zip", capacity, limit, (dir.path() + "/").c_str());
    }

    // Declared before pack, so it is destroyed after it: the folder object outlives the pack that
    // reads from it.
    TempDir dir;
    CPack pack;
};

// ---- names ----------------------------------------------------------------

TEST_F(PackTest, NamesMatchWhateverTheirCaseAndSeparators) {
    ASSERT_EQ(1, OpenZip({{"Models\\Hero.CMH", "hero"}, {"Tex/Stone.DDS", "stone"}}));
    EXPECT_EQ(2, pack.GetEntryCount());
    struct {
        const char* name;
        const char* content;
    } cases[] = {
        {"MODELS/hero.cmh", "hero"}, {"models\\hero.cmh", "hero"}, {"Models\\Hero.CMH", "hero"},
        {"tex\\stone.dds", "stone"}, {"TEX/STONE.DDS", "stone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int>(strlen(c.content)), pack.Extract(c.name));
        EXPECT_EQ(c.content, Extracted(pack));
        // Each successful Extract starts its data at cursor 0.
        EXPECT_EQ(0, pack.GetCursor());
    }
    // One letter short of a stored name: a prefix does not match.
    EXPECT_EQ(-1, pack.Extract("models/hero.cm"));
    EXPECT_EQ(0, pack.Extract(""));
    EXPECT_EQ(0, pack.Extract(nullptr));
}

// The folder given to Open, "data\", is taken off the front of a requested name when it is there.
// "DATA\Models\A.cmh" and "models/a.cmh" thus lead to the same entry. With a forward slash the
// folder is not recognised, so the whole of "data/models/a.cmh" is looked up and not found.
TEST_F(PackTest, ThePackageFolderIsStrippedFromNamesAsStored) {
    ASSERT_EQ(1, OpenZip({{"models\\a.cmh", "A"}}, 4096, 4096, "data\\"));
    EXPECT_EQ(1, pack.Extract("data\\models\\a.cmh"));
    EXPECT_EQ(1, pack.Extract("DATA\\Models\\A.cmh"));  // lower-cased before the folder is compared
    EXPECT_EQ(1, pack.Extract("models/a.cmh"));
    EXPECT_EQ(-1, pack.Extract("data/models/a.cmh"));  // the folder is compared with its backslash
}

// Only single-byte characters are folded. The backslash after "Dir" becomes "/", but the 0x5C that
// follows 0x95 stays, and the 0x41 that follows 0x8C is not lower-cased to 0x61. Folding byte by
// byte would turn both into different characters.
TEST_F(PackTest, DoubleByteCharactersKeepTheirTrailBytes) {
    // GBK 0x95 0x5C (a trail byte that looks like "\") and 0x8C 0x41 ("A").
    std::string stored = std::string("Dir\\\x95\x5C\x8C\x41.TXT");
    EXPECT_EQ(std::string("dir/\x95\x5C\x8C\x41.txt"), CPack::NormaliseName(stored.c_str()));
}

TEST_F(PackTest, ALaterEntryOfTheSameNormalisedNameWins) {
    // Both names fold to "a/b.txt". The contents differ in length, 5 and 6, so the returned size
    // already tells which entry was found.
    ASSERT_EQ(1, OpenZip({{"a\\B.txt", "first"}, {"A/b.TXT", "second"}}));
    EXPECT_EQ(6, pack.Extract("a/b.txt"));
    EXPECT_EQ("second", Extracted(pack));
}

// ---- bounds and damage ------------------------------------------------------

TEST_F(PackTest, AnEntryAtTheLimitIsRefusedOneBelowIsExtracted) {
    const int limit = 1000;
    ASSERT_EQ(1, OpenZip({{"below.bin", Pattern(limit - 1)},
                          {"at.bin", Pattern(limit)},
                          {"above.bin", Pattern(limit + 1)},
                          {"deflated_at.bin", Pattern(limit), true}},
                         limit, limit));
    LogCapture log(dir);
    EXPECT_EQ(limit - 1, pack.Extract("below.bin"));
    EXPECT_EQ(Pattern(limit - 1), Extracted(pack));
    EXPECT_EQ(-1, pack.Extract("at.bin"));
    // The data of the earlier successful "below.bin" must be gone too, or a caller who missed the
    // -1 would read the wrong entry.
    EXPECT_EQ(0, pack.GetDataSize()) << "a refused entry leaves nothing to read";
    EXPECT_EQ(-1, pack.Extract("above.bin"));
    EXPECT_EQ(-1, pack.Extract("deflated_at.bin"));
    EXPECT_TRUE(log.contains("at or above the limit"));
}

// The limit asked for, 100000, is lowered to the buffer's capacity of 512. The 600 bytes entry is
// then refused, although it is far below the limit that was passed in.
TEST_F(PackTest, TheLimitNeverExceedsTheCapacity) {
    ASSERT_EQ(1, OpenZip({{"a.bin", Pattern(600)}}, 512, 100000));
    EXPECT_EQ(512, pack.GetLimit());
    EXPECT_EQ(-1, pack.Extract("a.bin"));
}

TEST_F(PackTest, AHeaderThatUnderstatesTheSizeCannotOverflowTheBuffer) {
    // 5,000 bytes inflate from an entry whose headers claim 10, into a
    // buffer of 1,000.
    ASSERT_EQ(1, OpenZip({{"liar.bin", Pattern(5000), true, false, 10}, {"ok.bin", "fine"}}, 1000, 1000));
    LogCapture log(dir);
    EXPECT_EQ(-1, pack.Extract("liar.bin"));
    EXPECT_TRUE(log.contains("Can not Extract"));
    // A failed entry must leave the pack usable for the next one.
    EXPECT_EQ(4, pack.Extract("ok.bin"));
}

TEST_F(PackTest, AHeaderThatOverstatesTheSizeIsAFailure) {
    // Claims 200 bytes but inflates to 50. Both are below the limit, so only the mismatch between
    // them makes it fail. Accepting it would report 150 bytes that were never produced.
    ASSERT_EQ(1, OpenZip({{"short.bin", Pattern(50), true, false, 200}}, 1000, 1000));
    EXPECT_EQ(-1, pack.Extract("short.bin"));
}

TEST_F(PackTest, ACorruptedEntryFailsItsCrcAndOthersStillExtract) {
    // Damages one stored and one deflated entry, as the two take different ways through
    // extraction. The good entry is as long as "bad.bin", so its content is compared as well as
    // its size.
    ASSERT_EQ(1, OpenZip({{"bad.bin", Pattern(300), false, true},
                          {"bad_deflated.bin", Pattern(3000), true, true},
                          {"good.bin", Pattern(300, 1)}}));
    LogCapture log(dir);
    EXPECT_EQ(-1, pack.Extract("bad.bin"));
    EXPECT_TRUE(log.contains("CRC"));
    EXPECT_EQ(-1, pack.Extract("bad_deflated.bin"));
    EXPECT_EQ(300, pack.Extract("good.bin"));
    EXPECT_EQ(Pattern(300, 1), Extracted(pack));
}

// Deflated entries are inflated whole when their stored bytes fit within the
// limit and streamed otherwise (noise stores larger than it inflates): both
// come out whole, below the limit, beside each other in any order.
TEST_F(PackTest, DeflatedEntriesComeOutWholeWhateverTheirStoredSize) {
    // A linear congruential generator with a fixed seed gives the same bytes on each run. Its top
    // byte is used because the low bits of such a generator repeat after short periods.
    auto noise = [](size_t n) {
        std::string s(n, '\0');
        uint32_t seed = 7;
        for (auto& c : s) {
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        return s;
    };
    const int limit = 1000;
    // 999 bytes of noise do not shrink, and deflate adds about 5 bytes for a stored block, which
    // takes the entry past the limit of 1000 in the archive while it stays below it when inflated.
    // The empty entry must give 0 bytes, not a failure.
    const std::vector<ZipEntry> entries = {{"noise.bin", noise(limit - 1), true},
                                           {"pattern.bin", Pattern(limit - 1), true},
                                           {"empty.bin", "", true},
                                           {"small.bin", "abc", true}};
    ASSERT_EQ(1, OpenZip(entries, limit, limit));
    // Visits each entry twice with different neighbours, so that state left behind by one way of
    // inflating would spoil the entry after it.
    const size_t order[] = {0, 1, 2, 3, 0, 3, 1, 2};
    for (size_t i : order) {
        SCOPED_TRACE(entries[i].name);
        EXPECT_EQ(static_cast<int>(entries[i].data.size()), pack.Extract(entries[i].name.c_str()));
        EXPECT_TRUE(Extracted(pack) == entries[i].data);
    }
}

// ---- opening ----------------------------------------------------------------

// The archive file is read through cached windows of 16 KB: entries that
// start, end or lie across window edges, and entries larger than a window,
// come out whole in any order, again and again.
TEST_F(PackTest, EntriesAcrossReadWindowsComeOutWhole) {
    // The seed differs for each entry, so bytes taken from a neighbouring entry or a wrong offset
    // do not compare equal by chance.
    auto noise = [](size_t n, uint32_t seed) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            s[i] = static_cast<char>(seed >> 24);
        }
        return s;
    };
    // The sizes lie just below, at and just above 65536, with a few tiny ones between them to
    // shift where the next entry starts, and 200000 and 131075 to span several windows.
    const size_t sizes[] = {1, 65535, 65536, 65537, 10, 200000, 131075, 3, 70000};
    std::vector<ZipEntry> entries;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        ZipEntry e{"e" + std::to_string(i), noise(sizes[i], static_cast<uint32_t>(i + 1))};
        // Entries with an odd index are deflated, so 65535, 65537, 200000 and 3 are inflated while
        // the others are stored as they are.
        e.deflated = i % 2 == 1;
        entries.push_back(e);
    }
    ASSERT_EQ(1, OpenZip(entries, 300000, 300000));
    // Jumps backwards and forwards through the archive and asks for entry 2 twice in a row. The
    // second round repeats it all with whatever the first left in the cache.
    const size_t order[] = {5, 0, 8, 2, 2, 7, 1, 6, 3, 4, 5, 0};
    for (int round = 0; round < 2; ++round) {
        for (size_t i : order) {
            SCOPED_TRACE(entries[i].name);
            ASSERT_EQ(static_cast<int>(sizes[i]), pack.Extract(entries[i].name.c_str()));
            // Comparing inside EXPECT_TRUE keeps a failure from printing up to 200000 bytes of
            // noise.
            EXPECT_TRUE(Extracted(pack) == entries[i].data);
        }
    }
}

// Open has three results: -1 when the folder or file name is empty or null, 0 when the archive is
// missing, is not a zip or has no entries, and 1 when it can be used. After a 0, Extract finds
// nothing and returns -1.
TEST_F(PackTest, OpenResults) {
    LogCapture log(dir);
    EXPECT_EQ(-1, pack.Open("", "resource.zip", 10, 10, ""));
    EXPECT_EQ(-1, pack.Open("x/", "", 10, 10, ""));
    EXPECT_EQ(-1, pack.Open(nullptr, "resource.zip", 10, 10, ""));

    EXPECT_EQ(0, pack.Open("missing/", "resource.zip", 10, 10, (dir.path() + "/").c_str()));
    EXPECT_TRUE(log.contains("Can not open pack " + dir.path() + "/missing/resource.zip"));
    EXPECT_EQ(-1, pack.Extract("anything"));

    dir.write("junk/resource.zip", "this is not a zip archive at all");
    EXPECT_EQ(0, pack.Open("junk/", "resource.zip", 10, 10, (dir.path() + "/").c_str()));

    // A well-formed archive without entries counts as not opened.
    EXPECT_EQ(0, OpenZip({}));
    EXPECT_EQ(-1, pack.Extract("a"));
}

// The names on disk differ in case from those asked for, which a case-sensitive file system would
// not resolve by itself. The backslash in the folder has to be converted as well.
TEST_F(PackTest, ThePackagePathIsMatchedCaseInsensitively) {
    std::filesystem::create_directories(dir.path() + "/Data");
    ASSERT_TRUE(MakeZip(dir.path() + "/Data/Resource.ZIP", {{"a", "1"}}));
    EXPECT_EQ(1, pack.Open("data\\", "resource.zip", 16, 16, (dir.path() + "/").c_str()));
}

// ClosePack clears the path and the entries, so Extract fails instead of answering from the old
// archive. The same object can then open another one: the second OpenZip writes to the same path
// with a different entry.
TEST_F(PackTest, CloseAndReopen) {
    ASSERT_EQ(1, OpenZip({{"a", "1"}}));
    EXPECT_EQ(0, pack.ClosePack());
    EXPECT_FALSE(pack.IsOpen());
    EXPECT_STREQ("", pack.GetPath());
    EXPECT_EQ(-1, pack.Extract("a"));
    ASSERT_EQ(1, OpenZip({{"b", "22"}}));
    EXPECT_EQ(2, pack.Extract("b"));
}

// ---- buffer reads -------------------------------------------------------------

TEST_F(PackTest, TypedReadsAreLittleEndianAndStopAtTheEnd) {
    std::string data = voktest::Le32(0x12345678) + voktest::LeFloat(2.5f) + voktest::Le16(0xBEEF) + voktest::Le16(7) +
                       voktest::LenString("abc") + voktest::LenString("") + "xyz";
    ASSERT_EQ(1, OpenZip({{"d.bin", data}}));
    ASSERT_EQ(static_cast<int>(data.size()), pack.Extract("d.bin"));
    int i = 0;
    float f = 0;
    uint16_t shorts[2] = {};
    std::string s = "old";
    EXPECT_TRUE(pack.ReadInt(&i));
    EXPECT_EQ(0x12345678, i);
    EXPECT_TRUE(pack.ReadFloat(&f));
    EXPECT_EQ(2.5f, f);
    EXPECT_TRUE(pack.ReadShorts(shorts, 2));
    EXPECT_EQ(0xBEEF, shorts[0]);
    EXPECT_EQ(7, shorts[1]);
    EXPECT_TRUE(pack.ReadString(s));
    EXPECT_EQ("abc", s);
    // A length of 0 is a valid string: the read succeeds and replaces the "abc" left in s.
    EXPECT_TRUE(pack.ReadString(s));
    EXPECT_EQ("", s);

    // Three bytes remain: every wider read fails and leaves the cursor.
    int at = pack.GetCursor();
    EXPECT_FALSE(pack.ReadInt(&i));
    EXPECT_FALSE(pack.ReadFloat(&f));
    // Two shorts need four bytes. The first would fit in the three that remain, but the read is
    // refused whole.
    EXPECT_FALSE(pack.ReadShorts(shorts, 2));
    EXPECT_FALSE(pack.ReadString(s));
    char bytes[4] = {};
    EXPECT_FALSE(pack.ReadBytes(bytes, 4));
    // A negative count must be refused before it is turned into an unsigned size, where it would
    // become huge.
    EXPECT_FALSE(pack.ReadBytes(bytes, -1));
    EXPECT_EQ(at, pack.GetCursor());
    EXPECT_TRUE(pack.ReadBytes(bytes, 3));
    EXPECT_EQ("xyz", std::string(bytes, 3));
    EXPECT_EQ(0, pack.GetRemaining());
}

// A refused string leaves both the target and the cursor as they were, so the four length bytes
// are given back too. "past the end" is wrong by one, 5 against 4 bytes. "huge" would overflow a
// signed int if the cursor were added to it. "short length" has only two of the four length bytes.
TEST_F(PackTest, ReadStringRefusesBadLengths) {
    struct {
        const char* what;
        std::string data;
    } cases[] = {
        {"negative", voktest::Le32(0xFFFFFFFF) + "abcd"},
        {"past the end", voktest::Le32(5) + "abcd"},
        {"huge", voktest::Le32(0x7FFFFFFF) + "abcd"},
        {"short length", std::string("\x01\x00", 2)},
    };
    std::vector<ZipEntry> entries;
    for (size_t i = 0; i < std::size(cases); ++i) entries.push_back({"s" + std::to_string(i), cases[i].data});
    ASSERT_EQ(1, OpenZip(entries));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        ASSERT_GT(pack.Extract(("s" + std::to_string(i)).c_str()), 0);
        std::string s = "kept";
        EXPECT_FALSE(pack.ReadString(s));
        EXPECT_EQ("kept", s);
        EXPECT_EQ(0, pack.GetCursor());
    }
}

// ---- the data reader ------------------------------------------------------------

class SerializerTest : public PackTest {};

// Writes a file, checks its exact bytes, then packs those same bytes and runs one set of reads
// over both sources. The reader behaves alike whichever source it was opened on, down to refusing
// reads past the end and writes.
TEST_F(SerializerTest, FileAndPackageGiveTheSameValues) {
    std::string path = dir.file("data.bin");
    {
        // The writer is never closed by hand. It goes out of scope before the file is read back,
        // so all it wrote must have reached the file by then.
        CSerializer w;
        ASSERT_TRUE(w.Open(path.c_str(), false));
        // The second and third values have their top bit set, so a read that treated them as
        // signed would not give them back.
        uint16_t shorts[3] = {1, 0x8001, 0xFFFF};
        EXPECT_TRUE(w.WriteInt(-42));
        EXPECT_TRUE(w.WriteFloat(-0.125f));
        EXPECT_TRUE(w.WriteShorts(shorts, 3));
        EXPECT_TRUE(w.WriteString("name"));
        EXPECT_TRUE(w.WriteBytes("tail", 4));
        int dummy;
        EXPECT_FALSE(w.ReadInt(&dummy)) << "a file opened for writing is not read";
    }
    std::string bytes = voktest::ReadWholeFile(path);
    EXPECT_EQ(voktest::Le32(static_cast<uint32_t>(-42)) + voktest::LeFloat(-0.125f) + voktest::Le16(1) +
                  voktest::Le16(0x8001) + voktest::Le16(0xFFFF) + voktest::LenString("name") + "tail",
              bytes);
    // Stored deflated and under a name in mixed case, while the reader asks for "data.bin".
    ASSERT_EQ(1, OpenZip({{"Data.BIN", bytes, true}}));

    CSerializer fromFile, fromPack;
    ASSERT_TRUE(fromFile.Open(path.c_str(), true));
    EXPECT_EQ(dir.path(), fromFile.GetOpenFolder());
    ASSERT_TRUE(fromPack.OpenFromPack(&pack, "data.bin"));
    for (CSerializer* s : {&fromFile, &fromPack}) {
        int i = 0;
        float f = 0;
        uint16_t shorts[3] = {};
        std::string str;
        char tail[4];
        EXPECT_TRUE(s->ReadInt(&i));
        EXPECT_EQ(-42, i);
        EXPECT_TRUE(s->ReadFloat(&f));
        EXPECT_EQ(-0.125f, f);
        EXPECT_TRUE(s->ReadShorts(shorts, 3));
        EXPECT_EQ(0x8001, shorts[1]);
        EXPECT_EQ(0xFFFF, shorts[2]);
        EXPECT_TRUE(s->ReadString(str));
        EXPECT_EQ("name", str);
        EXPECT_TRUE(s->ReadBytes(tail, 4));
        EXPECT_EQ("tail", std::string(tail, 4));
        EXPECT_FALSE(s->ReadBytes(tail, 1));
        EXPECT_FALSE(s->ReadInt(&i));
        EXPECT_FALSE(s->WriteInt(1));
    }
}

// The file holds 12 bytes: the number 1000, "abc", four 0xFF bytes and "z". Each refused read is
// followed by one that succeeds from the same place, which proves that the refusal consumed
// nothing. The bytes that failed as a string length are read again as a plain int.
TEST_F(SerializerTest, FileReadsAreAllOrNothing) {
    std::string path = dir.file("short.bin");
    dir.write("short.bin", voktest::Le32(1000) + "abc" + std::string("\xff\xff\xff\xff", 4) + "z");
    CSerializer s;
    ASSERT_TRUE(s.Open(path.c_str(), true));
    std::string str = "kept";
    EXPECT_FALSE(s.ReadString(str)) << "length 1000 with 8 bytes left";
    EXPECT_EQ("kept", str);
    int i = 0;
    EXPECT_TRUE(s.ReadInt(&i)) << "the failed string consumed nothing";
    EXPECT_EQ(1000, i);
    char buf[3];
    EXPECT_TRUE(s.ReadBytes(buf, 3));
    EXPECT_FALSE(s.ReadString(str)) << "negative length";
    EXPECT_TRUE(s.ReadInt(&i));
    EXPECT_EQ(-1, i);
    uint16_t sh;
    // One byte is left and a short needs two; the "z" must still be there afterwards.
    EXPECT_FALSE(s.ReadShorts(&sh, 1));
    EXPECT_FALSE(s.ReadShorts(&sh, -1));
    EXPECT_TRUE(s.ReadBytes(buf, 1));
    EXPECT_EQ('z', buf[0]);
}

TEST_F(SerializerTest, LongStringsFromFilesAreReadWhole) {
    std::string longText = Pattern(2000);
    dir.write("long.bin", voktest::LenString(longText));
    CSerializer s;
    ASSERT_TRUE(s.Open(dir.file("long.bin").c_str(), true));
    std::string str;
    EXPECT_TRUE(s.ReadString(str));
    EXPECT_EQ(longText, str);
}

// Data and DataSize describe the whole source, and RemainingBytes what lies after the cursor. The
// same reader is used for the file and then the package entry, whose lengths differ, 6 and 10, so
// a value kept from the first would show.
TEST_F(SerializerTest, WhatIsOpenForReadingIsSeenWholeWithWhatRemains) {
    dir.write("f.bin", "abcdef");
    ASSERT_EQ(1, OpenZip({{"e.bin", "0123456789"}}));
    CSerializer s;
    EXPECT_EQ(nullptr, s.Data());
    EXPECT_EQ(0u, s.DataSize());
    for (bool fromPack : {false, true}) {
        SCOPED_TRACE(fromPack ? "package entry" : "file");
        ASSERT_TRUE(fromPack ? s.OpenFromPack(&pack, "e.bin") : s.Open(dir.file("f.bin").c_str(), true));
        const std::string want = fromPack ? "0123456789" : "abcdef";
        ASSERT_EQ(want.size(), s.DataSize());
        EXPECT_EQ(want, std::string(reinterpret_cast<const char*>(s.Data()), s.DataSize()));
        char two[2];
        ASSERT_TRUE(s.ReadBytes(two, 2));
        EXPECT_EQ(want.size() - 2, s.RemainingBytes());
        EXPECT_EQ(want.size(), s.DataSize()) << "reads move only the cursor";
        s.Close();
        EXPECT_EQ(0u, s.RemainingBytes());
        EXPECT_EQ(nullptr, s.GetPack()) << "closing forgets the package";
        EXPECT_FALSE(s.ReadBytes(two, 1));
    }
    // A file open for writing has nothing to read.
    ASSERT_TRUE(s.Open(dir.file("out.bin").c_str(), false));
    EXPECT_TRUE(s.IsFileOpen());
    EXPECT_EQ(0u, s.DataSize());
    EXPECT_EQ(0u, s.RemainingBytes());
}

// A failed open leaves the reader refusing both reads and writes, and it does not keep the package
// it was given.
TEST_F(SerializerTest, SourcesThatDoNotOpen) {
    CSerializer s;
    EXPECT_FALSE(s.Open(dir.file("absent.bin").c_str(), true));
    EXPECT_FALSE(s.Open("", true));
    int i;
    EXPECT_FALSE(s.ReadInt(&i));
    EXPECT_FALSE(s.WriteInt(1));

    ASSERT_EQ(1, OpenZip({{"empty.bin", ""}, {"a.bin", "abcd"}}));
    // Extract reports 0 for an empty entry, and the reader treats that as nothing to open.
    EXPECT_FALSE(s.OpenFromPack(&pack, "empty.bin"));
    EXPECT_FALSE(s.OpenFromPack(&pack, "absent.bin"));
    EXPECT_FALSE(s.OpenFromPack(nullptr, "a.bin"));
    EXPECT_EQ(nullptr, s.GetPack());
    EXPECT_FALSE(s.ReadInt(&i));
    ASSERT_TRUE(s.OpenFromPack(&pack, "a.bin"));
    EXPECT_EQ(&pack, s.GetPack());
    // Opening a file drops the package.
    dir.write("f.bin", voktest::Le32(9));
    // The reader switches from the package to the file without a Close in between; the 9 shows
    // that the values now come from the file.
    ASSERT_TRUE(s.Open(dir.file("f.bin").c_str(), true));
    EXPECT_EQ(nullptr, s.GetPack());
    EXPECT_TRUE(s.ReadInt(&i));
    EXPECT_EQ(9, i);
}

}  // namespace
