// Load of a zone server by crowds of the project's own clients (vokswarm
// processes, at most kPerSwarm clients each): 100, 300, 1,000 and 3,000
// clients enter by 171 and each moves 5 times a second in a square sized so
// that about 40 others are within a sight of 50. Among them kGames full headless
// runtimes of the moving swarm game (vokgame --road through the login and
// gate peers, apps/vokswarm/swarm_games.py) walk in by 171.
//
// The server is a command (VOK_ZONE_SERVER): "peer" (the default, the
// Python zone peer serving a crowd), "vokserver" (the built zone server
// with "OnlyStart" true and --stats), or any command line in which {port},
// {ini}, {game}, {stats} and {dir} are replaced; it must listen on {port}
// and leave on SIGTERM. VOK_ZONE_SECONDS sets the length of a run (10).
//
// Reported: from the server's --stats file, its tick p50/p99/max, processor
// time per tick and resident memory per client (-1 when the server writes
// no figures); from the swarms, messages 11/13/14 and their bytes per
// second as the clients received them and the swarms' own processor share;
// and, in the same run, the same bytes in the same batches pushed
// through plain loopback sockets by a C++ writer: loopback_share is the
// run's bytes per second over what that writer reaches, the share of the
// physical limit the server's traffic used. A run in which any swarm
// starved (it could not keep its own ticks) is refused, naming the swarm:
// its figures would measure the swarm, not the server.
//
// Each swarm connects from its own loopback address (127.0.0.10 on), so
// the server's limit of connections not yet logged in per address is one
// swarm's, not all of theirs. The measured span begins once every client
// the swarms asked for is in, as the swarms count them (or, when the
// server cannot take them all, once the count has stood still for a
// while), and the server is told by SIGUSR1; it ends by SIGUSR2 before the
// swarms leave. A run of at most kListenerClients clients in which not
// all entered is refused; a larger one reports how many were served and
// how many turned away (they keep trying, with growing pauses).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/Socket.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPerSwarm = 250;
constexpr double kSight = 50.0, kSeen = 40.0, kRate = 5.0;
constexpr int kServerTickMs = 50;
constexpr int kGames = 3;
// The clients the zone's listener takes at once.
constexpr int kListenerClients = 1000;
// The longest wait for the clients to come in before the span begins,
// and how long their count stands still before the wait ends early.
constexpr int kRampSeconds = 90, kStillSeconds = 6;
// Sockets of the loopback writer: enough to spread the bytes as the
// server does, few enough for the process's file limit.
constexpr int kLoopbackPairs = 200;

using Figures = std::map<std::string, double>;

Figures ReadFigures(const std::string& path) {
    Figures out;
    std::ifstream in(path);
    std::string key;
    double value = 0;
    while (in >> key >> value) out[key] = value;
    return out;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string ServerTemplate() {
    const char* env = std::getenv("VOK_ZONE_SERVER");
    const std::string choice = env && *env ? env : "peer";
    if (choice == "peer")
        return std::string("exec python3 ") + VOK_SOURCE_DIR +
               "/tools/vokpeers zone --port-file {dir}/zone.port --config "
               "'{\"many\": true, \"port\": {port}, \"actor\": {\"net_id\": 100000}}'";
    if (choice == "vokserver") return std::string("exec ") + VOK_SERVER_BIN + " --mode zone --stats {stats} {ini} {game}";
    return "exec " + choice;
}

constexpr uint32_t kLoopback = 0x7F000001;

// A connected socket to the port within `ms`, or -1.
int ConnectWithin(uint32_t port, int ms) {
    const int s = vokplat::TcpOpen();
    if (s < 0) return -1;
    int r = vokplat::TcpConnect(s, kLoopback, uint16_t(port));
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (r == 0 && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        r = vokplat::TcpConnectCheck(s);
    }
    if (r != 1) {
        vokplat::TcpClose(s);
        return -1;
    }
    return s;
}

bool Listening(int port) {
    const int s = ConnectWithin(uint32_t(port), 200);
    if (s < 0) return false;
    vokplat::TcpClose(s);
    return true;
}

std::string WriteServerIni(const std::string& game, int port) {
    std::string ini = "[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=" + std::to_string(port) +
                      "\nUGDFile=swarm.ugd\nOnlyStart=true\n[Debug]\nUpdateTimer=" + std::to_string(kServerTickMs) +
                      "\n[HeartBeat]\nHeartBeatTime=0\n";
    // The other servers are named (so the configuration is whole) but
    // nobody listens there: with "OnlyStart" the zone links to none.
    for (const char* s : {"MainServer=MainServer", "DBServer=DBServer", "GMServer=GmServer", "CacheServer=CacheServer",
                          "LoginServer=LoginServer", "ChargeServer=ChargeSvr"}) {
        const std::string pair = s;
        const std::string section = pair.substr(0, pair.find('=')), key = pair.substr(pair.find('=') + 1);
        ini += "[" + section + "]\n" + key + "Ip=127.0.0.1\n" + key + "Port=" +
               std::to_string(vokplat::FindFreeLoopbackPort()) + "\n";
    }
    const std::string path = game + "/server.ini";
    std::ofstream(path) << ini;
    return path;
}

// Pushes `messages` messages of `bytes` bytes in all through plain
// loopback connections, in batches of `batch` messages per connection
// write; answers the bytes per second the reader took them in.
double LoopbackBytesPerSecond(uint64_t bytes, uint64_t messages, uint64_t batch) {
    if (bytes == 0 || messages == 0) return 0;
    const int listener = vokplat::TcpListen(kLoopback, 0, kLoopbackPairs);
    uint32_t ip = 0;
    uint16_t port = 0;
    if (listener < 0 || !vokplat::SocketLocalAddress(listener, &ip, &port)) {
        if (listener >= 0) vokplat::TcpClose(listener);
        return 0;
    }
    std::vector<int> writers, readers;
    for (int i = 0; i < kLoopbackPairs; ++i) {
        const int w = ConnectWithin(port, 2000);
        int r = -1;
        for (int k = 0; w >= 0 && r < 0 && k < 2000; ++k) {
            r = vokplat::TcpAccept(listener, nullptr, nullptr);
            if (r < 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (w < 0 || r < 0) {
            if (w >= 0) vokplat::TcpClose(w);
            break;
        }
        writers.push_back(w);
        readers.push_back(r);
    }
    vokplat::TcpClose(listener);
    if (writers.empty()) return 0;
    const size_t pairs = writers.size();
    const uint64_t msgSize = std::max<uint64_t>(1, bytes / messages);
    const uint64_t chunk = std::max<uint64_t>(1, batch) * msgSize;
    std::vector<char> out(chunk, 'v');
    const auto start = Clock::now();
    // Both ends spin on their non-blocking sockets: the limit is what the
    // sockets take, not how soon a sleeping thread wakes.
    std::thread reader([&] {
        vokplat::PollGroup group;
        group.Create();
        for (int r : readers) group.Add(r);
        std::vector<int> ready(readers.size());
        std::vector<char> in(1 << 16);
        uint64_t got = 0;
        const auto giveUp = Clock::now() + std::chrono::seconds(120);
        while (got < bytes && Clock::now() < giveUp) {
            const int n = group.Poll(ready.data(), int(ready.size()));
            for (int k = 0; k < n; ++k) {
                long m;
                while ((m = vokplat::TcpRead(ready[size_t(k)], in.data(), in.size())) > 0) got += uint64_t(m);
            }
        }
    });
    uint64_t left = bytes;
    for (size_t i = 0; left > 0; i = (i + 1) % pairs) {
        const size_t n = size_t(std::min<uint64_t>(left, chunk));
        size_t done = 0;
        while (done < n) {
            const long w = vokplat::TcpWrite(writers[i], out.data() + done, n - done);
            if (w < 0) break;
            done += size_t(w);
        }
        if (done < n) break;
        left -= n;
    }
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int w : writers) vokplat::TcpClose(w);
    for (int r : readers) vokplat::TcpClose(r);
    return seconds > 0 && left == 0 ? double(bytes) / seconds : 0;
}

void ZoneLoad(benchmark::State& state) {
    const int clients = int(state.range(0));
    const char* secondsEnv = std::getenv("VOK_ZONE_SECONDS");
    const double seconds = secondsEnv ? std::max(2.0, std::atof(secondsEnv)) : 10.0;
    char tmpl[] = "/tmp/zone_load.XXXXXX";
    const std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    const std::string game = dir + "/game";
    const std::string make = std::string("python3 ") + VOK_SOURCE_DIR + "/apps/vokswarm/make_swarm_game.py " + game +
                             " --sight " + std::to_string(kSight) + " >/dev/null";
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("the swarm's game could not be made");
        return;
    }
    const double side = std::sqrt(double(clients) * M_PI * kSight * kSight / kSeen);
    for (auto _ : state) {
        const int port = vokplat::FindFreeLoopbackPort();
        const std::string ini = WriteServerIni(game, port), stats = dir + "/server_stats.txt";
        std::remove(stats.c_str());
        std::string cmd = ServerTemplate();
        for (const auto& [k, v] : std::map<std::string, std::string>{
                 {"{port}", std::to_string(port)}, {"{ini}", ini}, {"{game}", game + "/swarm.ugd"},
                 {"{stats}", stats}, {"{dir}", dir}})
            cmd = Replace(cmd, k, v);
        const int server = vokplat::SpawnProcess({"sh", "-c", cmd}, dir + "/server.out", dir + "/server.err");
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (server > 0 && Clock::now() < until && !Listening(port))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (server <= 0 || !Listening(port)) {
            if (server > 0) vokplat::SignalProcess(server, true), vokplat::WaitProcess(server, 5000);
            state.SkipWithError("the server did not listen (see server.err)");
            return;
        }
        std::vector<int> swarms;
        std::vector<std::string> swarmStats;
        for (int first = 0; first < clients; first += kPerSwarm) {
            const int n = std::min(kPerSwarm, clients - first);
            const std::string source = "127.0.0." + std::to_string(10 + first / kPerSwarm);
            swarmStats.push_back(dir + "/swarm" + std::to_string(first) + ".txt");
            std::remove(swarmStats.back().c_str());
            std::remove((swarmStats.back() + ".entered").c_str());
            // The swarm's own bound is far: it is stopped by SIGTERM once
            // the span has ended.
            swarms.push_back(vokplat::SpawnProcess(
                {VOK_SWARM_BIN, "--zone", "127.0.0.1:" + std::to_string(port), "--clients", std::to_string(n), "--first",
                 std::to_string(first), "--seconds", std::to_string(seconds + kRampSeconds + 60), "--rate",
                 std::to_string(kRate), "--side", std::to_string(side), "--source", source, "--stats",
                 swarmStats.back(), game},
                "/dev/null", dir + "/swarm" + std::to_string(first) + ".err"));
        }
        // The clients come in: the swarms write how many of theirs are in.
        auto enteredNow = [&] {
            int n = 0;
            for (const std::string& f : swarmStats) n += int(ReadFigures(f + ".entered")["entered"]);
            return n;
        };
        int entered = 0, stillFor = 0;
        const auto rampStart = Clock::now();
        for (int last = -1; entered < clients && stillFor < kStillSeconds * 10 &&
                            Clock::now() - rampStart < std::chrono::seconds(kRampSeconds);) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            entered = enteredNow();
            stillFor = entered == last && entered > 0 ? stillFor + 1 : 0;
            last = entered;
        }
        const double rampSeconds = std::chrono::duration<double>(Clock::now() - rampStart).count();
        std::fprintf(stderr, "zone_load_bench: %d clients: %d in after %.1f s; the measured span begins\n", clients,
                     entered, rampSeconds);
        // Only a server that writes figures hears the marks (to another,
        // such as the Python peer, the signal would be the end).
        const bool marks = bool(std::ifstream(stats));
        if (marks) ::kill(server, SIGUSR1);
        const int games = vokplat::SpawnProcess(
            {"python3", std::string(VOK_SOURCE_DIR) + "/apps/vokswarm/swarm_games.py", "--zone",
             "127.0.0.1:" + std::to_string(port), "--count", std::to_string(kGames), "--vokgame", VOK_GAME_BIN,
             "--folder", dir + "/games", "--stay", std::to_string(int(seconds * 5))},
            dir + "/games.out", dir + "/games.err");
        std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000)));
        if (marks) ::kill(server, SIGUSR2);
        for (int pid : swarms) vokplat::SignalProcess(pid, false);
        for (int pid : swarms) vokplat::WaitProcess(pid, 120000);
        if (games > 0 && vokplat::WaitProcess(games, 120000) < 0) {
            vokplat::SignalProcess(games, true);
            vokplat::WaitProcess(games, 5000);
        }
        vokplat::SignalProcess(server, false);
        if (vokplat::WaitProcess(server, 30000) < 0) {
            vokplat::SignalProcess(server, true);
            vokplat::WaitProcess(server, 5000);
        }
        Figures sum;
        double cpuShareMax = 0, wallMs = 0, workP99Max = 0;
        int starved = 0;
        std::string starvedNames;
        for (size_t k = 0; k < swarmStats.size(); ++k) {
            const std::string& f = swarmStats[k];
            Figures s = ReadFigures(f);
            for (const auto& [k, v] : s) sum[k] += v;
            cpuShareMax = std::max(cpuShareMax, s["cpu_share"]);
            wallMs = std::max(wallMs, s["wall_ms"]);
            workP99Max = std::max(workP99Max, s["tick_work_p99_ms"]);
            if (s["starved"] > 0) {
                ++starved;
                const int first = int(k) * kPerSwarm;
                char name[160];
                std::snprintf(name, sizeof name, "%sclients %d..%d (tick work p99 %.1f ms, processor share %.2f)",
                              starvedNames.empty() ? "" : "; ", first,
                              first + std::min(kPerSwarm, clients - first) - 1, s["tick_work_p99_ms"],
                              s["cpu_share"]);
                starvedNames += name;
            }
        }
        if (wallMs <= 0) {
            state.SkipWithError("no swarm gave figures");
            return;
        }
        const int served = int(sum["entered"]);
        std::fprintf(stderr,
                     "zone_load_bench: %d asked, %d served, %d turned away (%.0f refusals, %.0f new attempts)\n",
                     clients, served, clients - served, sum["turned_away"], sum["retries"]);
        // Below the listener's figure every client must be in before the
        // span: a span with clients still coming measures their entries.
        if (clients <= kListenerClients && entered < clients) {
            const std::string why = "refused: only " + std::to_string(entered) + " of " + std::to_string(clients) +
                                    " clients were in when the span began";
            std::fprintf(stderr, "zone_load_bench: %s\n", why.c_str());
            state.SkipWithError(why.c_str());
            break;
        }
        // A starved swarm's figures measure the swarm, not the server: the
        // run is not reported.
        if (starved) {
            const std::string why = "refused: " + std::to_string(starved) + " swarm(s) starved: " + starvedNames;
            std::fprintf(stderr, "zone_load_bench: %d clients: %s\n", clients, why.c_str());
            // Said, not reported: what the server took in the refused run.
            Figures told = ReadFigures(stats);
            std::fprintf(stderr,
                         "zone_load_bench: %d clients, refused run: %.0f entered, server tick p50 %.1f p99 %.1f max "
                         "%.1f ms, processor per tick %.2f ms\n",
                         clients, sum["entered"], told["tick_p50_ms"], told["tick_p99_ms"], told["tick_max_ms"],
                         told["cpu_tick_mean_ms"]);
            state.SkipWithError(why.c_str());
            break;
        }
        const double secs = wallMs / 1000.0;
        const Figures server_ = ReadFigures(stats);
        auto serverFigure = [&](const char* key) {
            auto it = server_.find(key);
            return it == server_.end() ? -1.0 : it->second;
        };
        state.counters["entered"] = sum["entered"];
        state.counters["entered_at_span"] = entered;
        state.counters["turned_away"] = clients - served;
        state.counters["refusals"] = sum["turned_away"];
        state.counters["ramp_s"] = rampSeconds;
        {
            std::ifstream in(dir + "/games.out");
            std::string word;
            double count = 0, entered = -1;
            while (in >> word) {
                if (word == "games") in >> count;
                else if (word == "entered") in >> entered;
            }
            state.counters["games_entered"] = entered;
        }
        state.counters["tick_p50_ms"] = serverFigure("tick_p50_ms");
        state.counters["tick_p99_ms"] = serverFigure("tick_p99_ms");
        state.counters["tick_max_ms"] = serverFigure("tick_max_ms");
        state.counters["cpu_tick_ms"] = serverFigure("cpu_tick_mean_ms");
        state.counters["cpu_tick_p99_ms"] = serverFigure("cpu_tick_p99_ms");
        state.counters["server_rss_per_client_kb"] =
            server_.count("rss_peak_mb")
                ? (server_.at("rss_peak_mb") - server_.at("rss_start_mb")) * 1024.0 / double(served > 0 ? served : clients)
                : -1.0;
        state.counters["seen_avg"] = sum["seen_avg"] / double(swarms.size());
        for (const char* id : {"11", "13", "14"}) {
            state.counters[std::string("msg") + id + "_per_s"] = sum[std::string("got") + id] / secs;
            state.counters[std::string("kb") + id + "_per_s"] = sum[std::string("bytes") + id] / secs / 1024.0;
        }
        state.counters["sent14_per_s"] = sum["sent14"] / secs;
        state.counters["swarm_cpu_share_max"] = cpuShareMax;
        state.counters["swarm_tick_work_p99_ms"] = workP99Max;
        state.counters["swarm_rss_per_client_kb"] = sum["rss_per_client_kb"] / double(swarms.size());
        state.counters["starved_swarms"] = starved;
        state.counters["lost"] = sum["lost"];
        // The physical limit: the run's bytes, both ways, in batches of one
        // server tick's messages per connection.
        const uint64_t bytes = uint64_t(sum["bytes11"] + sum["bytes12"] + sum["bytes13"] + sum["bytes14"] +
                                        sum["sent14_bytes"]);
        const uint64_t messages = uint64_t(sum["got11"] + sum["got12"] + sum["got13"] + sum["got14"] + sum["sent14"]);
        const double ticks = secs * 1000.0 / kServerTickMs;
        const uint64_t batch = uint64_t(std::max(1.0, double(messages) / (double(clients) * ticks)));
        const double limit = LoopbackBytesPerSecond(bytes, messages, batch);
        state.counters["loopback_mb_per_s"] = limit / (1024.0 * 1024.0);
        state.counters["loopback_share"] = limit > 0 ? double(bytes) / secs / limit : -1.0;
    }
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace

BENCHMARK(ZoneLoad)->Arg(100)->Arg(300)->Arg(1000)->Arg(3000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
