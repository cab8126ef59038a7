// The client's sending step over 20,000 instances with 1 % of them changed
// per tick: the hand-over of the changed instances beside the walk of every
// class. Each tick marks the same 200 instances (a fixed random sequence)
// in both, moves the clock and sends; before timing, both run the same
// ticks side by side and their messages must be the same bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <random>

#include "engine/foundation/core/Log.h"
#include "platform/Platform.h"
#include "tests/net/client/ChangedSendGame.h"

namespace {

using VokD3D::SInstance;
using voktest::SendSlots;

constexpr int kInstances = 20000;
constexpr int kChangedPerTick = kInstances / 100;
constexpr int kTicksChecked = 50;

std::atomic<uint32_t> g_now{1000};

struct Client {
    voktest::ChangedSendClient c;
    std::vector<SInstance*> instances;
    std::mt19937 gen{77};

    bool Start(const std::string& folder) {
        if (!c.Start(folder)) return false;
        // A quarter per class; class 1 is scoped "self" and never sends.
        for (int n = 0; n < kInstances; ++n) {
            SInstance* i = c.Add(uint32_t(n % 4), uint32_t(100 + n));
            if (!i) return false;
            i->uData[4].ndData = voktest::ChangedSendClient::kOwnNetId;
            instances.push_back(i);
        }
        return true;
    }
    // One tick's changes: the same in every client started alike.
    void Change() {
        for (int k = 0; k < kChangedPerTick; ++k) {
            SInstance* i = instances[gen() % instances.size()];
            const uint32_t slot = gen() % 2 ? SendSlots::kSvrOrCli : SendSlots::kCliToSvr;
            i->uData[slot].nData = int32_t(gen());
            VokD3D::MarkModified(i, slot);
        }
        g_now += 50;
    }
};

struct World {
    World() {
        VokD3D::PLog(0)->SetPrjName("", false);
        vokplat::SetTickSource([] { return g_now.load(); });
        folder = std::filesystem::temp_directory_path().string() + "/vok_changedsend_bench_" +
                 std::to_string(std::random_device{}());
        std::filesystem::create_directories(folder);
        ok = voktest::WriteChangedSendGame(folder) && handOver.Start(folder) && scan.Start(folder) &&
             checkHandOver.Start(folder) && checkScan.Start(folder);
        if (!ok) return;
        for (int t = 0; t < kTicksChecked && same; ++t) {
            checkHandOver.Change();
            checkScan.Change();
            checkHandOver.c.sent.clear();
            checkScan.c.sent.clear();
            checkHandOver.c.net->ActorInstanceSend();
            checkScan.c.net->ActorInstanceSendScan();
            same = checkHandOver.c.sent == checkScan.c.sent && !checkScan.c.sent.empty();
        }
        // The timed clients hand over without keeping copies.
        handOver.c.net->SetSendRecorder(nullptr);
        scan.c.net->SetSendRecorder(nullptr);
    }
    ~World() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
    bool ok = false, same = true;
    Client handOver, scan, checkHandOver, checkScan;
};

World& TheWorld() {
    static World w;
    return w;
}

bool Ready(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok) state.SkipWithError("the game could not be set up");
    else if (!w.same) state.SkipWithError("the hand-over and the walk sent different messages");
    return w.ok && w.same;
}

void BM_ActorInstanceSend_ChangedList(benchmark::State& state) {
    if (!Ready(state)) return;
    Client& c = TheWorld().handOver;
    const uint64_t before = c.c.net->SentAttribMessages();
    for (auto _ : state) {
        c.Change();
        benchmark::DoNotOptimize(c.c.net->ActorInstanceSend());
    }
    state.counters["sent/tick"] =
        benchmark::Counter(double(c.c.net->SentAttribMessages() - before) / double(std::max<int64_t>(state.iterations(), 1)));
}
BENCHMARK(BM_ActorInstanceSend_ChangedList)->Unit(benchmark::kMicrosecond);

void BM_ActorInstanceSend_FullScan(benchmark::State& state) {
    if (!Ready(state)) return;
    Client& c = TheWorld().scan;
    const uint64_t before = c.c.net->SentAttribMessages();
    for (auto _ : state) {
        c.Change();
        benchmark::DoNotOptimize(c.c.net->ActorInstanceSendScan());
    }
    state.counters["sent/tick"] =
        benchmark::Counter(double(c.c.net->SentAttribMessages() - before) / double(std::max<int64_t>(state.iterations(), 1)));
}
BENCHMARK(BM_ActorInstanceSend_FullScan)->Unit(benchmark::kMicrosecond);

}  // namespace
