// Game data: name look-up in an object-name table of 60,000 names beside
// std::unordered_map over the same names, and reading and parsing a large
// resource file from a package beside from disk.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/data/DataFile.h"
#include "game/data/GameFileReader.h"
#include "game/data/ObjName.h"
#include "game/data/ResData.h"

using namespace VokD3D;

namespace {

// NameOf numbers stay distinct because 7919 shares no factor with 100000, so no two indexes below
// 100000 give the same remainder. The largest product, 59999 * 7919 = 475,132,081, still fits in
// an int; raising kNames must keep both true.
constexpr int kNames = 60000;
constexpr int kLookups = 1000;

// The letters come from i and i / 26, each modulo 26. For i = 27 the number is 213813 % 100000 =
// 13813 and both letters are b, giving "expr_13813_bb".
std::string NameOf(int i) {
    char buf[48];
    snprintf(buf, sizeof buf, "expr_%d_%c%c", i * 7919 % 100000, 'a' + i % 26, 'a' + i / 26 % 26);
    return buf;
}

struct Names {
    Names() : table("bench", nullptr, EID_EXPRESS, "/nonexistent/main.ugr", "Temp", true, false) {
        for (int i = 0; i < kNames; ++i) {
            std::string n = NameOf(i);
            table.AddObjName(n.c_str());
            // emplace keeps the first value for a repeated key, so the names must be distinct for
            // the map to hold all 60,000 indexes.
            map.emplace(n, uint32_t(i));
        }
        // The fixed seed makes each run ask for the same names in the same order. They are drawn
        // from the stored indexes, so the look-ups are hits, and a name may be asked for more than
        // once.
        std::mt19937 rng(5);
        for (int k = 0; k < kLookups; ++k) asked.push_back(NameOf(int(rng() % kNames)));
    }
    CObjName table;
    std::unordered_map<std::string, uint32_t> map;
    std::vector<std::string> asked;
};

// Built on the first call, which both benchmarks make before their timed loop, so filling the two
// containers is not measured.
Names& NameFixture() {
    static Names n;
    return n;
}

void BM_ObjNameLookup(benchmark::State& state) {
    Names& n = NameFixture();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const std::string& a : n.asked) {
            uint32_t i = 0;
            n.table.CmpObjName(a.c_str(), i);
            // Summing the indexes and handing over the total keeps the compiler from dropping the
            // look-ups as unused work.
            sum += i;
        }
        benchmark::DoNotOptimize(sum);
    }
    // One iteration is a pass over all 1,000 names, so the items rate is per look-up: a pass of
    // 100 microseconds shows as 10 million items a second.
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_ObjNameLookup)->Unit(benchmark::kMicrosecond);

void BM_UnorderedMapLookup(benchmark::State& state) {
    Names& n = NameFixture();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const std::string& a : n.asked) {
            // A caller holds a C text, as with the table.
            auto it = n.map.find(std::string(a.c_str()));
            sum += it == n.map.end() ? n.map.size() : it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_UnorderedMapLookup)->Unit(benchmark::kMicrosecond);

// A resource file of 8,000 entities (about 4.8 MB plain), coded, on disk and
// deflated in a package.
struct ResFile {
    ResFile() {
        PLog(0)->SetPrjName("", false);
        folder = std::filesystem::temp_directory_path().string() + "/vok_gamedata_bench_" +
                 std::to_string(std::random_device{}());
        std::filesystem::create_directories(folder);
        std::string plain;
        // Length 10 takes the nine characters and the terminating zero.
        plain.append("VOK.1.011", 10);
        plain.append(16 + 520 + 20, '\0');
        plain.append(2 * 4, '\0');  // key sets, views, spaces, cameras
        plain.append(2, '\0');      // animations
        const uint16_t entities = 8000;
        // The count goes low byte first: 8000 is 0x1F40, stored as 0x40, 0x1F. It must match the
        // number of records the loop appends.
        plain.push_back(char(entities & 0xFF));
        plain.push_back(char(entities >> 8));
        std::mt19937 rng(3);
        for (int i = 0; i < entities; ++i) {
            // Each record is 596 bytes, zero wherever nothing is written. The two texts have 260
            // bytes each, at 32 to 291 and 296 to 555, so neither reaches the bytes filled after
            // it. Record 41 names "sound\effect0041.wav" and "model\set01\object00041.cmh".
            std::string rec(596, '\0');
            for (int k = 8; k < 32; ++k) rec[k] = char(rng() & 0x0F);
            snprintf(&rec[32], 260, "sound\\effect%04d.wav", i);
            snprintf(&rec[296], 260, "model\\set%02d\\object%05d.cmh", i % 40, i);
            for (int k = 556; k < 592; ++k) rec[k] = char(rng() & 0x3F);
            plain += rec;
        }
        plain.append(2 * 4, '\0');  // lights, fonts, UI controls, cursors
        CVokDataFile writer;
        diskPath = folder + "/game.ugs";
        writer.WriteOpenUnconfined(diskPath.c_str(), true);
        writer.WriteData(plain.data(), uint32_t(plain.size()));
        writer.WriteClose();
        // Read back as raw bytes, without the codec, so that the package entry holds exactly the
        // coded bytes that lie on disk.
        FILE* f = fopen(diskPath.c_str(), "rb");
        std::string coded(std::filesystem::file_size(diskPath), '\0');
        fread(coded.data(), 1, coded.size(), f);
        fclose(f);

        zipPath = folder + "/game.zip";
        zipFile z = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
        zip_fileinfo info{};
        zipOpenNewFileInZip64(z, "assets\\res\\game.ugs", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1);
        zipWriteInFileInZip(z, coded.data(), unsigned(coded.size()));
        zipCloseFileInZip(z);
        // Closing writes the archive's central directory, without which the package cannot be
        // opened.
        zipClose(z, nullptr);
        // Each reader is given one source only, the folder or the package, so the same file name
        // leads the two benchmarks to different places.
        diskReader.SetDataFolder(folder.c_str());
        packReader.SetPackageName(zipPath.c_str());
    }
    ~ResFile() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder, diskPath, zipPath;
    CGameFileReader diskReader, packReader;
    CVokDataFile file;
};

ResFile& ResFixture() {
    static ResFile r;
    return r;
}

void ReadAndParse(benchmark::State& state, CGameFileReader& reader) {
    ResFile& r = ResFixture();
    CResData res;
    for (auto _ : state) {
        // Parsing is tried only after a read that returned 1. The file and the parsed result are
        // reused from one pass to the next, so the timing covers repeated loads into the same
        // objects.
        if (reader.ReadFileByNameOrMemory(&r.file, "game.ugs", true) != 1 || !res.LoadRes(r.file, false)) {
            state.SkipWithError("the resource file does not load");
            break;
        }
        benchmark::DoNotOptimize(res.m_entities.data());
    }
    // The size is the one the file object reports after the last read, not the package's size, so
    // both sources are rated on the same measure.
    state.SetBytesProcessed(state.iterations() * int64_t(r.file.GetSize()));
}

void BM_ResFileFromPackage(benchmark::State& state) { ReadAndParse(state, ResFixture().packReader); }
BENCHMARK(BM_ResFileFromPackage)->Unit(benchmark::kMillisecond);

void BM_ResFileFromDisk(benchmark::State& state) { ReadAndParse(state, ResFixture().diskReader); }
BENCHMARK(BM_ResFileFromDisk)->Unit(benchmark::kMillisecond);

}  // namespace
