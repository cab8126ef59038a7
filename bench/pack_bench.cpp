// Resource packages: indexing a 10,000-entry package and extracting 1,000
// entries by name, beside the same work done straight through minizip the
// way `unzip -p` does it (scan the directory for the name, inflate).
#include <benchmark/benchmark.h>
#include <unzip.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/Pack.h"

using namespace VokD3D;

namespace {

// Times a package class against plain minizip on one generated archive, once for indexing and once
// for extraction. The archive, its entry names and the list of entries to extract come from a
// single fixture built on first use, before any timed loop, and deleted at exit. Both extraction
// benchmarks follow the same pick list, so they inflate the same entries in the same order.
constexpr int kEntries = 10000;
constexpr int kExtractions = 1000;
// Far above the largest entry of 4,095 bytes, so an entry always fits whole.
constexpr int kBuffer = 65536;

// The five-digit number keeps every name unique. Entry 123 is in set 123 % 50 = 23 and becomes
// Models\Set23\Part00123.CMH; AskedName must keep the same numbering or the lookups fail.
std::string StoredName(int i) {
    char name[64];
    snprintf(name, sizeof name, "Models\\Set%02d\\Part%05d.CMH", i % 50, i);
    return name;
}

// The name as a caller asks for it: other case, other separators.
std::string AskedName(int i) {
    char name[64];
    snprintf(name, sizeof name, "models/set%02d/PART%05d.cmh", i % 50, i);
    return name;
}

// Entry bytes: 512 to 4,095 bytes, part repeated and part noise, so the
// entries deflate to a realistic ratio.
std::string Content(int i, std::mt19937& rng) {
    std::string s(512 + rng() % 3584, '\0');
    // Every third byte (k = 0, 3, 6 and so on) is noise; the other two follow a pattern below 64
    // that depends on the entry number. The generator is shared by all entries, so the bytes
    // depend on the order they are written in.
    for (size_t k = 0; k < s.size(); ++k) s[k] = static_cast<char>(k % 3 ? (k * i) & 0x3F : rng() & 0xFF);
    return s;
}

// Writes the archive in its constructor and removes it in its destructor. The folder name ends in
// a random number so that runs at the same time don't share files, while the fixed seed keeps the
// contents the same from run to run.
struct Package {
    Package() {
        PLog(0)->SetPrjName("", false);
        folder = std::filesystem::temp_directory_path().string() + "/vok_pack_bench_" +
                 std::to_string(std::random_device{}()) + "/";
        std::filesystem::create_directories(folder + "res");
        path = folder + "res/resource.zip";
        std::mt19937 rng(7);
        zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        for (int i = 0; i < kEntries; ++i) {
            std::string data = Content(i, rng);
            zip_fileinfo info{};
            zipOpenNewFileInZip64(z, StoredName(i).c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
            zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size()));
            zipCloseFileInZip(z);
        }
        zipClose(z, nullptr);
        // 1,000 entries spread over the whole archive, in random order.
        for (int k = 0; k < kExtractions; ++k) picks.push_back((k * 9973) % kEntries);
        // Before this the picks step back by 27 (0, 9973, 9946), since 9973 is 10,000 - 27. They
        // are all different, because 9973 shares no factor with 10,000.
        std::shuffle(picks.begin(), picks.end(), rng);
    }
    ~Package() {
        std::error_code ec;
        // The error_code form reports failure without throwing, which a destructor must not do.
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder, path;
    std::vector<int> picks;
};

Package& Fixture() {
    static Package p;
    return p;
}

void BM_PackIndex(benchmark::State& state) {
    Package& p = Fixture();
    for (auto _ : state) {
        // A new object each round, so that every Open indexes from nothing; destroying it is timed
        // too.
        CPack pack;
        if (pack.Open("res/", "resource.zip", kBuffer, kBuffer, p.folder.c_str()) != 1) state.SkipWithError("open");
        benchmark::DoNotOptimize(pack.GetEntryCount());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PackIndex)->Unit(benchmark::kMillisecond);

void BM_RawIndex(benchmark::State& state) {
    Package& p = Fixture();
    for (auto _ : state) {
        unzFile z = unzOpen64(p.path.c_str());
        char name[256];
        int n = 0;
        // Walks the archive's directory and reads each name without storing it, so this is the
        // cost of the scan alone. The loop ends when minizip returns anything but UNZ_OK, normally
        // its end-of-list code.
        for (int err = unzGoToFirstFile(z); err == UNZ_OK; err = unzGoToNextFile(z)) {
            unz_file_info64 info;
            unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
            ++n;
        }
        unzClose(z);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_RawIndex)->Unit(benchmark::kMillisecond);

void BM_PackExtract1000(benchmark::State& state) {
    Package& p = Fixture();
    CPack pack;
    pack.Open("res/", "resource.zip", kBuffer, kBuffer, p.folder.c_str());
    std::vector<std::string> names;
    // Names are formatted ahead of the loop. What is timed is the lookup, which has to see past
    // case and separators, plus the inflate.
    for (int i : p.picks) names.push_back(AskedName(i));
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& n : names) {
            int got = pack.Extract(n.c_str());
            if (got <= 0) state.SkipWithError("extract");
            bytes += got;
        }
    }
    state.SetItemsProcessed(state.iterations() * kExtractions);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PackExtract1000)->Unit(benchmark::kMillisecond);

// The fair peer: minizip used as a good user would, opened once with its names
// indexed once (as the package does), then a seek and an inflate per entry.
void BM_RawExtract1000(benchmark::State& state) {
    Package& p = Fixture();
    unzFile z = unzOpen64(p.path.c_str());
    std::unordered_map<std::string, unz64_file_pos> index;
    char name[256];
    for (int err = unzGoToFirstFile(z); err == UNZ_OK; err = unzGoToNextFile(z)) {
        unz_file_info64 info;
        unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        unz64_file_pos pos;
        unzGetFilePos64(z, &pos);
        // The key is a copy, so the name buffer can be reused. It matches by exact bytes, hence
        // the lookup by StoredName below.
        index.emplace(name, pos);
    }
    std::vector<unz64_file_pos> positions;
    for (int i : p.picks) {
        auto it = index.find(StoredName(i));
        if (it == index.end()) {
            state.SkipWithError("index");
            unzClose(z);
            return;
        }
        // Lookups finish here, before timing starts, so the loop below holds just seeks and
        // inflates.
        positions.push_back(it->second);
    }
    std::vector<char> buffer(kBuffer);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (auto& pos : positions) {
            if (unzGoToFilePos64(z, &pos) != UNZ_OK || unzOpenCurrentFile(z) != UNZ_OK) {
                state.SkipWithError("seek");
                break;
            }
            int got, total = 0;
            // Reads until 0 (end of entry) or a negative error, each time appending after the
            // bytes already read. Space always remains in the buffer, so 0 can't mean that it is
            // full.
            while ((got = unzReadCurrentFile(z, buffer.data() + total, static_cast<unsigned>(kBuffer - total))) > 0)
                total += got;
            unzCloseCurrentFile(z);
            bytes += total;
        }
    }
    unzClose(z);
    state.SetItemsProcessed(state.iterations() * kExtractions);
    // The total runs over all iterations, as SetBytesProcessed expects.
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RawExtract1000)->Unit(benchmark::kMillisecond);

}  // namespace
