// The rule pass over games assembled by tools/make_gamedata.py: a table of
// small games whose story runs are written out by hand (and also checked
// against the independent model tools/rulemodel.py), then seeded random
// games replayed on the runtime and on the model for hundreds of passes;
// pool exhaustion; the steps that wait for the end of the pass.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/core/Pool.h"
#include "game/data/Instance.h"
#include "game/runtime/zone/VokZone.h"
#include "platform/Platform.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

constexpr uint32_t kA = 41, kB = 42, kT = 43;

// A zone whose events write what they see, "P S E I0 I1 I2": pass, story,
// event, and the ids of the tuple's instances; a test may give them work.
class PassZone : public CVokZone {
public:
    bool DoEvent(uint32_t eventIndex) override {
        CVokRuleSpace& space = CurSpace();
        std::string line =
            std::to_string(passes) + " " + std::to_string(CurStoryId()) + " " + std::to_string(eventIndex);
        const int32_t story = CurStoryId();
        if (story >= 0 && size_t(story) < space.m_stories.size()) {
            const int32_t cond = space.m_stories[size_t(story)].condition;
            for (int i = 0; i < space.m_conditions[size_t(cond)].slotCount; ++i)
                line += " " + std::to_string(Id(space.ActInstance(i)));
        }
        log.push_back(line);
        if (onEvent) onEvent(eventIndex);
        return true;
    }
    int Id(const SInstance* i) const {
        auto at = ids.find(i);
        return at == ids.end() ? -1 : at->second;
    }

    int passes = 0;
    // What an event does besides being written down.
    std::function<void(uint32_t)> onEvent;
    std::vector<std::string> log;
    std::map<const SInstance*, int> ids;
};

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::string FromHex(const std::string& hex) {
    std::string out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

class RulePass : public ::testing::Test {
protected:
    void SetUp() override {
        vokplat::SetTickSource([this] { return now; });
    }
    void TearDown() override { vokplat::SetTickSource(nullptr); }

    // Writes the game of the model's folder and starts a zone on it.
    bool Start(const std::string& folder) {
        if (!voktest::MakeGameData(folder, ReadAll(folder + "/game.json"))) return false;
        zone = std::make_unique<PassZone>();
        zone->SetNetType(NET_CLIENT);
        if (!zone->LoadUGD((folder + "/g/main.ugd").c_str(), false)) return false;
        zone->CreateVariableInstance();
        zone->RuleSpace(0).AdjustCondtionOrder(nullptr, 0);
        byId.clear();
        next = 0;
        return true;
    }
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs the model: a generated game (seed, passes) or a given case.
    bool Model(const std::string& args) {
        std::string cmd = "python3 '" + voktest::SourcePath("tools/rulemodel.py") + "' " + args;
        return std::system(cmd.c_str()) == 0;
    }

    SInstance* Add(unsigned cls, int32_t a, int32_t b, const std::string& text) {
        SInstance* i = zone->CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
        if (!i) return nullptr;
        i->uData[kA].nData = a;
        i->uData[kB].nData = b;
        FreeText(i->uData[kT].pcData);
        i->uData[kT].pcData = DupText(text.data(), text.size());
        zone->FiniAddInstance(i);
        byId[++next] = i;
        zone->ids[i] = next;
        return i;
    }

    // One operation of the model's list; false for one it cannot run.
    bool Run(const std::string& line) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        if (op == "add") {
            unsigned c;
            int a, b;
            std::string t;
            in >> c >> a >> b >> t;
            return Add(c, a, b, FromHex(t)) != nullptr;
        }
        if (op == "del") {
            int n;
            in >> n;
            SInstance* i = byId[n];
            zone->ids.erase(i);
            byId.erase(n);
            return zone->DelInstance(i);
        }
        if (op == "set") {
            int n, a, b;
            in >> n >> a >> b;
            byId[n]->uData[kA].nData = a;
            byId[n]->uData[kB].nData = b;
            return true;
        }
        if (op == "var") {
            int v, x;
            in >> v >> x;
            zone->RuleSpace(0).m_variableInstance->uData[v].nData = x;
            return true;
        }
        if (op == "key") {
            int n, k;
            in >> n >> k;
            byId[n]->nwActKey = int16_t(k);
            byId[n]->ucActState = 0;
            return true;
        }
        if (op == "act") {
            int k, on;
            in >> k >> on;
            zone->ActiveInstance(uint16_t(k), on != 0);
            return true;
        }
        if (op == "tick") {
            in >> now;
            return true;
        }
        if (op == "pass") {
            ++zone->passes;
            zone->UpdateRuleData();
            return true;
        }
        return false;
    }
    // Starts a zone on a game in the model's form, with no operations.
    bool StartGame(const std::string& game) {
        std::ofstream(dir.file("case.json")) << "{\"game\": " << game << ", \"ops\": []}";
        return Model("--case '" + dir.path() + "' '" + dir.file("case.json") + "'") && Start(dir.path());
    }
    bool RunAll(const std::vector<std::string>& ops) {
        for (const std::string& op : ops)
            if (!Run(op)) return ADD_FAILURE() << "cannot run: " << op, false;
        return true;
    }

    uint32_t now = 1000;
    voktest::TempDir dir;
    std::unique_ptr<PassZone> zone;
    std::map<int, SInstance*> byId;
    int next = 0;
};

// ---- the edge cases ----

struct EdgeCase {
    const char* name;
    const char* game;  // {"conditions", "stories"} in the model's form
    std::vector<std::string> ops;
    std::vector<std::string> expected;  // the story runs
};

const std::vector<EdgeCase>& EdgeCases() {
    static const std::vector<EdgeCase> cases = {
        {"slot-less condition without expressions is true at every pass",
         R"({"conditions": [{"level": 2, "slots": []}], "stories": [{"condition": 0, "events": [0]}]})",
         {"pass", "pass"},
         {"1 0 0", "2 0 0"}},
        {"slot-less parent without a global expression is never satisfied",
         R"({"conditions": [{"level": 1, "slots": []}, {"level": 2, "slots": [0], "parent": 0}],
             "stories": [{"condition": 1, "events": [0]}, {"condition": 0, "events": [1]}]})",
         {"add 0 1 1 -", "pass"},
         {"1 1 1"}},
        {"slot-less parent with a true global expression is satisfied",
         R"({"conditions": [{"level": 1, "slots": [], "global": ["var", 0, "==", 0]},
                            {"level": 2, "slots": [0], "parent": 0}],
             "stories": [{"condition": 1, "events": [0]}]})",
         {"add 0 1 1 -", "pass", "var 0 1", "pass"},
         {"1 0 0 1"}},
        {"a condition of level 0 is never evaluated",
         R"({"conditions": [{"level": 0, "slots": [0]}], "stories": [{"condition": 0, "events": [0]}]})",
         {"add 0 1 1 -", "pass", "pass"},
         {}},
        {"a false global expression gives no tuples",
         R"({"conditions": [{"level": 1, "slots": [0], "global": ["var", 0, ">", 0]}],
             "stories": [{"condition": 0, "events": [0]}]})",
         {"add 0 1 1 -", "pass", "var 0 1", "pass"},
         {"2 0 0 1"}},
        {"a parent of a later level is evaluated for its children first",
         R"({"conditions": [{"level": 5, "slots": [0], "tuple": ["cmp", 0, 0, ">", 0]},
                            {"level": 1, "slots": [0], "parent": 0, "inherited": 1},
                            {"level": 3, "slots": [0], "parent": 0, "inherited": 1}],
             "stories": [{"condition": 1, "events": [0]}, {"condition": 2, "events": [1]}]})",
         {"add 0 1 0 -", "add 0 0 0 -", "pass"},
         {"1 0 0 1", "1 1 1 1"}},
        {"two slots of one class give ordered pairs with self-pairs, newest first",
         R"({"conditions": [{"level": 1, "slots": [0, 0]}], "stories": [{"condition": 0, "events": [0]}]})",
         {"add 0 0 0 -", "add 0 0 0 -", "pass"},
         {"1 0 0 2 2", "1 0 0 2 1", "1 0 0 1 2", "1 0 0 1 1"}},
        {"a join on a: only equal values pair; a slot without a join is not compared",
         R"({"conditions": [{"level": 1, "slots": [0, 1, 1], "joins": [41, 41, 0]}],
             "stories": [{"condition": 0, "events": [0]}]})",
         {"add 0 5 0 -", "add 0 6 0 -", "add 1 6 0 -", "add 1 7 0 -", "pass"},
         {"1 0 0 2 3 4", "1 0 0 2 3 3"}},
        {"a join on a slot the class lacks fails",
         R"({"conditions": [{"level": 1, "slots": [0, 1], "joins": [99, 99]}],
             "stories": [{"condition": 0, "events": [0]}]})",
         {"add 0 5 0 -", "add 1 5 0 -", "pass"},
         {}},
        {"an integer sort, ascending and descending; equal keys keep their order",
         R"({"conditions": [{"level": 1, "slots": [0], "sort_type": 29, "sort": ["attr", 0, 0], "direction": 1},
                            {"level": 1, "slots": [0], "sort_type": 29, "sort": ["attr", 0, 0], "direction": 0}],
             "stories": [{"condition": 0, "events": [0]}, {"condition": 1, "events": [1]}]})",
         {"add 0 3 0 -", "add 0 -1 0 -", "add 0 3 1 -", "add 0 7 0 -", "pass"},
         {"1 1 1 4", "1 1 1 3", "1 1 1 1", "1 1 1 2", "1 0 0 2", "1 0 0 3", "1 0 0 1", "1 0 0 4"}},
        {"a text sort compares bytes unsigned; the empty text first",
         R"({"conditions": [{"level": 1, "slots": [0], "sort_type": 31, "sort": ["attr", 0, 2], "direction": 1}],
             "stories": [{"condition": 0, "events": [0]}]})",
         {"add 0 0 0 62", "add 0 0 0 c3a9", "add 0 0 0 -", "add 0 0 0 6162", "add 0 0 0 61", "pass"},
         {"1 0 0 3", "1 0 0 5", "1 0 0 4", "1 0 0 1", "1 0 0 2"}},
        {"a slot-less story runs once when true and not when false",
         R"({"conditions": [{"level": 1, "slots": [], "global": ["var", 1, "==", 1]}],
             "stories": [{"condition": 0, "events": [0]}]})",
         {"pass", "var 1 1", "pass", "var 1 0", "pass"},
         {"2 0 0"}},
        {"events run from the last of the list to the first, each tuple in turn",
         R"({"conditions": [{"level": 1, "slots": [0]}], "stories": [{"condition": 0, "events": [0, 1, 2]}]})",
         {"add 0 0 0 -", "add 0 0 0 -", "pass"},
         {"1 0 2 2", "1 0 1 2", "1 0 0 2", "1 0 2 1", "1 0 1 1", "1 0 0 1"}},
        {"inactive instances take no part; an instance activated in the pass does",
         R"({"conditions": [{"level": 1, "slots": [0]}], "stories": [{"condition": 0, "events": [0]}]})",
         {"add 0 0 0 -", "add 0 0 0 -", "key 1 4", "pass", "act 4 1", "pass"},
         {"1 0 0 2", "2 0 0 2", "2 0 0 1"}},
        // Tuples pass the join at T = 1500: resting until 2500 from the end
        // of that pass.
        {"an interval of 1000 ms rests after a pass that matched",
         R"({"conditions": [{"level": 1, "slots": [0], "interval": 1000}],
             "stories": [{"condition": 0, "events": [0]}]})",
         {"add 0 0 0 -", "tick 1500", "pass", "tick 2499", "pass", "tick 2500", "pass", "tick 3000", "pass"},
         {"1 0 0 1", "3 0 0 1"}},
        // Both are tried at 1500: the first passes the join (its tuple
        // expression fails) and rests; the second fails the join and is
        // tried again at 1600.
        {"a condition that never passes the join is tried at every pass",
         R"({"conditions": [{"level": 1, "slots": [0], "interval": 1000, "tuple": ["var", 0, "==", 1]},
                            {"level": 1, "slots": [0, 1], "joins": [41, 41], "interval": 1000,
                             "tuple": ["var", 0, "==", 1]}],
             "stories": [{"condition": 0, "events": [0]}, {"condition": 1, "events": [1]}]})",
         {"add 0 1 0 -", "add 1 2 0 -", "tick 1500", "pass", "var 0 1", "set 2 1 0", "tick 1600", "pass"},
         {"2 1 1 1 2"}},
        {"a story of a resting condition does not run",
         R"({"conditions": [{"level": 1, "slots": [], "interval": 1000}],
             "stories": [{"condition": 0, "events": [0]}]})",
         {"tick 500", "pass", "tick 1001", "pass", "tick 1500", "pass", "tick 2001", "pass"},
         {"2 0 0", "4 0 0"}},
        {"inherited slots walk the parent's tuples in step",
         R"({"conditions": [{"level": 1, "slots": [0, 1], "joins": [41, 41]},
                            {"level": 2, "slots": [0, 1, 1], "parent": 0, "inherited": 2, "joins": [0, 42, 42]}],
             "stories": [{"condition": 1, "events": [0]}]})",
         {"add 0 1 0 -", "add 0 2 0 -", "add 1 1 3 -", "add 1 2 4 -", "add 1 2 3 -", "pass"},
         {"1 0 0 1 3 5", "1 0 0 1 3 3", "1 0 0 2 4 4", "1 0 0 2 5 5", "1 0 0 2 5 3"}},
    };
    return cases;
}

TEST_F(RulePass, EdgeCasesAgreeWithTheWrittenRunsAndTheModel) {
    for (const EdgeCase& c : EdgeCases()) {
        SCOPED_TRACE(c.name);
        voktest::TempDir dir;
        std::string ops = "[";
        for (size_t i = 0; i < c.ops.size(); ++i) ops += (i ? ",\"" : "\"") + c.ops[i] + "\"";
        ops += "]";
        std::ofstream(dir.file("case.json")) << "{\"game\": " << c.game << ", \"ops\": " << ops << "}";
        ASSERT_TRUE(Model("--case '" + dir.path() + "' '" + dir.file("case.json") + "'"));
        EXPECT_EQ(Lines(dir.file("expected.txt")), c.expected) << "the model";
        ASSERT_TRUE(Start(dir.path()));
        now = 1000;
        ASSERT_TRUE(RunAll(c.ops));
        EXPECT_EQ(zone->log, c.expected) << "the runtime";
    }
}

// ---- generated games against the model ----

TEST_F(RulePass, GeneratedGamesAgreeWithTheModel) {
    for (int seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        voktest::TempDir dir;
        ASSERT_TRUE(Model("'" + dir.path() + "' " + std::to_string(seed) + " 200"));
        ASSERT_TRUE(Start(dir.path()));
        ASSERT_TRUE(RunAll(Lines(dir.file("ops.txt"))));
        std::vector<std::string> expected = Lines(dir.file("expected.txt"));
        ASSERT_EQ(zone->log.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(zone->log[i], expected[i]) << "run " << i;
    }
}

// Between levels a story changes an instance: a plain parent sees the
// change when a child of a later level needs it, a once parent does not.
TEST_F(RulePass, OnceParentIsEvaluatedOncePerPass) {
    for (int once = 0; once <= 1; ++once) {
        SCOPED_TRACE(once ? "once" : "plain");
        ASSERT_TRUE(StartGame(R"({"conditions": [{"level": 5, "slots": [0], "tuple": ["cmp", 0, 0, ">", 0],
                                                  "once": )" +
                              std::to_string(once) + R"(},
                                                 {"level": 1, "slots": [0], "parent": 0, "inherited": 1},
                                                 {"level": 3, "slots": [0], "parent": 0, "inherited": 1},
                                                 {"level": 2, "slots": []}],
                                  "stories": [{"condition": 1, "events": [0]}, {"condition": 2, "events": [1]},
                                              {"condition": 3, "events": [2]}]})"));
        ASSERT_TRUE(RunAll({"add 0 1 0 -", "add 0 0 0 -"}));
        zone->onEvent = [this](uint32_t e) {
            if (e == 2) byId[2]->uData[kA].nData = 1;
        };
        ASSERT_TRUE(Run("pass"));
        // Inherited tuples are walked from the parent's head and each put
        // at the head again: the child lists them in the parent's reverse.
        std::vector<std::string> expected = {"1 0 0 1", "1 2 2"};
        if (once) expected.push_back("1 1 1 1");
        else expected.insert(expected.end(), {"1 1 1 1", "1 1 1 2"});
        EXPECT_EQ(zone->log, expected);
    }
}

// A story may read the lists of a condition its pass has not reached yet
// (the built-ins over match lists do): they are empty, never last pass's
// entries, and a deletion between passes leaves no list naming the
// instance.
TEST_F(RulePass, ListsOfConditionsNotYetReachedAreEmpty) {
    ASSERT_TRUE(StartGame(R"({"conditions": [{"level": 1, "slots": []}, {"level": 4, "slots": [0, 0]}],
                              "stories": [{"condition": 0, "events": [0]}, {"condition": 1, "events": [1]}]})"));
    ASSERT_TRUE(RunAll({"add 0 0 0 -", "add 0 0 0 -"}));
    SPick& later = zone->RuleSpace(0).m_conditions[1];
    std::vector<uint32_t> seen;
    zone->onEvent = [&](uint32_t e) {
        if (e == 0) seen.push_back(later.tuples[0].count + (later.tuples[0].head ? 100 : 0));
    };
    ASSERT_TRUE(Run("pass"));
    EXPECT_EQ(later.tuples[0].count, 4u);
    EXPECT_EQ(later.tuples[1].count, 4u);
    ASSERT_TRUE(Run("del 2"));
    for (const STupleList& list : later.tuples) EXPECT_EQ(list.head, nullptr);
    ASSERT_TRUE(Run("pass"));
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(later.tuples[0].count, 1u);
}

int g_limitReports = 0;
void CountLimit(const char*, const char*) { ++g_limitReports; }

// A pool of 8 entries: a condition of pairs that needs 18 gets 4 whole
// tuples, the overflow is told once, the game is asked to end and the pass
// runs on to its later levels; the next pass with room works in full.
TEST_F(RulePass, PoolExhaustionEndsTheGameCleanly) {
    ASSERT_TRUE(StartGame(R"({"conditions": [{"level": 1, "slots": [0, 0]}, {"level": 2, "slots": [1]},
                                              {"level": 3, "slots": []}],
                              "stories": [{"condition": 0, "events": [0]}, {"condition": 1, "events": [1]},
                                          {"condition": 2, "events": [2]}]})"));
    zone->PickPool().Init(4, 2, "Pick缓冲区");
    ASSERT_TRUE(RunAll({"add 0 0 0 -", "add 0 0 0 -", "add 0 0 0 -", "add 1 0 0 -"}));
    g_limitReports = 0;
    SetPoolLimitReport(&CountLimit);
    ASSERT_TRUE(Run("pass"));
    SetPoolLimitReport(nullptr);
    EXPECT_TRUE(zone->IsExit());
    EXPECT_TRUE(zone->PickOverflow());
    EXPECT_EQ(g_limitReports, 1);
    const SPick& pairs = zone->RuleSpace(0).m_conditions[0];
    EXPECT_EQ(pairs.tuples[0].count, 4u);
    EXPECT_EQ(pairs.tuples[1].count, 4u);
    // The first four pairs of the enumeration, newest first; the class-1
    // condition found no room left; the slot-less story still runs.
    EXPECT_EQ(zone->log, (std::vector<std::string>{"1 0 0 2 1", "1 0 0 1 3", "1 0 0 1 2", "1 0 0 1 1", "1 2 2"}));

    zone->log.clear();
    ASSERT_TRUE(RunAll({"del 3", "del 2", "pass"}));
    EXPECT_EQ(zone->log, (std::vector<std::string>{"2 0 0 1 1", "2 1 1 4", "2 2 2"}));
    EXPECT_FALSE(zone->PickOverflow());
}

// Deletions, activations and network-new marks a story asks for wait for
// the end of the pass: every later story still sees the instance as it was.
TEST_F(RulePass, RequestsOfStoriesTakeEffectAfterThePass) {
    ASSERT_TRUE(StartGame(R"({"conditions": [{"level": 1, "slots": [0]}, {"level": 2, "slots": [0]}],
                              "stories": [{"condition": 0, "events": [0]}, {"condition": 1, "events": [1]}]})"));
    ASSERT_TRUE(RunAll({"add 0 0 0 -", "add 0 0 0 -", "key 2 3"}));
    SInstance* first = byId[1];
    SInstance* second = byId[2];
    std::vector<std::string> states;
    zone->onEvent = [&](uint32_t e) {
        SInstance* i = zone->RuleSpace(0).ActInstance(0);
        if (e == 0 && i == first) {
            zone->DelInstanceBuf(first, 0);
            zone->AddActInstance(first);
            zone->AddActInstance(second);
            zone->ActiveInstance(3, true);
        }
        if (e == 1)
            states.push_back(std::to_string(zone->Id(i)) + ":" + std::to_string(zone->InstanceValid(i)) + ":" +
                             std::to_string(second->ucActState) + ":" + std::to_string(second->uData[1].nData));
    };
    ASSERT_TRUE(Run("pass"));
    // The second instance, activated by the first story, takes part at
    // level 2 while still activating.
    EXPECT_EQ(zone->log, (std::vector<std::string>{"1 0 0 1", "1 1 1 2", "1 1 1 1"}));
    EXPECT_EQ(states, (std::vector<std::string>{"2:1:1:56", "1:1:1:56"}));
    EXPECT_FALSE(zone->InstanceValid(first));
    EXPECT_EQ(second->ucActState, 2);
    EXPECT_EQ(second->uData[1].nData, 57);
    zone->ids.erase(first);
    zone->onEvent = nullptr;
    zone->log.clear();
    ASSERT_TRUE(Run("pass"));
    EXPECT_EQ(zone->log, (std::vector<std::string>{"2 0 0 2", "2 1 1 2"}));
}

// The pass's time comes from the tick source: the key step is the time since
// the last phase stamp, two fields are zeroed, and a pending window show is
// done once through the shell.
TEST_F(RulePass, StatisticsAndWindowShow) {
    ASSERT_TRUE(StartGame(R"({"conditions": [], "stories": []})"));
    std::vector<bool> shown;
    SVokShellHooks hooks;
    hooks.showWindow = [&](HWND, bool show) { shown.push_back(show); };
    zone->SetShellHooks(hooks);
    zone->SetMainWindow(reinterpret_cast<HWND>(0x100));
    zone->MutableResData().m_renderer.value10 = 1;
    CVokZone::SFrameStats& stats = zone->FrameStats();
    stats.passCleared = stats.passClearedToo = 7;
    ASSERT_TRUE(RunAll({"tick 1000", "pass", "tick 1450", "pass"}));
    EXPECT_EQ(stats.keyStep, 450u);
    EXPECT_EQ(stats.passCleared, 0u);
    EXPECT_EQ(stats.passClearedToo, 0u);
    EXPECT_EQ(zone->PhaseStamp(), 1450u);
    EXPECT_EQ(shown, (std::vector<bool>{true}));
    EXPECT_EQ(zone->MutableResData().m_renderer.value10, 0);
}

// A parent chain as long as a file may make it: the pass refuses to follow
// it past a depth no game needs instead of running out of stack, and the
// shorter chains of the same game still work.
TEST_F(RulePass, DeepParentChainsAreCutNotFollowedOffTheStack) {
    std::string conds;
    for (int i = 0; i < 1500; ++i)
        conds += std::string(i ? "," : "") + R"({"level": 2, "slots": [], "global": ["var", 0, "==", 0])" +
                 (i ? ", \"parent\": " + std::to_string(i - 1) : std::string()) + "}";
    ASSERT_TRUE(StartGame(R"({"conditions": [)" + conds + R"(],
                              "stories": [{"condition": 1499, "events": [0]}, {"condition": 10, "events": [1]}]})"));
    ASSERT_TRUE(Run("pass"));
    EXPECT_EQ(zone->log, (std::vector<std::string>{"1 1 1"}));
}

// Conditions of at most one slot take instances from script functions.
TEST_F(RulePass, StaticPickAddsAtTheHeadAndRemovesTheFirst) {
    ASSERT_TRUE(StartGame(R"({"conditions": [{"level": 1, "slots": [0], "manual": 1},
                                             {"level": 1, "slots": [0, 0], "manual": 1}],
                              "stories": []})"));
    ASSERT_TRUE(RunAll({"add 0 0 0 -", "add 0 0 0 -"}));
    SPick& one = zone->RuleSpace(0).m_conditions[0];
    SPick& two = zone->RuleSpace(0).m_conditions[1];
    zone->StaticPickInc(&one, byId[1]);
    zone->StaticPickInc(&one, byId[2]);
    zone->StaticPickInc(&one, byId[1]);
    zone->StaticPickInc(&two, byId[1]);
    zone->StaticPickInc(nullptr, byId[1]);
    zone->StaticPickInc(&one, nullptr);
    EXPECT_EQ(two.tuples[0].count, 0u);
    auto ids = [&] {
        std::vector<int> out;
        for (SInstanceIndex* e = one.tuples[0].head; e; e = e->next) out.push_back(zone->Id(e->instance));
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 1}));
    zone->StaticPickDec(&one, byId[1]);
    EXPECT_EQ(ids(), (std::vector<int>{2, 1}));
    zone->StaticPickDec(&one, byId[1]);
    zone->StaticPickDec(&one, byId[1]);
    EXPECT_EQ(ids(), (std::vector<int>{2}));
    EXPECT_EQ(one.tuples[0].tail, one.tuples[0].head);
    EXPECT_EQ(one.tuples[0].count, 1u);
}

}  // namespace

// The stories of one level node, run on their own: each at the node's level
// over the matches the pass left, the current rule space and level as they
// were afterwards; a node of another level's conditions runs nothing.
TEST_F(RulePass, GroupStoriesRunTheStoriesOfOneLevelNode) {
    ASSERT_TRUE(StartGame(R"({"conditions": [{"level": 1, "slots": [0]}, {"level": 2, "slots": []}],
                              "stories": [{"condition": 0, "events": [0, 1]}, {"condition": 1, "events": [2]}]})"));
    ASSERT_TRUE(RunAll({"add 0 0 0 -", "pass"}));
    EXPECT_EQ(zone->log, (std::vector<std::string>{"1 0 1 1", "1 0 0 1", "1 1 2"}));
    zone->log.clear();
    const std::list<SConditionIndex>& levels = zone->RuleSpace(0).Levels();
    ASSERT_EQ(levels.size(), 2u);
    zone->SetCurRuleSpace(0);
    const uint8_t level = zone->CurrentLevel();
    for (const SConditionIndex& node : levels) zone->UpdateGroupStory(&node);
    zone->UpdateGroupStory(nullptr);
    EXPECT_EQ(zone->log, (std::vector<std::string>{"1 0 1 1", "1 0 0 1", "1 1 2"}));
    EXPECT_EQ(zone->CurRuleSpace(), 0);
    EXPECT_EQ(zone->CurrentLevel(), level);
}
