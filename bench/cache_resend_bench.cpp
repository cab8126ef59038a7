// A zone server's full resend to its cache after the link comes back:
// 1,000 online users, each with 20 instances of its actor mirrored. Ours is
// the link-up's path (the lists dropped, then SendAllCacheSynList finds the
// mirrored instances in each user's visible list and the distribution's
// step sends them); the peer fills the very same messages (141 for each
// actor, 142 for each instance) in a plain loop over instances collected
// beforehand, with no look-ups. Both hand their messages to the same
// counting link; bytes per resend are reported beside the time, and the two
// must send the same number of messages and bytes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "tests/net/zone/visibility/SightWorld.h"

namespace {

using VokD3D::SInstance;
using VokD3D::SLineUserInfo;

constexpr int kUsers = 1000;
constexpr int kMirrored = 20;

struct CountingLink : VokNet::ICacheLink {
    uint64_t messages = 0, bytes = 0;
    bool Working() override { return true; }
    void Send(VokNet::CVokNetMsg& m) override {
        ++messages;
        bytes += uint64_t(m.m_head.dataLength) + VokNet::kNetMsgHeadSize;
    }
};

struct ResendWorld {
    ResendWorld() {
        VokD3D::PLog(0)->SetPrjName("", false);
        VokD3D::PLog(0)->SetLogOutOK(false);
        folder = std::filesystem::temp_directory_path().string() + "/vok_cache_resend_bench_" +
                 std::to_string(std::random_device{}());
        std::filesystem::create_directories(folder);
        if (!voktest::SightWorld::Write(folder)) return;
        w = std::make_unique<voktest::SightWorld>(folder);
        if (!w->loaded) return;
        w->net->SetCacheLink(&link);
        // Users far apart, each with its own instances in sight.
        for (int u = 0; u < kUsers; ++u) {
            const float x = float(u % 40) * 100.0f, z = float(u / 40) * 100.0f;
            SLineUserInfo* user = w->AddUser(x, z, 10);
            const int32_t aid = user->psActor->uData[voktest::kSightAid].nData;
            std::vector<SInstance*> own;
            for (int k = 0; k < kMirrored; ++k) {
                SInstance* i = w->Make(voktest::kBeast, x + float(k % 5), z + float(k / 5), 10);
                i->uData[voktest::kSightAid].nData = aid;
                i->ucSyncKind = 1;
                own.push_back(i);
            }
            users.push_back(user);
            mirrored.push_back(own);
        }
        w->net->ModifyInstanceCast();
        ok = true;
    }
    ~ResendWorld() {
        w.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // Ours: the lists dropped as on a loss, then the link-up's resend and
    // the step that sends what it listed.
    void Ours() {
        w->net->DelAllCacheSynList();
        w->net->SendAllCacheSynList();
        w->net->UpdateCacheSynList();
    }
    // The peer: the same messages from the instances in hand.
    void Plain() {
        VokNet::CVokNetData& net = *w->net;
        VokNet::CVokNetMsg& m = net.Msg();
        for (size_t u = 0; u < users.size(); ++u) {
            SLineUserInfo* user = users[u];
            m.m_head.id = VokNet::EMT_CACHE_SYN_ALL;
            net.MakeSvrAttrSendState(user->psActor, VokNet::EAST_CACHE_ALL);
            if (net.FillMsgForCache(user->psActor, user->szActorName)) net.SendSpecMsgToCache(user);
            for (SInstance* i : mirrored[u]) {
                m.m_head.id = VokNet::EMT_CACHE_SYN_NEW;
                if (net.MakeSvrAttrSendState(i, VokNet::EAST_CACHE_ALL) && net.FillMsgForCache(i, nullptr))
                    net.SendSpecMsgToCache(user);
            }
        }
    }

    std::string folder;
    std::unique_ptr<voktest::SightWorld> w;
    CountingLink link;
    std::vector<SLineUserInfo*> users;
    std::vector<std::vector<SInstance*>> mirrored;
    bool ok = false;
};

ResendWorld& World() {
    static ResendWorld world;
    return world;
}

// Both sides send the same messages and bytes, checked once.
bool SameWork(benchmark::State& state) {
    ResendWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("the world could not be made");
        return false;
    }
    static const bool same = [&] {
        w.link = CountingLink{};
        w.Ours();
        const CountingLink ours = w.link;
        w.link = CountingLink{};
        w.Plain();
        return ours.messages == w.link.messages && ours.bytes == w.link.bytes &&
               ours.messages == uint64_t(kUsers) * (kMirrored + 1);
    }();
    if (!same) state.SkipWithError("the resend and the plain loop send different messages");
    return same;
}

void BM_CacheResend(benchmark::State& state) {
    if (!SameWork(state)) return;
    ResendWorld& w = World();
    w.link = CountingLink{};
    for (auto _ : state) w.Ours();
    state.counters["bytes_per_resend"] = double(w.link.bytes) / double(state.iterations());
    state.counters["messages_per_resend"] = double(w.link.messages) / double(state.iterations());
}

void BM_PlainFill(benchmark::State& state) {
    if (!SameWork(state)) return;
    ResendWorld& w = World();
    w.link = CountingLink{};
    for (auto _ : state) w.Plain();
    state.counters["bytes_per_resend"] = double(w.link.bytes) / double(state.iterations());
    state.counters["messages_per_resend"] = double(w.link.messages) / double(state.iterations());
}

// Every resend hands out new cache ids: 20,000 of the mirrored class's
// ids per resend run out after 49 resends, so the iterations are fixed.
BENCHMARK(BM_CacheResend)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(5);
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(5);

}  // namespace
