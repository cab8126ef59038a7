// One client's flood against the others' ticks. A server link ticks every
// 5 ms as a zone server's loop does and handles each message at a fixed
// cost (5 us of work, about what an attribute change costs the zone) and
// echoes it to its sender. 100 quiet clients send 20 messages a second
// each; in the flood runs one more client sends about 30,000 a second.
//
// Runs, in one process, the same server both ways: with the per-connection
// budget a zone server sets (64 messages a tick, the rest waiting in the
// client's own queue, a client whose queue fills closed) and with no budget
// (every queued message of every client taken each tick, as before).
//
// Reported: the tick's p50, p99 and longest (ms), the quiet clients' echo
// p99 (ms), and whether the flooding client was closed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FloodBench.h"
#include "engine/foundation/core/Log.h"
#include "net/transport/MsgLink.h"

using namespace VokNet;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kMove = 700;
constexpr int kQuiet = 100;
constexpr double kQuietRate = 20;
constexpr int kFloodPerMs = 100;
constexpr double kSeconds = 4;
constexpr int kTickMs = 5;
constexpr int kBudget = 64;
constexpr uint32_t kQueue = 3200000;

using floodbench::NowUs;
using floodbench::Pct;
using floodbench::Work;

struct ClientFigures {
    std::vector<double> echoMs;
    bool floodClosed = false;
};

// The clients on their own thread: the quiet ones at their rate, the
// flooder as fast as its rate says, each reading its echoes.
void RunClients(uint32_t port, bool flood, std::atomic<bool>& stop, ClientFigures& out) {
    std::vector<std::unique_ptr<CMsgClient>> clients;
    const int count = kQuiet + (flood ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<CMsgClient>());
        clients.back()->Init(NET_STREAM_CLIENT, "127.0.0.1", port, 0, 8192, 0, 30000, kQueue, kQueue, "c",
                             kProgramVersion, "");
    }
    auto msg = std::make_unique<CVokNetMsg>();
    std::vector<int64_t> next(size_t(count), 0);
    bool floodWorked = false;
    const int64_t start = NowUs();
    while (!stop.load()) {
        const int64_t now = NowUs();
        for (int i = 0; i < count; ++i) {
            CMsgClient& c = *clients[size_t(i)];
            const int state = c.Timer();
            const bool flooder = flood && i == kQuiet;
            if (state != NL_WORKING) {
                if (flooder && floodWorked) out.floodClosed = true;
                continue;
            }
            while (c.GetMsg(*msg)) {
                if (msg->m_head.id == kNetMsgConnectionLost && flooder) out.floodClosed = true;
                if (msg->m_head.id != kMove || flooder) continue;
                int64_t sent = 0;
                msg->BNetGetMsgBegin();
                if (msg->BNetGetMsgData(&sent, sizeof sent) && sent > start + 1000000)
                    out.echoMs.push_back(double(now - sent) / 1000.0);
            }
            if (flooder) {
                floodWorked = true;
                for (int k = 0; k < kFloodPerMs; ++k) {
                    msg->BNetAddMsgBegin(kMove);
                    msg->BNetAddMsgData(0, sizeof now, &now, 0);
                    if (!c.MsgIn(*msg)) break;
                }
            } else if (now >= next[size_t(i)]) {
                next[size_t(i)] = now + int64_t(1e6 / kQuietRate);
                msg->BNetAddMsgBegin(kMove);
                msg->BNetAddMsgData(0, sizeof now, &now, 0);
                c.MsgIn(*msg);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Run(benchmark::State& state, bool flood, int budget) {
    VokD3D::PLog(0)->SetLogOutOK(false);
    std::vector<double> ticks;
    ClientFigures figures;
    for (auto _ : state) {
        CMsgServer server;
        if (server.Init(NET_STREAM_LISTEN, "127.0.0.1", 0, 1000, 0, 8192, kQueue, kQueue, "flood", "") < 0) {
            state.SkipWithError("the server did not listen");
            return;
        }
        server.SetMessagesPerTick(budget);
        auto msg = std::make_unique<CVokNetMsg>();
        std::atomic<bool> stop{false};
        std::thread clients(RunClients, server.ListenPort(), flood, std::ref(stop), std::ref(figures));
        const int64_t start = NowUs(), end = start + int64_t(kSeconds * 1e6);
        while (NowUs() < end) {
            const int64_t t0 = NowUs();
            server.Timer();
            while (server.GetMsg(*msg)) {
                if (msg->m_head.id != kMove) continue;
                Work();
                server.MsgIn(*msg);
            }
            server.SendTimer();
            const int64_t t1 = NowUs();
            if (t0 > start + 1000000) ticks.push_back(double(t1 - t0) / 1000.0);
            const int64_t rest = kTickMs * 1000 - (t1 - t0);
            if (rest > 0) std::this_thread::sleep_for(std::chrono::microseconds(rest));
        }
        stop = true;
        clients.join();
    }
    state.counters["tick_p50_ms"] = Pct(ticks, 0.5);
    state.counters["tick_p99_ms"] = Pct(ticks, 0.99);
    state.counters["tick_max_ms"] = ticks.empty() ? 0 : *std::max_element(ticks.begin(), ticks.end());
    state.counters["others_echo_p99_ms"] = Pct(figures.echoMs, 0.99);
    state.counters["flooder_closed"] = figures.floodClosed ? 1 : 0;
}

void BM_NoFlood_Budget(benchmark::State& s) { Run(s, false, kBudget); }
void BM_Flood_Budget(benchmark::State& s) { Run(s, true, kBudget); }
// The fair peer: the same server taking every queued message each tick.
void BM_NoFlood_NoBudget(benchmark::State& s) { Run(s, false, 0); }
void BM_Flood_NoBudget(benchmark::State& s) { Run(s, true, 0); }

}  // namespace

BENCHMARK(BM_NoFlood_NoBudget)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flood_NoBudget)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoFlood_Budget)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flood_Budget)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
