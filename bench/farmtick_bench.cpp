// The farm's tick grown to 10,000 sheep, on a runtime without display, UI or
// network, beside its rule pass alone on the same runtime: what the tick
// adds to the pass (its network, key, modification and drawing steps, the
// timings). The game is the demo's (tools/make_farm_game.py) with the flock
// made large after its initial story; the tick counter is held below the
// census, the save and the level change, so every timed pass does the same
// work: 10,000 sheep aged, heads counted through the join, about a sixth
// replaced by lambs.
// BM_TickOverPass times both in turn, 20 ticks then as many passes, seven
// times, in processor time (the machine is shared), and reports the ratio's
// median, least and greatest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/data/Instance.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/zone/VokZone.h"
#include "platform/DebugSink.h"
#include "platform/Platform.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

constexpr int kFlock = 10000;
constexpr uint32_t kAge = 41, kPen = 42, kName = 43, kWool = 44;
constexpr int kRuns = 7;
constexpr int kPerRun = 20;

struct Farm {
    std::string folder;
    std::unique_ptr<CVokZone> zone;
    bool ok = false;

    Farm() {
        folder = std::filesystem::temp_directory_path().string() + "/vok_farmtick_bench_" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        const std::string cmd =
            "python3 '" + voktest::SourcePath("tools/make_farm_game.py") + "' '" + folder + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) return;
        std::filesystem::current_path(folder);
        vokplat::SetDebugOutputSilenced(true);
        // The farm tells each lamb; the log's writing is no part of a tick.
        PLog(0)->SetLogOutOK(false);
        zone = std::make_unique<CVokZone>();
        zone->SetFuncPluginFactory(&ExFuncFactory());
        IVokEngine& engine = *zone;
        if (!engine.RunInit(NET_CLIENT, (folder + "/farm.ini").c_str(), (folder + "/").c_str(), 0)) return;
        if (zone->GetStatus() != 1) return;
        engine.StartStory();
        engine.InitStory();
        for (int i = 0; i < kFlock - 4; ++i) {
            SInstance* s = zone->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
            if (!s) return;
            s->uData[kAge].nData = i % 6;
            s->uData[kPen].nData = 1 + i % 2;
            s->uData[kWool].nData = 0;
            FreeText(s->uData[kName].pcData);
            s->uData[kName].pcData = DupText("sheep", 5);
            zone->FiniAddInstance(s);
        }
        ok = true;
    }
    ~Farm() {
        zone.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // Tick 1 again: no census, save or level change in the coming pass.
    void HoldClock() { zone->RuleSpace(0).m_variableInstance->uData[0].nData = 1; }
    void Tick() {
        HoldClock();
        zone->UpdateData(true);
    }
    void Pass() {
        HoldClock();
        zone->UpdateRuleData();
    }
};

Farm& TheFarm() {
    static Farm farm;
    return farm;
}

void BM_FarmTick(benchmark::State& state) {
    Farm& f = TheFarm();
    if (!f.ok) return state.SkipWithError("the farm does not start");
    for (int i = 0; i < 3; ++i) f.Tick();
    for (auto _ : state) f.Tick();
    state.counters["sheep"] = double(f.zone->Substances()[0].ndCount);
}
BENCHMARK(BM_FarmTick)->Unit(benchmark::kMillisecond);

void BM_FarmRulePass(benchmark::State& state) {
    Farm& f = TheFarm();
    if (!f.ok) return state.SkipWithError("the farm does not start");
    for (int i = 0; i < 3; ++i) f.Pass();
    for (auto _ : state) f.Pass();
    state.counters["sheep"] = double(f.zone->Substances()[0].ndCount);
}
BENCHMARK(BM_FarmRulePass)->Unit(benchmark::kMillisecond);

void BM_TickOverPass(benchmark::State& state) {
    Farm& f = TheFarm();
    if (!f.ok) return state.SkipWithError("the farm does not start");
    std::vector<double> ratios;
    for (auto _ : state) {
        ratios.clear();
        for (int r = 0; r < kRuns; ++r) {
            f.Tick();
            f.Pass();
            const std::clock_t t0 = std::clock();
            for (int i = 0; i < kPerRun; ++i) f.Tick();
            const std::clock_t t1 = std::clock();
            for (int i = 0; i < kPerRun; ++i) f.Pass();
            const std::clock_t t2 = std::clock();
            ratios.push_back(double(t1 - t0) / double(t2 - t1));
        }
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
}
BENCHMARK(BM_TickOverPass)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
