/*
 * Tests the reading and writing of plain and coded data files, byte layout and failures included.
 * Written bytes gather in the object until WriteClose puts them on disk; a coded file becomes an
 * LZRW1 stream, masked by XOR with a running key, behind a four-byte checksum. Opening for reading
 * reverses this and checks the sum. Some tests feed hand-built images to the reader, so the two
 * halves are not merely checked against each other. The fixture's one object is reused within a
 * test, so state left by an earlier call would show.
 */
#include "game/data/DataFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "game/data/Lzrw1.h"
#include "tests/game/data/SampleData.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;
using voktest::Bytes;
using voktest::FileBytes;
using voktest::PutFile;

namespace {

constexpr uint32_t kMax = CVokDataFile::kBufferSize;

// A coded image around a raw stream, masked as the format wants, with the
// given checksum: lets a test feed the reader any stream it likes.
Bytes CodedImage(const Bytes& stream, uint32_t checksum) {
    Bytes out = {uint8_t(checksum), uint8_t(checksum >> 8), uint8_t(checksum >> 16), uint8_t(checksum >> 24)};
    // The key for stream byte i is the low byte of checksum + i: with checksum 0x61 the keys run
    // 61, 62, 63 and wrap after FF. Just the lowest checksum byte affects the masking.
    for (size_t i = 0; i < stream.size(); ++i) out.push_back(uint8_t(stream[i] ^ uint8_t(checksum + i)));
    return out;
}

class DataFileTest : public ::testing::Test {
protected:
    // One object for the whole test, as the game-data loader reuses it.
    std::unique_ptr<CVokDataFile> f = std::make_unique<CVokDataFile>();
    voktest::TempDir dir;

    // Succeeds when each call took its full piece and the close worked. Empty data skips the loop
    // and still makes a file. piece must be above 0, or the loop would not advance.
    bool Write(const std::string& path, const Bytes& data, bool coded, size_t piece = 1000) {
        if (!f->WriteOpenUnconfined(path.c_str(), coded)) return false;
        for (size_t at = 0; at < data.size(); at += piece) {
            uint32_t n = uint32_t(std::min(piece, data.size() - at));
            if (f->WriteData(data.data() + at, n) != int(n)) return false;
        }
        return f->WriteClose() == 1;
    }

    // GetBuf copies the whole content whatever the read position, so no rewind is needed. The
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    Bytes Loaded() {
        Bytes out(f->GetSize());
        EXPECT_EQ(f->GetBuf(out.data()), out.size());
        return out;
    }
};

TEST_F(DataFileTest, RoundTripsInBothForms) {
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"one byte", {0x41}},
        {"text", voktest::TextSample(50000, 1)},
        {"records", voktest::RecordSample(120000, 2)},
        {"random", voktest::RandomSample(30000, 3)},
        {"run", voktest::RunSample(70000, 0x80)},
    };
    for (const auto& c : cases) {
        for (bool coded : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (coded ? " coded" : " plain"));
            std::string path = dir.file(std::string(c.name) + (coded ? ".dat" : ".txt"));
            ASSERT_TRUE(Write(path, c.data, coded, 777));
            Bytes disk = FileBytes(path);
            if (coded) {
                // At worst the data is stored as it is, with four checksum bytes and four flag
                // bytes in front. After WriteClose, GetSize gives the encoded size, not the size
                // of the data.
                EXPECT_LE(disk.size(), c.data.size() + 8);
                EXPECT_EQ(f->GetSize(), disk.size());
            } else {
                EXPECT_EQ(disk, c.data);
            }
            ASSERT_EQ(f->ReadOpenUnconfined(path.c_str(), coded), 1);
            EXPECT_EQ(f->GetPt(), 0u);
            ASSERT_EQ(f->GetSize(), c.data.size());
            // Read it back field by field, as the loaders do.
            Bytes back(c.data.size());
            size_t at = 0;
            // The one-byte sample leaves the loop after the first step, as 1 + 4 exceeds its size;
            // the read after the loop then asks for 0 items and expects 0. The 50000-byte text has
            // 49735 left for that read.
            for (uint32_t step : {1u, 4u, 260u}) {
                if (at + step > back.size()) break;
                ASSERT_EQ(f->ReadData(back.data() + at, step, 1), 1);
                at += step;
            }
            uint32_t rest = uint32_t(back.size() - at);
            ASSERT_EQ(f->ReadData(back.data() + at, 1, rest), int(rest));
            EXPECT_EQ(back, c.data);
            EXPECT_EQ(f->GetPt(), f->GetSize());
        }
    }
}

TEST_F(DataFileTest, CodedLayoutOfOneByte) {
    // 0xFF counts as -1: checksum 0xFFFFFFFF, key 0xFF. Too short to
    // compress, so the stream is the stored form: flag 1, three zero bytes,
    // the byte itself, masked with keys FF, 00, 01, 02, 03.
    std::string path = dir.file("ff.dat");
    ASSERT_TRUE(Write(path, {0xFF}, true));
    // The stream 01 00 00 00 FF XORed with those keys gives FE 00 01 02 FC; the key wraps from FF
    // to 00 after its first byte.
    EXPECT_EQ(FileBytes(path), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x01, 0x02, 0xFC}));
    EXPECT_EQ(CVokDataFile::Checksum(Bytes{0xFF}.data(), 1), 0xFFFFFFFFu);
    // Bytes are summed as signed: 127 - 128 + 1 = 0, where an unsigned sum would be 256.
    EXPECT_EQ(CVokDataFile::Checksum(Bytes{0x7F, 0x80, 0x01}.data(), 3), 0u);
}

TEST_F(DataFileTest, CodedLayoutOfCompressedData) {
    Bytes data = voktest::TextSample(5000, 9);
    std::string path = dir.file("text.dat");
    ASSERT_TRUE(Write(path, data, true));
    Bytes disk = FileBytes(path);
    uint32_t checksum = CVokDataFile::Checksum(data.data(), uint32_t(data.size()));
    ASSERT_EQ(disk[0] | disk[1] << 8 | disk[2] << 16 | uint32_t(disk[3]) << 24, checksum);
    // Unmask and expand the rest independently of the reader.
    Bytes stream;
    // The key counts from the first stream byte, at file offset 4, hence the - 4.
    for (size_t i = 4; i < disk.size(); ++i) stream.push_back(uint8_t(disk[i] ^ uint8_t(checksum + i - 4)));
    EXPECT_EQ(stream[0], LZRW1_FLAG_COMPRESS);
    Bytes plain(data.size());
    uint32_t len = 0;
    ASSERT_EQ(Lzrw1Decompress(stream.data(), uint32_t(stream.size()), plain.data(), uint32_t(plain.size()), &len), 1);
    EXPECT_EQ(plain, data);
}

TEST_F(DataFileTest, IncompressibleDataIsStoredWithEightBytesMore) {
    Bytes data = voktest::RandomSample(100000, 11);
    std::string path = dir.file("noise.dat");
    ASSERT_TRUE(Write(path, data, true, 65536));
    Bytes disk = FileBytes(path);
    ASSERT_EQ(disk.size(), data.size() + 8);
    // disk[0] is the low byte of the checksum and so also the key for the first stream byte;
    // XORing the two uncovers the flag without decoding.
    EXPECT_EQ(disk[4] ^ disk[0], LZRW1_FLAG_COPY);
}

TEST_F(DataFileTest, EmptyDataWritesButDoesNotReadBack) {
    std::string coded = dir.file("empty.dat"), plain = dir.file("empty.txt");
    ASSERT_TRUE(Write(coded, {}, true));
    Bytes disk = FileBytes(coded);
    // Four checksum bytes and four flag bytes remain even without data. The reader counts an empty
    // result as failure, coded or plain.
    ASSERT_EQ(disk.size(), 8u);
    EXPECT_EQ(disk[0] | disk[1] | disk[2] | disk[3], 0);
    EXPECT_EQ(f->ReadOpenUnconfined(coded.c_str(), true), 0);
    EXPECT_EQ(f->GetSize(), 0u);
    ASSERT_TRUE(Write(plain, {}, false));
    EXPECT_EQ(FileBytes(plain).size(), 0u);
    EXPECT_EQ(f->ReadOpenUnconfined(plain.c_str(), false), 0);
}

TEST_F(DataFileTest, DamagedCodedFilesAreRefused) {
    // Text: its last byte is not 0, so a cut stream also changes the sum.
    Bytes data = voktest::TextSample(20000, 12);
    std::string path = dir.file("text.dat");
    ASSERT_TRUE(Write(path, data, true));
    const Bytes good = FileBytes(path);
    ASSERT_EQ(f->ReadOpenFromMemoryFile(good.data(), uint32_t(good.size()), true), 1);

    // Offsets 0 and 3 are in the checksum, 4 is the flag and 9 belongs to the first control word.
    // A change at offset 3 leaves the key alone, so the stream decodes correctly and just the
    // comparison of sums can catch it; a change at 0 also shifts the key.
    for (size_t at : {size_t(0), size_t(3), size_t(4), size_t(9), good.size() / 2, good.size() - 1}) {
        SCOPED_TRACE(at);
        Bytes bad = good;
        bad[at] ^= 0x01;  // at offset 4 this turns the items into "stored" bytes
        EXPECT_EQ(f->ReadOpenFromMemoryFile(bad.data(), uint32_t(bad.size()), true), 0);
        EXPECT_EQ(f->GetSize(), 0u);
    }
    Bytes cut(good.begin(), good.end() - 1);
    EXPECT_EQ(f->ReadOpenFromMemoryFile(cut.data(), uint32_t(cut.size()), true), 0);
    // The same data through a file.
    Bytes bad = good;
    bad[1] ^= 1;
    PutFile(path, bad);
    EXPECT_EQ(f->ReadOpenUnconfined(path.c_str(), true), 0);
    EXPECT_EQ(f->GetSize(), 0u);
}

TEST_F(DataFileTest, CorruptStreamsAreRefused) {
    struct Case {
        const char* name;
        Bytes image;
    };
    // A stream that would expand to one byte more than the plain buffer:
    // a literal, then copies of 16 from distance 1.
    Bytes bomb = {0, 0, 0, 0};
    size_t items = 0, produced = 0;
    while (produced <= kMax) {
        // A two-byte control word, low byte first, precedes each group of 16 items, one bit per
        // item: 0 for a literal, 1 for a copy. 0xFE clears bit 0 for the opening literal; the
        // later groups are all copies.
        if (items % 16 == 0) {
            bomb.push_back(items == 0 ? 0xFE : 0xFF);
            bomb.push_back(0xFF);
        }
        if (items == 0) {
            bomb.push_back('z');
            produced += 1;
        } else {
            bomb.push_back(0x0F);
            bomb.push_back(0x01);
            produced += 16;
        }
        ++items;
    }
    // In the two middle images the checksum is 'a', the right sum for the one good literal. A
    // reader that dropped the bad item and kept the literal would pass the sum, so the refusal has
    // to come from the stream: a copy item lacks its second byte, or reaches back 2 when one byte
    // has been produced.
    const Case cases[] = {
        {"seven bytes", {1, 2, 3, 4, 5, 6, 7}},
        {"item cut short", CodedImage({0, 0, 0, 0, 0x02, 0x00, 'a', 0x0F}, 'a')},
        {"copy before the start", CodedImage({0, 0, 0, 0, 0x02, 0x00, 'a', 0x0F, 0x02}, 'a')},
        {"expands past the buffer", CodedImage(bomb, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f->ReadOpenFromMemoryFile(c.image.data(), uint32_t(c.image.size()), true), 0);
        EXPECT_EQ(f->GetSize(), 0u);
    }
    // The hand-made image itself is sound when its stream is.
    Bytes ok = CodedImage({0, 0, 0, 0, 0x02, 0x00, 'a', 0x0F, 0x01}, 17 * 'a');
    // One literal and a copy of 16 from distance 1 give 17 letters. The sum is 17 * 97 = 1649, or
    // 0x671, so the masking starts at key 0x71.
    ASSERT_EQ(f->ReadOpenFromMemoryFile(ok.data(), uint32_t(ok.size()), true), 1);
    EXPECT_EQ(Loaded(), Bytes(17, 'a'));
}

TEST_F(DataFileTest, SizeLimits) {
    Bytes big = voktest::RunSample(kMax, 'b');
    std::string path = dir.file("big.txt");
    PutFile(path, big);
    EXPECT_EQ(f->ReadOpenUnconfined(path.c_str(), false), 0);
    EXPECT_EQ(f->GetSize(), 0u);
    EXPECT_EQ(f->ReadOpenFromMemoryFile(big.data(), kMax, false), 0);
    EXPECT_EQ(f->ReadOpenFromMemoryFile(big.data(), 0, false), 0);
    EXPECT_EQ(f->ReadOpenFromMemoryFile(big.data(), kMax, true), 0);

    big.pop_back();
    PutFile(path, big);
    ASSERT_EQ(f->ReadOpenUnconfined(path.c_str(), false), 1);
    EXPECT_EQ(f->GetSize(), kMax - 1);
    EXPECT_EQ(f->GetBufData(kMax - 2), 'b');
    ASSERT_EQ(f->ReadOpenFromMemoryFile(big.data(), kMax - 1, false), 1);

    // The writer stops at the buffer size and keeps what it has.
    ASSERT_EQ(f->WriteOpenUnconfined(dir.file("full.txt").c_str(), false), 1);
    EXPECT_EQ(f->WriteData(big.data(), kMax - 1), int(kMax - 1));
    // One byte of room is left. WriteData takes a request whole or not at all, so two bytes are
    // refused, the position stays, and a single byte still fits.
    EXPECT_EQ(f->WriteData("xy", 2), 0);
    EXPECT_EQ(f->GetPt(), kMax - 1);
    EXPECT_EQ(f->WriteData("x", 1), 1);
    EXPECT_EQ(f->WriteData("x", 1), 0);
    ASSERT_EQ(f->WriteClose(), 1);
    EXPECT_EQ(std::filesystem::file_size(dir.file("full.txt")), kMax);

    // A full buffer of noise still encodes (stored), in the coded buffer's room.
    Bytes noise = voktest::RandomSample(kMax, 13);
    ASSERT_TRUE(Write(dir.file("full.dat"), noise, true, kMax));
    EXPECT_EQ(std::filesystem::file_size(dir.file("full.dat")), uint64_t(kMax) + 8);
}

TEST_F(DataFileTest, ACodedFileOfExactlyTheBufferSizeReadsBack) {
    // A plain file of the buffer size is refused, but a coded one decodes to
    // a full buffer: the writer makes such files, so they must read. The file
    // (about a megabyte) is made here rather than kept in the fuzz corpus.
    const Bytes full = voktest::RunSample(kMax, 'r');
    const std::string path = dir.file("exact.dat");
    ASSERT_TRUE(Write(path, full, true, 65536));
    EXPECT_LT(std::filesystem::file_size(path), uint64_t(kMax));
    ASSERT_EQ(f->ReadOpenUnconfined(path.c_str(), true), 1);
    EXPECT_EQ(f->GetSize(), kMax);
    EXPECT_EQ(Loaded(), full);
    // The data-file fuzz target holds every accepted image to the same limit.
    const std::string target = voktest::BinaryPath("fuzz/datafile_fuzz");
    // The fuzz program is used if it has been built. With -runs=0 libFuzzer runs the given corpus
    // without mutating it, and a crash on an input makes the exit status non-zero.
    if (std::filesystem::exists(target)) {
        const std::string folder = dir.file("corpus");
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(path, folder + "/exact.dat");
        EXPECT_EQ(std::system((target + " -runs=0 " + folder + " >/dev/null 2>&1").c_str()), 0);
    }
}

TEST_F(DataFileTest, NamesFromGameDataStayUnderTheirRoot) {
    voktest::TempDir outside;
    PutFile(outside.file("secret.txt"), voktest::RunSample(10, 's'));
    dir.write("Data/Items.TXT", "items");
    ASSERT_EQ(f->ReadOpenUnder(dir.path().c_str(), "data\\items.txt", false), 1) << "matched as the pools match";
    EXPECT_EQ(f->GetSize(), 5u);
    // The first is built to climb into the other temp folder, the second is absolute, and the
    // third starts in a real subfolder before climbing. secret.txt does exist, so a refusal is not
    // confused with absence.
    const std::string escapes[] = {"..\\" + std::filesystem::path(outside.path()).filename().string() + "\\secret.txt",
                                   outside.file("secret.txt"), "data\\..\\..\\x.txt"};
    for (const auto& name : escapes) {
        EXPECT_EQ(f->ReadOpenUnder(dir.path().c_str(), name.c_str(), false), 0) << name;
        EXPECT_EQ(f->GetSize(), 0u);
        EXPECT_EQ(f->WriteOpenUnder(dir.path().c_str(), name.c_str(), false), 0) << name;
    }
    EXPECT_EQ(std::filesystem::file_size(outside.file("secret.txt")), 10u) << "nothing written outside";
    ASSERT_EQ(f->WriteOpenUnder(dir.path().c_str(), "data\\new.txt", false), 1);
    EXPECT_EQ(f->WriteData("abc", 3), 3);
    ASSERT_EQ(f->WriteClose(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("Data/new.txt"))) << "the existing folder's spelling is kept";
}

TEST_F(DataFileTest, ReadingPastTheEnd) {
    Bytes data = {1, 2, 3, 4, 5, 6, 7, 0x90};
    ASSERT_EQ(f->ReadOpenFromMemoryFile(data.data(), 8, false), 1);
    uint8_t out[8] = {};
    EXPECT_EQ(f->ReadData(out, 4, 0), 0);
    EXPECT_EQ(f->GetPt(), 0u);
    // The arguments are item size and item count, and the result counts items: 3 items of 2 bytes
    // return 3 and move the position by 6.
    EXPECT_EQ(f->ReadData(out, 2, 3), 3);
    EXPECT_EQ(f->GetPt(), 6u);
    EXPECT_EQ(f->ReadData(out, 4, 1), 0) << "only two bytes left";
    EXPECT_EQ(f->GetPt(), 6u);
    // 0x80000000 * 2 is 2^32, which is 0 in 32 bits; taken as such it would look like a read that
    // fits.
    EXPECT_EQ(f->ReadData(out, 0x80000000u, 2), 0) << "a product that wraps in 32 bits";
    EXPECT_EQ(f->ReadData(out, 2, 1), 1);
    EXPECT_EQ(f->ReadData(out, 1, 1), 0);
    EXPECT_EQ(f->GetBufData(7), char(0x90));
    EXPECT_EQ(f->GetBufData(8), 0);
    EXPECT_EQ(f->GetBufData(0xFFFFFFFFu), 0);
    uint8_t all[8] = {};
    EXPECT_EQ(f->GetBuf(all), 8u);
    EXPECT_EQ(Bytes(all, all + 8), data);
}

TEST_F(DataFileTest, FailedOpens) {
    EXPECT_EQ(f->ReadOpenUnconfined(dir.file("missing.dat").c_str(), true), 0);
    EXPECT_EQ(f->ReadOpenUnconfined("", false), 0);
    EXPECT_EQ(f->ReadOpenUnconfined(nullptr, false), 0);
    EXPECT_EQ(f->ReadOpenUnconfined(dir.path().c_str(), false), 0) << "a folder";
    uint8_t out[1];
    EXPECT_EQ(f->GetBuf(out), 0u);
    EXPECT_EQ(f->WriteOpenUnconfined(dir.file("no/such/folder/x.dat").c_str(), true), 0);
    EXPECT_EQ(f->WriteClose(), 0);
}

TEST_F(DataFileTest, AFailedReadForgetsTheEarlierFile) {
    Bytes data = voktest::TextSample(3000, 14);
    ASSERT_EQ(f->ReadOpenFromMemoryFile(data.data(), 3000, false), 1);
    EXPECT_EQ(f->ReadOpenUnconfined(dir.file("missing.txt").c_str(), false), 0);
    EXPECT_EQ(f->GetSize(), 0u);
    uint8_t b;
    EXPECT_EQ(f->ReadData(&b, 1, 1), 0);
}

TEST_F(DataFileTest, WindowsStylePathsFindTheFile) {
    std::filesystem::create_directories(dir.file("Rules"));
    Bytes data = voktest::TextSample(500, 15);
    PutFile(dir.file("Rules/Main.ugr"), data);
    std::string windows = dir.path() + "\\rules\\MAIN.UGR";
    ASSERT_EQ(f->ReadOpenUnconfined(windows.c_str(), false), 1);
    EXPECT_EQ(Loaded(), data);
}

TEST_F(DataFileTest, ReopeningForWriteClosesTheEarlierFile) {
    std::string a = dir.file("a.txt"), b = dir.file("b.txt");
    ASSERT_EQ(f->WriteOpenUnconfined(a.c_str(), false), 1);
    EXPECT_EQ(f->WriteData("abc", 3), 3);
    ASSERT_EQ(f->WriteOpenUnconfined(b.c_str(), true), 1);
    EXPECT_EQ(f->GetPt(), 0u);
    EXPECT_EQ(f->WriteData("hello hello hello", 17), 17);
    ASSERT_EQ(f->WriteClose(), 1);
    // FileBytes gives an empty result for a missing file too, so this holds whether a.txt was
    // created empty or not at all. The three bytes written to it were dropped by the reopening.
    EXPECT_EQ(FileBytes(a).size(), 0u) << "the abandoned file gets nothing";
    ASSERT_EQ(f->ReadOpenUnconfined(b.c_str(), true), 1);
    EXPECT_EQ(Loaded(), Bytes({'h', 'e', 'l', 'l', 'o', ' ', 'h', 'e', 'l', 'l', 'o', ' ', 'h', 'e', 'l', 'l', 'o'}));
}

}  // namespace

TEST_F(DataFileTest, AWriteOnAFullDiskKeepsTheFileBefore) {
    const std::string path = dir.file("keep.dat");
    const Bytes old = voktest::RunSample(1000, 'o');
    ASSERT_TRUE(Write(path, old, false));
    const Bytes next = voktest::RandomSample(50000, 5);
    {
        // The limit imitates a full disk: 50000 bytes cannot be written under 4096. It lasts to
        // the end of the block, so the same write can succeed afterwards.
        voktest::FileSizeLimit full(4096);
        EXPECT_FALSE(Write(path, next, false));
    }
    // The old 1000 bytes must survive the failed write, and no .tmp file may remain beside them.
    EXPECT_EQ(std::filesystem::file_size(path), old.size());
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // A refused name leaves nothing behind either.
    EXPECT_EQ(f->WriteOpenUnder(dir.path().c_str(), "../escape.dat", false), 0);
    EXPECT_EQ(f->WriteClose(), 0);
    ASSERT_TRUE(Write(path, next, false));
    EXPECT_EQ(std::filesystem::file_size(path), next.size());
}
