// A zone server's tick of distribution with 1,000 online users that each
// see about 40 instances (half of them other players), a quarter of
// everything moving each tick and a tenth changing a public attribute. Ours
// finds the instances in range on a grid rebuilt each tick and the users
// seeing an instance in per-instance viewer sets; the peer is the plain
// walk of every instance per user and of every user per instance. Two
// servers made alike, stepped alike; their lists and message counts are
// compared before timing.
//
// The crowd rows hold the 1,000 users alone, each seeing about 40 other
// players: more than the thirty a list keeps, so every pass ranks them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "engine/foundation/core/Log.h"
#include "game/runtime/events/VokEvent.h"
#include "net/data/VokNetData.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

constexpr int kUsers = 1000;
constexpr int kBeasts = 1000;
constexpr float kSide = 1000.0f;
// With 2,000 instances on the square each viewer falls in about 40 sight
// squares of this half-side.
constexpr float kRange = 70.7f;

std::string Description() {
    std::string attrs;
    for (int s = 0; s < 42; ++s) {
        int type = 29;
        if (s == 5 || (s >= 7 && s <= 9) || (s >= 12 && s <= 14) || s == 21) type = 30;
        if (s == 11) type = 32;
        attrs += std::string(s ? "," : "") + "{\"type\": " + std::to_string(type) + ", \"flags\": 1}";
    }
    std::string cls;
    for (int slot : {0, 1, 2, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 21, 41}) {
        const int type = slot == 11 ? 32 : (slot == 5 || (slot >= 7 && slot <= 9) || (slot >= 12 && slot <= 14) || slot == 21) ? 30 : 29;
        cls += std::string(cls.empty() ? "" : ", ") + "{\"index\": " + std::to_string(slot) + ", \"type\": " +
               std::to_string(type) + ", \"place\": 146}";
    }
    return R"({"files": [
        {"type": "ugd", "name": "main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "main.ugr", "attributes": [)" +
           attrs + R"(], "actor": [0, 0, 0], "classes": [{"attributes": [)" + cls + R"(]}, {"attributes": [)" + cls +
           R"(]}], "rules": {}},
        {"type": "ugs", "name": "main.ugs"},
        {"type": "gsc", "name": "main.gsc", "entities": [{}], "scene": [{}]}]})";
}

struct Server {
    std::string folder;
    std::unique_ptr<CVokEvent> rt;
    VokNet::CVokNetData* net = nullptr;
    std::vector<SInstance*> all;
    std::vector<SLineUserInfo*> users;
    uint32_t own = 0, frame = 0;
    int32_t ban = 0;
    uint64_t tick = 0, sent = 0;
    // Every message's receiver and wire bytes, in the order sent: a change
    // that keeps the count but alters a message or its order shows here.
    uint64_t digest = 1469598103934665603ull;
    bool checking = true;
    bool ok = false;

    int beasts = kBeasts;
    float range = kRange;

    Server(bool scan, int beastCount, float sight) : beasts(beastCount), range(sight) {
        PLog(0)->SetPrjName("", false);
        folder = std::filesystem::temp_directory_path().string() + "/vok_zone_sight_bench_" +
                 std::to_string(std::random_device{}());
        std::filesystem::create_directories(folder);
        const std::string json = folder + "/description.json";
        std::ofstream(json) << Description();
        const std::string cmd =
            "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" + json + "'";
        rt = std::make_unique<CVokEvent>();
        rt->SetNetType(NET_ZONE_SERVER);
        if (std::system(cmd.c_str()) != 0 || !rt->LoadUGD((folder + "/main.ugd").c_str(), false)) return;
        rt->CreateVariableInstance();
        net = &VokNet::InstallNetData(*rt);
        net->SetSightByScan(scan);
        net->SetUserSendRecorder([this](const SLineUserInfo* u, const VokNet::CVokNetMsg& m) {
            ++sent;
            if (!checking) return;
            uint8_t wire[VokNet::kNetMsgItemArea + 64];
            m.WriteWire(wire);
            auto mix = [this](uint8_t b) { digest = (digest ^ b) * 1099511628211ull; };
            for (int k = 0; k < 4; ++k) mix(uint8_t(u->ndClientPort >> (8 * k)));
            for (size_t k = 0; k < m.MsgSize(); ++k) mix(wire[k]);
        });
        rt->Move().Init(NET_ZONE_SERVER, rt->Substances().data(), uint32_t(rt->Substances().size()), 0, &own,
                        &frame, &ban);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(0, kSide);
        for (int i = 0; i < kUsers + beasts; ++i) {
            SInstance* p = rt->CreateInstance(i < kUsers ? 0 : 1, 0, nullptr, nullptr, -1, 0);
            if (!p) return;
            p->uData[5].fData = range;
            p->uData[7].fData = pos(rng);
            p->uData[9].fData = pos(rng);
            rt->FiniAddInstance(p);
            all.push_back(p);
            if (i < kUsers) {
                const std::string account = "u" + std::to_string(i);
                users.push_back(net->LineUsers().Add(account.c_str(), account.c_str(), "", 0, p, 0, 1, uint32_t(i)));
                if (!users.back()) return;
            }
        }
        ok = true;
    }
    ~Server() {
        rt.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // One tick: the same moves and changes in every server for the same
    // tick number, then the distribution.
    void Step() {
        std::mt19937 rng(uint32_t(1000 + tick++));
        std::uniform_real_distribution<float> step(-5, 5);
        std::uniform_int_distribution<int> pick(0, 39);
        for (SInstance* p : all) {
            const int k = pick(rng);
            if (k < 10) {
                p->uData[7].fData = std::min(kSide, std::max(0.0f, p->uData[7].fData + step(rng)));
                p->uData[9].fData = std::min(kSide, std::max(0.0f, p->uData[9].fData + step(rng)));
                p->pcModify[7] = p->pcModify[9] = 1;
            } else if (k < 14) {
                p->uData[41].nData += 1;
                p->pcModify[41] = 1;
            }
        }
        net->ModifyInstanceCast();
    }
};

// With only the users on the square, about 40 in each sight square of
// this half-side.
constexpr float kCrowdRange = 100.0f;

Server& Grid() {
    static Server s(false, kBeasts, kRange);
    return s;
}
Server& Walk() {
    static Server s(true, kBeasts, kRange);
    return s;
}
Server& CrowdGrid() {
    static Server s(false, 0, kCrowdRange);
    return s;
}
Server& CrowdWalk() {
    static Server s(true, 0, kCrowdRange);
    return s;
}

bool Ready(benchmark::State& state, bool crowd) {
    static int verdicts[2] = {0, 0};
    int& verdict = verdicts[crowd];
    if (verdict == 0) {
        Server &g = crowd ? CrowdGrid() : Grid(), &w = crowd ? CrowdWalk() : Walk();
        verdict = 1;
        if (!g.ok || !w.ok) verdict = -1;
        // Both warmed up alike and compared: same lists, same messages.
        for (int t = 0; t < 5 && verdict > 0; ++t) {
            g.Step();
            w.Step();
            if (g.sent != w.sent || g.digest != w.digest) verdict = -1;
            for (size_t u = 0; u < g.users.size() && verdict > 0; ++u) {
                auto a = g.users[u]->visible.begin(), b = w.users[u]->visible.begin();
                for (; a != g.users[u]->visible.end() && b != w.users[u]->visible.end(); ++a, ++b)
                    if (a->psInstance->uData[0].raw != b->psInstance->uData[0].raw || a->ucFlags != b->ucFlags)
                        verdict = -1;
                if (g.users[u]->visible.size() != w.users[u]->visible.size()) verdict = -1;
            }
        }
        g.checking = w.checking = false;
        size_t seen = 0;
        for (SLineUserInfo* u : g.users) seen += u->visible.size();
        std::fprintf(stderr, "zone_sight_bench: %s%.1f visible per user, %llu messages in 5 ticks, digest %016llx\n",
                     crowd ? "crowd: " : "", double(seen) / double(kUsers), static_cast<unsigned long long>(g.sent),
                     static_cast<unsigned long long>(g.digest));
    }
    if (verdict < 0) state.SkipWithError("the servers could not be set up, or the grid and the walk disagree");
    return verdict > 0;
}

void BM_ZoneTick_Grid(benchmark::State& state) {
    if (!Ready(state, false)) return;
    Server& s = Grid();
    for (auto _ : state) s.Step();
}
BENCHMARK(BM_ZoneTick_Grid)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ZoneTick_PlainWalk(benchmark::State& state) {
    if (!Ready(state, false)) return;
    Server& s = Walk();
    for (auto _ : state) s.Step();
}
BENCHMARK(BM_ZoneTick_PlainWalk)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ZoneTick_CrowdGrid(benchmark::State& state) {
    if (!Ready(state, true)) return;
    Server& s = CrowdGrid();
    for (auto _ : state) s.Step();
}
BENCHMARK(BM_ZoneTick_CrowdGrid)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ZoneTick_CrowdPlainWalk(benchmark::State& state) {
    if (!Ready(state, true)) return;
    Server& s = CrowdWalk();
    for (auto _ : state) s.Step();
}
BENCHMARK(BM_ZoneTick_CrowdPlainWalk)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
