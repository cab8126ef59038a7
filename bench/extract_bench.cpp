// Unpacking a package: one large entry, and 5,000 small ones, by our
// confined extraction beside "unzip -o" of the same package in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "game/data/web/ZipExtract.h"
#include "platform/Process.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
namespace fs = std::filesystem;

namespace {

struct Packages {
    voktest::TempDir dir;
    std::string large = dir.file("large.zip"), small = dir.file("small.zip");
    bool ok = false;
    Packages() {
        std::ofstream(dir.file("make.py")) << R"(import random, sys, zipfile
r = random.Random(5)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    block = bytes(r.randrange(64) for _ in range(1 << 20))
    with z.open("big/data.bin", "w", force_zip64=True) as f:
        for i in range(256):
            f.write(block)
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(5000):
        z.writestr("res/%02d/file%04d.txt" % (i % 50, i), bytes(r.randrange(64) for _ in range(1000 + i % 3000)))
)";
        std::string cmd = "python3 '" + dir.file("make.py") + "' '" + large + "' '" + small + "'";
        ok = std::system(cmd.c_str()) == 0;
    }
};

Packages& Shared() {
    static Packages p;
    return p;
}

void Run(benchmark::State& state, bool ours, bool large) {
    Packages& p = Shared();
    if (!p.ok) return state.SkipWithError("packages could not be made");
    const std::string& zip = large ? p.large : p.small;
    std::string dest = p.dir.file("out");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dest);
        fs::create_directories(dest);
        state.ResumeTiming();
        if (ours) {
            if (ExtractZipArchive(zip, dest, nullptr) <= 0) state.SkipWithError("extraction failed");
        } else {
            int pid = vokplat::SpawnProcess({"unzip", "-o", "-q", zip, "-d", dest});
            if (pid <= 0 || vokplat::WaitProcess(pid, -1) != 0) state.SkipWithError("unzip failed");
        }
    }
}

void BM_LargeOurs(benchmark::State& s) { Run(s, true, true); }
void BM_LargeUnzip(benchmark::State& s) { Run(s, false, true); }
void BM_SmallOurs(benchmark::State& s) { Run(s, true, false); }
void BM_SmallUnzip(benchmark::State& s) { Run(s, false, false); }

}  // namespace

BENCHMARK(BM_LargeUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_LargeOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_SmallUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_SmallOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
