// The rule pass over games assembled by tools/make_gamedata.py: a table of
// small games whose story runs are written out by hand (and also checked
// against the independent model tools/rulemodel.py), then seeded random
// games replayed on the runtime and on the model for hundreds of passes;
// pool exhaustion; the steps that wait for the end of the pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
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

    // Writes the game of the model's folder (unless the model's batch has
    // made it) and starts a zone on it.
    bool Start(const std::string& folder, bool made = false) {
        if (!made && !voktest::MakeGameData(folder, ReadAll(folder + "/game.json"))) return false;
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
    // The model's batch makes the game too: one interpreter, not two.
    bool StartGame(const std::string& game) {
        std::ofstream(dir.file("batch.json")) << "[{\"name\": \"g\", \"case\": {\"game\": " << game
                                              << ", \"ops\": []}}]";
        return Model("--batch '" + dir.path() + "' '" + dir.file("batch.json") + "'") && Start(dir.file("g"), true);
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
        {"pairs joined on both sides keep the class order among partners of one value",
         R"({"conditions": [{"level": 1, "slots": [0, 1], "joins": [41, 41]}],
             "stories": [{"condition": 0, "events": [0]}]})",
         {"add 0 1 0 -", "add 0 2 0 -", "add 1 2 0 -", "add 1 1 0 -", "add 1 2 0 -", "add 0 2 0 -", "add 1 3 0 -",
          "add 1 2 0 -", "pass"},
         {"1 0 0 6 8", "1 0 0 6 5", "1 0 0 6 3", "1 0 0 2 8", "1 0 0 2 5", "1 0 0 2 3", "1 0 0 1 4"}},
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
    // One run of the model for all the cases, which also makes their games:
    // an interpreter's start is most of a second on a loaded machine.
    voktest::TempDir root;
    std::string batch = "[";
    for (size_t k = 0; k < EdgeCases().size(); ++k) {
        const EdgeCase& c = EdgeCases()[k];
        std::string ops = "[";
        for (size_t i = 0; i < c.ops.size(); ++i) ops += (i ? ",\"" : "\"") + c.ops[i] + "\"";
        ops += "]";
        batch += std::string(k ? ", " : "") + "{\"name\": \"e" + std::to_string(k) + "\", \"case\": {\"game\": " +
                 c.game + ", \"ops\": " + ops + "}}";
    }
    std::ofstream(root.file("batch.json")) << batch << "]";
    ASSERT_TRUE(Model("--batch '" + root.path() + "' '" + root.file("batch.json") + "'"));
    for (size_t k = 0; k < EdgeCases().size(); ++k) {
        const EdgeCase& c = EdgeCases()[k];
        SCOPED_TRACE(c.name);
        const std::string dir = root.file("e" + std::to_string(k));
        EXPECT_EQ(Lines(dir + "/expected.txt"), c.expected) << "the model";
        ASSERT_TRUE(Start(dir, true));
        now = 1000;
        ASSERT_TRUE(RunAll(c.ops));
        EXPECT_EQ(zone->log, c.expected) << "the runtime";
    }
}

// ---- generated games against the model ----

TEST_F(RulePass, GeneratedGamesAgreeWithTheModel) {
    voktest::TempDir root;
    std::string batch = "[";
    for (int seed = 1; seed <= 10; ++seed)
        batch += std::string(seed > 1 ? ", " : "") + "{\"name\": \"s" + std::to_string(seed) +
                 "\", \"seed\": " + std::to_string(seed) + ", \"passes\": 200}";
    std::ofstream(root.file("batch.json")) << batch << "]";
    ASSERT_TRUE(Model("--batch '" + root.path() + "' '" + root.file("batch.json") + "'"));
    for (int seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string dir = root.file("s" + std::to_string(seed));
        ASSERT_TRUE(Start(dir, true));
        ASSERT_TRUE(RunAll(Lines(dir + "/ops.txt")));
        std::vector<std::string> expected = Lines(dir + "/expected.txt");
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

// ---- conditions answered in place, against the general evaluation ----

// One-slot conditions of every shape over three classes that type their
// slots apart (int, float, bool, text; a float where another has an int, a
// text where another has a float; one class without most slots), walked over
// a class and over a parent's list, and text sort keys, one of them longer
// than a scratch text. Each pass runs twice: slots read in place (the
// default) and every program evaluated the general way. The lists, their
// order and what the evaluator and the active slots are left with agree.
TEST_F(RulePass, ConditionsAnsweredInPlaceSelectAsTheGeneralWay) {
    std::string attrs;
    for (int i = 0; i < 41; ++i) attrs += "{\"type\": 29, \"flags\": 1},";
    attrs += R"({"name": "a", "type": 29, "flags": 1}, {"name": "b", "type": 30, "flags": 1},
                {"name": "t", "type": 31, "flags": 1}, {"name": "f", "type": 28, "flags": 1})";
    auto unit = [](const std::string& slots) {
        return R"({"attributes": [{"index": 0}, {"index": 1}, {"index": 3}, )" + slots + "]}";
    };
    const std::string full = unit(R"({"index": "a", "type": 29, "length": 1}, {"index": "b", "type": 30, "length": 1},
        {"index": "t", "type": 31, "length": 1}, {"index": "f", "type": 28, "length": 1})");
    const std::string retyped = unit(R"({"index": "a", "type": 30, "length": 1}, {"index": "b", "type": 31,
        "length": 1}, {"index": "t", "type": 31, "length": 1}, {"index": "f", "type": 29, "length": 1})");
    const std::string few = unit(R"({"index": "a", "type": 29, "length": 1})");
    // Paths 4c+k: slot k (a, b, t, f) of rule class c; 16 the target's a;
    // 17 an indexed a of the class of all.
    std::string paths;
    for (int c = 0; c < 4; ++c)
        for (const char* n : {"a", "b", "t", "f"})
            paths += std::string(paths.empty() ? "" : ",") + "{\"kind\": \"#\", \"ids\": [" + std::to_string(c) +
                     ", \"" + n + "\"]}";
    paths += R"(, {"kind": 0, "ids": ["a"]}, {"kind": "#", "ids": [3, "a"], "index": [null, "0"]})";
    struct Cond {
        std::string json;
        bool planned;  // answered in place wherever its slot holds a number
    };
    std::vector<Cond> conds;
    auto one = [&](int cls, const std::string& tuple, bool planned, const std::string& more = "", int level = 1) {
        conds.push_back({"{\"level\": " + std::to_string(level) + ", \"place\": \"svrcli\", \"slots\": [" + std::to_string(cls) +
                             "], \"tuple\": \"" + tuple + "\"" + more + "}",
                         planned});
    };
    const char* ops[] = {"<", "<=", ">", ">=", "==", "!="};
    for (int k : {0, 1, 3})
        for (const char* op : ops)
            for (const char* constant : {"5", "2.5"})
                one(3, "path(" + std::to_string(12 + k) + ") " + op + " " + constant, true);
    for (const char* op : {"<", "=="}) one(3, std::string("path(14) ") + op + " 5", true);
    one(0, "path(0) > 4", true);   // a class of its own
    one(0, "path(12) > 4", true);  // the class of all, standing for the same slot
    one(3, "path(16) > 4", false);
    one(3, "path(17) > 4", false);
    one(3, "5 > path(12)", false);
    one(3, "path(12) >= 5", true, ", \"joins\": [42]");
    one(3, "path(12) + 1 > 5", false);
    // The parent and its children, which walk its list.
    const int parent = int(conds.size());
    one(3, "path(12) < 7", true);
    const char* childTuples[] = {"path(13) > 2.5", "path(15) == 1", "path(14) < 5", "path(12) != 3"};
    for (int i = 0; i < 4; ++i)
        conds.push_back({"{\"level\": " + std::to_string(2 + i) + ", \"place\": \"svrcli\", \"slots\": [3], " +
                             "\"parent\": " + std::to_string(parent) + ", \"inherited\": 1, \"tuple\": \"" +
                             childTuples[i] + "\"" + (i == 1 ? ", \"joins\": [41]" : "") + "}",
                         true});
    const int sorted = int(conds.size());
    conds.push_back({R"J({"level": 1, "place": "svrcli", "slots": [3], "sort_type": 31, "sort": "path(14)",
                         "direction": 1})J",
                     false});
    conds.push_back({R"J({"level": 1, "place": "svrcli", "slots": [0], "sort_type": 31, "sort": "path(2)",
                         "direction": 0})J",
                     false});
    // A class left standing for another slot by a condition of pairs: the
    // general way reads that slot's instance, not the one walked.
    conds.push_back({R"({"level": 1, "place": "svrcli", "slots": [0, 1], "joins": [41, 41]})", false});
    one(0, "path(4) > 2", false, "", 2);
    std::string condJson;
    for (const Cond& c : conds) condJson += (condJson.empty() ? "" : ",") + c.json;
    const std::string description = R"({"files": [
        {"type": "ugd", "name": "main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "main.ugr", "attributes": [)" + attrs + R"(], "actor": [0, 0, 41],
         "classes": [)" + full + "," + retyped + "," + few + R"(],
         "rules": {"paths": [)" + paths + R"(], "members": [{"substance": 0}, {"substance": 1}, {"substance": 2}],
                   "classes": [{"side": "svrcli", "members": [0]}, {"side": "svrcli", "members": [1]},
                               {"side": "svrcli", "members": [2]}, {"side": "svrcli", "members": [0, 1, 2]}],
                   "conditions": [)" + condJson + R"(]}},
        {"type": "ugs", "name": "main.ugs"},
        {"type": "gsc", "name": "main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "main.ugi", "lines": ["one"]}]})";
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), description));
    zone = std::make_unique<PassZone>();
    zone->SetNetType(NET_CLIENT);
    ASSERT_TRUE(zone->LoadUGD(dir.file("main.ugd").c_str(), false));
    zone->CreateVariableInstance();
    zone->RuleSpace(0).AdjustCondtionOrder(nullptr, 0);

    // Values at the edges of each type; texts empty, absent, and two that
    // differ only past a scratch text's length.
    const int32_t ints[] = {0, 5, -3, 4, 6, 7, 2, 9};
    const float floats[] = {2.5f, -0.0f, 5.0f, std::numeric_limits<float>::quiet_NaN(), 2.4f, 7.5f, 0.0f, 3.0f};
    const uint64_t bools[] = {1, 0, 0x100, 0xFF, 1, 0, 1, 0x101};
    const std::string longText(2100, 'x');
    const char* texts[] = {"b", "", nullptr, "a", "ab", "\xc3\xa9", "5", "a"};
    std::vector<SInstance*> made;
    for (int n = 0; n < 24; ++n) {
        SInstance* i = zone->CreateInstance(unsigned(n % 3), 0, nullptr, nullptr, -1, 0);
        ASSERT_NE(i, nullptr);
        for (uint32_t slot = 41; slot <= 44 && slot < i->nwSlotCount; ++slot) {
            const int v = (n + int(slot)) % 8;
            switch (i->pndType[slot]) {
                case EDT_INT: i->uData[slot].nData = ints[v]; break;
                case EDT_FLOAT: i->uData[slot].fData = floats[v]; break;
                case EDT_BOOL: i->uData[slot].raw = bools[v]; break;
                case EDT_STRING:
                    FreeText(i->uData[slot].pcData);
                    i->uData[slot].pcData = nullptr;
                    if (n == 3 || n == 6) i->uData[slot].pcData = DupText((longText + (n == 3 ? "a" : "b")).c_str(), 2101);
                    else if (texts[v]) i->uData[slot].pcData = DupText(texts[v], strlen(texts[v]));
                    break;
            }
        }
        zone->FiniAddInstance(i);
        zone->ids[i] = n;
        made.push_back(i);
    }
    made[5]->ucActState = 0;  // not live: no part in any list

    // The pass's lists (instance numbers, or -1), the sort keys, and the
    // evaluator's and active slots' state after it.
    auto pass = [&](bool inPlace) {
        zone->SetDirectCompare(inPlace);
        zone->UpdateRuleData();
        std::vector<std::vector<int>> out;
        for (const SPick& pick : zone->RuleSpace(0).m_conditions) {
            std::vector<int> list;
            for (SInstanceIndex* e = pick.tuples[0].head; e; e = e->next) list.push_back(zone->Id(e->instance));
            out.push_back(list);
        }
        CVokRuleSpace& space = zone->RuleSpace(0);
        out.push_back({zone->ErrorCode(), zone->LastExpressionId(), int(zone->LastResultType()),
                       zone->ScratchInUse(), zone->Id(space.ActInstance(0)), zone->Id(zone->TargetInstance())});
        return out;
    };
    const auto inPlace = pass(true);
    const auto general = pass(false);
    zone->SetDirectCompare(true);
    ASSERT_EQ(inPlace.size(), general.size());
    size_t matched = 0;
    for (size_t c = 0; c < inPlace.size(); ++c) {
        EXPECT_EQ(inPlace[c], general[c]) << (c < conds.size() ? conds[c].json : "the evaluator's state");
        if (c < conds.size()) matched += inPlace[c].size();
    }
    EXPECT_GT(matched, 200u);
    // The long texts are cut alike: equal keys, the match order kept.
    const std::vector<int>& keys = inPlace[size_t(sorted)];
    const auto at3 = std::find(keys.begin(), keys.end(), 3), at6 = std::find(keys.begin(), keys.end(), 6);
    ASSERT_TRUE(at3 != keys.end() && at6 != keys.end());
    EXPECT_LT(at6 - keys.begin(), at3 - keys.begin());

    // The table reaches the in-place answers, not only the general way.
    CVokRuleSpace& space = zone->RuleSpace(0);
    CVokExpress::SSlotCompare plan;
    for (size_t c = 0; c < conds.size(); ++c) {
        const SPick& pick = space.m_conditions[c];
        space.ClassInstance(&pick);
        if (pick.tupleExpress == kNoIndex && pick.sortExpress == kNoIndex) continue;
        if (pick.sortExpress != kNoIndex) {
            EXPECT_TRUE(zone->PlanSlotText(pick.sortExpress, 0, plan)) << conds[c].json;
            continue;
        }
        EXPECT_EQ(zone->PlanSlotCompare(pick.tupleExpress, 0, plan), conds[c].planned) << conds[c].json;
    }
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
