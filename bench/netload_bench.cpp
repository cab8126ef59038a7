// Load of a crowd of clients on one server link. The crowd is the project's
// own CMsgClient, many per thread, each thread waiting on one poll group
// that holds all of its clients' sockets; it runs in a child process so the
// server's resident memory is its own. Every client sends 2 messages a
// second; the server echoes each message to its sender and copies it to ten
// viewers, ticking every 10 ms on this thread as a zone server's loop would.
//
// Reported: the server's tick time (p50, p99, max), the echo latency the
// clients saw (p50, p99), the server's resident memory (and per connection),
// and how long it took until every client was accepted. The goal for 1,000
// clients on one core: p99 tick under 10 ms, p99 latency under 50 ms, under
// 100 MB resident.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "net/transport/MsgLink.h"
#include "platform/Socket.h"

using namespace VokNet;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kChat = 700, kViewerCopy = 701;
constexpr int kViewers = 10;
constexpr int kClientThreads = 4;
constexpr double kSeconds = 10;
constexpr double kRate = 2;  // messages a second per client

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

// This thread's processor time: a tick's own cost, whatever else the
// machine runs meanwhile.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

double Pct(std::vector<double>& v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// Figures "steady" leave out the first seconds, while the crowd connects.
constexpr double kRampSeconds = 3;

struct CrowdFigures {
    double latP50 = 0, latP99 = 0;
    long echoes = 0, viewerCopies = 0, lost = 0, sent = 0;
};

// One thread's share of the crowd: connects its clients, then sends at the
// rate until the time is up and keeps reading a little longer for the last
// answers. Latencies are in milliseconds.
void RunClients(uint32_t port, int first, int count, std::vector<double>& latencies, std::vector<double>& steady,
                CrowdFigures& out) {
    std::vector<std::unique_ptr<CMsgClient>> clients;
    vokplat::PollGroup group;
    group.Create();
    std::unordered_map<int, int> bySocket;
    std::vector<int64_t> nextSend(size_t(count), 0);
    std::vector<bool> joined(size_t(count), false);
    std::mt19937 rng(uint32_t(first) + 1);
    const int64_t periodUs = int64_t(1e6 / kRate);
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<CMsgClient>());
        char name[16];
        std::snprintf(name, sizeof name, "c%d", first + i);
        clients.back()->Init(NET_STREAM_CLIENT, "127.0.0.1", port, 0, 8192, 0, 30000, 3200000, 3200000, name,
                             kProgramVersion, "");
    }
    auto msg = std::make_unique<CVokNetMsg>();
    const int64_t steadyFrom = NowUs() + int64_t(kRampSeconds * 1e6);
    auto drain = [&](int i) {
        CMsgClient& c = *clients[size_t(i)];
        while (c.GetMsg(*msg)) {
            if (msg->m_head.id == kChat) {
                int32_t stamp[2] = {0, 0};
                msg->BNetGetMsgBegin();
                if (msg->BNetGetMsgData(stamp, sizeof stamp)) {
                    int64_t sentUs;
                    std::memcpy(&sentUs, stamp, sizeof sentUs);
                    const double ms = double(NowUs() - sentUs) / 1000.0;
                    latencies.push_back(ms);
                    if (sentUs >= steadyFrom) steady.push_back(ms);
                }
                ++out.echoes;
            } else if (msg->m_head.id == kViewerCopy) {
                ++out.viewerCopies;
            } else if (msg->m_head.id == kNetMsgConnectionLost) {
                ++out.lost;
            }
        }
    };
    const int64_t start = NowUs();
    const int64_t stopSending = start + int64_t(kSeconds * 1e6), stop = stopSending + 1000000;
    int ready[1000];
    for (;;) {
        const int64_t now = NowUs();
        if (now >= stop) break;
        bool busy = false;
        for (int i = 0; i < count; ++i) {
            CMsgClient& c = *clients[size_t(i)];
            if (!joined[size_t(i)]) {
                // Connecting: the link needs its timer until it works.
                if (c.Timer() == NL_WORKING && c.m_connectSocket >= 0) {
                    joined[size_t(i)] = true;
                    group.Add(c.m_connectSocket);
                    bySocket[c.m_connectSocket] = i;
                    nextSend[size_t(i)] = now + int64_t(rng() % uint32_t(periodUs));
                }
                busy = true;
                continue;
            }
            if (now < stopSending && now >= nextSend[size_t(i)] && c.GetConnectState() == NL_WORKING) {
                msg->BNetAddMsgBegin(kChat);
                int64_t stamp = NowUs();
                msg->BNetAddMsgData(0, sizeof stamp, &stamp, kNetMsgBlock);
                c.MsgIn(*msg);
                c.Timer();
                ++out.sent;
                nextSend[size_t(i)] += periodUs;
                busy = true;
            }
        }
        int n;
        while ((n = group.Poll(ready, 1000)) > 0) {
            busy = true;
            for (int k = 0; k < n; ++k) {
                auto it = bySocket.find(ready[k]);
                if (it == bySocket.end()) continue;
                CMsgClient& c = *clients[size_t(it->second)];
                c.Timer();
                drain(it->second);
                if (c.GetConnectState() != NL_WORKING) {
                    group.Remove(ready[k]);
                    bySocket.erase(it);
                }
            }
            if (n < 1000) break;
        }
        if (!busy) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    for (auto& c : clients) c->Release();
}

// The crowd in a child process: its figures come back as one line.
pid_t StartCrowd(uint32_t port, int clients, int* readEnd) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid != 0) {
        close(fds[1]);
        *readEnd = fds[0];
        return pid;
    }
    close(fds[0]);
    const int threads = std::min(kClientThreads, clients);
    std::vector<std::vector<double>> lat(static_cast<size_t>(threads)), steady(static_cast<size_t>(threads));
    std::vector<CrowdFigures> figs(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        const int first = t * clients / threads, count = (t + 1) * clients / threads - first;
        pool.emplace_back([&, t, first, count] { RunClients(port, first, count, lat[size_t(t)], steady[size_t(t)], figs[size_t(t)]); });
    }
    for (auto& t : pool) t.join();
    std::vector<double> all, allSteady;
    CrowdFigures sum;
    for (int t = 0; t < threads; ++t) {
        all.insert(all.end(), lat[size_t(t)].begin(), lat[size_t(t)].end());
        allSteady.insert(allSteady.end(), steady[size_t(t)].begin(), steady[size_t(t)].end());
        sum.echoes += figs[size_t(t)].echoes;
        sum.viewerCopies += figs[size_t(t)].viewerCopies;
        sum.lost += figs[size_t(t)].lost;
        sum.sent += figs[size_t(t)].sent;
    }
    char line[256];
    const double p50 = Pct(all, 0.5), p99 = Pct(all, 0.99), steadyP99 = Pct(allSteady, 0.99);
    int n = std::snprintf(line, sizeof line, "%f %f %f %ld %ld %ld %ld\n", p50, p99, steadyP99, sum.echoes,
                          sum.viewerCopies, sum.lost, sum.sent);
    if (write(fds[1], line, size_t(n)) != n) _exit(2);
    _exit(0);
}

void CrowdOnOneServer(benchmark::State& state) {
    const int clients = int(state.range(0));
    VokD3D::PLog(0)->SetPrjName("", false);
    for (auto _ : state) {
        CMsgServer server;
        if (server.Init(NET_STREAM_LISTEN, "127.0.0.1", 0, clients + 10, 0, 8192, 3200000, 3200000, "load", "") != 0) {
            state.SkipWithError("server did not start");
            return;
        }
        const double rssBefore = ResidentMb();
        int crowd = -1;
        const pid_t child = StartCrowd(server.ListenPort(), clients, &crowd);
        if (child < 0) {
            state.SkipWithError("crowd did not start");
            return;
        }
        Clock::time_point firstAccept{};
        double acceptMs = -1;
        std::vector<double> ticks, steadyTicks, cpuTicks;
        const auto steadyFrom = Clock::now() + std::chrono::milliseconds(int(kRampSeconds * 1000));
        std::vector<std::pair<uint32_t, uint32_t>> peers;  // client addresses, in login order
        std::unordered_map<uint64_t, size_t> peerIndex;
        auto msg = std::make_unique<CVokNetMsg>();
        double peakRss = 0;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            const auto t0 = Clock::now();
            const double cpu0 = ThreadCpuMs();
            server.Timer();
            while (server.GetMsg(*msg)) {
                if (msg->m_head.id == kNetMsgLogin) {
                    peerIndex[uint64_t(msg->m_clientIp) << 32 | msg->m_clientPort] = peers.size();
                    peers.emplace_back(msg->m_clientIp, msg->m_clientPort);
                } else if (msg->m_head.id == kChat) {
                    server.MsgIn(*msg);  // the echo
                    msg->m_head.id = kViewerCopy;
                    const size_t n = peers.size();
                    auto found = peerIndex.find(uint64_t(msg->m_clientIp) << 32 | msg->m_clientPort);
                    const size_t self = found == peerIndex.end() ? 0 : found->second;
                    for (size_t k = 1; k <= size_t(kViewers) && k < n; ++k) {
                        msg->m_clientIp = peers[(self + k) % n].first;
                        msg->m_clientPort = peers[(self + k) % n].second;
                        server.MsgIn(*msg);
                    }
                }
            }
            const auto t1 = Clock::now();
            cpuTicks.push_back(ThreadCpuMs() - cpu0);
            ticks.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            if (t0 >= steadyFrom) steadyTicks.push_back(ticks.back());
            // From the first connection accepted to the last.
            if (firstAccept == Clock::time_point{} && server.ConnectionCount() > 0) firstAccept = t1;
            if (acceptMs < 0 && server.ConnectionCount() >= clients)
                acceptMs = std::chrono::duration<double, std::milli>(t1 - firstAccept).count();
            if (ticks.size() % 100 == 0) peakRss = std::max(peakRss, ResidentMb());
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(10));
        }
        char line[256] = {};
        const long n = read(crowd, line, sizeof line - 1);
        close(crowd);
        double p50 = -1, p99 = -1, steadyP99 = -1;
        long echoes = 0, viewers = 0, lost = 0, sent = 0;
        if (n <= 0 || std::sscanf(line, "%lf %lf %lf %ld %ld %ld %ld", &p50, &p99, &steadyP99, &echoes, &viewers, &lost,
                                  &sent) != 7) {
            state.SkipWithError("crowd gave no figures");
            return;
        }
        const double rss = std::max(peakRss, ResidentMb());
        state.counters["tick_p50_ms"] = Pct(ticks, 0.5);
        state.counters["tick_p99_ms"] = Pct(ticks, 0.99);
        state.counters["tick_max_ms"] = ticks.empty() ? 0 : ticks.back();
        state.counters["steady_tick_p99_ms"] = Pct(steadyTicks, 0.99);
        state.counters["tick_cpu_p99_ms"] = Pct(cpuTicks, 0.99);
        state.counters["steady_lat_p99_ms"] = steadyP99;
        state.counters["accept_ms"] = acceptMs;
        state.counters["rss_mb"] = rss;
        state.counters["rss_per_conn_kb"] = (rss - rssBefore) * 1024.0 / clients;
        state.counters["lat_p50_ms"] = p50;
        state.counters["lat_p99_ms"] = p99;
        state.counters["sent"] = double(sent);
        state.counters["echoes"] = double(echoes);
        state.counters["viewer_copies"] = double(viewers);
        state.counters["lost"] = double(lost);
    }
}

}  // namespace

BENCHMARK(CrowdOnOneServer)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
