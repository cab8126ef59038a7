// Unpacking a package: one large entry, 5,000 small ones over 50 folders and
// 70,000 tiny ones in one folder, by our confined extraction beside
// "unzip -o" of the same package in the same run.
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

// dir is declared first because the paths are built from it, and it is destroyed last.
struct Packages {
    voktest::TempDir dir;
    std::string large = dir.file("large.zip"), small = dir.file("small.zip"), flat = dir.file("flat.zip");
    bool ok = false;
    Packages() {
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before Python runs it. The fixed seed repeats the contents. The large entry is a 1
        // MiB block written 256 times, 256 MiB in all; small files hold 1,000 to 3,999 bytes;
        // 70,000 entries exceed the 65,535 a plain zip can count, so that package needs ZIP64.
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
with zipfile.ZipFile(sys.argv[3], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(70000):
        z.writestr("res/one/File%05d.txt" % i, b"%d" % i)
)";
        std::string cmd =
            "python3 '" + dir.file("make.py") + "' '" + large + "' '" + small + "' '" + flat + "'";
        ok = std::system(cmd.c_str()) == 0;
    }
};

// Packages are made on the first call and shared by the benchmarks of the process.
Packages& Shared() {
    static Packages p;
    return p;
}

enum class Kind { Large, Small, Flat };

void Run(benchmark::State& state, bool ours, Kind kind) {
    Packages& p = Shared();
    if (!p.ok) return state.SkipWithError("packages could not be made");
    const std::string& zip = kind == Kind::Large ? p.large : kind == Kind::Small ? p.small : p.flat;
    std::string dest = p.dir.file("out");
    for (auto _ : state) {
        // Emptying the target is untimed, so a run creates files instead of overwriting those of
        // the previous one.
        state.PauseTiming();
        fs::remove_all(dest);
        fs::create_directories(dest);
        state.ResumeTiming();
        if (ours) {
            if (ExtractZipArchive(zip, dest, nullptr) <= 0) state.SkipWithError("extraction failed");
        } else {
            // -o keeps unzip from stopping to ask, and -q stops it from printing a line per file.
            int pid = vokplat::SpawnProcess({"unzip", "-o", "-q", zip, "-d", dest});
            // The wait lies inside the timed part, so the figure includes starting the process and
            // its exit.
            if (pid <= 0 || vokplat::WaitProcess(pid, -1) != 0) state.SkipWithError("unzip failed");
        }
    }
}

void BM_LargeOurs(benchmark::State& s) { Run(s, true, Kind::Large); }
void BM_LargeUnzip(benchmark::State& s) { Run(s, false, Kind::Large); }
void BM_SmallOurs(benchmark::State& s) { Run(s, true, Kind::Small); }
void BM_SmallUnzip(benchmark::State& s) { Run(s, false, Kind::Small); }
void BM_OneFolderOurs(benchmark::State& s) { Run(s, true, Kind::Flat); }
void BM_OneFolderUnzip(benchmark::State& s) { Run(s, false, Kind::Flat); }

}  // namespace

// Wall time is needed because unzip works in a child process, whose processor time would not count
// here. One extraction per repetition, five times, shows the spread.
BENCHMARK(BM_LargeUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_LargeOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_SmallUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_SmallOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_OneFolderUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_OneFolderOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
