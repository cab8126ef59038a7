// LZRW1 beside zlib level 1 and LZ4 on one mixed 10 MB corpus: game text,
// game-like binary records and noise, interleaved in 64 KB pieces. Speeds are
// in bytes of uncompressed data per second; "ratio" is original / compressed.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/data/Lzrw1.h"

using namespace VokD3D;
using Bytes = std::vector<uint8_t>;

namespace {

// Decimal megabytes against binary pieces: 10,000,000 / 65,536 is a little over 152, so the corpus
// has 153 pieces, 51 of each kind, and the last one holds 38,528 bytes of noise.
constexpr size_t kCorpusSize = 10 * 1000 * 1000;
constexpr size_t kPiece = 64 * 1024;

// Adds exactly n bytes: whole words are appended until the target is reached or passed, then the
// final resize cuts the excess, so a piece can end in the middle of a word.
void AppendText(Bytes& out, size_t n, std::mt19937& rng) {
    static const char* words[] = {"monster",     "level",        "gold", "sword", "attack", "defence", "story",
                                  "scene",       "the",          "of",   "and",   "actor",  "=",       "100",
                                  "\r\n",        "[rule]",       "name", "speed", "0.5",    "team",    "move_target",
                                  "modify_data", "vision_group", "if",   "then"};
    size_t end = out.size() + n;
    while (out.size() < end) {
        // 25 is the number of entries in words and has to change with the table; a larger number
        // would read past its end.
        const char* w = words[rng() % 25];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(rng() % 6 ? ' ' : '\n');
    }
    out.resize(end);
}

// A record takes 312 bytes: id 4, small number 4, position 12, name field 260 and eight values of
// 4. A 65,536-byte piece therefore holds 210 whole records and the first 16 bytes of one more.
void AppendRecords(Bytes& out, size_t n, std::mt19937& rng) {
    size_t end = out.size() + n;
    // Static, so the numbering runs on from one piece to the next instead of starting again at 1.
    static uint32_t id = 1;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    while (out.size() < end) {
        put32(id++);
        put32(rng() % 16);
        float pos[3] = {float(rng() % 20000) / 10.f, 0.f, float(rng() % 20000) / 10.f};
        for (float f : pos) {
            uint32_t v;
            std::memcpy(&v, &f, 4);
            put32(v);
        }
        std::string name = "model\\npc_" + std::to_string(rng() % 200) + ".mesh";
        size_t start = out.size();
        out.insert(out.end(), name.begin(), name.end());
        // The longest name, such as model\npc_199.mesh, has 18 characters, so the resize pads and
        // does not cut, leaving at least 242 zero bytes in a row.
        out.resize(start + 260, 0);
        for (int i = 0; i < 8; ++i) put32(rng() % 4 == 0 ? rng() % 1000 : 0);
    }
    out.resize(end);
}

// Built on the first call and shared from then on. The seed is fixed and numbers are reduced with
// % rather than by a distribution, whose results vary between standard libraries, so the bytes are
// the same on each run.
const Bytes& Corpus() {
    static const Bytes corpus = [] {
        std::mt19937 rng(20240601);
        Bytes c;
        c.reserve(kCorpusSize);
        for (size_t k = 0; c.size() < kCorpusSize; ++k) {
            size_t n = std::min(kPiece, kCorpusSize - c.size());
            switch (k % 3) {
            case 0: AppendText(c, n, rng); break;
            case 1: AppendRecords(c, n, rng); break;
            default:
                for (size_t i = 0; i < n; ++i) c.push_back(uint8_t(rng()));
            }
        }
        return c;
    }();
    return corpus;
}

// compressed is the size of one pass over the corpus, not the sum over iterations: 5,000,000 bytes
// would give a ratio of 2.
void Report(benchmark::State& state, size_t compressed) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Corpus().size()));
    state.counters["ratio"] = double(Corpus().size()) / double(compressed);
}

// Prepares the decompression input outside the timed loop: packs into a buffer of the bound's
// size, then trims it to the length reported, so packed.size() is the compressed size.
Bytes Lzrw1Packed() {
    const Bytes& in = Corpus();
    Bytes out(Lzrw1CompressBound(uint32_t(in.size())));
    uint32_t len = 0;
    Lzrw1Compress(in.data(), uint32_t(in.size()), out.data(), uint32_t(out.size()), &len);
    out.resize(len);
    return out;
}

void BM_Lzrw1_Compress(benchmark::State& state) {
    const Bytes& in = Corpus();
    Bytes out(Lzrw1CompressBound(uint32_t(in.size())));
    uint32_t len = 0;
    for (auto _ : state) {
        Lzrw1Compress(in.data(), uint32_t(in.size()), out.data(), uint32_t(out.size()), &len);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, len);
}

void BM_Lzrw1_Decompress(benchmark::State& state) {
    const Bytes& in = Corpus();
    Bytes packed = Lzrw1Packed(), out(in.size());
    uint32_t len = 0;
    for (auto _ : state) {
        Lzrw1Decompress(packed.data(), uint32_t(packed.size()), out.data(), uint32_t(out.size()), &len);
        benchmark::DoNotOptimize(out.data());
    }
    // Checked after the loop, so the comparison is not timed; it looks at the output of the last
    // iteration.
    if (len != in.size() || out != in) state.SkipWithError("LZRW1 round trip differs");
    Report(state, packed.size());
}

// Network frames: payloads of the given size compressed one by one.
void BM_Lzrw1_CompressFrames(benchmark::State& state) {
    const Bytes& in = Corpus();
    const uint32_t frame = uint32_t(state.range(0));
    Bytes out(Lzrw1CompressBound(frame));
    size_t total = 0;
    for (auto _ : state) {
        // Starts again on each pass, or the ratio would shrink as the iteration count grew.
        total = 0;
        for (size_t at = 0; at + frame <= in.size(); at += frame) {
            uint32_t len = 0;
            Lzrw1Compress(in.data() + at, frame, out.data(), uint32_t(out.size()), &len);
            total += len;
        }
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, total);
}

void BM_Zlib1_Compress(benchmark::State& state) {
    const Bytes& in = Corpus();
    Bytes out(compressBound(uLong(in.size())));
    uLongf len = 0;
    for (auto _ : state) {
        // compress2 reads len as the room in out and overwrites it with the compressed length, so
        // it has to be set back before each call.
        len = uLongf(out.size());
        compress2(out.data(), &len, in.data(), uLong(in.size()), 1);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, len);
}

void BM_Zlib1_Decompress(benchmark::State& state) {
    const Bytes& in = Corpus();
    Bytes packed(compressBound(uLong(in.size())));
    uLongf plen = uLongf(packed.size());
    compress2(packed.data(), &plen, in.data(), uLong(in.size()), 1);
    Bytes out(in.size());
    for (auto _ : state) {
        uLongf len = uLongf(out.size());
        // packed keeps its full bound size, so plen says how many of its bytes count.
        uncompress(out.data(), &len, packed.data(), plen);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != in) state.SkipWithError("zlib round trip differs");
    Report(state, plen);
}

void BM_Lz4_Compress(benchmark::State& state) {
    const Bytes& in = Corpus();
    Bytes out(size_t(LZ4_compressBound(int(in.size()))));
    int len = 0;
    for (auto _ : state) {
        len = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                   int(in.size()), int(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, size_t(len));
}

void BM_Lz4_Decompress(benchmark::State& state) {
    const Bytes& in = Corpus();
    Bytes packed(size_t(LZ4_compressBound(int(in.size()))));
    int plen = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(packed.data()),
                                    int(in.size()), int(packed.size()));
    Bytes out(in.size());
    for (auto _ : state) {
        // Needs the exact compressed length in plen; out.size() is the limit it may write up to.
        LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(out.data()), plen,
                            int(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    if (out != in) state.SkipWithError("LZ4 round trip differs");
    Report(state, size_t(plen));
}

}  // namespace

BENCHMARK(BM_Lzrw1_Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzrw1_Decompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzrw1_CompressFrames)->Arg(1000)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib1_Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib1_Decompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4_Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4_Decompress)->Unit(benchmark::kMillisecond);
