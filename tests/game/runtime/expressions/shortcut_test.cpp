// The evaluator's short ways against its general one: an attribute compared
// with a number (read and compared without the value stack) and the literal
// arguments of a function call (taken without an evaluation of their own)
// answer exactly what the general way answers, errors included.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "game/data/Instance.h"
#include "tests/game/runtime/expressions/ExprFixture.h"

using namespace VokD3D;
using voktest::ExprGame;
using voktest::ExprTest;

namespace {

// Everything an evaluation leaves behind that a caller can see.
struct Outcome {
    bool ok;
    uint64_t raw;
    int error;
    std::string errorText;
    uint32_t resultType;
    int scratch;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Outcome& x) {
    return o << "ok " << x.ok << " raw " << x.raw << " error " << x.error << " '" << x.errorText << "' type "
             << x.resultType << " scratch " << x.scratch;
}

Outcome Evaluate(CVokExpress& rt, uint32_t type, int32_t id) {
    UVokData out{};
    Outcome o;
    o.ok = rt.ExecExpID(type, out, id);
    o.raw = out.raw;
    o.error = rt.ErrorCode();
    o.errorText = rt.ErrorText();
    o.resultType = rt.LastResultType();
    o.scratch = rt.ScratchInUse();
    return o;
}

}  // namespace

// Every path shape (target, class, variable, indexed, through a reference,
// past the slots, slots of every type) against ints and floats with every
// comparison, over values at the edges, with and without an instance, in
// the instance-free state and with the global active slot pointing nowhere.
TEST_F(ExprTest, AnAttributeComparedWithANumberAnswersAsTheGeneralWay) {
    ExprGame game;
    const char* paths[] = {
        R"({"kind": 0, "ids": [1]})",          R"({"kind": 0, "ids": [2]})",      R"({"kind": 0, "ids": [3]})",
        R"({"kind": 0, "ids": [4]})",          R"({"kind": 0, "ids": [5]})",      R"({"kind": 0, "ids": [6]})",
        R"({"kind": 0, "ids": [7]})",          R"({"kind": 0, "ids": [12]})",     R"({"kind": "#", "ids": [0, 1]})",
        R"({"kind": "#", "ids": [0, 2]})",     R"({"kind": "#", "ids": [0]})",    R"({"kind": "5", "ids": [0]})",
        R"({"kind": 0, "ids": [1], "index": ["0"]})", R"({"kind": 0, "ids": [5, 1]})",
    };
    const int kPaths = int(std::size(paths));
    const char* constants[] = {"7", "0", "2.5", "true"};
    const char* ops[] = {"<", "<=", ">", ">=", "==", "!=", "&&"};
    std::string pathJson, exprs;
    for (int p = 0; p < kPaths; ++p) pathJson += std::string(p ? "," : "") + paths[p];
    struct Expr {
        int path;
        std::string text;
        bool marked;
    };
    std::vector<Expr> table;
    for (int p = 0; p < kPaths; ++p)
        for (const char* k : constants)
            for (const char* op : ops) {
                const bool number = std::strcmp(k, "true") != 0, compare = std::strcmp(op, "&&") != 0;
                table.push_back({p, "path(" + std::to_string(p) + ") " + op + " " + k, number && compare});
                // The number on the left is left to the general way.
                if (op == ops[0])
                    table.push_back({p, std::string(k) + " " + op + " path(" + std::to_string(p) + ")", false});
            }
    for (size_t i = 0; i < table.size(); ++i) exprs += (i ? ",\"" : "\"") + table[i].text + "\"";
    game.rules = R"({"variables": [{"type": 29}], "paths": [)" + pathJson + R"(], "expressions": [)" + exprs + "]}";
    ASSERT_TRUE(Load(game));
    for (size_t i = 0; i < table.size(); ++i) {
        const SExprProgram* program = rt->Program(0, int32_t(i));
        ASSERT_TRUE(program && program->ok) << table[i].text;
        EXPECT_EQ(program->attribCompare, table[i].marked) << table[i].text;
    }

    std::unique_ptr<SInstance> vars = MakeInstanceRecord(true, 1);
    vars->ndSubID = 0xFFFFFFFFu;
    vars->ownedTypes.reset(new uint32_t[1]{29});
    vars->pndType = vars->ownedTypes.get();
    vars->uData[0].nData = 7;
    rt->RuleSpace(0).m_variableInstance = vars.get();
    // Slots: 1 int, 2 float, 3 bool, 4 text, 5 instance, 6 absent, 7
    // display; eight in all, so that path 7 reads past them.
    static const uint32_t kTypes[] = {29, 29, 30, 28, 31, 32, 2, 45};
    std::unique_ptr<SInstance> inst = MakeInstanceRecord(true, 8), other = MakeInstanceRecord(true, 8);
    inst->pndType = other->pndType = kTypes;
    inst->uData[4].pcData = DupText("7", 1);
    inst->uData[5].psData = other.get();
    inst->uData[7].nData = 7;
    other->uData[1].nData = 3;
    struct Values {
        int32_t i;
        float f;
        uint64_t b;
    };
    const Values values[] = {
        {7, 2.5f, 1},
        {INT32_MIN, std::numeric_limits<float>::quiet_NaN(), 0x100},  // a bool's high bits mean nothing
        {INT32_MAX, -0.0f, 0xFF},
    };
    enum Where { kTarget, kActive, kNone };
    int compared = 0;
    for (const Values& v : values)
        for (Where where : {kTarget, kActive, kNone})
            for (bool instanceFree : {false, true})
                for (uint32_t type : {28u, 29u, 30u})
                    for (size_t id = 0; id < table.size(); ++id) {
                        inst->uData[1].nData = v.i;
                        inst->uData[2].fData = v.f;
                        inst->uData[3].raw = v.b;
                        rt->RuleSpace(0).ClassInstance(nullptr);
                        rt->RuleSpace(0).SetActInstance(0, where == kActive ? inst.get() : nullptr);
                        rt->SetTargetInstance(where == kTarget ? inst.get() : nullptr);
                        rt->SetInstanceFree(instanceFree);
                        Outcome got[2];
                        for (int general = 0; general < 2; ++general) {
                            rt->SetDirectCompare(general == 0);
                            got[general] = Evaluate(*rt, type, int32_t(id));
                        }
                        EXPECT_EQ(got[0], got[1]) << table[id].text << " as " << type << " int " << v.i
                                                  << " where " << where << " free " << instanceFree;
                        compared += table[id].marked && got[1].ok;
                    }
    rt->SetDirectCompare(true);
    rt->SetInstanceFree(false);
    rt->SetTargetInstance(nullptr);
    rt->RuleSpace(0).SetActInstance(0, nullptr);
    rt->RuleSpace(0).m_variableInstance = nullptr;
    FreeText(inst->uData[4].pcData);
    // The table reaches comparisons that succeed, not only failures.
    EXPECT_GT(compared, 300);
}

// A literal argument against the same value computed: the function sees
// the same arguments (a text cut where its copy would be, null for an empty
// text) and the call answers alike, in every argument position.
TEST_F(ExprTest, LiteralArgumentsReachTheFunctionAsComputedOnesDo) {
    ExprGame game;
    game.functions = R"J([{"id": 0, "return": 29, "params": [31, 29, 30, 28]},
                          {"id": 1, "return": 31, "params": [31, 31]}])J";
    const std::string longText(3000, 'x');
    struct Case {
        std::string literal, computed;
    };
    const Case texts[] = {{"\"AB\"", "\"A\" + \"B\""},
                          {"\"\"", "\"\" + \"\""},
                          {"\"" + longText + "\"", "\"" + longText + "\" + \"\""},
                          {"7", "3 + 4"}};
    const Case ints[] = {{"5", "2 + 3"}, {"2.5", "2.0 + 0.5"}, {"true", "1 == 1"}, {"\"5\"", "\"5\" + \"\""}};
    const Case floats[] = {{"2.5", "2.0 + 0.5"}, {"5", "2 + 3"}};
    const Case bools[] = {{"true", "1 == 1"}, {"false", "1 == 0"}, {"3", "1 + 2"}};
    std::string calls, exprs;
    int n = 0;
    auto add = [&](int function, const std::vector<std::string>& args) {
        std::string list;
        for (size_t i = 0; i < args.size(); ++i) {
            std::string quoted;
            for (char ch : args[i]) quoted += ch == '"' ? std::string("\\\"") : std::string(1, ch);
            list += (i ? ",\"" : "\"") + quoted + "\"";
        }
        calls += std::string(n ? "," : "") + "{\"function\": " + std::to_string(function) + ", \"args\": [" + list +
                 "]}";
        exprs += std::string(n ? "," : "") + "\"call(" + std::to_string(n) + ")\"";
        ++n;
    };
    // Pairs of calls: first with literals, then the same values computed.
    for (const Case& t : texts)
        for (const Case& i : ints)
            for (const Case& f : floats)
                for (const Case& b : bools) {
                    add(0, {t.literal, i.literal, f.literal, b.literal});
                    add(0, {t.computed, i.computed, f.computed, b.computed});
                }
    for (const Case& a : texts)
        for (const Case& b : texts) {
            add(1, {a.literal, b.literal});
            add(1, {a.computed, b.computed});
        }
    game.rules = "{\"calls\": [" + calls + "], \"expressions\": [" + exprs + "]}";
    ASSERT_TRUE(Load(game));
    // What each call received, as text.
    std::string seen;
    auto text = [](const char* t) { return t ? "'" + std::string(t) + "'" : std::string("null"); };
    RecordBuiltins([&](int id, SFuncCallParam& b) {
        seen = text(b.values[0].pcData) + " ";
        if (id == 0) {
            seen += std::to_string(b.values[1].raw) + " " + std::to_string(b.values[2].raw) + " " +
                    std::to_string(b.values[3].raw);
            b.result.nData = int32_t(b.values[1].raw + b.values[3].raw);
        } else {
            seen += text(b.values[1].pcData);
            std::snprintf(b.result.pcData, kScratchTextBytes, "%zu", b.values[0].pcData ? strlen(b.values[0].pcData) : 0);
        }
    });
    for (int id = 0; id < n; id += 2) {
        std::string args[2];
        Outcome got[2];
        for (int k = 0; k < 2; ++k) {
            seen = "none";
            const uint32_t type = id < n - 2 * 16 ? 29u : 31u;
            UVokData out{};
            got[k].ok = rt->ExecExpID(type, out, id + k);
            got[k].raw = type == 31 ? (out.pcData ? std::hash<std::string>()(out.pcData) : 0) : out.raw;
            if (type == 31) FreeText(out.pcData);
            got[k].error = rt->ErrorCode();
            got[k].errorText = rt->ErrorText();
            got[k].resultType = rt->LastResultType();
            got[k].scratch = rt->ScratchInUse();
            args[k] = seen;
        }
        EXPECT_EQ(args[0], args[1]) << "call " << id;
        EXPECT_EQ(got[0], got[1]) << "call " << id;
        EXPECT_NE(args[0], "none") << "call " << id;
    }
    // The long text reaches the function cut to the scratch text's room.
    UVokData out{};
    const int longCall = 2 * 2 * int(std::size(ints) * std::size(floats) * std::size(bools));
    ASSERT_TRUE(rt->ExecExpID(29, out, longCall));
    EXPECT_EQ(seen.substr(0, 1 + kScratchTextBytes), "'" + std::string(kScratchTextBytes - 1, 'x') + "'");
}

// A call as prepared with the expressions (arguments worked out once, one
// block per nesting level, straight to the function) against the general
// way (all worked out afresh into a new block): the function sees the whole
// block alike, every slot past its arguments included, and the evaluation
// answers alike. Calls of fewer arguments follow calls of more at the same
// level, nested calls sit in arguments, and the scratch texts run out.
TEST_F(ExprTest, PreparedCallsAnswerAsTheGeneralWay) {
    ExprGame game;
    // 0: four arguments of every kind; 1: one text, answers a text; 2: no
    // arguments; 3: one int; 4: a display by reference; 5: four numbers.
    game.functions = R"J([{"id": 0, "return": 29, "params": [31, 29, 30, 28]},
                          {"id": 1, "return": 31, "params": [31]},
                          {"id": 2, "return": 30},
                          {"id": 3, "return": 29, "params": [29]},
                          {"id": 4, "return": 29, "params": [56]},
                          {"id": 5, "return": 29, "params": [29, 30, 28, 29]}])J";
    const std::string longText(3000, 'y');
    const std::string calls = R"J([{"function": 0, "args": ["\"AB\"", "5", "2.5", "true"]},
        {"function": 0, "args": ["\"A\" + \"B\"", "2 + 3", "5", "3"]},
        {"function": 1, "args": ["\"\""]},
        {"function": 1, "args": ["\")J" + longText + R"J(\""]},
        {"function": 2, "args": []},
        {"function": 3, "args": ["7"]},
        {"function": 3, "args": ["call(5) + 1"]},
        {"function": 0, "args": ["call(3)", "call(6)", "call(4)", "false"]},
        {"function": 1, "args": ["call(3) + call(2)"]},
        {"function": 3, "args": ["\"5\""]},
        {"function": 4, "args": ["3"]},
        {"function": 4, "args": ["path(0)"]},
        {"function": 5, "args": ["1", "2.5", "true", "4"]}])J";
    std::string exprs;
    const char* const forms[] = {"call(0)",           "call(1)",           "call(0) + call(5)", "call(5) + call(0)",
                                 "call(4) + call(0)", "call(2)",           "call(3)",           "call(7)",
                                 "call(8)",           "call(9)",           "call(10)",          "call(11)",
                                 "call(6) + call(4)", "call(0) + call(4) + call(5)",
                                 "call(3) + call(3) + call(3) + call(3) + call(3) + call(3) + call(3) + call(3) + "
                                 "call(3)",
                                 // Number literals alone, each after a call of more arguments.
                                 "call(0)", "call(5)", "call(12)", "call(4)", "call(12)", "call(5)"};
    for (size_t i = 0; i < std::size(forms); ++i) exprs += std::string(i ? "," : "") + "\"" + forms[i] + "\"";
    game.rules = "{\"calls\": " + calls + ", \"expressions\": [" + exprs + "]}";
    ASSERT_TRUE(Load(game));
    // Every call's whole block, as text, in call order.
    std::string seen;
    RecordBuiltins([&](int id, SFuncCallParam& b) {
        char line[128];
        std::snprintf(line, sizeof line, "[%d %d %u]", id, b.funcId, b.returnType);
        seen += line;
        for (int i = 0; i < kMaxFuncParams; ++i) {
            const bool text = (id == 0 && i == 0) || (id == 1 && i == 0);
            seen += text ? (b.values[i].pcData ? std::to_string(strlen(b.values[i].pcData)) + ":" +
                                                     std::string(b.values[i].pcData).substr(0, 8)
                                               : std::string("null"))
                         : std::to_string(b.values[i].raw);
            seen += " " + std::to_string(uintptr_t(b.valueInstances[i])) + " " +
                    std::to_string(uintptr_t(b.refInstances[i])) + " " + std::to_string(b.refAttribs[i]) + ";";
        }
        if (id == 1)
            std::snprintf(b.result.pcData, kScratchTextBytes, "%s-",
                          b.values[0].pcData ? std::string(b.values[0].pcData).substr(0, 4).c_str() : "");
        else
            b.result.nData = int32_t(b.values[0].raw + b.values[1].raw);
    });
    for (uint32_t type : {29u, 31u, 30u})
        for (int32_t id = 0; id < int32_t(std::size(forms)); ++id) {
            std::string blocks[2];
            Outcome got[2];
            for (int prepared = 0; prepared < 2; ++prepared) {
                rt->SetPreparedCalls(prepared == 1);
                seen.clear();
                UVokData out{};
                got[prepared] = Outcome{rt->ExecExpID(type, out, id), 0, rt->ErrorCode(), rt->ErrorText(),
                                        rt->LastResultType(), rt->ScratchInUse()};
                got[prepared].raw = type == 31 ? (out.pcData ? std::hash<std::string>()(out.pcData) : 0) : out.raw;
                if (type == 31) FreeText(out.pcData);
                blocks[prepared] = seen;
            }
            EXPECT_EQ(blocks[0], blocks[1]) << forms[id] << " as " << type;
            EXPECT_EQ(got[0], got[1]) << forms[id] << " as " << type;
            // The display references name no instance's slot: refused
            // before the call, both ways.
            const bool refused = id == 10 || id == 11;
            EXPECT_EQ(blocks[0].empty(), refused) << forms[id];
            EXPECT_EQ(got[0].ok, !refused) << forms[id];
        }
    rt->SetPreparedCalls(true);
}

namespace {

// A library that hands out its functions' entries: a prepared call reaches
// them straight, the general way through Call. Both write down the whole
// block they were given.
class ResolvingPlugin final : public IFuncPlugin {
public:
    const char* GetDescription() override { return nullptr; }
    unsigned GetType() override { return 0; }
    float GetVersion() const override { return 1.0f; }
    int GetFuncNum() override { return 8; }
    SFuncInterface* GetFuncInterface() override { return nullptr; }
    bool Call(SFuncCallParam* b) override { return Take(*b); }
    Entry Resolve(int) override {
        return [](IFuncPlugin& plugin, SFuncCallParam& b) { return static_cast<ResolvingPlugin&>(plugin).Take(b); };
    }
    void FiniClearFuncState() override {}
    void SetGameEngine(void*) override {}

    std::string seen;

private:
    bool Take(SFuncCallParam& b) {
        seen += "[" + std::to_string(b.funcId) + " " + std::to_string(b.returnType) + " " +
                std::to_string(b.result.raw) + "]";
        for (int i = 0; i < kMaxFuncParams; ++i)
            seen += (b.funcId == 4 && i == 0 ? std::string(b.values[0].pcData ? b.values[0].pcData : "null")
                                             : std::to_string(b.values[i].raw)) +
                    " " + std::to_string(uintptr_t(b.valueInstances[i])) + " " +
                    std::to_string(uintptr_t(b.refInstances[i])) + " " + std::to_string(b.refAttribs[i]) + ";";
        b.result.nData = int32_t(b.values[1].raw + b.values[3].raw + 7);
        return true;
    }
};

// Makes one library object of its kind at a time, the last one at hand.
template <class Plugin>
class OneFactory final : public IFuncPluginFactory {
public:
    IFuncPlugin* CreateFuncPlugin() override { return last = new Plugin; }
    bool ReleaseFuncPlugin(IFuncPlugin* p) override {
        if (!p || p != last) return false;
        delete last;
        last = nullptr;
        return true;
    }
    Plugin* last = nullptr;
};
using ResolvingFactory = OneFactory<ResolvingPlugin>;

}  // namespace

// A one-call program of literal arguments, called again and again as the
// rules call it, reaches the library's entry with the block a general call
// builds afresh: its arguments, zeros past them (after a call of more at
// the same level too), and the same answer.
TEST_F(ExprTest, RepeatedLiteralCallsReachTheLibraryAsTheGeneralWay) {
    ResolvingFactory factory;
    ExprGame game;
    game.libraries = R"J([{"version": 0, "name": "ExFunc"}])J";
    std::string functions = "[";
    for (int i = 0; i < kFirstLibraryFunction; ++i) functions += "{\"id\": " + std::to_string(i) + "},";
    // Library functions 0: six numbers; 1: four numbers of three types;
    // 2: one; 3: none; 4: a text.
    functions += R"J({"id": 74, "return": 29, "params": [29, 29, 29, 29, 29, 29]},
                     {"id": 75, "return": 29, "params": [29, 30, 28, 29]},
                     {"id": 76, "return": 29, "params": [29]},
                     {"id": 77, "return": 30},
                     {"id": 78, "return": 29, "params": [31]}])J";
    game.functions = functions;
    game.rules = R"J({"calls": [{"function": 74, "args": ["1", "2", "3", "4", "5", "6"]},
                                {"function": 75, "args": ["9", "2.5", "true", "11"]},
                                {"function": 76, "args": ["13"]},
                                {"function": 77, "args": []},
                                {"function": 78, "args": ["\"AB\""]}],
                      "expressions": ["call(0)", "call(1)", "call(2)", "call(3)", "call(4)"]})J";
    ASSERT_TRUE(Load(game, &factory));
    ASSERT_NE(factory.last, nullptr);
    // Fewer arguments after more, each program more than once: the first
    // prepared call of a site finds its entry, the later ones go straight.
    const int order[] = {0, 1, 2, 3, 0, 2, 1, 4, 1, 3, 0, 1, 1, 2, 4, 2};
    std::string blocks[2];
    std::vector<Outcome> got[2];
    for (int prepared = 0; prepared < 2; ++prepared) {
        rt->SetPreparedCalls(prepared == 1);
        factory.last->seen.clear();
        for (uint32_t type : {29u, 30u})
            for (int id : order) {
                UVokData out{};
                const bool ok = rt->ExecExpID(type, out, id);
                got[prepared].push_back(
                    Outcome{ok, out.raw, rt->ErrorCode(), rt->ErrorText(), rt->LastResultType(), rt->ScratchInUse()});
                factory.last->seen += "|";
            }
        blocks[prepared] = factory.last->seen;
    }
    rt->SetPreparedCalls(true);
    EXPECT_EQ(blocks[0], blocks[1]);
    EXPECT_EQ(got[0], got[1]);
    // The four numbers of three types arrive as they were written: the
    // float's bits in the second slot, the answer from them.
    UVokData out{};
    factory.last->seen.clear();
    ASSERT_TRUE(rt->ExecExpID(29, out, 1));
    uint32_t bits;
    const float half = 2.5f;
    std::memcpy(&bits, &half, sizeof bits);
    EXPECT_EQ(factory.last->seen.substr(0, factory.last->seen.find(';', factory.last->seen.find(';') + 1)),
              "[1 29 0]9 0 0 0;" + std::to_string(bits) + " 0 0 0");
    EXPECT_EQ(uint32_t(out.nData), bits + 11 + 7);
    // The library leaves with the game, while its factory still stands.
    rt->ClearUGDData();
}

namespace {

// A library whose one function adds its two numbers and, when told to,
// answers another type than it declares.
class AnsweringPlugin final : public IFuncPlugin {
public:
    const char* GetDescription() override { return nullptr; }
    unsigned GetType() override { return 0; }
    float GetVersion() const override { return 1.0f; }
    int GetFuncNum() override { return 2; }
    SFuncInterface* GetFuncInterface() override { return nullptr; }
    bool Call(SFuncCallParam* b) override { return Take(*b); }
    Entry Resolve(int) override {
        return [](IFuncPlugin& plugin, SFuncCallParam& b) { return static_cast<AnsweringPlugin&>(plugin).Take(b); };
    }
    void FiniClearFuncState() override {}
    void SetGameEngine(void*) override {}

    uint32_t answerAs = 0;
    std::string seen;

private:
    bool Take(SFuncCallParam& b) {
        seen += "[" + std::to_string(b.funcId) + " " + std::to_string(b.returnType) + " " +
                std::to_string(b.values[0].raw) + " " + std::to_string(b.values[1].raw) + "]";
        b.result.nData = b.values[0].nData + b.values[1].nData;
        if (answerAs) b.returnType = answerAs;
        return true;
    }
};

using AnsweringFactory = OneFactory<AnsweringPlugin>;

}  // namespace

// A one-call program asked again for the type its function answers leaves
// what the general way leaves: no error after an earlier failure, the last
// expression evaluated, and the conversion when the function answered
// another type after all.
TEST_F(ExprTest, RepeatedCallsAnsweringTheTypeAskedLeaveWhatTheGeneralWayLeaves) {
    AnsweringFactory factory;
    ExprGame game;
    game.libraries = R"J([{"version": 0, "name": "ExFunc"}])J";
    std::string functions = "[";
    for (int i = 0; i < kFirstLibraryFunction; ++i) functions += "{\"id\": " + std::to_string(i) + "},";
    functions += R"J({"id": 74, "return": 29, "params": [29, 29]}, {"id": 75, "return": 28}])J";
    game.functions = functions;
    game.rules = R"J({"calls": [{"function": 74, "args": ["3", "4"]}, {"function": 75, "args": []}],
                      "expressions": ["call(0)", "call(1)"]})J";
    ASSERT_TRUE(Load(game, &factory));
    ASSERT_NE(factory.last, nullptr);
    struct Step {
        int32_t id;
        uint32_t type;
        uint32_t answerAs;
    };
    // 99 is past the expressions: a failure with its text.
    const Step steps[] = {{0, 29, 0},  {0, 29, 0}, {99, 29, 0}, {0, 29, 0}, {0, 29, 30}, {0, 29, 0},
                          {99, 28, 0}, {1, 28, 0}, {1, 28, 0},  {0, 30, 0}, {0, 29, 0},  {1, 29, 0}};
    std::vector<std::pair<Outcome, int32_t>> got[2];
    std::string blocks[2];
    for (int prepared = 0; prepared < 2; ++prepared) {
        rt->SetPreparedCalls(prepared == 1);
        factory.last->seen.clear();
        for (const Step& step : steps) {
            factory.last->answerAs = step.answerAs;
            got[prepared].emplace_back(Evaluate(*rt, step.type, step.id), rt->LastExpressionId());
            factory.last->seen += "|";
        }
        blocks[prepared] = factory.last->seen;
    }
    factory.last->answerAs = 0;
    rt->SetPreparedCalls(true);
    EXPECT_EQ(blocks[0], blocks[1]);
    ASSERT_EQ(got[0].size(), got[1].size());
    for (size_t i = 0; i < got[0].size(); ++i) {
        EXPECT_EQ(got[0][i].first, got[1][i].first) << "step " << i;
        // The very first general call leaves no last expression (-1), a
        // difference older than the shortcut and left as it is.
        if (i > 0) EXPECT_EQ(got[0][i].second, got[1][i].second) << "step " << i;
    }
    // The failure's text is gone with the next call, which answers 7.
    EXPECT_FALSE(got[1][2].first.errorText.empty());
    EXPECT_TRUE(got[1][3].first.ok);
    EXPECT_EQ(got[1][3].first.raw, 7u);
    EXPECT_TRUE(got[1][3].first.errorText.empty());
    // Answered as a float though asked as an int: converted, 7.0 as 7.
    EXPECT_EQ(got[1][4].first.resultType, 30u);
    rt->ClearUGDData();
}
