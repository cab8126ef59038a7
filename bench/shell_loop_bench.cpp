// One turn of the client's loop (the window's events drained through the
// window procedure and the runtime's input, then the tick of a game without
// rules, drawing through a display that draws nothing) beside a bare SDL
// loop that drains the same events and does nothing with them. Both queue
// the same eight key events a turn through the same calls, so the ratio is
// what the shell's turn costs over draining the queue.
// BM_TurnOverBareLoop times both in turn, 200 turns each, seven times, in
// processor time (the machine is shared), and reports the ratio's median,
// least and greatest. Needs an X display (scripts/xvfb.sh).
#include <benchmark/benchmark.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/display/VokDisplay.h"
#include "platform/DebugSink.h"
#include "platform/GameWindow.h"
#include "platform/KeyInput.h"
#include "shell/VokGameApp.h"
#include "tests/support/TestPaths.h"

namespace {

constexpr int kRuns = 7;
constexpr int kPerRun = 200;
constexpr uint32_t kKeys[4] = {'W', 'A', 'S', 'D'};

class QuietDisplay : public VokD3D::IVokDisplay {};

struct Client {
    std::string folder;
    std::unique_ptr<vokshell::CVokGameApp> app;
    bool ok = false;

    Client() {
        folder = std::filesystem::temp_directory_path().string() + "/vok_shell_loop_bench_" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        const std::string cmd =
            "python3 '" + voktest::SourcePath("tools/make_road_game.py") + "' '" + folder + "' 1 >/dev/null";
        if (std::system(cmd.c_str()) != 0) return;
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        vokplat::SetDebugOutputSilenced(true);
        VokD3D::PLog(0)->SetLogOutOK(false);
        VokD3D::SetDisplayMaker([]() -> VokD3D::IVokDisplay* { return new QuietDisplay; });
        app = std::make_unique<vokshell::CVokGameApp>();
        app->hiddenWindow = true;
        vokshell::SHandOverNames names;
        names.textBlock = "vok_shell_loop_bench_none";
        names.launcherBlock = "vok_shell_loop_bench_none";
        names.settingsRoot = folder + "/config";
        app->Browser().SetHandOverNames(names);
        app->Browser().SetPacing([](uint32_t) {});
        ok = app->InitInstance({"d-" + folder + "/road.ini"});
    }
    ~Client() {
        app.reset();
        VokD3D::SetDisplayMaker(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    void Queue() {
        for (uint32_t k : kKeys) {
            vokplat::PostGameWindowKey(app->Window(), k, true);
            vokplat::PostGameWindowKey(app->Window(), k, false);
        }
    }
    bool Turn() {
        Queue();
        return app->RunTurn();
    }
    void BareTurn() {
        Queue();
        SDL_Event e;
        while (SDL_PollEvent(&e)) benchmark::DoNotOptimize(e.type);
    }
};

Client& TheClient() {
    static Client client;
    return client;
}

void BM_ShellTurn(benchmark::State& state) {
    Client& c = TheClient();
    if (!c.ok) return state.SkipWithError("the client does not start (is there an X display?)");
    for (int i = 0; i < 10; ++i) c.Turn();
    for (auto _ : state)
        if (!c.Turn()) return state.SkipWithError("the loop ended");
}
BENCHMARK(BM_ShellTurn)->Unit(benchmark::kMicrosecond);

void BM_BareSdlTurn(benchmark::State& state) {
    Client& c = TheClient();
    if (!c.ok) return state.SkipWithError("the client does not start (is there an X display?)");
    for (int i = 0; i < 10; ++i) c.BareTurn();
    for (auto _ : state) c.BareTurn();
}
BENCHMARK(BM_BareSdlTurn)->Unit(benchmark::kMicrosecond);

void BM_TurnOverBareLoop(benchmark::State& state) {
    Client& c = TheClient();
    if (!c.ok) return state.SkipWithError("the client does not start (is there an X display?)");
    std::vector<double> ratios;
    for (auto _ : state) {
        ratios.clear();
        for (int r = 0; r < kRuns; ++r) {
            c.Turn();
            c.BareTurn();
            const std::clock_t t0 = std::clock();
            for (int i = 0; i < kPerRun; ++i) c.Turn();
            const std::clock_t t1 = std::clock();
            for (int i = 0; i < kPerRun; ++i) c.BareTurn();
            const std::clock_t t2 = std::clock();
            ratios.push_back(double(t1 - t0) / double(t2 - t1 > 0 ? t2 - t1 : 1));
        }
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
}
BENCHMARK(BM_TurnOverBareLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
