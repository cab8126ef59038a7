// One address's 200 connections flooding a listener, against the quiet
// clients' echoes and the server's memory. The server ticks every 5 ms as a
// zone server's loop does, handles each message at a fixed cost (5 us, about
// what an attribute change costs the zone) and echoes only the quiet
// clients' messages (the zone answers a client's attribute change to nobody
// who sent it). Every client that logs in counts as entered, as a player who
// came in by the database would.
//
// The clients run in a child process, so that the server's resident size is
// its own: 50 quiet clients (127.0.0.1) send 20 messages a second each; in
// the flood runs 200 more clients of 127.0.0.2 send as fast as they can.
//
// Runs, in one process, the same server with the limits a zone sets by
// default (per connection and per address budgets, a read queue of a few
// ticks) and with only the per-connection budget and the zone's 3.2 MB read
// queues, as before; each beside its run without the flood.
//
// Reported: the server's resident size at the start and at its peak (MB),
// what its connections held at the peak (MB), the quiet clients' echo p99
// (ms), how many flooding connections the server closed (a flooder closed
// or turned away connects again at once) and how many were in at the peak.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "FloodBench.h"
#include "engine/foundation/core/Log.h"
#include "net/transport/MsgLink.h"

using namespace VokNet;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kMove = 700;
constexpr int kQuiet = 50;
constexpr int kFlooders = 200;
constexpr double kQuietRate = 20;
constexpr int kFloodPerStep = 20;
constexpr double kSeconds = 5;
constexpr int kTickMs = 5;
constexpr uint32_t kQueue = 3200000;
constexpr uint32_t kQuietIp = 0x7F000001, kFloodIp = 0x7F000002;

using floodbench::NowUs;
using floodbench::Pct;
using floodbench::Work;

double ResidentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Figures {
    double echoP99 = 0;
};

// The child: every client on one thread, the quiet ones at their rate, the
// flooders as fast as their queues take; echoes of the first second are
// left out.
Figures RunClients(uint32_t port, bool flood) {
    std::vector<std::unique_ptr<CMsgClient>> clients;
    const int count = kQuiet + (flood ? kFlooders : 0);
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<CMsgClient>());
        clients.back()->SetSourceIp(i < kQuiet ? kQuietIp : kFloodIp);
        // A flooder turned away or closed comes back at once.
        clients.back()->Init(NET_STREAM_CLIENT, "127.0.0.1", port, 0, 8192, i < kQuiet ? 0 : -1, 30000, kQueue, kQueue,
                             "c", kProgramVersion, "");
    }
    auto msg = std::make_unique<CVokNetMsg>();
    std::vector<int64_t> next(size_t(count), 0);
    std::vector<double> echoMs;
    const int64_t start = NowUs(), end = start + int64_t(kSeconds * 1e6);
    while (NowUs() < end) {
        const int64_t now = NowUs();
        for (int i = 0; i < count; ++i) {
            CMsgClient& c = *clients[size_t(i)];
            if (c.Timer() != NL_WORKING) continue;
            const bool quiet = i < kQuiet;
            while (c.GetMsg(*msg)) {
                if (msg->m_head.id != kMove || !quiet) continue;
                int64_t sent = 0;
                msg->BNetGetMsgBegin();
                if (msg->BNetGetMsgData(&sent, sizeof sent) && sent > start + 1000000)
                    echoMs.push_back(double(now - sent) / 1000.0);
            }
            if (!quiet) {
                for (int k = 0; k < kFloodPerStep; ++k) {
                    msg->BNetAddMsgBegin(kMove);
                    msg->m_head.subId = 0;
                    msg->BNetAddMsgData(0, sizeof now, &now, 0);
                    if (!c.MsgIn(*msg)) break;
                }
            } else if (now >= next[size_t(i)]) {
                next[size_t(i)] = now + int64_t(1e6 / kQuietRate);
                msg->BNetAddMsgBegin(kMove);
                msg->m_head.subId = 1;
                msg->BNetAddMsgData(0, sizeof now, &now, 0);
                c.MsgIn(*msg);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Figures{Pct(echoMs, 0.99)};
}

void Run(benchmark::State& state, bool flood, bool limits) {
    VokD3D::PLog(0)->SetLogOutOK(false);
    double baseMB = 0, peakMB = 0, heldMB = 0;
    int closed = 0, mostIn = 0;
    Figures figures;
    for (auto _ : state) {
        CMsgServer server;
        if (server.Init(NET_STREAM_LISTEN, "127.0.0.1", 0, 1000, 0, 8192, kQueue, kQueue, "flood", "") < 0) {
            state.SkipWithError("the server did not listen");
            return;
        }
        if (limits) {
            server.SetClientLimits(ClientLimitsFor(1000, 120));
        } else {
            // As the zone was: a budget per connection only.
            SClientLimits old = ClientLimitsFor(1000, 300);
            old.pendingPerAddress = kDefaultPendingPerAddress;
            old.pendingTotal = 0;
            old.addressMessagesPerTick = 0;
            old.readQueueTicks = 0;
            server.SetClientLimits(old);
        }
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        baseMB = ResidentMB();
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            const Figures f = RunClients(server.ListenPort(), flood);
            if (write(fds[1], &f, sizeof f) != sizeof f) _exit(1);
            _exit(0);
        }
        close(fds[1]);
        auto msg = std::make_unique<CVokNetMsg>();
        peakMB = heldMB = 0;
        closed = mostIn = 0;
        const int64_t end = NowUs() + int64_t((kSeconds + 0.5) * 1e6);
        int step = 0;
        while (NowUs() < end) {
            const int64_t t0 = NowUs();
            server.Timer();
            while (server.GetMsg(*msg)) {
                if (msg->m_head.id == kNetMsgLogin) server.MarkEntered(msg->m_clientIp, msg->m_clientPort);
                if (msg->m_head.id == kNetMsgConnectionLost && msg->m_clientIp == kFloodIp) ++closed;
                if (msg->m_head.id != kMove) continue;
                Work();
                if (msg->m_head.subId == 1) server.MsgIn(*msg);
            }
            server.SendTimer();
            if (++step % 20 == 0) {
                peakMB = std::max(peakMB, ResidentMB());
                double held = 0;
                int in = 0;
                for (CNetConnect* c = server.Head(); c; c = c->m_next) {
                    held += double(c->ReservedBytes());
                    in += c->m_socket >= 0 && c->m_clientIp == kFloodIp;
                }
                mostIn = std::max(mostIn, in);
                heldMB = std::max(heldMB, held / (1024.0 * 1024.0));
            }
            const int64_t rest = kTickMs * 1000 - (NowUs() - t0);
            if (rest > 0) std::this_thread::sleep_for(std::chrono::microseconds(rest));
        }
        if (read(fds[0], &figures, sizeof figures) != sizeof figures) figures = Figures{};
        close(fds[0]);
        waitpid(child, nullptr, 0);
    }
    state.counters["rss_start_MB"] = baseMB;
    state.counters["rss_peak_MB"] = peakMB;
    state.counters["held_peak_MB"] = heldMB;
    state.counters["quiet_echo_p99_ms"] = figures.echoP99;
    state.counters["flooders_closed"] = closed;
    state.counters["flooders_in_peak"] = mostIn;
}

void BM_NoFlood_Limits(benchmark::State& s) { Run(s, false, true); }
void BM_Flood_Limits(benchmark::State& s) { Run(s, true, true); }
// The fair peer: the same server with only the per-connection budget.
void BM_NoFlood_PerConnection(benchmark::State& s) { Run(s, false, false); }
void BM_Flood_PerConnection(benchmark::State& s) { Run(s, true, false); }

}  // namespace

BENCHMARK(BM_NoFlood_Limits)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flood_Limits)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoFlood_PerConnection)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flood_PerConnection)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
