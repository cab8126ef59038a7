// Script function dispatch by number (built-ins, the library's range, the
// ids that answer false) and assignment to attributes.
#include <cstring>

#include "tests/game/runtime/expressions/ExprFixture.h"
#include "tests/support/FakeDisplay.h"

using namespace VokD3D;
using voktest::ExprGame;
using voktest::ExprTest;

namespace {

// A library of 144 functions that records what reaches it.
class RecordingPlugin final : public IFuncPlugin {
public:
    explicit RecordingPlugin(float version) : m_version(version) {}
    const char* GetDescription() override { return nullptr; }
    unsigned GetType() override { return 0; }
    float GetVersion() const override { return m_version; }
    int GetFuncNum() override { return 144; }
    SFuncInterface* GetFuncInterface() override { return nullptr; }
    // The number that arrives here is the library's own, not the script's: id 74 comes in as 0 and
    // answers 1000, id 217 comes in as 143 and answers 1143. Starting at 1000 keeps these answers
    // apart from those of the built-ins, which answer their plain id.
    bool Call(SFuncCallParam* b) override {
        ids.push_back(b->funcId);
        b->result.nData = 1000 + b->funcId;
        return b->funcId != 5;  // a library failure does not fail the dispatch
    }
    void FiniClearFuncState() override { ++clears; }
    void SetGameEngine(void* e) override { engine = e; }

    std::vector<int> ids;
    int clears = 0;
    void* engine = nullptr;

private:
    float m_version;
};

class RecordingFactory final : public IFuncPluginFactory {
public:
    float version = 1.0f;
    int made = 0, freed = 0;
    RecordingPlugin* last = nullptr;
    IFuncPlugin* CreateFuncPlugin() override {
        ++made;
        return last = new RecordingPlugin(version);
    }
    bool ReleaseFuncPlugin(IFuncPlugin* p) override {
        // A null pointer, or one that is not the current plugin, is refused and not counted. After
        // a release last is null, so releasing the same plugin again answers false instead of
        // deleting it twice.
        if (!p || p != last) return false;
        ++freed;
        delete last;
        last = nullptr;
        return true;
    }
};

// 219 functions whose return types cycle through bool, int and float.
std::string CyclingFunctions() {
    std::string out = "[";
    for (int i = 0; i < 219; ++i)
        out += std::string(i ? "," : "") + "{\"id\": " + std::to_string(i) + ", \"return\": " +
               std::to_string(28 + i % 3) + "}";
    return out + "]";
}

}  // namespace

TEST_F(ExprTest, DispatchReachesBuiltinsAndTheLibraryByNumber) {
    RecordingFactory factory;
    ExprGame game;
    game.libraries = R"J([{"version": 0, "name": "ExFunc"}])J";
    game.functions = CyclingFunctions();
    ASSERT_TRUE(Load(game, &factory));
    ASSERT_NE(factory.last, nullptr);
    EXPECT_EQ(factory.last->engine, rt->LibraryEngine());
    RecordBuiltins([](int id, SFuncCallParam& b) { b.result.nData = id; });
    struct Case {
        int32_t id;
        bool answer;
        std::vector<int> library, builtins;
        int32_t result;
    };
    // The library's numbers start at 74, so 217 is its last (143) and 218 already answers false.
    // Id 79 reaches the plugin as 5, where it answers false, yet the dispatch answers true. Id 36
    // answers true without reaching a handler, while 67 and 70 answer false although they are
    // declared.
    const Case cases[] = {
        {74, true, {0}, {}, 1000},    {217, true, {143}, {}, 1143}, {218, false, {}, {}, -7},
        {79, true, {5}, {}, 1005},    {36, true, {}, {}, -7},       {67, false, {}, {}, -7},
        {70, false, {}, {}, -7},      {0, true, {}, {0}, 0},        {73, true, {}, {73}, 73},
        {219, false, {}, {}, -7},     {-1, false, {}, {}, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        factory.last->ids.clear();
        calls.clear();
        SFuncCallParam block;
        block.funcId = c.id;
        // No handler here can produce -7: library answers start at 1000 and built-ins answer ids
        // of 0 or more. Finding it after the call shows that the result was left alone.
        block.result.nData = -7;
        EXPECT_EQ(rt->Call(&block), c.answer);
        // The plugin sees a shifted number, but the caller's block must carry the script's id
        // again when the call returns.
        EXPECT_EQ(block.funcId, c.id);
        EXPECT_EQ(factory.last->ids, c.library);
        EXPECT_EQ(calls, c.builtins);
        EXPECT_EQ(block.result.nData, c.result);
        // The return type is filled in even where the dispatch answers false: id 218 gives 30, as
        // 218 % 3 is 2. Ids 219 and -1 have no record and are left out.
        if (c.id >= 0 && c.id < 219) EXPECT_EQ(block.returnType, uint32_t(28 + c.id % 3));
    }
    rt->FiniClearExFuncState();
    rt->FiniClearExFuncState();
    EXPECT_EQ(factory.last->clears, 2);
    // Released at a reload and again at the end: freed once.
    rt->ReleaseFuncDll();
    rt->ReleaseFuncDll();
    // The fixture's runtime would outlive the local factory, so it is destroyed here, before the
    // factory goes and before the counts are read.
    rt.reset();
    EXPECT_EQ(factory.made, 1);
    EXPECT_EQ(factory.freed, 1);
}

TEST_F(ExprTest, LibraryVersionsAndAGameWithoutLibrary) {
    // The stored field is the version expected in the library list, and 0 there means that no
    // library is listed. A request for version 0 still stores the library's own 1.0, and a request
    // for 1.5 against 1.0 makes the load fail.
    struct Case {
        const char* libraries;
        float libraryVersion;
        bool loads;
        float stored;
    };
    const Case cases[] = {
        {R"J([{"version": 0, "name": "L"}])J", 1.0f, true, 1.0f},
        {R"J([{"version": 1.0, "name": "L"}])J", 1.0f, true, 1.0f},
        {R"J([{"version": 1.5, "name": "L"}])J", 1.0f, false, 0},
        {"[]", 1.0f, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.libraries);
        voktest::MessageBoxCapture boxes;
        RecordingFactory factory;
        // Set before Load, because CreateFuncPlugin copies the version into the plugin it makes.
        factory.version = c.libraryVersion;
        ExprGame game;
        game.libraries = c.libraries;
        game.functions = CyclingFunctions();
        rt->SetNetType(NET_ZONE_SERVER);
        ASSERT_EQ(Load(game, &factory), c.loads);
        if (!c.loads) {
            EXPECT_EQ(factory.made, factory.freed);
            continue;
        }
        if (c.stored != 0) {
            ASSERT_EQ(rt->FuncDlls().size(), 1u);
            EXPECT_EQ(rt->FuncDlls()[0].version, c.stored);
        } else {
            EXPECT_TRUE(rt->FuncDlls().empty());
            EXPECT_EQ(factory.made, 0);
            SFuncCallParam block;
            // 74 is the library's first number. It is declared in the function table, but without
            // a library nothing serves it and the call answers false.
            block.funcId = 74;
            EXPECT_FALSE(rt->Call(&block));
        }
        rt->ClearUGDData();
        EXPECT_EQ(factory.made, factory.freed);
    }
}

// Expressions call functions with their arguments evaluated to the
// parameter types; text arguments arrive as copies freed after the call,
// a text result comes back through a scratch text.
TEST_F(ExprTest, CallsPassTypedArgumentsAndTakeTextResults) {
    ExprGame game;
    // The declared parameter types decide the conversion: text (31), float (30) and int (29). The
    // literal 3 therefore arrives as 3.0f, and 7.9 arrives as 7 with its fraction cut off.
    game.functions = R"J([{"id": 0, "return": 31, "params": [31, 30, 29]}])J";
    game.rules = R"J({"calls": [{"function": 0, "args": ["\"ab\" + \"c\"", "3", "7.9"]}],
                      "expressions": ["call(0) + \"!\""]})J";
    ASSERT_TRUE(Load(game));
    std::string seen;
    float f = 0;
    int32_t n = 0;
    rt->SetBuiltin(0, [&](CVokFunc&, SFuncCallParam& b) {
        // Copied into a std::string because the argument's text is gone once the call is over.
        // Null is replaced first, since a std::string cannot be built from it.
        seen = b.values[0].pcData ? b.values[0].pcData : "(null)";
        f = b.values[1].fData;
        n = b.values[2].nData;
        strcpy(b.result.pcData, "r");
        return true;
    });
    UVokData out{};
    ASSERT_TRUE(rt->ExecExpID(31, out, 0));
    EXPECT_EQ(seen, "abc");
    EXPECT_EQ(f, 3.0f);
    EXPECT_EQ(n, 7);
    EXPECT_STREQ(out.pcData, "r!");
    EXPECT_EQ(rt->ScratchInUse(), 0);
    FreeText(out.pcData);
}

// Assignment by the attribute's type.
TEST_F(ExprTest, ModifyDataAssignsByTheAttributeType) {
    ExprGame game;
    game.classes = R"J([{"attributes": [{"index": 10, "type": 29}, {"index": 11, "type": 45},
                                       {"index": 12, "type": 31}, {"index": 13, "type": 32},
                                       {"index": 14, "type": 29, "length": 3}]},
                       {"attributes": [{"index": 10, "type": 29}]}])J";
    // ModifyData names expressions by their position in this list, for the value and for the array
    // index alike: 0 is 5, 1 is 100, 4 is 2, 5 is 3. The J delimiter is needed because the bracket
    // and quote that end "path(0)" would close a plain raw string.
    game.rules = R"J({"variables": [{"type": 32}], "paths": [{"kind": "5", "ids": [0]}],
                      "expressions": ["5", "100", "\"ab\" + \"c\"", "path(0)", "2", "3", "1 + \"x\""]})J";
    ASSERT_TRUE(Load(game));
    voktest::FakeDisplay display;
    rt->SetDisplay(&display);
    const SSubstance& cls = rt->Substances()[0];
    std::unique_ptr<SInstance> inst = MakeInstanceRecord(false, cls.nwAttribNum);
    inst->ndSubID = 0;
    inst->pndType = cls.pndType.data();
    inst->nwSlotCount = cls.nwAttribNum;
    std::unique_ptr<SInstance> other = MakeInstanceRecord(true, rt->Substances()[1].nwAttribNum);
    other->ndSubID = 1;
    std::unique_ptr<SInstance> same = MakeInstanceRecord(true, 1);
    same->ndSubID = 0;
    // Slot 13 starts with an instance of class 0, so putting the class 1 instance there is what
    // brings up the 0->1 warning.
    inst->uData[13].psData = same.get();
    std::unique_ptr<SInstance> vars = MakeInstanceRecord(true, 1);
    vars->ndSubID = 0xFFFFFFFFu;
    vars->ownedTypes.reset(new uint32_t[1]{32});
    vars->pndType = vars->ownedTypes.get();
    vars->uData[0].psData = other.get();
    // path(0) reads variable 0, which holds other. The rule space gets a bare pointer to a local
    // record, so it is set back to null before the test ends.
    rt->RuleSpace(0).m_variableInstance = vars.get();

    // Display object: stored, flagged, its object destroyed once; the same
    // value again destroys nothing.
    EXPECT_TRUE(rt->ModifyData(inst.get(), 11, 0xFFFF, 0));
    EXPECT_TRUE(rt->ModifyData(inst.get(), 11, 0xFFFF, 0));
    EXPECT_EQ(inst->uData[11].nData, 5);
    EXPECT_EQ(inst->pcModify[11], 1);
    EXPECT_EQ(display.CountOf("AutoDestroyEntityInstance"), 1);

    // The action slot keeps a shown action of 79 or below.
    inst->uData[10].nData = 7;
    // The old value 7 becomes the shown action when 100 goes into the slot. The next assignment
    // finds 100 there, which is above 79, so the shown action stays 7.
    EXPECT_TRUE(rt->ModifyData(inst.get(), 10, 0xFFFF, 1));
    EXPECT_EQ(inst->motion.nShownAction, 7);
    EXPECT_TRUE(rt->ModifyData(inst.get(), 10, 0xFFFF, 0));
    EXPECT_EQ(inst->motion.nShownAction, 7);
    EXPECT_EQ(inst->uData[10].nData, 5);

    // Texts are owned by the slot; a second assignment frees the first.
    EXPECT_TRUE(rt->ModifyData(inst.get(), 12, 0xFFFF, 2));
    EXPECT_TRUE(rt->ModifyData(inst.get(), 12, 0xFFFF, 2));
    EXPECT_STREQ(inst->uData[12].pcData, "abc");

    // An instance of another class is assigned all the same, with a warning.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(rt->ModifyData(inst.get(), 13, 0xFFFF, 3));
    std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(reinterpret_cast<const char*>(u8"不兼容的实例赋值")), std::string::npos) << log;
    EXPECT_NE(log.find(reinterpret_cast<const char*>(u8"类别[0->1]")), std::string::npos) << log;
    EXPECT_EQ(inst->uData[13].psData, other.get());

    // Array elements: the last one, then one past it (error 4, nothing written).
    EXPECT_TRUE(rt->ModifyData(inst.get(), 14, 4, 4));
    // Expression 4 serves twice: as the index it picks element 2, slot 14 + 2 = 16, and as the
    // value it stores 2. Expression 5 gives index 3, one past the three elements, so slot 17 must
    // stay 0.
    EXPECT_EQ(inst->uData[16].nData, 2);
    EXPECT_FALSE(rt->ModifyData(inst.get(), 14, 5, 4));
    EXPECT_EQ(rt->ErrorCode(), 4);
    EXPECT_EQ(inst->uData[17].nData, 0);

    // No such attribute, an absent slot, past the slots: error 2.
    for (uint16_t number : {5, 200}) {
        EXPECT_FALSE(rt->ModifyData(inst.get(), number, 0xFFFF, 0));
        EXPECT_EQ(rt->ErrorCode(), 2);
    }
    // A failed value stores 0.
    EXPECT_FALSE(rt->ModifyData(inst.get(), 10, 0xFFFF, 6));
    // The slot held 5 before, so the 0 shows that a failed value is written rather than skipped.
    EXPECT_EQ(inst->uData[10].nData, 0);

    // Once-only: a slot flagged in the given flags is left alone.
    std::vector<uint8_t> flags(cls.nwAttribNum, 0);
    flags[10] = 1;
    EXPECT_TRUE(rt->ModifyData(inst.get(), 10, 0xFFFF, 1, flags.data()));
    // The skipped assignment still answers true and leaves the 0 of the step before instead of
    // storing 100. An unflagged slot, 14 below, is assigned and gets its flag set.
    EXPECT_EQ(inst->uData[10].nData, 0);
    EXPECT_TRUE(rt->ModifyData(inst.get(), 14, 0xFFFF, 1, flags.data()));
    EXPECT_EQ(flags[14], 1);

    FreeText(inst->uData[12].pcData);
    rt->RuleSpace(0).m_variableInstance = nullptr;
    rt->SetDisplay(nullptr);
}
