// The expression evaluator over games written by the independent assembler:
// typing rules, short-circuits, conversions, attribute paths and the limits
// on nesting, scratch texts and item counts.
#include <bit>
#include <climits>
#include <cstring>
#include <deque>

#include "game/data/Instance.h"
#include "tests/game/runtime/expressions/ExprFixture.h"

using namespace VokD3D;
using voktest::ExprGame;
using voktest::ExprTest;

namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

// A test-owned item array appended to rule space 0 as a new expression.
class RawExpressions {
public:
    explicit RawExpressions(CVokExpress& rt) : m_rt(rt) {}
    // The rule space lets go of the items before they go.
    ~RawExpressions() { m_rt.ClearUGDData(); }
    int32_t Add(CVokExpress& rt, std::vector<SRunOperate> items) {
        m_arrays.push_back(std::move(items));
        SRunExpress e;
        e.itemCount = uint16_t(m_arrays.back().size());
        e.items = m_arrays.back().data();
        rt.RuleSpace(0).m_expresses.push_back(e);
        rt.CheckExpressions();
        return int32_t(rt.RuleSpace(0).m_expresses.size() - 1);
    }

private:
    CVokExpress& m_rt;
    std::deque<std::vector<SRunOperate>> m_arrays;
};

SRunOperate Item(uint32_t type, uint32_t value) {
    SRunOperate o;
    o.type = type;
    o.value.raw = value;
    return o;
}
SRunOperate Op(uint32_t op) { return Item(1, op); }

}  // namespace

// Each case: an infix text, the requested type, and what comes out.
TEST_F(ExprTest, ExpressionsEvaluateByTheTypingRules) {
    struct Case {
        const char* text;
        uint32_t type;
        bool ok;
        uint32_t resultType;  // before conversion
        uint32_t value;       // low 32 bits of the result (texts: see `text`)
        const char* textOut = nullptr;
    };
    const Case cases[] = {
        {"7 / 2", 30, true, 30, FloatBits(3.5f)},
        {"7 % 0", 29, true, 29, 0},
        {"7.5 % 2", 29, true, 29, 1},
        {"7 / 0", 30, true, 30, FloatBits(0.0f)},
        {"7.5 / 0", 30, true, 30, FloatBits(0.0f)},
        {"0 - 7 % 3", 29, true, 29, uint32_t(-1)},
        {"2.9", 29, true, 30, 2},
        {"0 - 2.9", 29, true, 30, uint32_t(-2)},
        {"3000000000.0", 29, true, 30, uint32_t(INT_MAX)},
        {"0 - 3000000000.0", 29, true, 30, uint32_t(INT_MIN)},
        {"2147483647 + 1", 29, true, 29, uint32_t(INT_MIN)},
        {"65536 * 65536", 29, true, 29, 0},
        {"(0 - 2147483647 - 1) % (0 - 1)", 29, true, 29, 0},
        {"(0 - 2147483647 - 1) / (0 - 1)", 30, true, 30, FloatBits(2147483648.0f)},
        {"3", 30, true, 29, FloatBits(3.0f)},
        {"true", 29, true, 28, 1},
        {"true + 2", 29, true, 29, 3},
        {"true && 5", 29, true, 29, 1},
        {"false || 2.5", 29, true, 29, 0},
        {"true < false", 28, true, 28, 0},
        {"false < true", 28, true, 28, 1},
        {"16777217 == 16777216.0", 28, true, 28, 1},
        {"1 < 2 == true", 28, true, 28, 1},
        {"1 + \"a\"", 29, false, 0, 0},
        {"true + \"a\"", 28, false, 0, 0},
        {"\"ab\" + \"cd\"", 31, true, 31, 0, "abcd"},
        {"\"abcab\" - \"ab\"", 31, true, 31, 0, "cab"},
        {"\"abc\" - \"x\"", 31, true, 31, 0, "abc"},
        {"\"\" + \"\"", 31, true, 31, 0, nullptr},
        {"\"ab\" < \"b\"", 28, true, 28, 1},
        {"\"ab\" == \"ab\"", 28, true, 28, 1},
        {"\"ab\" + \"c\" == \"abc\"", 28, true, 28, 1},
        {"\"ab\"", 58, true, 31, 0},
        {"\"ab\"", 29, true, 31, 0},
        {"\"ab\"", 32, true, 31, 0},
        {"5", 31, true, 29, 0, nullptr},
    };
    std::string exprs;
    for (const Case& c : cases) {
        std::string t = c.text;
        std::string esc;
        for (char ch : t) esc += ch == '"' ? std::string("\\\"") : std::string(1, ch);
        exprs += (exprs.empty() ? "" : ",") + Quote(esc);
    }
    ExprGame game;
    game.rules = "{\"expressions\": [" + exprs + "]}";
    ASSERT_TRUE(Load(game));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        UVokData out{};
        bool ok = rt->ExecExpID(c.type, out, int32_t(i));
        ASSERT_EQ(ok, c.ok);
        EXPECT_EQ(rt->ScratchInUse(), 0);
        if (!ok) {
            EXPECT_EQ(out.raw, 0u);
            continue;
        }
        EXPECT_EQ(rt->LastResultType(), c.resultType);
        if (c.type == 31) {
            if (c.textOut)
                EXPECT_STREQ(out.pcData, c.textOut);
            else
                EXPECT_EQ(out.pcData, nullptr);
            FreeText(out.pcData);
        } else {
            EXPECT_EQ(uint32_t(out.raw), c.value);
        }
    }
}

// A deciding left operand leaves the right one unevaluated: its calls are
// never made, in chains too.
TEST_F(ExprTest, AndOrSkipTheirRightOperandWhenTheLeftDecides) {
    struct Case {
        const char* text;
        uint32_t value;
        std::vector<int> calls;
    };
    const Case cases[] = {
        {"false && call(0)", 0, {}},
        {"true || call(0)", 1, {}},
        {"true && call(0)", 1, {0}},
        {"false || call(1)", 0, {1}},
        {"false && call(0) && call(1) && call(0)", 0, {}},
        {"(false && call(0)) || call(1)", 0, {1}},
        {"(true || call(0)) && call(1)", 0, {1}},
        {"call(1) && call(0)", 0, {1}},
        {"call(0) || call(1)", 1, {0}},
        {"call(1) || call(0) && call(1)", 0, {1, 0, 1}},
        {"call(2) > 0 && call(0)", 1, {2, 0}},
        {"0 && call(0)", 0, {0}},
    };
    std::string exprs;
    for (const Case& c : cases) exprs += (exprs.empty() ? "" : ",") + Quote(c.text);
    ExprGame game;
    game.functions = R"J([{"id": 0, "return": 28}, {"id": 1, "return": 28}, {"id": 2, "return": 29}])J";
    game.rules = R"J({"calls": [{"function": 0}, {"function": 1}, {"function": 2}], "expressions": [)J" + exprs + "]}";
    ASSERT_TRUE(Load(game));
    RecordBuiltins([](int id, SFuncCallParam& b) { b.result.raw = id == 0 ? 1 : id == 1 ? 0 : 5; });
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        calls.clear();
        UVokData out{};
        ASSERT_TRUE(rt->ExecExpID(29, out, int32_t(i)));
        EXPECT_EQ(uint32_t(out.raw), cases[i].value);
        EXPECT_EQ(calls, cases[i].calls);
    }
}

// Arguments nest: sixteen evaluations deep works, the seventeenth fails
// the whole expression; a call whose argument is its own expression stops
// there as well.
TEST_F(ExprTest, NestingStopsAtSixteenEvaluations) {
    for (int chain : {15, 16}) {
        SCOPED_TRACE(chain);
        std::string callsJson;
        for (int k = 0; k < chain; ++k)
            callsJson += std::string(k ? "," : "") + "{\"function\": 0, \"args\": [" +
                         (k + 1 < chain ? Quote("call(" + std::to_string(k + 1) + ") + 1") : Quote("1")) + "]}";
        ExprGame game;
        game.functions = R"J([{"id": 0, "return": 29, "params": [29]}])J";
        game.rules = R"J({"expressions": ["call(0)"], "calls": [)J" + callsJson + "]}";
        ASSERT_TRUE(Load(game));
        RecordBuiltins([](int, SFuncCallParam& b) { b.result.nData = b.values[0].nData; });
        UVokData out{};
        bool ok = rt->ExecExpID(29, out, 0);
        EXPECT_EQ(ok, chain == 15);
        EXPECT_EQ(out.nData, chain == 15 ? chain : 0);
        if (!ok) EXPECT_EQ(rt->ErrorCode(), 6);
        EXPECT_EQ(rt->FrameDepth(), 0);
    }
    ExprGame self;
    self.functions = R"J([{"id": 0, "return": 29, "params": [29]}])J";
    self.rules = R"J({"expressions": ["call(0)"], "calls": [{"function": 0, "args": [0]}]})J";
    ASSERT_TRUE(Load(self));
    UVokData out{};
    EXPECT_FALSE(rt->ExecExpID(29, out, 0));
    EXPECT_EQ(rt->FrameDepth(), 0);
}

// Eight texts may live at once; a ninth fails the evaluation instead of
// writing past them. Joined texts are cut at 2,047 bytes, never inside a
// double-byte character.
TEST_F(ExprTest, ScratchTextsAreBoundedAndJoinsAreCut) {
    auto nested = [](int n) {
        std::string t;
        for (int i = 0; i < n; ++i) t += std::string(i ? " + (" : "") + "\\\"" + char('a' + i) + "\\\"";
        return t + std::string(size_t(n - 1), ')');
    };
    std::string a(1500, 'x'), b(1000, 'y');
    // 2,046 single bytes, then double-byte characters: the last that fits ends at 2,046.
    std::string gbkLeft(2045, 'z');
    ExprGame game;
    game.rules = "{\"expressions\": [\"" + nested(8) + "\", \"" + nested(9) + "\", \"\\\"" + a + "\\\" + \\\"" + b +
                 "\\\"\", \"\\\"" + gbkLeft + "\\\" + \\\"\\u4e2d\\u6587\\\"\"]}";
    ASSERT_TRUE(Load(game));
    UVokData out{};
    ASSERT_TRUE(rt->ExecExpID(31, out, 0));
    EXPECT_STREQ(out.pcData, "abcdefgh");
    EXPECT_FALSE(rt->ExecExpID(31, out, 1));
    EXPECT_EQ(rt->ErrorCode(), 8);
    EXPECT_EQ(out.pcData, nullptr);
    ASSERT_TRUE(rt->ExecExpID(31, out, 2));
    EXPECT_EQ(strlen(out.pcData), 2047u);
    EXPECT_EQ(std::string(out.pcData), a + b.substr(0, 547));
    ASSERT_TRUE(rt->ExecExpID(31, out, 3));
    // "中" is two bytes in the game's encoding: 2,045 + 2 fits, the next does not.
    EXPECT_EQ(strlen(out.pcData), 2047u);
    FreeText(out.pcData);
}

// Raw item arrays: the load-time check refuses what cannot be evaluated,
// and such an expression fails every time it is asked for.
TEST_F(ExprTest, MalformedItemArraysFailCleanly) {
    ExprGame game;
    game.rules = R"J({"paths": [{"kind": "5", "ids": [0]}], "variables": [{"type": 29}],
                     "expressions": ["1"]})J";
    ASSERT_TRUE(Load(game));
    RawExpressions raw(*rt);
    struct Case {
        const char* name;
        std::vector<SRunOperate> items;
        bool ok;
    };
    std::vector<SRunOperate> tooLong;
    tooLong.push_back(Item(29, 1));
    for (int i = 0; i < 256; ++i) tooLong.push_back(Item(29, 1)), tooLong.push_back(Op(7));
    std::vector<SRunOperate> longest(tooLong.begin(), tooLong.end() - 2);
    const Case cases[] = {
        {"operator first", {Op(7), Item(29, 1), Item(29, 2)}, false},
        {"operator second", {Item(29, 1), Op(7), Item(29, 2)}, false},
        {"operator only", {Op(7)}, false},
        {"two operands, no operator", {Item(29, 1), Item(29, 2)}, false},
        {"operator type 0", {Item(29, 1), Item(29, 2), Item(0, 7)}, true},
        {"path past the table", {Item(52, 1)}, false},
        {"call past the table", {Item(54, 0)}, false},
        {"key set past the table", {Item(38, 2)}, false},
        {"key set in the table", {Item(38, 1)}, true},
        // A condition number is looked up when it is asked for: one past the
        // tables names no condition (0), which is no fault of the data.
        {"condition past both tables", {Item(36, 0)}, true},
        {"instance address in the data", {Item(32, 1234)}, false},
        {"null instance", {Item(32, 0)}, true},
        {"scratch text in the data", {Item(60, 1234)}, false},
        {"513 items", tooLong, false},
        {"511 items", longest, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t id = raw.Add(*rt, c.items);
        ASSERT_NE(rt->Program(0, id), nullptr);
        EXPECT_EQ(rt->Program(0, id)->ok, c.ok);
        UVokData out{};
        EXPECT_EQ(rt->ExecExpID(28, out, id), c.ok);
        if (!c.ok) EXPECT_EQ(rt->ErrorCode(), 9);
    }
    UVokData out{};
    EXPECT_FALSE(rt->ExecExpID(29, out, -1));
    EXPECT_FALSE(rt->ExecExpID(29, out, 0xFFFF));
    EXPECT_FALSE(rt->ExecExpID(29, out, 1000));
}

// Operators between display objects, equality-only values and instances.
TEST_F(ExprTest, SpecialOperandTypesFollowTheirRules) {
    ExprGame game;
    ASSERT_TRUE(Load(game));
    RawExpressions raw(*rt);
    struct Case {
        const char* name;
        std::vector<SRunOperate> items;
        bool ok;
        uint32_t type, value;
    };
    const Case cases[] = {
        {"display minus int", {Item(45, 10), Item(29, 3), Op(7)}, true, 45, 7},
        {"animation minus bool", {Item(46, 10), Item(28, 1), Op(7)}, true, 46, 9},
        {"display minus float", {Item(45, 10), Item(30, FloatBits(2.9f)), Op(7)}, true, 45, 8},
        {"display with text is unchanged", {Item(45, 10), Item(31, 0), Op(7)}, true, 45, 10},
        {"display times int mismatches", {Item(45, 10), Item(29, 3), Op(4)}, false, 0, 0},
        {"equality type ==", {Item(21, 5), Item(21, 5), Op(13)}, true, 28, 1},
        {"equality type !=", {Item(21, 5), Item(21, 6), Op(14)}, true, 28, 1},
        {"equality type <", {Item(21, 5), Item(21, 6), Op(9)}, true, 28, 0},
        {"equality types differ", {Item(21, 5), Item(22, 5), Op(13)}, false, 0, 0},
        {"null instances equal", {Item(32, 0), Item(32, 0), Op(13)}, true, 28, 1},
        {"bool code 3 differs", {Item(28, 1), Item(28, 0), Op(3)}, true, 28, 1},
        {"bool code 17 differs", {Item(28, 1), Item(28, 1), Op(17)}, true, 28, 0},
        {"int code 3 subtracts", {Item(29, 5), Item(29, 7), Op(3)}, true, 29, uint32_t(-2)},
        {"loop constant", {Item(3, 2)}, true, 29, 42},
        {"other constant", {Item(3, 4)}, true, 3, 4},
        {"key set", {Item(38, 0)}, true, 28, 0},
    };
    rt->SetLoopValue(42);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t id = raw.Add(*rt, c.items);
        UVokData out{};
        ASSERT_EQ(rt->ExecExpID(c.type ? c.type : 29, out, id), c.ok);
        if (!c.ok) {
            EXPECT_EQ(rt->ErrorCode(), 5);
            continue;
        }
        EXPECT_EQ(rt->LastResultType(), c.type);
        EXPECT_EQ(uint32_t(out.raw), c.value);
    }
}

// Variables and their arrays through attribute paths; an index equal to the
// size fails with error 4, a number past the variables with error 2.
TEST_F(ExprTest, AttributePathsCheckTheirIndices) {
    ExprGame game;
    game.rules = R"J({"variables": [{"type": 29, "array": 3}, {"type": 31}],
        "paths": [{"kind": "5", "ids": [0], "index": ["2"]}, {"kind": "5", "ids": [0], "index": ["3"]},
                  {"kind": "5", "ids": [0], "index": ["0 - 1"]}, {"kind": "5", "ids": [1]},
                  {"kind": "5", "ids": [7]}],
        "expressions": ["path(0) + 1", "path(1)", "path(2)", "path(3) + \"!\"", "path(4)"]})J";
    ASSERT_TRUE(Load(game));
    std::unique_ptr<SInstance> vars = MakeInstanceRecord(true, 4);
    vars->ndSubID = 0xFFFFFFFFu;
    vars->ownedTypes.reset(new uint32_t[4]{29, 31, 29, 29});
    vars->pndType = vars->ownedTypes.get();
    vars->uData[2].nData = 41;
    vars->uData[1].pcData = DupText("hi", 2);
    rt->RuleSpace(0).m_variableInstance = vars.get();
    struct Case {
        int32_t id;
        uint32_t type;
        bool ok;
        int error;
    };
    const Case cases[] = {{0, 29, true, 1}, {1, 29, false, 4}, {2, 29, false, 4}, {3, 31, true, 1}, {4, 29, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        UVokData out{};
        EXPECT_EQ(rt->ExecExpID(c.type, out, c.id), c.ok);
        EXPECT_EQ(rt->ErrorCode(), c.error);
        if (c.id == 0) EXPECT_EQ(out.nData, 42);
        if (c.id == 3) EXPECT_STREQ(out.pcData, "hi!");
        if (c.type == 31) FreeText(out.pcData);
    }
    FreeText(vars->uData[1].pcData);
    rt->RuleSpace(0).m_variableInstance = nullptr;
}

// The condition a number addresses: the global rule space's below its
// count, the current rule space's from there.
TEST_F(ExprTest, ConditionNumbersReachTheGlobalThenTheCurrentRuleSpace) {
    ExprGame game;
    game.rules = R"J({"conditions": [{"level": 1}], "expressions": ["cond(0)", "cond(1)"]})J";
    ASSERT_TRUE(Load(game));
    // A second rule space with two conditions of its own, made current.
    CVokRuleSpace& other = rt->RuleSpace(1);
    other.m_conditions.resize(2);
    other.m_expresses = rt->RuleSpace(0).m_expresses;
    rt->CheckExpressions();
    rt->SetCurRuleSpace(1);
    UVokData out{};
    ASSERT_TRUE(rt->ExecExpID(36, out, 0));
    EXPECT_EQ(out.raw, uintptr_t(&rt->RuleSpace(0).m_conditions[0]));
    ASSERT_TRUE(rt->ExecExpID(36, out, 1));
    EXPECT_EQ(out.raw, uintptr_t(&other.m_conditions[1]));
    // Rule space 0 alone has no condition 1 (its count): true, with none.
    rt->SetCurRuleSpace(0);
    out.raw = 1;
    EXPECT_TRUE(rt->ExecExpID(36, out, 1));
    EXPECT_EQ(out.raw, 0u);
    other.m_conditions.clear();
    other.m_expresses.clear();
}

// A malformed expression is told once, when it is checked, with its rule
// space and id; evaluating it again adds nothing to the log.
TEST_F(ExprTest, AMalformedExpressionIsLoggedOnce) {
    ExprGame game;
    game.rules = R"J({"expressions": ["1", "2"]})J";
    ASSERT_TRUE(Load(game));
    RawExpressions raw(*rt);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int32_t id = raw.Add(*rt, {Item(29, 1), Item(29, 2)});
    for (int i = 0; i < 3; ++i) {
        UVokData out{};
        EXPECT_FALSE(rt->ExecExpID(29, out, id));
    }
    // The debugger copy of the log reaches the terminal as UTF-8.
    std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    std::string line = reinterpret_cast<const char*>(u8"系统0 表达式ID") + std::to_string(id) + ":";
    size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find(reinterpret_cast<const char*>(u8"非法运算操作")), std::string::npos) << log;
}

// Copies for the database layer and for slots: items with their count, cut
// to the caller's buffer; texts duplicated, a null text kept null.
TEST_F(ExprTest, ItemsAndValuesAreCopied) {
    ExprGame game;
    game.rules = R"J({"expressions": ["1 + 2 * 3"]})J";
    ASSERT_TRUE(Load(game));
    SRunOperate items[8];
    uint32_t count = 0;
    ASSERT_TRUE(rt->GetExpOprt(0, items, 8, count));
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(items[0].type, 29u);
    EXPECT_EQ(items[4].type, 1u);
    EXPECT_EQ(items[4].value.ndData, 7u);
    ASSERT_TRUE(rt->GetExpOprt(0, items, 2, count));
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(rt->GetExpOprt(1, items, 8, count));
    EXPECT_EQ(count, 0u);

    UVokData src{}, dest{};
    src.pcData = DupText("abc", 3);
    CVokExpress::CopyVokData(31, dest, src);
    EXPECT_NE(dest.pcData, src.pcData);
    EXPECT_STREQ(dest.pcData, "abc");
    FreeText(dest.pcData);
    FreeText(src.pcData);
    src.pcData = nullptr;
    CVokExpress::CopyVokData(31, dest, src);
    EXPECT_EQ(dest.pcData, nullptr);
    src.raw = 0x12345678;
    CVokExpress::CopyVokData(29, dest, src);
    EXPECT_EQ(dest.raw, 0x12345678u);
}

// Paths from the target instance (else active slot 0), and the
// instance-free flag: while set, only variable paths may be read.
TEST_F(ExprTest, TargetPathsAndTheInstanceFreeFlag) {
    ExprGame game;
    game.rules = R"J({"variables": [{"type": 29}],
        "paths": [{"kind": "5", "ids": [0]}, {"kind": 0, "ids": [1]}, {"kind": 0, "ids": [2, 1]}],
        "expressions": ["path(0)", "path(1)", "path(2)"]})J";
    ASSERT_TRUE(Load(game));
    std::unique_ptr<SInstance> vars = MakeInstanceRecord(true, 1);
    vars->ndSubID = 0xFFFFFFFFu;
    vars->ownedTypes.reset(new uint32_t[1]{29});
    vars->pndType = vars->ownedTypes.get();
    vars->uData[0].nData = 5;
    rt->RuleSpace(0).m_variableInstance = vars.get();
    // A target with an int at 1 and, at 2, a reference to a second one.
    static const uint32_t kTypes[] = {29, 29, 32};
    std::unique_ptr<SInstance> target = MakeInstanceRecord(true, 3), second = MakeInstanceRecord(true, 3);
    target->pndType = second->pndType = kTypes;
    target->uData[1].nData = 11;
    target->uData[2].psData = second.get();
    second->uData[1].nData = 22;
    struct Case {
        int32_t id;
        bool target, instanceFree, ok;
        int32_t value;
        int error;
    };
    const Case cases[] = {
        {0, false, false, true, 5, 1},  {1, true, false, true, 11, 1}, {2, true, false, true, 22, 1},
        {0, false, true, true, 5, 1},   {1, true, true, false, 0, 7},  {2, true, true, false, 0, 7},
        // No target and no active instance: the path ends at no instance
        // and the operand stays an attribute path, which no int is.
        {1, false, false, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " target " << c.target << " free " << c.instanceFree);
        rt->SetTargetInstance(c.target ? target.get() : nullptr);
        rt->SetInstanceFree(c.instanceFree);
        UVokData out{};
        EXPECT_EQ(rt->ExecExpID(29, out, c.id), c.ok);
        EXPECT_EQ(out.nData, c.value);
        EXPECT_EQ(rt->ErrorCode(), c.error);
    }
    rt->SetInstanceFree(false);
    rt->SetTargetInstance(nullptr);
    rt->RuleSpace(0).m_variableInstance = nullptr;
}
