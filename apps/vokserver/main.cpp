// The host of the server roles: a zone, entry or database-only server
// without a window. It starts the runtime in the role's run mode, ticks its
// network step at [Debug] "UpdateTimer" and leaves on the runtime's exit
// flag, SIGINT or SIGTERM.
//
//   vokserver --mode zone|entry|db [--stats FILE] SERVER.ini GAME.ugd
//
// --stats writes the ticks' times, processor time and memory to FILE at
// exit (apps/vokserver/ServerStats.h), for load tests. SIGUSR1 begins the
// span whose ticks it records anew, SIGUSR2 ends it.
//
// A zone server runs the runtime's whole tick (network in, rules, network
// out, heartbeat); the entry and database-only roles run their network step
// alone. A zone server saves its online actors every [Other] "SaveEveryMs"
// (apps/vokserver/ClientSaves.h) and at its stop.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/vokserver/ClientSaves.h"
#include "apps/vokserver/ServerStats.h"
#include "engine/foundation/core/Log.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/zone/VokZone.h"
#include "net/data/VokNetData.h"
#include "platform/Platform.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

// 1: a span begins, 2: it ends; taken by the tick loop.
std::atomic<int> g_span{0};
void OnSpan(int sig) { g_span = sig == SIGUSR1 ? 1 : 2; }

constexpr int kDefaultTickMs = 50;

int Usage() {
    std::fprintf(stderr, "usage: vokserver --mode zone|entry|db [--stats FILE] SERVER.ini GAME.ugd\n");
    return 2;
}

bool ModeOf(const char* text, VokD3D::ENetType& mode) {
    if (!std::strcmp(text, "zone")) mode = VokD3D::NET_ZONE_SERVER;
    else if (!std::strcmp(text, "entry")) mode = VokD3D::NET_ENTRY_SERVER;
    else if (!std::strcmp(text, "db")) mode = VokD3D::NET_DB_LINK;
    else return false;
    return true;
}

// Takes "--stats FILE" out of the arguments; false when FILE is missing.
bool TakeStats(int& argc, char** argv, std::string& path) {
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--stats") != 0) continue;
        if (a + 1 >= argc) return false;
        path = argv[a + 1];
        for (int b = a; b + 2 <= argc; ++b) argv[b] = argv[b + 2];
        argc -= 2;
        return true;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    for (int a = 1; a < argc; ++a)
        if (!std::strcmp(argv[a], "--help") || !std::strcmp(argv[a], "-h")) {
            std::printf(
                "vokserver: hosts a server role without a window.\n\n"
                "usage: vokserver --mode zone|entry|db [--stats FILE] SERVER.ini GAME.ugd\n"
                "  --mode zone    a zone server: players enter, the game's rules run every tick\n"
                "  --mode entry   an entry server: clients list their actors and enter\n"
                "  --mode db      a database-only process (no listener)\n"
                "  --stats FILE   write the ticks' times, processor time and memory to FILE at exit\n"
                "SERVER.ini names the server's own address ([Gorvane] GVServerIp, GVServerPort, UGDFile) and the\n"
                "servers it links to ([DBServer], [MainServer], [GMServer], [CacheServer], [LoginServer],\n"
                "[ChargeServer], [ChatServer]); README, \"Run a zone server\", gives their keys. It ticks every\n"
                "[Debug] UpdateTimer ms (50) and leaves on SIGINT or SIGTERM.\n");
            return 0;
        }
    std::string statsPath;
    if (!TakeStats(argc, argv, statsPath)) return Usage();
    if (argc != 5 || std::strcmp(argv[1], "--mode") != 0) return Usage();
    VokD3D::ENetType mode;
    if (!ModeOf(argv[2], mode)) return Usage();
    const char* ini = argv[3];
    const char* game = argv[4];
    for (const char* file : {ini, game}) {
        if (!vokplat::FileExists(file)) {
            std::fprintf(stderr, "vokserver: the %s %s is not a file\n", file == ini ? "server ini" : "game", file);
            return 1;
        }
    }

    // Relative paths in the server ini are taken from its own folder.
    std::string folder = ini;
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "./" : folder.substr(0, slash + 1);

    VokD3D::CVokZone zone;
    VokNet::CVokNetData& net = VokNet::InstallNetData(zone);
    // A game that names a function library gets the extended one, as on
    // the client; its server-only functions run here.
    zone.SetFuncPluginFactory(&VokD3D::ExFuncFactory());
    zone.RunInit(mode, ini, folder.c_str(), 0);
    if (!zone.BadSetting().empty()) {
        std::fprintf(stderr, "vokserver: %s in %s; not starting\n", zone.BadSetting().c_str(), ini);
        return 1;
    }
    // The game's id is what peers and the database check the server by;
    // a server that could not read it must not serve under a blank one.
    if (!zone.GameDataIdRead()) {
        VokD3D::PLog(0)->Output(VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE, VokD3D::LOG_ERROR,
                                "vokserver: the game named by [Gorvane] UGDFile in %s cannot be read; not starting",
                                ini);
        std::fprintf(stderr, "vokserver: the game named by [Gorvane] UGDFile in %s cannot be read; not starting\n",
                     ini);
        return 1;
    }
    if (zone.Status() != VokD3D::VOKSTATUS_OK)
        VokD3D::PLog(0)->Output(VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE, VokD3D::LOG_ERROR,
                                "vokserver: the server ini %s is incomplete (status %u); no links are made", ini,
                                unsigned(zone.Status()));
    if (!zone.InitZone(game, false)) {
        std::fprintf(stderr, "vokserver: the game %s could not be started\n", game);
        return 1;
    }
    // A listener that could not be made (the port taken, the address not
    // this machine's) leaves a server that serves nobody: better to stop
    // where the operator sees it than to tick on.
    if (!net.ListenFailure().empty()) {
        std::fprintf(stderr, "vokserver: cannot listen on %s\n", net.ListenFailure().c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGUSR1, OnSpan);
    std::signal(SIGUSR2, OnSpan);
    const int tick = zone.m_nUpdateTimer > 0 ? zone.m_nUpdateTimer : kDefaultTickMs;
    std::printf("vokserver: %s server running, a tick every %d ms\n", argv[2], tick);
    std::fflush(stdout);
    CServerStats stats(statsPath);
    CClientSaves saves(ini);
    while (!g_stop && !zone.IsExit()) {
        if (const int span = g_span.exchange(0)) stats.Span(span == 1);
        stats.BeginTick();
        const uint32_t start = vokplat::Tick();
        // Every role ticks whole: the start-up waits for the database link,
        // then the rules run; the tick itself leaves out what a role has
        // not (an entry server's casting and heartbeat, a database-only
        // process's listener).
        zone.UpdateData(false);
        // A zone server's players are saved as they play, not only as they
        // leave: a server killed outright loses at most one period of play.
        if (mode == VokD3D::NET_ZONE_SERVER && saves.Due(vokplat::Tick())) net.SaveAllClientData(true);
        if (stats.Enabled()) {
            uint32_t instances = 0;
            for (const VokD3D::SSubstance& c : zone.Substances()) instances += c.ndCount;
            stats.Counts(net.LineUsers().Count(), instances, uint32_t(zone.ChangedInstances().Size()),
                         net.CacheIdsIssued());
        }
        stats.EndTick(net.Listener().ConnectionCount());
        // The tick keeps its period: the time the work took is not slept.
        const uint32_t spent = vokplat::Tick() - start;
        if (spent < uint32_t(tick)) vokplat::SleepMs(unsigned(tick) - spent);
    }
    // A lost link is no orderly stop: the status says so to whoever keeps
    // the server, which starts it again.
    if (!net.LinkFailure().empty()) {
        std::fprintf(stderr, "vokserver: %s; leaving\n", net.LinkFailure().c_str());
        stats.Write();
        return 1;
    }
    const bool written = stats.Write();
    std::printf("vokserver: leaving\n");
    return written ? 0 : 1;
}
