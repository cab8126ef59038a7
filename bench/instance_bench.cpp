// Instance bookkeeping: creating, adding and deleting 10,000 instances of a
// 60-slot class while five rule spaces keep filtered class lists (hp > 5),
// and deleting instances while 10,000 live ones hold references, which
// every deletion must clear. The runtime's instance layer runs beside a
// plain vector-based store doing the same bookkeeping on the same data:
// records with value, flag and backup arrays, a class list in order of
// addition, five filtered lists, references cleared and marked modified,
// deletions collected and carried out at the end of the pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/runtime/events/VokEvent.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

// Feeds the same numbers to the real runtime and to a hand-written store, and times adding and
// removing on each. A Python script turns a generated description into game files once per
// process, and each runtime is loaded from those files; the plain store needs none of them. One
// fixed plan gives the hp and the reference target for each index, so both sides filter and link
// alike. Deletion takes two calls on either side: instances are listed first, then a finishing
// call carries out the whole pass. The arrays of pointers are refilled before their old entries
// would be used again.
constexpr int kInstances = 10000;
constexpr int kSpaces = 5;
constexpr int kSlots = 60;
// The id 41 is written out again in the rule text and in the loop that builds the class, so a
// change here has to be made there too.
constexpr uint32_t kHp = 41;
constexpr uint32_t kRef = 42;
constexpr int kDeletedPerPass = 100;

// The expression's path(0) is the first entry of "paths", whose id 41 is kHp. Its limit of 5 must
// agree with the test in PlainStore::Add, or the two sides would keep lists of different lengths.
std::string RuleSpaceRules() {
    return R"({"paths": [{"kind": 0, "ids": [41]}], "expressions": ["path(0) > 5"],
              "members": [{"substance": 0, "filter": 0}], "classes": [{"side": "svrcli", "members": [0]}]})";
}

std::string Description() {
    // These three entries come first, so the loop below can put a comma before each of its own.
    // With slots 41 to 59 added, the class has 22 of the 60 declared attributes.
    std::string attrs, cls = "{\"index\": 0}, {\"index\": 1}, {\"index\": 3}";
    for (int i = 0; i < kSlots; ++i)
        attrs += std::string(i ? "," : "") + (i == int(kRef) ? "{\"type\": 32}" : "{\"type\": 29}");
    for (int i = 41; i < kSlots; ++i)
        cls += ", {\"index\": " + std::to_string(i) + ", \"type\": " + (i == int(kRef) ? "32" : "29") + "}";
    std::string names = "\"main.ugr\", \"main.ugs\", \"main.gsc\", \"main.ugi\"";
    std::string objs;
    // Starts at 1 because main.ugr carries rules itself: that space and the four .obj files make
    // up the five that Runtime checks for.
    for (int s = 1; s < kSpaces; ++s) {
        names += ", \"space" + std::to_string(s) + ".obj\"";
        objs +=
            R"(, {"type": "obj", "name": "space)" + std::to_string(s) + R"(.obj", "rules": )" + RuleSpaceRules() + "}";
    }
    return R"({"files": [
        {"type": "ugd", "name": "main.ugd", "names": [)" +
           names + R"(]},
        {"type": "ugr", "name": "main.ugr", "attributes": [)" +
           attrs + R"(], "classes": [{"attributes": [)" + cls + R"(]}], "rules": )" + RuleSpaceRules() + R"(},
        {"type": "ugs", "name": "main.ugs"},
        {"type": "gsc", "name": "main.gsc", "entities": [{}], "scene": [{}]})" +
           objs + "]}";
}

struct Game {
    Game() {
        PLog(0)->SetPrjName("", false);
        // The random suffix keeps two processes running at once from writing to, or removing, each
        // other's folder.
        folder = std::filesystem::temp_directory_path().string() + "/vok_instance_bench_" +
                 std::to_string(std::random_device{}());
        std::filesystem::create_directories(folder);
        std::string json = folder + "/description.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the script reads it.
        std::ofstream(json) << Description();
        std::string cmd =
            "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" + json + "'";
        ok = std::system(cmd.c_str()) == 0;
    }
    ~Game() {
        // With an error code passed in, a folder that can't be removed is ignored instead of
        // throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    bool ok = false;
    std::string folder;
};

Game& Fixture() {
    // Built on first use and kept until the process ends, so the script runs once and the files
    // outlast each benchmark that loads them.
    static Game g;
    return g;
}

// Every instance's hp and its reference target, the same for both peers.
struct Plan {
    std::vector<int32_t> hp;
    std::vector<int> ref;
    Plan() {
        // The fixed seed repeats the same data in each run. hp falls in 0 to 10, so the values 6
        // to 10 pass the filter, about 45 in 100. A target index may repeat or be the instance's
        // own.
        std::mt19937 rnd(77);
        for (int i = 0; i < kInstances; ++i) {
            hp.push_back(int32_t(rnd() % 11));
            ref.push_back(int(rnd() % kInstances));
        }
    }
};

const Plan& ThePlan() {
    static Plan p;
    return p;
}

std::unique_ptr<CVokEvent> Runtime() {
    auto rt = std::make_unique<CVokEvent>();
    rt->SetNetType(NET_CLIENT);
    // Checked from left to right, so nothing is loaded when the script failed. A different count
    // of rule spaces is refused because the plain store always keeps five lists, and the two would
    // no longer do equal work.
    if (!Fixture().ok || !rt->LoadUGD((Fixture().folder + "/main.ugd").c_str(), false) ||
        rt->RuleSpaceCount() != kSpaces)
        return nullptr;
    rt->CreateVariableInstance();
    return rt;
}

SInstance* RuntimeAdd(CVokEvent& rt, int32_t hp) {
    SInstance* i = rt.CreateInstance(0, 0, nullptr, nullptr, -1, 0);
    // hp is written before FiniAddInstance, so the instance already has its final value when it is
    // added.
    i->uData[kHp].nData = hp;
    rt.FiniAddInstance(i);
    return i;
}

// ---- the plain store ----

struct PlainRecord {
    // One 64-bit cell holds either a number or a pointer. The vectors start zeroed, so a new
    // record has a null reference and no modified marks.
    std::vector<uint64_t> values;
    std::vector<uint8_t> modify, net, cast, db;
    std::vector<uint64_t> backup;
    bool dying = false;
    explicit PlainRecord(int slots)
        : values(size_t(slots)),
          modify(size_t(slots)),
          net(size_t(slots)),
          cast(size_t(slots)),
          db(size_t(slots)),
          backup(size_t(slots)) {}
};

class PlainStore {
public:
    ~PlainStore() {
        // Records listed but not yet finished are still in m_class, so this loop frees them too,
        // and m_dying must not be freed besides.
        for (PlainRecord* r : m_class) delete r;
    }
    PlainRecord* Add(int32_t hp) {
        auto* r = new PlainRecord(kSlots);
        r->values[1] = 56;
        r->values[3] = 2;
        r->values[kHp] = uint32_t(hp);
        m_class.push_back(r);
        // The test is repeated for each list, as five spaces with their own rules would do. It
        // runs only here: changing hp later would not move a record between lists.
        for (auto& list : m_lists)
            if (int32_t(uint32_t(r->values[kHp])) > 5) list.push_back(r);
        return r;
    }
    void List(PlainRecord* r) {
        // A record listed twice would be deleted twice in FinishPass; the flag keeps it in m_dying
        // once.
        if (r->dying) return;
        r->dying = true;
        m_dying.push_back(r);
    }
    // One scan of the references for the whole pass, then every list loses
    // its dying members in one sweep.
    void FinishPass() {
        if (m_dying.empty()) return;
        // Costs one walk over the class however many records are dying: 100 deletions among 10,000
        // holders take 10,000 checks, not a million. It must run before the deletes, since it
        // reads the flag through each reference.
        for (PlainRecord* holder : m_class) {
            auto* target = reinterpret_cast<PlainRecord*>(uintptr_t(holder->values[kRef]));
            if (target && target->dying) {
                holder->values[kRef] = 0;
                holder->modify[kRef] = 1;
            }
        }
        auto dying = [](const PlainRecord* r) { return r->dying; };
        // remove_if keeps the order of the survivors, so the lists stay in order of addition.
        for (auto& list : m_lists) list.erase(std::remove_if(list.begin(), list.end(), dying), list.end());
        m_class.erase(std::remove_if(m_class.begin(), m_class.end(), dying), m_class.end());
        // Freed last, because the sweeps above still read the dying flag of these records.
        for (PlainRecord* r : m_dying) delete r;
        m_dying.clear();
    }
    size_t Count() const { return m_class.size(); }

private:
    std::vector<PlainRecord*> m_class;
    std::array<std::vector<PlainRecord*>, kSpaces> m_lists;
    std::vector<PlainRecord*> m_dying;
};

// ---- create, add and delete 10,000 ----

void BM_CreateAddDelete_Runtime(benchmark::State& state) {
    std::unique_ptr<CVokEvent> rt = Runtime();
    if (!rt) return state.SkipWithError("the benchmark game does not load");
    const Plan& plan = ThePlan();
    std::vector<SInstance*> made(kInstances);
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) made[size_t(i)] = RuntimeAdd(*rt, plan.hp[size_t(i)]);
        for (SInstance* i : made) rt->DelInstanceBuf(i, 0);
        rt->FinishDelInstances();
        benchmark::DoNotOptimize(rt->LiveInstanceCount());
    }
    // An item is one instance taken through creation, adding and deletion.
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_CreateAddDelete_Runtime)->Unit(benchmark::kMillisecond);

void BM_CreateAddDelete_Plain(benchmark::State& state) {
    PlainStore store;
    const Plan& plan = ThePlan();
    std::vector<PlainRecord*> made(kInstances);
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) made[size_t(i)] = store.Add(plan.hp[size_t(i)]);
        for (PlainRecord* r : made) store.List(r);
        store.FinishPass();
        benchmark::DoNotOptimize(store.Count());
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_CreateAddDelete_Plain)->Unit(benchmark::kMillisecond);

// ---- deleting among 10,000 referenced instances ----
// Each pass deletes 100 instances and adds 100 that refer to others, so
// 10,000 stay live and hold references throughout.

void BM_DeleteReferenced_Runtime(benchmark::State& state) {
    std::unique_ptr<CVokEvent> rt = Runtime();
    if (!rt) return state.SkipWithError("the benchmark game does not load");
    const Plan& plan = ThePlan();
    std::vector<SInstance*> live(kInstances);
    for (int i = 0; i < kInstances; ++i) live[size_t(i)] = RuntimeAdd(*rt, plan.hp[size_t(i)]);
    // A second loop, because a target can have a higher index than its holder and must exist
    // before it is pointed to.
    for (int i = 0; i < kInstances; ++i) live[size_t(i)]->uData[kRef].psData = live[size_t(plan.ref[size_t(i)])];
    size_t next = 0;
    for (auto _ : state) {
        // The step of 97 picks 100 different places: the largest offset is 99 * 97 = 9603, below
        // 10,000, so the wrap never meets the start again. With next at 9000, k = 11 gives 10067,
        // which wraps to 67.
        for (int k = 0; k < kDeletedPerPass; ++k) rt->DelInstanceBuf(live[(next + size_t(k) * 97) % kInstances], 0);
        rt->FinishDelInstances();
        for (int k = 0; k < kDeletedPerPass; ++k) {
            size_t at = (next + size_t(k) * 97) % kInstances;
            live[at] = RuntimeAdd(*rt, plan.hp[at]);
        }
        // Links are set only after all 100 places are refilled, since a target may itself be one
        // of the places just renewed and its old pointer is gone.
        for (int k = 0; k < kDeletedPerPass; ++k) {
            size_t at = (next + size_t(k) * 97) % kInstances;
            live[at]->uData[kRef].psData = live[size_t(plan.ref[at])];
        }
        // Moves the whole pattern one place on, so successive passes delete different instances.
        next = (next + 1) % kInstances;
    }
    state.SetItemsProcessed(state.iterations() * kDeletedPerPass);
}
BENCHMARK(BM_DeleteReferenced_Runtime)->Unit(benchmark::kMillisecond);

void BM_DeleteReferenced_Plain(benchmark::State& state) {
    PlainStore store;
    const Plan& plan = ThePlan();
    std::vector<PlainRecord*> live(kInstances);
    for (int i = 0; i < kInstances; ++i) live[size_t(i)] = store.Add(plan.hp[size_t(i)]);
    // No modified mark is set for these links; only FinishPass sets one, when it clears a
    // reference.
    for (int i = 0; i < kInstances; ++i) live[size_t(i)]->values[kRef] = uintptr_t(live[size_t(plan.ref[size_t(i)])]);
    size_t next = 0;
    for (auto _ : state) {
        for (int k = 0; k < kDeletedPerPass; ++k) store.List(live[(next + size_t(k) * 97) % kInstances]);
        store.FinishPass();
        for (int k = 0; k < kDeletedPerPass; ++k) {
            size_t at = (next + size_t(k) * 97) % kInstances;
            live[at] = store.Add(plan.hp[at]);
        }
        // Same places and same order as the runtime's benchmark, so both sides relink the same
        // pairs. A survivor whose reference was cleared gets a new one only when its own place is
        // renewed.
        for (int k = 0; k < kDeletedPerPass; ++k) {
            size_t at = (next + size_t(k) * 97) % kInstances;
            live[at]->values[kRef] = uintptr_t(live[size_t(plan.ref[at])]);
        }
        next = (next + 1) % kInstances;
    }
    state.SetItemsProcessed(state.iterations() * kDeletedPerPass);
}
BENCHMARK(BM_DeleteReferenced_Plain)->Unit(benchmark::kMillisecond);

}  // namespace
