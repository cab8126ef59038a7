// Built-in functions 0-12 on the match lists of games with conditions,
// assembled by tools/make_gamedata.py from the rule model's game form: a
// table of call sequences between rule passes, the iteration cursor across
// the deletion of the instance it stands on, and instance comparison of
// instances with different slot counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/data/Instance.h"
#include "game/runtime/zone/VokZone.h"
#include "platform/Platform.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/game/runtime/dispatch/BuiltinDecls.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace matchbuiltins {

// The step tables write these slots as the texts "41" and "42", so a change here has to be made
// there too.
constexpr uint32_t kA = 41, kB = 42;

// A file that cannot be opened gives an empty string, which Start then turns into a failure
// because it does not find the text it looks for.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MatchBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is the fixture's own counter, moved on by Pass. The function holds a pointer
        // to the fixture, which is why TearDown takes it out again.
        vokplat::SetTickSource([this] { return now; });
    }
    void TearDown() override { vokplat::SetTickSource(nullptr); }

    // A game of the rule model's form ({"conditions", "stories"}) with the
    // built-ins declared.
    bool Start(const std::string& game) {
        // The temporary stream closes at the end of this statement, so the case is completely on
        // disk before the tool reads it.
        std::ofstream(dir.file("case.json")) << "{\"game\": " << game << ", \"ops\": []}";
        std::string cmd = "python3 '" + voktest::SourcePath("tools/rulemodel.py") + "' --case '" + dir.path() +
                          "' '" + dir.file("case.json") + "'";
        if (std::system(cmd.c_str()) != 0) return false;
        std::string json = ReadAll(dir.file("game.json"));
        const std::string ugr = "\"name\": \"g/main.ugr\", ";
        size_t at = json.find(ugr);
        if (at == std::string::npos) return false;
        // The declarations are spliced in straight after the name entry. The search needs the
        // tool's exact spacing; if its output is laid out differently, Start returns false instead
        // of loading a game without built-ins.
        json.insert(at + ugr.size(), "\"functions\": [" + voktest::BuiltinRecords() + "], ");
        if (!voktest::MakeGameData(dir.path(), json)) return false;
        // A new zone replaces the one of an earlier Start, and the instances that zone held must
        // not be used afterwards.
        zone = std::make_unique<CVokZone>();
        zone->SetNetType(NET_CLIENT);
        if (!zone->LoadUGD(dir.file("g/main.ugd").c_str(), false)) return false;
        zone->CreateVariableInstance();
        zone->RuleSpace(0).AdjustCondtionOrder(nullptr, 0);
        return true;
    }
    SInstance* Add(unsigned cls, int32_t a, int32_t b) {
        SInstance* i = zone->CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
        if (!i) return nullptr;
        // Both values are written before FiniAddInstance, so the instance already has them when it
        // is added.
        i->uData[kA].nData = a;
        i->uData[kB].nData = b;
        zone->FiniAddInstance(i);
        // Numbers start at 1 in the order of adding. A deleted instance keeps its entry, so later
        // ones do not take over its number, but that number must not be used in a step any more.
        byId[int(byId.size()) + 1] = i;
        return i;
    }
    void Pass() {
        now += 16;
        zone->UpdateRuleData();
    }
    SPick& Cond(size_t n) { return zone->RuleSpace(0).m_conditions[n]; }
    // Entry n of the first match list of condition c.
    SInstance* Entry(size_t c, int n) {
        // Takes n steps along the list and gives null when the list ends first. Condition c must
        // have at least one match list.
        SInstanceIndex* e = Cond(c).tuples[0].head;
        while (e && n--) e = e->next;
        return e ? e->instance : nullptr;
    }
    // An argument or an answer: "cN" condition N, "iN" instance N, "eN"
    // entry N of condition 0's first list, "0" null, else a number.
    uint64_t Value(const std::string& token) {
        if (token.empty() || token == "0") return 0;
        // This number leaves out the first character and fits the letter forms alone. A plain
        // number such as "41" is parsed again as a whole in the default branch, where the signed
        // cast makes "-1" fill all 64 bits.
        int n = std::atoi(token.c_str() + 1);
        switch (token[0]) {
            case 'c': return uint64_t(reinterpret_cast<uintptr_t>(&Cond(size_t(n))));
            case 'i': return uint64_t(reinterpret_cast<uintptr_t>(byId[n]));
            case 'e': return uint64_t(reinterpret_cast<uintptr_t>(Entry(0, n)));
            default: return uint64_t(int64_t(std::atoi(token.c_str())));
        }
    }
    // Calls built-in `id`; the answer as a pointer for those that answer
    // instances, else the low 32 bits (the low byte for a bool).
    uint64_t Call(int id, const std::vector<std::string>& args) {
        SFuncCallParam b;
        b.funcId = id;
        for (size_t i = 0; i < args.size(); ++i) b.values[i].raw = Value(args[i]);
        // Cleared first, so that a built-in which writes no answer reads as 0; the steps for 7
        // rely on this with their expected "0".
        b.result.raw = 0;
        EXPECT_TRUE(zone->Call(&b)) << id;
        // The declaration starts with the code of the return type: 32 is read as a pointer and 28
        // as a bool. Other answers are widened with their sign, to compare equal to what Value
        // makes of a negative number.
        const char* ret = voktest::kBuiltinDeclared[id];
        if (ret[0] == '3' && ret[1] == '2') return b.result.raw;
        if (ret[0] == '2' && ret[1] == '8') return b.result.bData;
        return uint64_t(int64_t(b.result.nData));
    }

    uint32_t now = 1000;
    // Declared before the zone and so destroyed after it: the game's folder is still there while
    // the zone goes.
    voktest::TempDir dir;
    std::unique_ptr<CVokZone> zone;
    // Does not own the instances. They belong to the zone, or to the local records of
    // InstanceComparison.
    std::map<int, SInstance*> byId;
};

struct Step {
    // "add C A B", "pass", "del N", or a call: id, arguments, answer.
    std::string op;
    int id = -1;
    std::vector<std::string> args;
    std::string want;
};

struct Case {
    const char* name;
    const char* game;
    std::vector<Step> steps;
};

// A text in op is how the loop tells a command from a call, so Fn leaves it empty and Op leaves
// the call's fields at their defaults.
Step Op(const char* op) { return {op}; }
Step Fn(int id, std::vector<std::string> args, const char* want) { return {"", id, std::move(args), want}; }

const char* const kOneSlot =
    R"({"conditions": [{"level": 1, "slots": [0]}], "stories": []})";

// The numbers in "slots" are classes, one match list for each. A list has an entry per tuple,
// newest first, so after three adds e0 is i3. With slots [0, 1], i1 and i2 of class 0 and i3 of
// class 1, the tuples are (i1, i3) and (i2, i3): i3 counts 2 and i1 counts 1. With slots [0, 0] i1
// stands in both lists and still counts 2, as the first list alone is taken.
const std::vector<Case>& Cases() {
    // The cursor carries over from call to call. In the case of the absent slot, two calls with
    // 5000 answer e0 and e1, so the call with -1 finds the end and answers 0, and the one after it
    // starts again at e0. In the case of 7, the cursor is put on e1 and 5 gives e2; i4 is not in
    // the list and leaves it there, so 5 then gives 0.
    static const std::vector<Case> cases = {
        {"0: a slot-less true condition gives 1, two slots with five tuples 5, none 0",
         R"({"conditions": [{"level": 1, "slots": []}, {"level": 1, "slots": [0, 1]}], "stories": []})",
         {Op("add 0 0 0"), Op("add 1 0 0"), Op("add 1 0 0"), Op("add 1 0 0"), Op("add 1 0 0"), Op("add 1 0 0"),
          Op("pass"), Fn(0, {"c0"}, "1"), Fn(0, {"c1"}, "5"), Fn(0, {"0"}, "0")}},
        {"5 four times on three entries, then again from the head",
         kOneSlot,
         {Op("add 0 0 0"), Op("add 0 0 0"), Op("add 0 0 0"), Op("pass"), Fn(5, {"c0"}, "e0"), Fn(5, {"c0"}, "e1"),
          Fn(5, {"c0"}, "e2"), Fn(5, {"c0"}, "0"), Fn(5, {"c0"}, "e0"), Fn(5, {"0"}, "0")}},
        {"6 with slot 0 is 5 whatever the value",
         kOneSlot,
         {Op("add 0 7 0"), Op("add 0 7 0"), Op("add 0 7 0"), Op("pass"), Fn(6, {"c0", "0", "7"}, "e0"),
          Fn(6, {"c0", "0", "7"}, "e1"), Fn(6, {"c0", "0", "7"}, "e2"), Fn(6, {"c0", "0", "7"}, "0"),
          Fn(6, {"c0", "0", "7"}, "e0")}},
        // Newest first: i3 (a 5), i2 (a 7), i1 (a 5).
        {"6 passes over entries holding the value, from the head and after the cursor",
         kOneSlot,
         {Op("add 0 5 0"), Op("add 0 7 0"), Op("add 0 5 0"), Op("pass"), Fn(6, {"c0", "41", "5"}, "i2"),
          Fn(6, {"c0", "41", "5"}, "0"), Fn(6, {"c0", "41", "7"}, "i3"), Fn(6, {"c0", "41", "7"}, "i1"),
          Fn(6, {"c0", "41", "7"}, "0")}},
        {"6, 9 and 10 with a slot past the instances' slots or below 0: the slot is absent",
         kOneSlot,
         {Op("add 0 0 0"), Op("add 0 0 0"), Op("pass"), Fn(6, {"c0", "5000", "0"}, "e0"),
          Fn(6, {"c0", "5000", "0"}, "e1"), Fn(6, {"c0", "-1", "0"}, "0"), Fn(6, {"c0", "-1", "0"}, "e0"),
          Fn(9, {"c0", "5000", "0"}, "0"), Fn(9, {"c0", "-2", "0"}, "0"), Fn(10, {"c0", "5000", "0"}, "0"),
          Fn(10, {"c0", "-2", "0"}, "0"), Fn(10, {"c0", "65535", "0"}, "0")}},
        {"7 moves the cursor onto an instance of the list, clears it with null, ignores others",
         R"({"conditions": [{"level": 1, "slots": [0]}, {"level": 1, "slots": [1]}], "stories": []})",
         {Op("add 0 0 0"), Op("add 0 0 0"), Op("add 0 0 0"), Op("add 1 0 0"), Op("pass"), Fn(7, {"c0", "e1"}, "0"),
          Fn(5, {"c0"}, "e2"), Fn(7, {"c0", "i4"}, "0"), Fn(5, {"c0"}, "0"), Fn(7, {"c0", "e0"}, "0"),
          Fn(7, {"c0", "0"}, "0"), Fn(5, {"c0"}, "e0"), Fn(7, {"0", "e0"}, "0")}},
        {"1 counts the instance in the first list that holds it",
         R"({"conditions": [{"level": 1, "slots": [0, 0]}, {"level": 1, "slots": [0, 1]}, {"level": 1, "slots": []}],
             "stories": []})",
         {Op("add 0 0 0"), Op("add 0 0 0"), Op("add 1 0 0"), Op("pass"), Fn(1, {"c0", "i1"}, "2"),
          Fn(1, {"c1", "i3"}, "2"), Fn(1, {"c1", "i1"}, "1"), Fn(1, {"c0", "i3"}, "0"), Fn(1, {"c2", "i1"}, "0"),
          Fn(1, {"0", "i1"}, "0"), Fn(1, {"c0", "0"}, "0")}},
        {"8 and 9 draw among the entries; nothing from an empty list or no match",
         R"({"conditions": [{"level": 1, "slots": [0]}, {"level": 1, "slots": [1]}], "stories": []})",
         {Op("add 0 5 0"), Op("add 0 7 0"), Op("add 0 5 0"), Op("pass"), Fn(8, {"c1"}, "0"), Fn(8, {"0"}, "0"),
          Fn(9, {"c0", "41", "7"}, "i2"), Fn(9, {"c0", "41", "6"}, "0"), Fn(9, {"c1", "41", "5"}, "0"),
          Fn(9, {"0", "41", "5"}, "0")}},
        {"10 takes the first match, slot list by slot list",
         R"({"conditions": [{"level": 1, "slots": [0, 1]}], "stories": []})",
         {Op("add 0 5 0"), Op("add 1 7 0"), Op("add 1 7 3"), Op("pass"), Fn(10, {"c0", "41", "5"}, "i1"),
          Fn(10, {"c0", "41", "7"}, "i3"), Fn(10, {"c0", "42", "0"}, "i1"), Fn(10, {"c0", "42", "3"}, "i3"),
          Fn(10, {"c0", "41", "8"}, "0"), Fn(10, {"0", "41", "5"}, "0")}},
        {"2, 3 and 4 fill a manual condition now and add and take instances",
         R"({"conditions": [{"level": 1, "slots": [0], "manual": 1}, {"level": 1, "slots": [0]}], "stories": []})",
         {Op("add 0 0 0"), Op("add 0 0 0"), Op("pass"), Fn(0, {"c0"}, "0"), Fn(0, {"c1"}, "2"),
          Fn(3, {"c0", "i1"}, "0"), Fn(0, {"c0"}, "1"), Fn(4, {"c0", "i1"}, "0"), Fn(0, {"c0"}, "0"),
          Fn(2, {"c0"}, "0"), Fn(0, {"c0"}, "2"), Fn(2, {"0"}, "0")}},
        {"12 counts the conditions of a level entry; past the tables 0",
         R"({"conditions": [{"level": 1, "slots": [0]}, {"level": 1, "slots": []}, {"level": 2, "slots": []}],
             "stories": []})",
         {Fn(12, {"0"}, "2"), Fn(12, {"1"}, "1"), Fn(12, {"2"}, "0"), Fn(12, {"-1"}, "0"),
          Fn(12, {"100000"}, "0")}},
    };
    return cases;
}

TEST_F(MatchBuiltins, CallsBetweenPasses) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Numbering starts again at 1 for each case, and the old entries point into the zone that
        // Start is about to replace.
        byId.clear();
        ASSERT_TRUE(Start(c.game));
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.op.empty() ? std::to_string(s.id) + " -> " + s.want : s.op);
            std::istringstream in(s.op);
            std::string op;
            in >> op;
            if (op == "add") {
                unsigned cls;
                int a, b;
                in >> cls >> a >> b;
                ASSERT_TRUE(Add(cls, a, b));
            } else if (op == "pass") {
                Pass();
            } else if (op == "del") {
                int n;
                in >> n;
                ASSERT_TRUE(zone->DelInstance(byId[n]));
            } else {
                // Steps made by Fn have an empty op and end up here. An expected "eN" is looked up
                // in the list as it stands now, while "iN" names a fixed instance.
                EXPECT_EQ(Call(s.id, s.args), Value(s.want));
            }
        }
    }
}

// The cursor stands on an instance between passes; when that instance goes,
// the cursor goes with it and the next call starts from the head instead of
// taking a new instance for the old one.
TEST_F(MatchBuiltins, CursorForgetsADeletedInstance) {
    ASSERT_TRUE(Start(kOneSlot));
    ASSERT_TRUE(Add(0, 0, 0) && Add(0, 0, 0));
    Pass();
    SInstance* first = Entry(0, 0);
    EXPECT_EQ(Call(5, {"c0"}), Value("e0"));
    EXPECT_EQ(Cond(0).cursor, first);
    ASSERT_TRUE(zone->DelInstance(first));
    Pass();
    // The cursor is an instance pointer, and a new instance may get the address of the deleted
    // one. A cursor left standing would then match the new head, and the call for e0 below would
    // answer e1.
    EXPECT_EQ(Cond(0).cursor, nullptr);
    ASSERT_TRUE(Add(0, 0, 0));
    Pass();
    EXPECT_EQ(Cond(0).tuples[0].count, 2u);
    EXPECT_EQ(Call(5, {"c0"}), Value("e0"));
    EXPECT_EQ(Call(5, {"c0"}), Value("e1"));
}

// 11 compares only the slots both instances have (whichever has more),
// texts by address, arrays (of the class's array length) as sets with as
// many zeros; slots typed differently are passed over.
TEST_F(MatchBuiltins, InstanceComparison) {
    ASSERT_TRUE(Start(kOneSlot));
    // Two arrays with equal content but different addresses. They are static, like the type
    // tables, so that the lambdas can name them without a capture and still convert to plain
    // function pointers.
    static char text[] = "t", other[] = "t";
    static const uint32_t kTypes[8] = {EDT_INT, EDT_FLOAT, EDT_STRING, EDT_ABSENT,
                                       EDT_INT, EDT_INT,   EDT_INT,    EDT_INT};
    static const uint32_t kRetyped[8] = {EDT_FLOAT, EDT_FLOAT, EDT_STRING, EDT_ABSENT,
                                         EDT_INT,   EDT_INT,   EDT_INT,    EDT_INT};
    // Slot 4 of class 0 becomes an array of three.
    SSubstance* cls = zone->MutableSubstance(0);
    ASSERT_TRUE(cls && cls->arrayLength.size() > 6);
    // Slots 4 to 6 now form the array and slot 7 follows it. This holds for instances of class 0;
    // records without a class have a plain number in slot 4.
    cls->arrayLength[4] = 3;
    struct Row {
        const char* name;
        uint16_t slotsA, slotsB;
        void (*change)(SInstance& a, SInstance& b);
        uint64_t want;
        std::vector<int32_t> arrayA = {}, arrayB = {};
    };
    // {4, 4, 5} and {5, 4, 5} are both the set 4, 5 and so equal, but {4, 0, 4} and {4, 0, 0}
    // differ by one zero against two. In the last row A ends at slot 5, so just its 4, 5 is
    // compared with B's 5, 4, and the 9 in slot 6 is not looked at.
    const Row rows[] = {
        {"equal, B has more slots", 3, 6, [](SInstance&, SInstance& b) { b.uData[4].nData = 9; }, 1},
        {"equal, A has more slots", 6, 3, [](SInstance& a, SInstance&) { a.uData[5].nData = 9; }, 1},
        {"a number differs", 3, 3, [](SInstance&, SInstance& b) { b.uData[0].nData = 5; }, 0},
        {"a float differs", 3, 6, [](SInstance&, SInstance& b) { b.uData[1].fData = 2.5f; }, 0},
        {"equal texts at other addresses differ", 3, 3, [](SInstance&, SInstance& b) { b.uData[2].pcData = other; },
         0},
        {"a slot typed differently is passed over", 3, 3,
         [](SInstance& a, SInstance& b) {
             a.pndType = kRetyped;
             b.uData[0].nData = 5;
         },
         1},
        {"an absent slot is passed over", 6, 6, [](SInstance&, SInstance& b) { b.uData[3].nData = 5; }, 1},
        {"arrays holding the same elements in another order", 8, 8, [](SInstance&, SInstance&) {}, 1, {4, 5, 6},
         {6, 4, 5}},
        {"arrays with repeats compare as sets", 8, 8, [](SInstance&, SInstance&) {}, 1, {4, 4, 5}, {5, 4, 5}},
        {"an element of A missing from B", 8, 8, [](SInstance&, SInstance&) {}, 0, {4, 5, 6}, {4, 5, 5}},
        {"an element of B missing from A", 8, 8, [](SInstance&, SInstance&) {}, 0, {4, 5, 5}, {4, 5, 6}},
        {"as many zeros on each side", 8, 8, [](SInstance&, SInstance&) {}, 0, {4, 0, 4}, {4, 0, 0}},
        {"the slot after the array is compared", 8, 8, [](SInstance&, SInstance& b) { b.uData[7].nData = 1; }, 0,
         {4, 5, 6}, {4, 5, 6}},
        {"an array cut by the smaller slot count", 6, 8, [](SInstance&, SInstance&) {}, 1, {4, 5}, {5, 4, 9}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<SInstance> a = MakeInstanceRecord(true, r.slotsA), b = MakeInstanceRecord(true, r.slotsB);
        for (SInstance* i : {a.get(), b.get()}) {
            i->pndType = kTypes;
            // Rows with array values get class 0, whose array length applies; the others get no
            // class. Slots 0 to 2 are filled for every row, so no row may have fewer than 3 slots.
            i->ndSubID = r.arrayA.empty() ? 0xFFFFFFFF : 0;
            i->uData[0].nData = 4;
            i->uData[1].fData = 1.5f;
            i->uData[2].pcData = text;
        }
        for (size_t k = 0; k < r.arrayA.size(); ++k) a->uData[4 + k].nData = r.arrayA[k];
        for (size_t k = 0; k < r.arrayB.size(); ++k) b->uData[4 + k].nData = r.arrayB[k];
        // Runs after the common values are set, so that the row's difference is not written over.
        r.change(*a, *b);
        byId[1] = a.get();
        byId[2] = b.get();
        EXPECT_EQ(Call(11, {"i1", "i2"}), r.want);
        // The answer must not depend on which side comes first, neither for slot counts nor for
        // array elements. A null on either side gives 0.
        EXPECT_EQ(Call(11, {"i2", "i1"}), r.want);
        EXPECT_EQ(Call(11, {"i1", "0"}), 0u);
        EXPECT_EQ(Call(11, {"0", "i2"}), 0u);
        // The texts are static arrays and not the records' own, so the pointers are taken out
        // before the records are destroyed.
        a->uData[2].pcData = b->uData[2].pcData = nullptr;
    }
}

}  // namespace matchbuiltins
