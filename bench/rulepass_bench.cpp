// One rule pass over 10,000 instances (8,900 + 1,000 + 100 of three
// classes): 20 one-slot conditions with tuple expressions over all of them,
// 5 two-slot conditions joined on an attribute over 1,000 x 100, one
// condition sorted by a text key over all 10,000, and a parent with
// children at three levels that inherit its slot. Beside it a hand-written
// loop over vectors computes the same match sets in the same order (newest
// first; the sorted one in key order). Counters: passes per second and heap
// allocations per pass after warm-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/data/Instance.h"
#include "game/runtime/zone/VokZone.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

// Every heap allocation of the program is counted, so that a pass's own
// can be told.
static std::atomic<long> g_allocs{0};
// malloc(0) may return null without being out of memory, so a request for 0 bytes asks for 1.
// Relaxed order is enough, since only the total matters and no other data depends on it.
void* operator new(std::size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting; a count here as well would make
// each array two allocations.
void* operator new[](std::size_t n) { return operator new(n); }
// Reports failure by returning null, as nothrow callers expect. Library code such as the buffer of
// std::stable_sort may come through here, so it has to count too.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// All forms of new above take their memory from malloc, so each form of delete must give it back
// with free. Releases are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// In total 10,000 instances; the joins compare the second class with the third, 1,000 x 100 =
// 100,000 pairs.
constexpr int kCounts[3] = {8900, 1000, 100};
// Indexes into an instance's uData. Description puts 41 unnamed attributes, 0 to 40, before a, b
// and t, so these land at 41, 42 and 43. The joins there name 41 as a literal, so all of these
// must change together.
constexpr uint32_t kA = 41, kB = 42, kT = 43;
// These fix the numbering of the conditions: 0-19 one-slot, 20-24 joined, 25 sorted, 26 the
// parent, 27-29 its children. The literal parent index in Description and the indexes in
// SameMatches depend on it.
constexpr int kOneSlot = 20, kJoined = 5;

// The one source of data for both sides: Runtime turns it into instances and PlainPass loops over
// it directly. An index into all is the common name by which SameMatches compares them.
struct Plan {
    struct Inst {
        int cls;
        int32_t a, b;
        std::string t;
    };
    std::vector<Inst> all;  // in order of creation
    Plan() {
        std::mt19937 rnd(91);
        // Classes are filled one after another, so class 0 takes indexes 0-8899, class 1 takes
        // 8900-9899 and class 2 takes 9900-9999. SameMatches relies on this when it rebuilds
        // indexes class by class.
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < kCounts[c]; ++i) {
                // A braced list is evaluated from left to right, so a gets the first draw and b
                // the second under any compiler. Both lie in 0 to 99.
                Inst x{c, int32_t(rnd() % 100), int32_t(rnd() % 100), ""};
                for (int k = 0; k < 8; ++k) x.t += char('a' + rnd() % 26);
                all.push_back(x);
            }
    }
};

const Plan& ThePlan() {
    static Plan p;
    return p;
}

// Rule classes: 0-2 the three instance classes, 3 all of them. Paths 3c+k:
// attribute k (a, b, t) of rule class c.
std::string Description() {
    // Writes the game as JSON, which the Game constructor hands to a script that makes the data
    // files. The numbers in the text must agree with the constants above and with the loops of
    // PlainPass.
    std::string attrs;
    for (int i = 0; i < 41; ++i) attrs += "{\"type\": 29, \"flags\": 1},";
    attrs += R"({"name": "a", "type": 29, "flags": 1}, {"name": "b", "type": 29, "flags": 1},
                {"name": "t", "type": 31, "flags": 1})";
    std::string unit = R"({"attributes": [{"index": 0}, {"index": 1}, {"index": 3}, {"index": "a", "type": 29,
        "length": 1}, {"index": "b", "type": 29, "length": 1}, {"index": "t", "type": 31, "length": 1}]})";
    std::string paths;
    for (int c = 0; c < 4; ++c)
        for (const char* n : {"a", "b", "t"})
            paths += std::string(paths.empty() ? "" : ",") + "{\"kind\": \"#\", \"ids\": [" + std::to_string(c) +
                     ", \"" + n + "\"]}";
    std::string conds;
    // The order of the calls gives each condition its index, so a new one belongs at the end
    // unless the indexes used elsewhere are moved too.
    auto add = [&](const std::string& c) { conds += (conds.empty() ? "" : ",") + c; };
    const std::string head = "{\"place\": \"svrcli\", \"slots\": [3], ";
    // The thresholds run from 40 to 59. path(9) is 3 * 3 + 0, attribute a of rule class 3, so the
    // first condition keeps the values 41 to 99, about 5,900 of the 10,000 instances.
    for (int i = 0; i < kOneSlot; ++i)
        add(head + "\"level\": 1, \"tuple\": \"path(9) > " + std::to_string(40 + i) + "\"}");
    // Five equal joins on attribute a. With 100 possible values about one pair in 100 matches, so
    // each yields near 1,000 pairs.
    for (int i = 0; i < kJoined; ++i)
        add("{\"level\": 1, \"place\": \"svrcli\", \"slots\": [1, 2], \"joins\": [41, 41]}");
    add(head + "\"level\": 1, \"sort_type\": 31, \"sort\": \"path(11)\", \"direction\": 1}");
    // The parent (index 26) and its children at levels 2, 3 and 4.
    add(head + "\"level\": 1, \"tuple\": \"path(9) < 50\"}");
    // The children ask for b above 20, 40 and 60. Their levels go up, but all three name condition
    // 26 as parent; they do not inherit from one another.
    for (int i = 0; i < 3; ++i)
        add(head + "\"level\": " + std::to_string(2 + i) +
            ", \"parent\": 26, \"inherited\": 1, \"tuple\": " + "\"path(10) > " + std::to_string(20 * (i + 1)) + "\"}");
    return R"({"files": [
        {"type": "ugd", "name": "main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "main.ugr", "attributes": [)" +
           attrs + R"(], "actor": [0, 0, 41],
         "classes": [)" +
           unit + "," + unit + "," + unit + R"(],
         "rules": {"paths": [)" +
           paths + R"(], "members": [{"substance": 0}, {"substance": 1}, {"substance": 2}],
                   "classes": [{"side": "svrcli", "members": [0]}, {"side": "svrcli", "members": [1]},
                               {"side": "svrcli", "members": [2]}, {"side": "svrcli", "members": [0, 1, 2]}],
                   "conditions": [)" +
           conds + R"(]}},
        {"type": "ugs", "name": "main.ugs"},
        {"type": "gsc", "name": "main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "main.ugi", "lines": ["one"]}]})";
}

// Holds the generated game files in a temporary folder with a random number in its name, so that
// two runs at once are unlikely to share it.
struct Game {
    Game() {
        PLog(0)->SetPrjName("", false);
        folder = std::filesystem::temp_directory_path().string() + "/vok_rulepass_bench_" +
                 std::to_string(std::random_device{}());
        std::filesystem::create_directories(folder);
        std::string json = folder + "/description.json";
        // The unnamed stream closes at the end of this statement, so the text is fully written
        // before the script reads it.
        std::ofstream(json) << Description();
        std::string cmd =
            "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" + json + "'";
        ok = std::system(cmd.c_str()) == 0;
    }
    ~Game() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(folder, ec);
    }
    bool ok = false;
    std::string folder;
};

// Returns null if the script, the load or an instance fails. The files are made only once, while
// each call builds a new zone, because the library may call a benchmark function several times.
std::unique_ptr<CVokZone> Runtime() {
    static Game game;
    auto zone = std::make_unique<CVokZone>();
    zone->SetNetType(NET_CLIENT);
    if (!game.ok || !zone->LoadUGD((game.folder + "/main.ugd").c_str(), false)) return nullptr;
    zone->CreateVariableInstance();
    zone->RuleSpace(0).AdjustCondtionOrder(nullptr, 0);
    // Instances are made in plan order, which is what lets "newest first" in the runtime mean
    // descending plan index in PlainPass.
    for (const Plan::Inst& p : ThePlan().all) {
        SInstance* i = zone->CreateInstance(unsigned(p.cls), 0, nullptr, nullptr, -1, 0);
        if (!i) return nullptr;
        i->uData[kA].nData = p.a;
        i->uData[kB].nData = p.b;
        // The old text is released before its pointer is overwritten; the slot then gets its own
        // copy, not a pointer into the plan.
        FreeText(i->uData[kT].pcData);
        i->uData[kT].pcData = DupText(p.t.data(), p.t.size());
        zone->FiniAddInstance(i);
    }
    return zone;
}

// The same match sets over plain vectors, each list newest first (the
// children of the parent oldest first, as they walk it).
struct PlainPass {
    const Plan& plan = ThePlan();
    std::vector<std::vector<int>> one;
    std::vector<std::vector<std::pair<int, int>>> joined;
    std::vector<int> sorted, parent;
    std::vector<std::vector<int>> children;
    // Plan indexes by class, oldest first. Filled once by the constructor and only read by Run.
    std::vector<int> of[3];
    PlainPass() : one(kOneSlot), joined(kJoined), children(3) {
        for (int i = 0; i < int(plan.all.size()); ++i) of[plan.all[size_t(i)].cls].push_back(i);
    }
    // Each list is cleared rather than made anew, so it keeps its capacity and later passes need
    // not grow it. The sort may still take a temporary buffer each time, which then shows in the
    // allocation counter.
    void Run() {
        const auto& all = plan.all;
        const int n = int(all.size());
        for (int c = 0; c < kOneSlot; ++c) {
            std::vector<int>& out = one[size_t(c)];
            out.clear();
            for (int i = n - 1; i >= 0; --i)
                if (all[size_t(i)].a > 40 + c) out.push_back(i);
        }
        for (auto& out : joined) {
            out.clear();
            // Class 1 is the outer loop, so pairs are ordered by newest first member, then newest
            // second.
            for (auto x = of[1].rbegin(); x != of[1].rend(); ++x)
                for (auto y = of[2].rbegin(); y != of[2].rend(); ++y)
                    if (all[size_t(*x)].a == all[size_t(*y)].a) out.emplace_back(*x, *y);
        }
        sorted.clear();
        // Starting newest first matters: the stable sort keeps that order among equal texts.
        for (int i = n - 1; i >= 0; --i) sorted.push_back(i);
        std::stable_sort(sorted.begin(), sorted.end(), [&](int x, int y) {
            return std::strcmp(all[size_t(x)].t.c_str(), all[size_t(y)].t.c_str()) < 0;
        });
        parent.clear();
        for (int i = n - 1; i >= 0; --i)
            if (all[size_t(i)].a < 50) parent.push_back(i);
        for (int c = 0; c < 3; ++c) {
            std::vector<int>& out = children[size_t(c)];
            out.clear();
            // parent is newest first, so walking it backwards gives oldest first: a parent list of
            // 9, 5, 2 is tried as 2, 5, 9.
            for (auto x = parent.rbegin(); x != parent.rend(); ++x)
                if (all[size_t(*x)].b > 20 * (c + 1)) out.push_back(*x);
        }
    }
};

// The runtime's lists, as indexes of the plan, against the plain pass's.
bool SameMatches(CVokZone& zone, const PlainPass& plain) {
    // Walking the classes in turn makes a position here equal to the plan index, provided each
    // chain runs in order of creation.
    std::vector<const SInstance*> byIndex;
    for (size_t c = 0; c < 3; ++c)
        for (SInstance* i = zone.Substances()[c].psHead; i; i = i->psNext) byIndex.push_back(i);
    // An instance that is not found yields the size of byIndex, 10,000 here, which is no plan
    // index and so makes the comparison fail. The linear search is slow but runs outside the timed
    // loop.
    auto index = [&](const SInstance* i) {
        return int(std::find(byIndex.begin(), byIndex.end(), i) - byIndex.begin());
    };
    // For a condition of two slots the lists run in parallel: the nth entries of slot 0 and slot 1
    // form the nth pair.
    auto list = [&](size_t cond, int slot) {
        std::vector<int> out;
        for (SInstanceIndex* e = zone.RuleSpace(0).m_conditions[cond].tuples[slot].head; e; e = e->next)
            out.push_back(index(e->instance));
        return out;
    };
    // One condition of each kind is compared, not all 30. The index 20 + 5 = 25 is the sorted one.
    if (list(0, 0) != plain.one[0] || list(size_t(kOneSlot + kJoined), 0) != plain.sorted) return false;
    std::vector<int> xs, ys;
    for (auto& [x, y] : plain.joined[0]) xs.push_back(x), ys.push_back(y);
    if (list(size_t(kOneSlot), 0) != xs || list(size_t(kOneSlot), 1) != ys) return false;
    // A child walks its parent newest first and puts each match at its
    // head: oldest first.
    return list(size_t(kOneSlot + kJoined + 4), 0) == plain.children[2];
}

void BM_RulePass_Runtime(benchmark::State& state) {
    auto zone = Runtime();
    if (!zone) {
        state.SkipWithError("the game does not load");
        return;
    }
    zone->UpdateRuleData();  // warm-up: pool chunks and the sort's vector
    PlainPass plain;
    plain.Run();
    if (!SameMatches(*zone, plain)) {
        state.SkipWithError("the match sets differ from the plain loop's");
        return;
    }
    // Only the difference around each pass is summed, so allocations of the benchmark library
    // between passes stay out. The counter covers the whole process, though, so other threads
    // would be included.
    long allocs = 0;
    for (auto _ : state) {
        long before = g_allocs.load(std::memory_order_relaxed);
        zone->UpdateRuleData();
        allocs += g_allocs.load(std::memory_order_relaxed) - before;
    }
    const SPick& first = zone->RuleSpace(0).m_conditions[0];
    state.counters["passes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs/pass"] = double(allocs) / double(state.iterations());
    state.counters["matches0"] = double(first.tuples[0].count);
}
BENCHMARK(BM_RulePass_Runtime)->Unit(benchmark::kMillisecond);

void BM_RulePass_Plain(benchmark::State& state) {
    // The first run, outside the loop, grows the lists to their final size, as the warm-up does
    // for the runtime.
    PlainPass plain;
    plain.Run();
    long allocs = 0;
    for (auto _ : state) {
        long before = g_allocs.load(std::memory_order_relaxed);
        plain.Run();
        benchmark::DoNotOptimize(plain.sorted.data());
        allocs += g_allocs.load(std::memory_order_relaxed) - before;
    }
    state.counters["passes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs/pass"] = double(allocs) / double(state.iterations());
    // Taken from the same condition as the runtime's counter, so both should show one number.
    state.counters["matches0"] = double(plain.one[0].size());
}
BENCHMARK(BM_RulePass_Plain)->Unit(benchmark::kMillisecond);

}  // namespace
