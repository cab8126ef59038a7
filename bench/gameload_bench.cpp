// Loading a game of 100 classes, 20,000 expressions and 5,000 conditions,
// from disk and from a package, beside decoding the same coded files with
// the data-file codec alone (the floor any load stands on).
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/data/DataFile.h"
#include "game/runtime/data/VokData.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

constexpr int kClasses = 100;
constexpr int kExpressions = 20000;
constexpr int kConditions = 5000;
// The load benchmarks also open main.ugd, which is not in this list and so not part of the
// decoding floor.
const char* const kCodedFiles[] = {"main.ugr", "main.UST", "main.ugs", "main.gsc"};

// Builds the JSON from which the script makes the game. The indexes are wrapped with % to stay
// inside the tables they point into, so a change of the constants keeps the references valid, save
// for the 50 attributes, whose count is written out here.
std::string Description() {
    std::string attrs, classes, members, ruleClasses, exprs, conds;
    for (int i = 0; i < 50; ++i) attrs += std::string(i ? "," : "") + "{\"type\": 29}";
    for (int i = 0; i < kClasses; ++i) {
        const char* sep = i ? "," : "";
        // Class i takes attribute i % 50 and, with another type, attribute 49: class 73 refers to
        // 23 and 49.
        classes += sep + std::string("{\"attributes\": [{\"index\": ") + std::to_string(i % 50) +
                   ", \"type\": 29}, {\"index\": 49, \"type\": 31}]}";
        members += sep + std::string("{\"substance\": ") + std::to_string(i) + "}";
        // Class, member and rule class run one to one: rule class i has the single member i, whose
        // substance is i.
        ruleClasses += sep + std::string("{\"side\": \"svrcli\", \"members\": [") + std::to_string(i) + "]}";
    }
    // Every fourth expression joins two texts and the others compute and compare numbers, giving
    // 5,000 and 15,000. Number 4 reads "name4" + "x" once the JSON escapes are undone; number 5
    // reads path(0) * 5 + 3 > 7. The path they use is the single one declared below.
    for (int i = 0; i < kExpressions; ++i)
        exprs += std::string(i ? "," : "") + (i % 4 == 0 ? "\"\\\"name" + std::to_string(i) + "\\\" + \\\"x\\\"\""
                                                         : "\"path(0) * " + std::to_string(i) + " + 3 > 7\"");
    // Condition 4999 gets level 7, slot 99 and tuple 14997. With these counts i * 3 stays below
    // 20,000, so each condition has its own tuple.
    for (int i = 0; i < kConditions; ++i)
        conds += std::string(i ? "," : "") + "{\"level\": " + std::to_string(i % 16) + ", \"slots\": [" +
                 std::to_string(i % kClasses) + "], \"tuple\": " + std::to_string(i * 3 % kExpressions) + "}";
    return R"({"files": [
        {"type": "ugd", "name": "main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "main.ugr", "attributes": [)" +
           attrs + R"(], "classes": [)" + classes + R"(], "rules": {"paths": [{"kind": "#", "ids": [0, 1]}],
           "expressions": [)" +
           exprs + R"(], "members": [)" + members + R"(], "classes": [)" + ruleClasses +
           R"(], "conditions": [)" + conds + R"(]}},
        {"type": "ugs", "name": "main.ugs"},
        {"type": "gsc", "name": "main.gsc", "entities": [{}], "scene": [{}]}]})";
}

struct Game {
    Game() {
        PLog(0)->SetPrjName("", false);
        folder = std::filesystem::temp_directory_path().string() + "/vok_gameload_bench_" +
                 std::to_string(std::random_device{}());
        std::filesystem::create_directories(folder);
        std::string json = folder + "/description.json";
        // The temporary stream closes at the end of this statement, so the text is fully written
        // before the script reads it.
        std::ofstream(json) << Description();
        std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" +
                          json + "'";
        // Only a zero exit status counts as success. The benchmarks test this flag before they
        // touch the files, and report an error instead of timing a game that was not made.
        ok = std::system(cmd.c_str()) == 0;
        zipPath = folder + "/game.zip";
        zipFile z = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
        for (const char* name : {"main.ugd", "main.ugr", "main.UST", "main.ugs", "main.gsc"}) {
            std::ifstream in(folder + "/" + name, std::ios::binary);
            // Stream-buffer iterators copy every byte, white space included. The extra parentheses
            // stop the line from being parsed as a function declaration.
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            zip_fileinfo info{};
            std::string entry = std::string("assets\\res\\") + name;
            zipOpenNewFileInZip64(z, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1);
            zipWriteInFileInZip(z, bytes.data(), unsigned(bytes.size()));
            zipCloseFileInZip(z);
        }
        zipClose(z, nullptr);
    }
    ~Game() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    bool ok = false;
    std::string folder, zipPath;
};

Game& Fixture() {
    static Game g;
    return g;
}

// The data object lives across iterations, so passes after the first load over tables already
// filled. Both ways pass the same main.ugd path; the package way differs only in having the
// package name set on the reader.
void Load(benchmark::State& state, bool fromPackage) {
    Game& g = Fixture();
    CVokData data;
    if (fromPackage) data.FileReader().SetPackageName(g.zipPath.c_str());
    const std::string ugd = g.folder + "/main.ugd";
    for (auto _ : state) {
        // Put back before each pass, so that every load starts from the same read state and not
        // from the one the last load left.
        data.SetReadState(READSTATE_NONE);
        if (!g.ok || !data.LoadUGD(ugd.c_str(), false)) {
            state.SkipWithError("the game does not load");
            break;
        }
        benchmark::DoNotOptimize(data.RuleSpace(0).m_conditions.data());
    }
    // Checks that the load really filled the tables. The expression table may hold more than the
    // description lists, so it has only a lower bound, while conditions and substances must match
    // exactly.
    if (data.RuleSpace(0).m_expresses.size() < size_t(kExpressions) ||
        data.RuleSpace(0).m_conditions.size() != size_t(kConditions) || data.Substances().size() != size_t(kClasses))
        state.SkipWithError("the game loaded other tables");
}

void BM_GameLoadFromDisk(benchmark::State& state) { Load(state, false); }
BENCHMARK(BM_GameLoadFromDisk)->Unit(benchmark::kMillisecond);

void BM_GameLoadFromPackage(benchmark::State& state) { Load(state, true); }
BENCHMARK(BM_GameLoadFromPackage)->Unit(benchmark::kMillisecond);

// The peer: the same coded files decoded, nothing parsed.
void BM_DecodeGameFiles(benchmark::State& state) {
    Game& g = Fixture();
    CVokDataFile file;
    for (auto _ : state) {
        uint64_t bytes = 0;
        for (const char* name : kCodedFiles) {
            // One iteration decodes all the listed files from disk, one after another, into the
            // same object. Anything but 1 ends the benchmark, since a partial pass would give too
            // low a floor.
            if (!g.ok || file.ReadOpenUnconfined((g.folder + "/" + name).c_str(), true) != 1) {
                state.SkipWithError("a game file does not decode");
                return;
            }
            bytes += file.GetSize();
        }
        // Using the summed sizes keeps the results of the reads alive; no byte rate is reported,
        // so compare the times per iteration.
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_DecodeGameFiles)->Unit(benchmark::kMillisecond);

}  // namespace
