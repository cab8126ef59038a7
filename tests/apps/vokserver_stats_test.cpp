// The zone server's figures for load tests: with --stats it writes its
// ticks, processor time, memory and connections at exit; a file it cannot
// write fails the exit, and an option without its file is refused.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "net/transport/MsgLink.h"
#include "platform/Process.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"
#include "tests/apps/ServerIni.h"
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace {

std::map<std::string, double> ReadFigures(const std::string& path) {
    std::map<std::string, double> out;
    std::ifstream in(path);
    std::string key;
    double value = 0;
    while (in >> key >> value) out[key] = value;
    return out;
}

std::string StatsReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sockets a process holds open.
int SocketCount(int pid) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code lec;
        if (std::filesystem::read_symlink(e.path(), lec).string().rfind("socket:", 0) == 0) ++n;
    }
    return n;
}

struct StatsServer {
    voktest::TempDir dir;
    int zonePort = 0;

    void Prepare() {
        voktest::InstGame game;
        ASSERT_TRUE(voktest::MakeGameData(dir.path(), game.Description()));
        zonePort = vokplat::FindFreeLoopbackPort();
        // Every link configured (so the listener opens); nobody answers them.
        std::string ini = "[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=" + std::to_string(zonePort) +
                          "\nUGDFile=g/main.ugd\nOnlyStart=true\n[Debug]\nUpdateTimer=10\n";
        ini += voktest::UnansweredLinks({"MainServer=MainServer", "DBServer=DBServer", "GMServer=GmServer",
                                         "CacheServer=CacheServer", "LoginServer=LoginServer",
                                         "ChargeServer=ChargeSvr"});
        std::ofstream(dir.file("server.ini")) << ini;
    }
    int Spawn(const std::vector<std::string>& before, const std::vector<std::string>& after = {}) {
        std::vector<std::string> argv = {voktest::BinaryPath("apps/vokserver"), "--mode", "zone"};
        argv.insert(argv.end(), before.begin(), before.end());
        argv.push_back(dir.file("server.ini"));
        argv.push_back(dir.file("g/main.ugd"));
        argv.insert(argv.end(), after.begin(), after.end());
        return vokplat::SpawnProcess(argv, dir.file("server.out"), dir.file("server.err"));
    }
};

TEST(VokServerStats, FiguresOfTicksMemoryAndConnectionsAtExit) {
    StatsServer s;
    s.Prepare();
    const std::string stats = s.dir.file("stats.txt");
    const int server = s.Spawn({"--stats", stats});
    ASSERT_GT(server, 0);
    // Two clients connect and log in; one leaves before the server does.
    char data[17];
    VokNet::ReadDataVersionFile(s.dir.file("g/main.ugd").c_str(), data);
    VokNet::CMsgClient a, b;
    for (VokNet::CMsgClient* c : {&a, &b})
        ASSERT_TRUE(c->Init(0, "127.0.0.1", uint32_t(s.zonePort), 20, 8000, -1, 9000, 100000, 100000, "stats client",
                            VokNet::kProgramVersion, data));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end &&
           (a.Timer() != VokNet::NL_WORKING || b.Timer() != VokNet::NL_WORKING))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(a.GetConnectState(), VokNet::NL_WORKING) << StatsReadAll(s.dir.file("server.err"));
    ASSERT_EQ(b.GetConnectState(), VokNet::NL_WORKING);
    // Long enough for more than ten ticks of 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The server has seen the client leave once it has closed that socket.
    const int sockets = SocketCount(server);
    b.Release();
    const auto closed = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < closed && SocketCount(server) >= sockets)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_LT(SocketCount(server), sockets);
    ASSERT_TRUE(vokplat::SignalProcess(server, false));
    EXPECT_EQ(vokplat::WaitProcess(server, 20000), 0) << StatsReadAll(s.dir.file("server.err"));
    a.Release();

    std::map<std::string, double> f = ReadFigures(stats);
    EXPECT_GT(f["ticks"], 10) << StatsReadAll(stats);
    EXPECT_LE(f["tick_p50_ms"], f["tick_p99_ms"]);
    EXPECT_LE(f["tick_p99_ms"], f["tick_max_ms"]);
    EXPECT_GT(f["tick_max_ms"], 0);
    // Processor time is the tick's own, never more than its wall time
    // (with a little slack for the two clocks' reads).
    EXPECT_LE(f["cpu_tick_mean_ms"], f["tick_max_ms"] + 0.5);
    EXPECT_GE(f["cpu_total_ms"], 0);
    EXPECT_GT(f["rss_start_mb"], 1);
    EXPECT_GE(f["rss_peak_mb"], f["rss_start_mb"]);
    EXPECT_EQ(f["connections_max"], 2);
    EXPECT_EQ(f["connections_end"], 1);
}

TEST(VokServerStats, SignalsMarkTheSpanWhoseTicksAreRecorded) {
    StatsServer s;
    s.Prepare();
    const std::string stats = s.dir.file("stats.txt");
    const int server = s.Spawn({"--stats", stats});
    ASSERT_GT(server, 0);
    // The figures as the server last wrote them, once `done` holds.
    auto await = [&](const std::function<bool(std::map<std::string, double>&)>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::map<std::string, double> f;
        while (std::chrono::steady_clock::now() < until && !done(f = ReadFigures(stats)))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return f;
    };
    // Ticks of 10 ms: 50 of them take at least half a second, more than
    // the span has when the server writes at its mark (none) or is read
    // just after.
    const double before = await([](auto& f) { return f["ticks"] >= 50; })["ticks"];
    ASSERT_GE(before, 50) << StatsReadAll(s.dir.file("server.err"));
    ASSERT_EQ(kill(server, SIGUSR1), 0);
    auto began = await([](auto& f) { return f["spans"] == 1; });
    ASSERT_EQ(began["spans"], 1);
    EXPECT_EQ(began["recording"], 1);
    EXPECT_LT(began["ticks"], before);
    ASSERT_EQ(kill(server, SIGUSR2), 0);
    auto ended = await([](auto& f) { return f.count("recording") && f["recording"] == 0; });
    ASSERT_EQ(ended["recording"], 0);
    ASSERT_TRUE(vokplat::SignalProcess(server, false));
    EXPECT_EQ(vokplat::WaitProcess(server, 20000), 0) << StatsReadAll(s.dir.file("server.err"));
    // Nothing is recorded after the span's end, though the server ticked on.
    std::map<std::string, double> f = ReadFigures(stats);
    EXPECT_EQ(f["ticks"], ended["ticks"]) << StatsReadAll(stats);
    EXPECT_EQ(f["spans"], 1);
    EXPECT_LE(f["tick_p99_ms"], f["tick_max_ms"]);
}

TEST(VokServerStats, RefusedOrUnwritable) {
    struct Case {
        const char* what;
        std::vector<std::string> before, after;  // around the two files
        int status;
    };
    StatsServer s;
    s.Prepare();
    const Case cases[] = {
        {"--stats without its file is refused", {}, {"--stats"}, 2},
        {"a file that cannot be written fails the exit", {"--stats", s.dir.file("no/such/folder/stats.txt")}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int server = s.Spawn(c.before, c.after);
        ASSERT_GT(server, 0);
        if (c.status != 2) {
            // Signalled once it runs: before that a SIGTERM ends it unheard.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < until &&
                   StatsReadAll(s.dir.file("server.out")).find("running") == std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            vokplat::SignalProcess(server, false);
        }
        EXPECT_EQ(vokplat::WaitProcess(server, 20000), c.status) << StatsReadAll(s.dir.file("server.err"));
    }
}

}  // namespace
