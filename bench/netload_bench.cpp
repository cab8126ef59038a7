// Load of a crowd of clients on one server link: a Python asyncio swarm
// (tools/netswarm.py) of 100, 300 and 1,000 clients on loopback, each
// sending 2 messages a second; the server echoes each message to its sender
// and copies it to ten viewers. The server ticks every 10 ms on this thread,
// as a zone server's loop would. Reported: tick time (p50, p99, max), the
// swarm's echo latency (p50, p99; the worst of the swarm's processes), the server's resident memory, and how
// long it took until every client was accepted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "net/MsgLink.h"
#include "tests/support/TestPaths.h"

using namespace VokNet;

namespace {

double ResidentMb() {
    std::ifstream f("/proc/self/status");
    std::string key;
    while (f >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            f >> kb;
            return kb / 1024.0;
        }
        std::getline(f, key);
    }
    return 0;
}

double Figure(const std::string& line, const std::string& after) {
    size_t at = line.find(after);
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + after.size());
}

void CrowdOnOneServer(benchmark::State& state) {
    const int clients = int(state.range(0));
    const uint32_t queueSize = uint32_t(state.range(1));
    const double seconds = 10;
    VokD3D::PLog(0)->SetPrjName("", false);
    for (auto _ : state) {
        CMsgServer server;
        if (server.Init(NET_STREAM_LISTEN, "127.0.0.1", 0, clients + 10, 0, 8192, queueSize, queueSize, "load", "") !=
            0) {
            state.SkipWithError("server did not start");
            return;
        }
        const double rssBefore = ResidentMb();
        // One Python process carries at most 200 clients, so the crowd is not
        // limited by one interpreter.
        const int processes = (clients + 199) / 200;
        std::atomic<int> running{processes};
        std::vector<std::string> lines(static_cast<size_t>(processes));
        std::vector<std::thread> swarm;
        for (int p = 0; p < processes; ++p) {
            const int first = p * clients / processes, count = (p + 1) * clients / processes - first;
            swarm.emplace_back([&, p, first, count] {
                std::string cmd = "cd '" + voktest::SourcePath("tools") + "' && python3 netswarm.py " +
                                  std::to_string(server.ListenPort()) + " " + std::to_string(count) + " " +
                                  std::to_string(seconds) + " 2 " + std::to_string(first);
                FILE* f = popen(cmd.c_str(), "r");
                char buf[512];
                while (f && fgets(buf, sizeof buf, f)) lines[size_t(p)] += buf;
                if (f) pclose(f);
                --running;
            });
        }
        auto done = [&] { return running.load() == 0; };
        using Clock = std::chrono::steady_clock;
        Clock::time_point firstAccept{};
        double acceptMs = -1;
        std::vector<double> ticks;
        std::vector<std::pair<uint32_t, uint32_t>> peers;  // client addresses, in login order
        std::unordered_map<uint64_t, size_t> peerIndex;
        auto msg = std::make_unique<CVokNetMsg>();
        double peakRss = 0;
        while (!done()) {
            const auto t0 = Clock::now();
            server.Timer();
            while (server.GetMsg(*msg)) {
                if (msg->m_head.id == kNetMsgLogin) {
                    peerIndex[uint64_t(msg->m_clientIp) << 32 | msg->m_clientPort] = peers.size();
                    peers.emplace_back(msg->m_clientIp, msg->m_clientPort);
                } else if (msg->m_head.id == 700) {
                    server.MsgIn(*msg);  // the echo
                    msg->m_head.id = 701;
                    const size_t n = peers.size();
                    auto found = peerIndex.find(uint64_t(msg->m_clientIp) << 32 | msg->m_clientPort);
                    const size_t self = found == peerIndex.end() ? 0 : found->second;
                    for (size_t k = 1; k <= 10 && k < n; ++k) {
                        msg->m_clientIp = peers[(self + k) % n].first;
                        msg->m_clientPort = peers[(self + k) % n].second;
                        server.MsgIn(*msg);
                    }
                }
            }
            const auto t1 = Clock::now();
            ticks.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            // From the first connection accepted to the last: the swarm's own
            // start-up is not the server's business.
            if (firstAccept == Clock::time_point{} && server.ConnectionCount() > 0) firstAccept = t1;
            if (acceptMs < 0 && server.ConnectionCount() >= clients)
                acceptMs = std::chrono::duration<double, std::milli>(t1 - firstAccept).count();
            if (ticks.size() % 100 == 0) peakRss = std::max(peakRss, ResidentMb());
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(10));
        }
        for (auto& t : swarm) t.join();
        // The crowd's figures: sums, and the worst process's latencies.
        double echoes = 0, viewers = 0, lost = 0, p50 = 0, p99 = 0;
        for (const std::string& line : lines) {
            echoes += Figure(line, "echoes ");
            viewers += Figure(line, "viewer copies ");
            lost += Figure(line, "lost ");
            p50 = std::max(p50, Figure(line, "p50 "));
            p99 = std::max(p99, Figure(line, "p99 "));
            std::fprintf(stderr, "%d clients: %s", clients, line.c_str());
        }
        std::sort(ticks.begin(), ticks.end());
        auto pct = [&](double q) {
            return ticks.empty() ? 0 : ticks[std::min(ticks.size() - 1, size_t(q * ticks.size()))];
        };
        state.counters["tick_p50_ms"] = pct(0.5);
        state.counters["tick_p99_ms"] = pct(0.99);
        state.counters["tick_max_ms"] = ticks.empty() ? 0 : ticks.back();
        state.counters["accept_ms"] = acceptMs;
        state.counters["rss_mb"] = std::max(peakRss, ResidentMb());
        state.counters["rss_added_mb"] = std::max(peakRss, ResidentMb()) - rssBefore;
        state.counters["lat_p50_ms"] = p50;
        state.counters["lat_p99_ms"] = p99;
        state.counters["echoes"] = echoes;
        state.counters["viewer_copies"] = viewers;
        state.counters["lost"] = lost;
    }
}

}  // namespace

// Queues of 3.2 MB each way, as the links are set up today, and of 64 KB.
BENCHMARK(CrowdOnOneServer)
    ->Args({100, 3200000})
    ->Args({300, 3200000})
    ->Args({1000, 3200000})
    ->Args({1000, 65536})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
