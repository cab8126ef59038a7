// Which instances a zone server leaves to their clients: the movement
// layer's move class of 10,000 instances with 1,000 online users, asking
// the network layer whether a net id is a user's actor. Ours answers
// through the instance layer's net-id index; the peer walks the online-user
// list per question, as the list alone would. Same runtime, same instances,
// same users; the answers are compared before timing.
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

// Sets up one zone server for the whole process and times how long it takes to class all its
// instances. The test for a user's actor is a replaceable callback, and the benchmarks differ only
// in the one they install. Each benchmark first counts the remote instances with both tests and is
// skipped if the counts differ. After that it installs its own test and times the same count, with
// one call per instance.
constexpr int kInstances = 10000;
constexpr int kUsers = 1000;

std::string Description() {
    std::string attrs;
    for (int i = 0; i < 41; ++i) attrs += std::string(i ? "," : "") + "{\"type\": 29}";
    std::string cls;
    // Only these 12 of the 41 declared slots belong to the class; the setup below writes slots 0
    // and 4.
    for (int slot : {0, 1, 2, 3, 4, 7, 8, 9, 12, 13, 14, 21})
        cls += std::string(cls.empty() ? "" : ", ") + "{\"index\": " + std::to_string(slot) + "}";
    return R"({"files": [
        {"type": "ugd", "name": "main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "main.ugr", "attributes": [)" +
           attrs + R"(], "classes": [{"attributes": [)" + cls + R"(]}], "rules": {}},
        {"type": "ugs", "name": "main.ugs"},
        {"type": "gsc", "name": "main.gsc", "entities": [{}], "scene": [{}]}]})";
}

// The constructor returns early when a step fails and leaves ok false, which SameAnswers turns
// into a skipped benchmark.
struct Server {
    std::string folder;
    std::unique_ptr<CVokEvent> rt;
    VokNet::CVokNetData* net = nullptr;
    std::vector<SInstance*> all;
    // Init is given the addresses of these three, so the server must stay where it was built for
    // as long as the runtime lives.
    uint32_t own = 0, frame = 0;
    int32_t ban = 0;
    bool ok = false;

    Server() {
        PLog(0)->SetPrjName("", false);
        folder = std::filesystem::temp_directory_path().string() + "/vok_lineusers_bench_" +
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
        rt->Move().Init(NET_ZONE_SERVER, rt->Substances().data(), uint32_t(rt->Substances().size()), 0, &own,
                        &frame, &ban);
        for (int i = 0; i < kInstances; ++i) {
            SInstance* p = rt->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
            if (!p) return;
            rt->FiniAddInstance(p);
            // Net ids run from 1 to 10,000, so the 0 that slot 4 holds for an instance without a
            // controller is nobody's id.
            p->uData[0].raw = uint32_t(1 + i);
            // Every seventh is controlled by some instance, a user's actor
            // or not.
            p->uData[4].nData = i % 7 == 0 ? 1 + (i * 13) % kInstances : 0;
            // Comes after the write to slot 0, since the call is given only the instance and not
            // its id.
            rt->NoteNetId(p);
            all.push_back(p);
        }
        // Users' actors are every tenth instance.
        for (int u = 0; u < kUsers; ++u)
            if (!net->LineUsers().Add("account", "actor", "", 0, all[size_t(u) * 10], 0, 0, 0)) return;
        ok = true;
    }
    ~Server() {
        // The runtime goes first, while the values and the callback target it was given still
        // exist.
        rt.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    int Remote() {
        int remote = 0;
        // The comparison adds 1 for a remote instance and 0 for any other.
        for (SInstance* p : all) remote += rt->Move().InstanceMoveClass(p) == MOVECLASS_REMOTE;
        return remote;
    }
    void UseIndex() {
        rt->Move().SetUserActorTest([this](uint32_t id) { return net->IsLineUserActor(id); });
    }
    void UseWalk() {
        rt->Move().SetUserActorTest([this](uint32_t id) { return net->LineUsers().IsUserActorWalk(id); });
    }
};

Server& World() {
    // Shared by both benchmarks, so they class the same instances and the setup is paid for once.
    static Server s;
    return s;
}

bool SameAnswers(benchmark::State& state) {
    Server& s = World();
    if (!s.ok) {
        state.SkipWithError("the server could not be set up");
        return false;
    }
    s.UseWalk();
    const int walked = s.Remote();
    s.UseIndex();
    // Compares totals, not single instances. A total below 1,000 also counts as a failure, as the
    // users' actors alone should reach it; otherwise two tests that both found nothing would pass
    // as equal.
    if (s.Remote() != walked || walked < kUsers) {
        state.SkipWithError("the index and the walk disagree");
        return false;
    }
    return true;
}

void BM_MoveClass_NetIndex(benchmark::State& state) {
    if (!SameAnswers(state)) return;
    Server& s = World();
    s.UseIndex();
    for (auto _ : state) benchmark::DoNotOptimize(s.Remote());
}
BENCHMARK(BM_MoveClass_NetIndex)->Unit(benchmark::kMillisecond);

void BM_MoveClass_ListWalk(benchmark::State& state) {
    if (!SameAnswers(state)) return;
    Server& s = World();
    // SameAnswers leaves the index test installed, so the walk has to be put back before timing.
    s.UseWalk();
    for (auto _ : state) benchmark::DoNotOptimize(s.Remote());
}
BENCHMARK(BM_MoveClass_ListWalk)->Unit(benchmark::kMillisecond);

}  // namespace
