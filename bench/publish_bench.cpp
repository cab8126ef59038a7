// Publishing a record with a program folder of 10,000 files in 100 folders:
// PublishGo beside "cp -a" of the same program and record folders (with
// the same two renames done in-process), in the same run, each into a
// fresh destination.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include "game/functions/go/GoEditor.h"
#include "platform/Process.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Their product, 10,000, is what the files counter reports; the two ini files and the two record
// files come on top of it.
constexpr int kFolders = 100, kFilesPerFolder = 100;

// dir comes first because the three paths are built from it as the members are initialised in
// order.
struct PublishTree {
    voktest::TempDir dir;
    std::string program = dir.file("program"), records = dir.file("records"), root = dir.file("pub");
    std::unique_ptr<VokGo::CChessView> view = std::make_unique<VokGo::CChessView>();

    PublishTree() {
        // The fixed seed gives the same sizes and bytes in every run. A size is 512 plus 0 to
        // 7679, so 512 to 8191 bytes.
        std::mt19937 random(11);
        for (int d = 0; d < kFolders; ++d)
            for (int i = 0; i < kFilesPerFolder; ++i) {
                std::string bytes(512 + random() % 7680, '\0');
                for (char& c : bytes) c = char(random());
                dir.write("program/res/" + std::to_string(d) + "/f" + std::to_string(i) + ".bin", bytes);
            }
        dir.write("program/VokGame.ini", "[Zone]\n");
        // Run clears and checks out under this same root, so the ini must name it.
        dir.write("program/play.ini", "[Zone]\n[Go]\nPublishRoot = " + root + "\n");
        dir.write("records/game.go", std::string(820, 'g'));
        dir.write("records/game.txt", "comments");
        fs::create_directories(root);
        view->SetProgramFolder((program + "/").c_str());
        view->SetIniPath("play.ini");
        std::snprintf(view->path, sizeof view->path, "%s/game.go", records.c_str());
    }
};

// Built once, at the first call, which Run makes before its timed loop; both benchmarks then copy
// the same tree.
PublishTree& Shared() {
    static PublishTree tree;
    return tree;
}

// The trailing "/." copies the contents of the folder, not the folder itself. A pid of 0 or less
// counts as failure without a wait.
bool CopyA(const std::string& from, const std::string& to) {
    int pid = vokplat::SpawnProcess({"cp", "-a", from + "/.", to});
    return pid > 0 && vokplat::WaitProcess(pid, -1) == 0;
}

void Run(benchmark::State& state, bool ours) {
    PublishTree& t = Shared();
    const std::string out = t.root + "/out";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        if (ours) {
            if (t.view->PublishGo(0, "out") != 0) state.SkipWithError("PublishGo failed");
            continue;
        }
        // This creates out as well, so both copies find their target there.
        fs::create_directories(out + "/Pendrix/GoData");
        if (!CopyA(t.program, out) || !CopyA(t.records, out + "/Pendrix/GoData")) {
            state.SkipWithError("cp -a failed");
            continue;
        }
        // The copied VokGame.ini is replaced by play.ini here, and game.go ends up as Pub.go.
        fs::rename(out + "/play.ini", out + "/VokGame.ini");
        fs::rename(out + "/Pendrix/GoData/game.go", out + "/Pendrix/GoData/Pub.go");
    }
    state.counters["files"] = double(kFolders * kFilesPerFolder);
}

void BM_PublishCpA(benchmark::State& s) { Run(s, false); }
void BM_PublishGo(benchmark::State& s) { Run(s, true); }

}  // namespace

// Each repetition runs the peer, then ours: the page cache is warm for
// both after the first.
BENCHMARK(BM_PublishCpA)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
// Wall time is reported because cp does its work in a child process, whose CPU time this process's
// own clock leaves out.
BENCHMARK(BM_PublishGo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
