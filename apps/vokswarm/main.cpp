// A crowd of game clients in one process, for loading a zone server: each
// client is the project's own client code (a network data object over a
// runtime of the instance layer), enters by 171 (or 15) and walks a random
// path in a square, one move every 1000/RATE ms, its position going out as
// message 14 through the client's send-unite throttle.
//
//   vokswarm --zone IP:PORT --clients M [--first K] [--seconds S] [--rate R]
//            [--side L] [--step D] [--tick-ms T] [--enter 171|15]
//            [--seed N] [--source IP] [--stats FILE] GAME_FOLDER
//
// --source names the local address the clients connect from (any of
// 127/8 on loopback), so that swarms on one machine each count as their
// own address to a server that limits connections per address. A client
// whose entry fails (refused, closed) tries again after a pause that
// doubles up to eight seconds, never every tick.
//
// GAME_FOLDER is made by apps/vokswarm/make_swarm_game.py. Accounts are
// "w<K>".."w<K+M-1>". At the end one summary line goes to stdout and, with
// --stats, the same figures as "key value" lines to FILE. The swarm also
// judges itself: "starved 1" when a tick's work took longer than the tick
// (p99), it used nearly a whole core or it never had all its clients
// started, and then its figures say more about the swarm than the server.
// While it runs, with --stats, FILE.entered says after its first tick and
// then once a second how many of its clients are in ("entered N").
#include <malloc.h>
#include <sys/resource.h>

#include <unistd.h>

#include <climits>
#include <algorithm>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/vokswarm/SwarmClient.h"
#include "engine/foundation/core/Log.h"
#include "platform/Platform.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "platform/WholeFile.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

struct SOptions {
    uint32_t ip = 0, port = 0, source = 0;
    int clients = 0, first = 0, tickMs = 25, enter = 171;
    double seconds = 5, rate = 5;
    float side = 0, step = 1.0f;
    uint32_t seed = 1;
    std::string stats, folder;
};

int Usage(const char* why) {
    std::fprintf(stderr,
                 "vokswarm: %s\nusage: vokswarm --zone IP:PORT --clients M [--first K] [--seconds S] [--rate R] "
                 "[--side L] [--step D] [--tick-ms T] [--enter 171|15] [--seed N] [--source IP] [--stats FILE] "
                 "GAME_FOLDER\n",
                 why);
    return 2;
}

bool ParseInt(const char* text, int low, int high, int& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end || v < low || v > high) return false;
    out = int(v);
    return true;
}

bool ParseReal(const char* text, double low, double high, double& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (*end || !(v >= low && v <= high)) return false;
    out = v;
    return true;
}

bool ParseAddress(const std::string& text, uint32_t& ip, uint32_t& port) {
    const size_t colon = text.rfind(':');
    int p = 0;
    if (colon == std::string::npos || !ParseInt(text.c_str() + colon + 1, 1, 65535, p)) return false;
    if (!vokplat::ResolveIPv4(text.substr(0, colon).c_str(), &ip)) return false;
    port = uint32_t(p);
    return true;
}

const char* Parse(int argc, char** argv, SOptions& o) {
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const char* next = a + 1 < argc ? argv[a + 1] : nullptr;
        double real = 0;
        bool took = true;
        if (arg == "--zone") {
            if (!next || !ParseAddress(next, o.ip, o.port)) return "--zone needs IP:PORT";
        } else if (arg == "--clients") {
            if (!ParseInt(next, 1, 20000, o.clients)) return "--clients needs 1-20000";
        } else if (arg == "--first") {
            if (!ParseInt(next, 0, 1000000, o.first)) return "--first needs 0-1000000";
        } else if (arg == "--tick-ms") {
            if (!ParseInt(next, 1, 1000, o.tickMs)) return "--tick-ms needs 1-1000";
        } else if (arg == "--enter") {
            if (!ParseInt(next, 15, 171, o.enter) || (o.enter != 15 && o.enter != 171)) return "--enter is 171 or 15";
        } else if (arg == "--seconds") {
            if (!ParseReal(next, 0.1, 86400, o.seconds)) return "--seconds needs 0.1-86400";
        } else if (arg == "--rate") {
            if (!ParseReal(next, 0.1, 100, o.rate)) return "--rate needs 0.1-100 moves a second";
        } else if (arg == "--side") {
            if (!ParseReal(next, 1, 1e6, real)) return "--side needs 1-1000000";
            o.side = float(real);
        } else if (arg == "--step") {
            if (!ParseReal(next, 0.001, 1e4, real)) return "--step needs 0.001-10000";
            o.step = float(real);
        } else if (arg == "--seed") {
            int s = 0;
            if (!ParseInt(next, 0, 1 << 30, s)) return "--seed needs 0-2^30";
            o.seed = uint32_t(s);
        } else if (arg == "--source") {
            if (!next || !vokplat::ResolveIPv4(next, &o.source)) return "--source needs an IPv4 address";
        } else if (arg == "--stats") {
            if (!next) return "--stats needs a file";
            o.stats = next;
        } else if (!arg.empty() && arg[0] != '-' && o.folder.empty()) {
            o.folder = arg;
            took = false;
        } else {
            return "unknown argument";
        }
        if (took) ++a;
    }
    if (!o.port) return "--zone is missing";
    if (o.clients <= 0) return "--clients is missing";
    if (o.folder.empty()) return "the game folder is missing";
    // The runtime reads the game's files under its folder by whole paths.
    char whole[PATH_MAX];
    if (!realpath(o.folder.c_str(), whole)) return "the game folder does not exist";
    o.folder = whole;
    return nullptr;
}

double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 +
           (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3;
}

double Pct(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    for (int a = 1; a < argc; ++a)
        if (!std::strcmp(argv[a], "--help") || !std::strcmp(argv[a], "-h")) {
            std::printf(
                "vokswarm: M headless clients that enter a zone server and walk random paths\n"
                "(scripts/run-swarm.sh starts it).\n\n"
                "usage: vokswarm --zone IP:PORT --clients M [--first K] [--seconds S] [--rate R] [--side L] [--step D]\n"
                "                [--tick-ms T] [--enter 171|15] [--seed N] [--source IP] [--stats FILE] GAME_FOLDER\n"
                "  --zone IP:PORT   the zone server\n"
                "  --clients M      how many clients; --first K numbers them from K\n"
                "  --seconds S      how long they walk (5); --rate R moves a second each (5)\n"
                "  --side L         the square they walk in; --step D the length of a move\n"
                "  --enter 171|15   how they enter; --stats FILE writes the figures there\n"
                "It prints one line at the end: clients entered and moved, messages received, seen_avg.\n");
            return 0;
        }
    SOptions o;
    if (const char* why = Parse(argc, argv, o)) return Usage(why);
    // Each client's fixed pools are large zeroed blocks of which a client
    // with no rules touches a few pages. A fixed threshold keeps them in
    // mappings of their own, whose untouched pages cost nothing; the
    // allocator's moving threshold would serve them from the heap after the
    // first is freed, zeroed by hand, every page paid for.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // The ticks of 1,000 clients would fill the log; errors still go to it.
    VokD3D::PLog(0)->SetPrjName("", false);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    const double rssBefore = vokplat::ResidentMegabytes();
    std::vector<std::unique_ptr<vokswarm::CSwarmClient>> clients;
    clients.reserve(size_t(o.clients));
    for (int i = 0; i < o.clients; ++i) {
        clients.push_back(std::make_unique<vokswarm::CSwarmClient>());
        if (!clients.back()->Load(o.folder)) {
            std::fprintf(stderr, "vokswarm: the game in %s could not be loaded\n", o.folder.c_str());
            return 2;
        }
    }

    vokswarm::SWalk walk;
    walk.moveMs = std::max(1, int(1000.0 / o.rate + 0.5));
    walk.step = o.step;
    // About 40 others in a sight of 50 when nothing else is said.
    walk.side = o.side > 0 ? o.side : float(std::sqrt(double(o.first + o.clients) * 3.14159 * 50.0 * 50.0 / 40.0));

    const Clock::time_point start = Clock::now();
    auto nowMs = [&] { return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()); };
    const double cpuStart = CpuMs();
    vokswarm::SCounts counts;
    std::vector<double> work;
    // Connections open a batch per tick, as players would arrive, so the
    // server's listener is not handed a thousand at once; and no more are
    // opened while many are started but not yet in (their logins on the
    // way or with the server, whatever its tick): several swarms on one
    // address stay within what the server lets one address hold before
    // entering (the swarm's server ini raises [Gorvane] "PendingPerAddress"
    // to 200), however slowly either side ticks.
    constexpr int kStartsPerTick = 50;
    constexpr int kLoggingInMax = 40;
    int started = 0;
    const auto end = start + std::chrono::milliseconds(int64_t(o.seconds * 1000));
    Clock::time_point next = start;
    int enteredTold = -1;
    bool told = false;
    uint32_t toldAt = 0;
    while (!g_stop && Clock::now() < end) {
        const Clock::time_point tickStart = Clock::now();
        const bool ramp = started < o.clients;
        int loggingIn = 0;
        for (int i = 0; i < started; ++i) loggingIn += clients[size_t(i)]->LoggingIn();
        for (int k = 0; k < kStartsPerTick && started < o.clients && loggingIn < kLoggingInMax;
             ++k, ++started, ++loggingIn) {
            const int n = o.first + started;
            clients[size_t(started)]->Start(o.ip, o.port, o.source, "w" + std::to_string(n), o.enter == 15,
                                            o.seed * 100003u + uint32_t(n), walk, nowMs());
        }
        for (int i = 0; i < started; ++i) clients[size_t(i)]->Step(nowMs(), counts);
        if (!o.stats.empty() && (!told || uint32_t(nowMs() - toldAt) >= 1000)) {
            told = true;
            toldAt = nowMs();
            int in = 0;
            for (int i = 0; i < started; ++i) in += clients[size_t(i)]->Entered();
            if (in != enteredTold) {
                enteredTold = in;
                vokplat::WriteFileWhole(o.stats + ".entered", "entered " + std::to_string(in) + "\n", nullptr);
            }
        }
        // A tick's work counts once every client has started: the ramp's
        // ticks open connections and are slow by design.
        if (!ramp) work.push_back(std::chrono::duration<double, std::milli>(Clock::now() - tickStart).count());
        next += std::chrono::milliseconds(o.tickMs);
        const auto now = Clock::now();
        if (next > now) std::this_thread::sleep_until(next);
        else next = now;  // a slow tick is not caught up by a burst
    }
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double cpuMs = CpuMs() - cpuStart;
    const double rssEnd = vokplat::ResidentMegabytes();

    int entered = 0, moved = 0, echoed = 0;
    uint64_t sent = 0, sentBytes = 0, seen = 0;
    for (const auto& c : clients) {
        entered += c->Entered();
        moved += c->Moved();
        echoed += c->Echoed();
        sent += c->Sent();
        sentBytes += c->SentBytes();
        seen += c->Seen();
    }
    for (const auto& c : clients) c->Leave();

    const double workP99 = Pct(work, 0.99);
    const double cpuShare = wallMs > 0 ? cpuMs / wallMs : 0;
    // A swarm that cannot keep its own ticks measures itself; so does one
    // that never had all its clients walking.
    const bool starved = workP99 > double(o.tickMs) || cpuShare > 0.9 || work.empty();
    char text[2048];
    const int n = std::snprintf(
        text, sizeof text,
        "clients %d\nentered %d\nmoved %d\nechoed %d\nseen_avg %.1f\nsent14 %llu\nsent14_bytes %llu\n"
        "got11 %llu\ngot12 %llu\ngot13 %llu\ngot14 %llu\nbytes11 %llu\nbytes12 %llu\nbytes13 %llu\nbytes14 %llu\n"
        "got_other %llu\nlost %llu\nrefused %llu\nturned_away %llu\nretries %llu\nmoves_asked %llu\nmoves_made %llu\nwall_ms %.0f\ncpu_ms %.0f\n"
        "cpu_share %.3f\ntick_work_p99_ms %.2f\nrss_mb %.1f\nrss_per_client_kb %.1f\nside %.1f\nstarved %d\n",
        o.clients, entered, moved, echoed, double(seen) / double(o.clients), (unsigned long long)sent,
        (unsigned long long)sentBytes, (unsigned long long)counts.got[0], (unsigned long long)counts.got[1],
        (unsigned long long)counts.got[2], (unsigned long long)counts.got[3], (unsigned long long)counts.gotBytes[0],
        (unsigned long long)counts.gotBytes[1], (unsigned long long)counts.gotBytes[2],
        (unsigned long long)counts.gotBytes[3], (unsigned long long)counts.gotOther, (unsigned long long)counts.lost,
        (unsigned long long)counts.refused, (unsigned long long)counts.turnedAway, (unsigned long long)counts.retries,
        (unsigned long long)counts.movesAsked,
        (unsigned long long)counts.movesMade, wallMs, cpuMs, cpuShare, workP99, rssEnd,
        (rssEnd - rssBefore) * 1024.0 / double(o.clients), double(walk.side), starved ? 1 : 0);
    std::string line = "swarm:";
    for (const char* p = text; *p; ++p) line += *p == '\n' ? ' ' : *p;
    std::printf("%s\n", line.c_str());
    if (!o.stats.empty()) {
        std::string error;
        if (!vokplat::WriteFileWhole(o.stats, std::string(text, size_t(n)), &error)) {
            std::fprintf(stderr, "vokswarm: %s: %s\n", o.stats.c_str(), error.c_str());
            return 1;
        }
    }
    return 0;
}
