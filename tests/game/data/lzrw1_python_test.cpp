// Checks the C++ codec against the separate Python one in tools/lzrw1.py:
// each side decodes what the other encoded, both encoders must agree byte
// for byte, and both decoders must agree on which damaged streams to refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "game/data/DataFile.h"
#include "game/data/Lzrw1.h"
#include "tests/game/data/SampleData.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;
using voktest::Bytes;
using voktest::FileBytes;
using voktest::PutFile;

namespace {

// Room given to the decoder for each damaged stream. The densest item is a 2-byte copy that yields
// 16 bytes, so output is at most 8 times the stream; these streams of about 3000 bytes at most
// stay far below 1048576, and a refusal comes from the damage, not from lack of room.
constexpr uint32_t kStreamLimit = 1u << 20;

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

Bytes CppCompress(const Bytes& in) {
    Bytes out(Lzrw1CompressBound(uint32_t(in.size())));
    uint32_t len = 0;
    EXPECT_EQ(Lzrw1Compress(in.data(), uint32_t(in.size()), out.data(), uint32_t(out.size()), &len), 1);
    out.resize(len);
    return out;
}

// Returns false for a refused stream and then leaves out as cap zero bytes, so callers read out
// only after true. On success out is cut from cap down to the decoded length.
bool CppDecompress(const Bytes& stream, uint32_t cap, Bytes& out) {
    out.assign(cap, 0);
    uint32_t len = 0;
    if (!Lzrw1Decompress(stream.data(), uint32_t(stream.size()), out.data(), cap, &len)) return false;
    out.resize(len);
    return true;
}

struct Sample {
    std::string name;
    Bytes data;
};

// Names serve as file name stems in one shared directory, so each must be unique and must not look
// like d0, d1 and so on, which the damaged streams use.
std::vector<Sample> Samples() {
    using namespace voktest;
    std::vector<Sample> s = {
        {"empty", {}},
        {"run1", RunSample(1, 'r')},
        {"run255", RunSample(255, 'r')},
        {"run256", RunSample(256, 'r')},
        {"run257", RunSample(257, 'r')},
        {"run5000", RunSample(5000, 0)},
        {"text", TextSample(40000, 101)},
        {"records", RecordSample(40000, 102)},
        {"random", RandomSample(20000, 103)},
        {"period3", PeriodicSample(3000, 3, 104)},
        {"period4095", PeriodicSample(9000, 4095, 105)},
        {"mixed", Concat({TextSample(5000, 106), RandomSample(3000, 107), RecordSample(8000, 108)})},
    };
    // Every length around the minimum and the literal-only tail.
    for (size_t n = 2; n <= 40; ++n) s.push_back({"text" + std::to_string(n), TextSample(n, uint32_t(n))});
    return s;
}

// Damaged streams: good streams with bytes flipped, cut or inserted.
std::vector<Bytes> DamagedStreams() {
    // With a fixed seed the generator gives the same numbers on each run, so the index in a
    // failure trace names the same stream next time.
    std::mt19937 rng(2024);
    std::vector<Bytes> bases = {CppCompress(voktest::TextSample(1500, 201)),
                                CppCompress(voktest::RecordSample(2000, 202)),
                                CppCompress(voktest::RunSample(3000, 7))};
    std::vector<Bytes> out;
    for (int i = 0; i < 300; ++i) {
        Bytes s = bases[i % bases.size()];
        switch (i % 3) {
        case 0:
            // The loop bound is drawn anew before each pass, which gives 1 to 4 flips. Offsets
            // begin at 4 to leave the flag word alone, and the XOR value is 1 to 255, so a flip
            // changes its byte.
            for (int k = 0; k < 1 + int(rng() % 4); ++k) s[4 + rng() % (s.size() - 4)] ^= uint8_t(1 + rng() % 255);
            break;
        // The new length is 0 to size - 1, so at least one byte goes and the cut can fall inside
        // the flag word.
        case 1: s.resize(rng() % s.size()); break;
        default: s.insert(s.begin() + 4 + rng() % (s.size() - 4), uint8_t(rng())); break;
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

// Runs in three stages: C++ writes its files, one Python run reads them and adds its own, then C++
// compares. For the sample "run1" the files run1.plain, run1.cpp.lz and run1.cpp.dat go in, and
// run1.cpp.lz.out, run1.cpp.dat.out, run1.py.lz and run1.py.dat come back.
TEST(Lzrw1Python, BothCodecsAgree) {
    if (std::system("python3 --version > /dev/null 2>&1") != 0) FAIL() << "python3 is needed for this check";
    voktest::TempDir dir;
    auto samples = Samples();
    auto damaged = DamagedStreams();
    auto f = std::make_unique<CVokDataFile>();
    for (const auto& s : samples) {
        std::string base = dir.file(s.name);
        PutFile(base + ".plain", s.data);
        PutFile(base + ".cpp.lz", CppCompress(s.data));
        ASSERT_EQ(f->WriteOpenUnconfined((base + ".cpp.dat").c_str(), true), 1);
        ASSERT_EQ(f->WriteData(s.data.data(), uint32_t(s.data.size())), int(s.data.size()));
        ASSERT_EQ(f->WriteClose(), 1);
    }
    for (size_t i = 0; i < damaged.size(); ++i) PutFile(dir.file("d" + std::to_string(i) + ".stream"), damaged[i]);

    std::string cmd = std::string("python3 \"") + voktest::SourcePath("tools/lzrw1.py") + "\" cross \"" + dir.path() + "\"";
    // Everything below reads files the script leaves behind, so a failed run ends the test here
    // and shows the command.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    for (const auto& s : samples) {
        SCOPED_TRACE(s.name);
        std::string base = dir.file(s.name);
        // Python decodes the C++ stream and coded file.
        EXPECT_EQ(FileBytes(base + ".cpp.lz.out"), s.data);
        if (s.data.empty()) {
            EXPECT_FALSE(Exists(base + ".cpp.dat.out")) << "an empty coded file is refused";
        } else {
            EXPECT_EQ(FileBytes(base + ".cpp.dat.out"), s.data);
        }
        // C++ decodes the Python stream and coded file.
        Bytes py = FileBytes(base + ".py.lz"), back;
        // The capacity is exactly the plain size, so a stream that expands to even one byte more
        // fails here.
        ASSERT_TRUE(CppDecompress(py, uint32_t(s.data.size()), back));
        EXPECT_EQ(back, s.data);
        EXPECT_EQ(f->ReadOpenUnconfined((base + ".py.dat").c_str(), true), s.data.empty() ? 0 : 1);
        if (!s.data.empty()) {
            Bytes loaded(f->GetSize());
            f->GetBuf(loaded.data());
            EXPECT_EQ(loaded, s.data);
        }
        // Same algorithm, same bytes.
        EXPECT_EQ(py, FileBytes(base + ".cpp.lz"));
        EXPECT_EQ(FileBytes(base + ".py.dat"), FileBytes(base + ".cpp.dat"));
    }

    size_t refused = 0;
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE("damaged stream " + std::to_string(i));
        std::string base = dir.file("d" + std::to_string(i) + ".stream");
        Bytes out;
        bool ok = CppDecompress(damaged[i], kStreamLimit, out);
        // The script records its verdict as one of two files, .out or .bad; both or neither would
        // be no verdict at all.
        ASSERT_NE(Exists(base + ".out"), Exists(base + ".bad"));
        EXPECT_EQ(ok, Exists(base + ".out"));
        if (ok && Exists(base + ".out")) {
            EXPECT_EQ(out, FileBytes(base + ".out"));
        }
        refused += !ok;
    }
    // The set must exercise both outcomes to mean anything.
    EXPECT_GT(refused, 30u);
    // Out of 300 streams, 31 to 269 refusals satisfy both bounds.
    EXPECT_LT(refused, damaged.size() - 30);
}
