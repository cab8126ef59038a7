// Built-in functions 13-73 as the rules call them through the function
// layer's dispatch, with the neutral values of the seams not filled yet.
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "game/runtime/base/VokDates.h"
#include "tests/game/runtime/dispatch/BuiltinDecls.h"
#include "tests/game/runtime/expressions/ExprFixture.h"
#include "tests/support/FakeDisplay.h"

using namespace VokD3D;
using voktest::ExprGame;
using voktest::ExprTest;

namespace {

std::string BuiltinTable(int changed = -1, const char* changedTo = nullptr) {
    return "[" + voktest::BuiltinRecords(changed, changedTo) + "]";
}

const char* const* kDeclared = voktest::kBuiltinDeclared;

// A link whose date and time are fixed.
class FixedTimeLink : public NullNetLink {
public:
    int32_t fields[6] = {2017, 9, 23, 13, 5, 9};
    int32_t GetGlobalTimeField(int32_t game, int32_t part) override {
        return game == 0 && part >= 0 && part < 6 ? fields[part] : -1;
    }
};

class BuiltinTest : public ExprTest {
protected:
    void SetUp() override {
        auto net = std::make_unique<CVokNetData>();
        auto link = std::make_unique<FixedTimeLink>();
        clock = link.get();
        net->SetNetLink(std::move(link));
        rt = std::move(net);
    }
    bool LoadBuiltins(const std::string& table = BuiltinTable()) {
        ExprGame game;
        game.functions = table;
        return Load(game);
    }
    SFuncCallParam Block(int id, std::initializer_list<int64_t> values = {}) {
        SFuncCallParam b;
        b.funcId = id;
        int i = 0;
        for (int64_t v : values) b.values[i++].raw = uint64_t(v);
        if (kDeclared[id][0] == '3' && kDeclared[id][1] == '1') b.result.pcData = text;
        return b;
    }
    // Runs a built-in; its answer as the low 32 bits.
    int32_t Int(int id, std::initializer_list<int64_t> values = {}) {
        SFuncCallParam b = Block(id, values);
        b.result.raw = 0xABABABABABABABABull;
        EXPECT_TRUE(rt->Call(&b)) << id;
        return b.result.nData;
    }
    float Float(int id, std::initializer_list<int64_t> values = {}) {
        SFuncCallParam b = Block(id, values);
        EXPECT_TRUE(rt->Call(&b)) << id;
        return b.result.fData;
    }
    std::string Text(int id, std::initializer_list<int64_t> values = {}) {
        SFuncCallParam b = Block(id, values);
        memset(text, 'x', sizeof text);
        EXPECT_TRUE(rt->Call(&b)) << id;
        return std::string(text, strnlen(text, sizeof text));
    }
    static int64_t Ptr(const void* p) { return int64_t(reinterpret_cast<uintptr_t>(p)); }

    FixedTimeLink* clock = nullptr;
    char text[kScratchTextBytes] = {};
};

}  // namespace

TEST_F(BuiltinTest, ValuesInstancesAndCodes) {
    ASSERT_TRUE(LoadBuiltins());
    std::unique_ptr<SInstance> inst = MakeInstanceRecord(true, 3);
    uint32_t types[3] = {EDT_INT, EDT_FLOAT, EDT_INT};
    inst->pndType = types;
    inst->ndSubID = 4;
    inst->uData[2].nData = 77;
    inst->uData[1].nData = 77;
    struct Case {
        int id;
        std::vector<int64_t> args;
        int32_t want;
    };
    const Case cases[] = {
        {13, {5}, 1},
        {13, {0}, 0},
        {16, {-9}, -9},
        {17, {Ptr(inst.get())}, 4},
        {17, {0}, -1},
        {18, {Ptr(inst.get()), 4, 2, 77}, 1},
        {18, {Ptr(inst.get()), 4, 2, 78}, 0},
        {18, {Ptr(inst.get()), 3, 2, 77}, 0},
        {18, {Ptr(inst.get()), 4, 1, 77}, 0},  // a float slot
        {18, {Ptr(inst.get()), 4, 3, 0}, 0},   // past the slots
        {18, {Ptr(inst.get()), 4, -1, 0}, 0},
        {18, {0, 4, 2, 77}, 0},
        {19, {0}, 0},
        {73, {0, 0}, 0},  // no text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SFuncCallParam b = Block(c.id);
        for (size_t i = 0; i < c.args.size(); ++i) b.values[i].raw = uint64_t(c.args[i]);
        ASSERT_TRUE(rt->Call(&b));
        EXPECT_EQ(kDeclared[c.id][1] == '8' ? int32_t(b.result.bData) : b.result.nData, c.want);
    }
    // 19 with n = 0 draws nothing; with n the draw is below n.
    uint32_t state = rt->Random().State();
    EXPECT_EQ(Int(19, {0}), 0);
    EXPECT_EQ(rt->Random().State(), state);
    for (int i = 0; i < 50; ++i) {
        int32_t v = Int(19, {7});
        EXPECT_TRUE(v >= 0 && v < 7) << v;
    }
    // The system-request code: 55 reads, anything else exchanges.
    EXPECT_EQ(rt->SysRequest(), EKS_WIN_NORMAL);
    rt->SetSysRequest(EKS_WIN_REQUEST_CLOSE);
    EXPECT_EQ(Int(28, {55}), EKS_WIN_REQUEST_CLOSE);
    EXPECT_EQ(rt->SysRequest(), EKS_WIN_REQUEST_CLOSE);
    EXPECT_EQ(Int(28, {50}), EKS_WIN_REQUEST_CLOSE);
    EXPECT_EQ(rt->SysRequest(), EKS_WIN_NORMAL);
    // Classes of the current rule space outside its table have no instance.
    for (int64_t cls : {-1, 100, 1 << 20}) EXPECT_EQ(Int(15, {cls}), 0) << cls;
    // The view size and the renderer's flag come from the resource file.
    rt->MutableResData().m_renderer.width = 800;
    rt->MutableResData().m_renderer.height = 600;
    rt->MutableResData().m_renderer.value10 = 2;
    EXPECT_EQ(Int(31), 800);
    EXPECT_EQ(Int(32), 600);
    EXPECT_EQ(Int(33) & 0xFF, 1);
}

// The last added instance and the iteration cursors let go of an instance
// the instance layer deletes, so a new one at its address is never taken
// for it.
TEST_F(BuiltinTest, ADeletedInstanceIsForgotten) {
    ASSERT_TRUE(LoadBuiltins());
    std::unique_ptr<SInstance> gone = MakeInstanceRecord(true, 1), kept = MakeInstanceRecord(true, 1);
    rt->SetLastAdded(gone.get());
    EXPECT_EQ(Int(14), int32_t(uint32_t(Ptr(gone.get()))));
    rt->RuleSpace(0).m_conditions.resize(2);
    rt->RuleSpace(3).m_conditions.resize(1);
    rt->RuleSpace(0).m_conditions[0].cursor = gone.get();
    rt->RuleSpace(0).m_conditions[1].cursor = kept.get();
    rt->RuleSpace(3).m_conditions[0].cursor = gone.get();
    rt->OnInstanceDeleted(gone.get());
    EXPECT_EQ(rt->LastAdded(), nullptr);
    EXPECT_EQ(rt->RuleSpace(0).m_conditions[0].cursor, nullptr);
    EXPECT_EQ(rt->RuleSpace(0).m_conditions[1].cursor, kept.get());
    EXPECT_EQ(rt->RuleSpace(3).m_conditions[0].cursor, nullptr);
    SFuncCallParam b = Block(14);
    b.result.raw = 5;
    ASSERT_TRUE(rt->Call(&b));
    EXPECT_EQ(b.result.psData, nullptr);
}

TEST_F(BuiltinTest, TheClockAndItsWrap) {
    ASSERT_TRUE(LoadBuiltins());
    EXPECT_EQ(Int(20, {0, 0}), 2017);
    EXPECT_EQ(Int(20, {0, 4}), 5);
    EXPECT_EQ(Int(20, {1, 0}), -1);
    EXPECT_EQ(Int(23), 170923);
    EXPECT_EQ(Int(24), int32_t(17u * 100000000u + 9u * 1000000u + 23u * 10000u + 1305u));
    EXPECT_EQ(Int(22), ((((17 * 12 + 8) * 31 + 22) * 24 + 13) * 60 + 5) * 60 + 9);
    // Late in the century the numbers pass the signed range and wrap.
    const int32_t late[6] = {2099, 12, 31, 23, 59, 59};
    std::copy(late, late + 6, clock->fields);
    EXPECT_EQ(Int(23), 991231);
    EXPECT_EQ(uint32_t(Int(24)), 99u * 100000000u + 12u * 1000000u + 31u * 10000u + 2359u);
    EXPECT_EQ(uint32_t(Int(22)), ((((99u * 12 + 11) * 31 + 30) * 24 + 23) * 60 + 59) * 60 + 59);
}

TEST_F(BuiltinTest, DatesOfTheExamplesAndInvalidOnes) {
    ASSERT_TRUE(LoadBuiltins());
    struct Case {
        int id;
        int32_t a, b, want;
    };
    const Case cases[] = {
        {25, 170131, 170201, 1},
        {25, 170201, 170131, -1},
        {25, 170101, 190101, 730},
        {25, 160101, 180101, 731},
        {25, 190101, 170101, 730},
        {25, 101, 991231, 36524},
        {26, 170131, 1, 170201},
        {26, 170301, -1, 170228},
        {26, 160301, -1, 160229},
        {26, 171231, 1, 180101},
        {26, 160229, 365, 170228},
        {26, 160229, 366, 170301},
        {26, 160229, 1461, 200229},
        {26, 101, -1, 991231},
        {26, 991231, 1, 101},
        // Invalid dates: 0 between, unchanged when moved.
        {25, 170230, 170101, 0},
        {25, 170101, 171301, 0},
        {25, -5, 170101, 0},
        {25, 1000101, 170101, 0},
        {25, 170100, 170101, 0},
        {26, 170229, 3, 170229},
        {26, 171332, 1, 171332},
        {26, 2147483647, 9, 2147483647},
        // Zero and shifts past the bounds leave the date.
        {26, 170229, 0, 170229},
        {26, 170101, 3649270, 170101},
        {26, 170101, -3649270, 170101},
        {26, 170101, 2147483647, 170101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(Int(c.id, {c.a, c.b}), c.want);
    }
    EXPECT_EQ(AddDays(170101, 3649269), AddDays(AddDays(170101, 3649268), 1));
}

// Against Python's datetime over 2000-2099, starts on 29 February among
// them.
TEST_F(BuiltinTest, DatesAgreeWithPython) {
    voktest::TempDir out;
    std::string cmd =
        "python3 '" + voktest::SourcePath("tools/date_model.py") + "' 63 3000 > '" + out.file("dates.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out.file("dates.txt"));
    std::string kind;
    int32_t a, b, want, checked = 0;
    while (in >> kind >> a >> b >> want) {
        if (kind == "between") {
            int32_t days = 0;
            ASSERT_TRUE(DaysBetween(a, b, days)) << a << " " << b;
            EXPECT_EQ(days, want) << a << " " << b;
        } else {
            EXPECT_EQ(AddDays(a, b), want) << a << " + " << b;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 6000);
}

TEST_F(BuiltinTest, TextsOfCodesAndTheIni) {
    ASSERT_TRUE(LoadBuiltins());
    EXPECT_EQ(Text(71, {3, 64}), "AAA");
    EXPECT_EQ(Text(71, {250, 64}), "");
    EXPECT_EQ(Text(71, {249, 126}), std::string(249, '\x7f'));
    EXPECT_EQ(Text(71, {0, 64}), "");
    EXPECT_EQ(Text(71, {3, 127}), "");
    EXPECT_EQ(Text(71, {3, -1}), "");
    char ab[] = "AB";
    EXPECT_EQ(Int(73, {Ptr(ab), 1}), 65);
    EXPECT_EQ(Int(73, {Ptr(ab), 0}), 64);
    EXPECT_EQ(Int(73, {Ptr(ab), 2}), 0);
    EXPECT_EQ(Int(73, {Ptr(ab), -1}), 0);
    char high[] = "\xC4";
    EXPECT_EQ(Int(73, {Ptr(high), 0}), -61);
    // Either side of where the length check stops reading byte by byte,
    // and far past a short text.
    char letters[] = "abcdefghijklmnopqrst";
    const std::pair<int32_t, int32_t> bytes[] = {{15, 'p' - 1}, {16, 'q' - 1}, {19, 't' - 1},
                                                 {20, 0},       {21, 0},       {100000, 0}};
    for (const auto& [at, code] : bytes) EXPECT_EQ(Int(73, {Ptr(letters), at}), code) << at;
    EXPECT_EQ(Int(73, {Ptr(ab), 16}), 0);
    EXPECT_EQ(Text(72, {Ptr(ab), 1, 66}), "AC");
    EXPECT_EQ(Text(72, {Ptr(ab), 2, 66}), "");
    EXPECT_EQ(Text(72, {Ptr(ab), 0, 127}), "");
    EXPECT_EQ(Text(72, {0, 0, 1}), "");
    std::string big(5000, 'q');
    EXPECT_EQ(Text(72, {Ptr(big.c_str()), 4000, 1}), "");
    EXPECT_EQ(Text(72, {Ptr(big.c_str()), 2046, 1}), std::string(2046, 'q') + "\x02");

    EXPECT_EQ(Text(29, {1}).substr(0, 12), "[VOK.1.011][");
    EXPECT_EQ(Text(29, {0}).substr(0, 7), "FPS : 0");
    EXPECT_EQ(Text(29, {2}), std::string(sizeof text, 'x'));

    // The client ini, read at each call; nothing before start-up.
    EXPECT_EQ(Text(27, {Ptr("Zone"), Ptr("UGDFile")}), "");
    dir.write("client.ini", "[Zone]\nUGDFile = g/main.ugd\n[Other]\nName = 7\n");
    rt->InitClientWord(dir.file("client.ini").c_str());
    EXPECT_EQ(Text(27, {Ptr("Zone"), Ptr("UGDFile")}), "g/main.ugd");
    EXPECT_EQ(Text(27, {Ptr("Other"), Ptr("Missing")}), "");
    EXPECT_EQ(Text(27, {0, 0}), "");
}

// Until sensing, input and the UI fill their parts, the built-ins that read
// them answer their neutral values.
TEST_F(BuiltinTest, NeutralSensingInputAndUI) {
    ASSERT_TRUE(LoadBuiltins());
    for (int id : {30, 47, 48, 49, 50, 61, 62, 63, 68}) EXPECT_EQ(Int(id, {3}), 0) << id;
    for (int id : {37, 38, 39, 40, 41, 42, 43, 44, 45}) EXPECT_EQ(Float(id, {3, 4}), 0.0f) << id;
    for (int id = 51; id <= 60; ++id) EXPECT_EQ(Float(id), 9999.0f) << id;
    // 51-58 read the first eight auxiliary values, 59 and 60 the tenth and
    // eleventh.
    float* aux = rt->Input().Pointer().aux;
    for (int i = 0; i < 11; ++i) aux[i] = float(i);
    for (int id = 51; id <= 58; ++id) EXPECT_EQ(Float(id), float(id - 51)) << id;
    EXPECT_EQ(Float(59), 9.0f);
    EXPECT_EQ(Float(60), 10.0f);
    for (int i = 0; i < 11; ++i) aux[i] = 9999.0f;
    EXPECT_EQ(Int(35), 0);
    EXPECT_EQ(Int(46, {-1, 0, 0, 10, 10}) & 0xFF, 1);  // the neutral view is -1 at the corner
    EXPECT_EQ(Int(46, {0, 0, 0, 10, 10}) & 0xFF, 0);
    for (int id : {64, 66, 69}) EXPECT_EQ(Text(id, {1}), "") << id;
    EXPECT_EQ(Text(65, {Ptr("abc"), 10}), "");
    // With a display: the frame rate, the adapt factor and the scene point.
    voktest::FakeDisplay display;
    display.m_nFPS = 42;
    rt->SetDisplay(&display);
    EXPECT_EQ(Int(30), 42);
    SFuncCallParam adapt = Block(34);
    adapt.values[0].fData = 1.25f;
    ASSERT_TRUE(rt->Call(&adapt));
    EXPECT_EQ(rt->Adapt(), 1.25f);
    EXPECT_EQ(display.CountOf("SetAdapt"), 1);
    EXPECT_EQ(Text(64, {2}), "");
    rt->SetDisplay(nullptr);
}

// A game declaring a text argument or a text result otherwise gets nothing
// done: the value would be read or written as an address.
TEST_F(BuiltinTest, OtherDeclarationsAreLeftAlone) {
    struct Case {
        int id;
        const char* declared;
    };
    const Case cases[] = {{73, "29|29,29"}, {72, "29|29,29,29"}, {71, "29|29,29"}, {17, "29|29"}, {13, "31|29"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(LoadBuiltins(BuiltinTable(c.id, c.declared)));
        SFuncCallParam b;
        b.funcId = c.id;
        b.values[0].raw = 0x10;
        b.values[1].nData = 3;
        b.values[2].nData = 4;
        b.result.raw = 0x5555;
        ASSERT_TRUE(rt->Call(&b));
        EXPECT_EQ(b.result.raw, 0x5555u);
    }
}

// A built-in that takes a condition, declared by the game with a number in
// its place: nothing is done, the call answers false and the log says which
// function and argument, once however often it is called.
TEST_F(BuiltinTest, ACallWithoutItsDeclaredConditionFailsAndIsToldOnce) {
    struct Case {
        int id;
        const char* declared;
    };
    const Case cases[] = {{0, "29|29"}, {1, "29|29,32"}, {5, "32|29"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(LoadBuiltins(BuiltinTable(c.id, c.declared)));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i) {
            SFuncCallParam b;
            b.funcId = c.id;
            b.values[0].raw = 0x10;
            b.result.raw = 0x5555;
            EXPECT_FALSE(rt->Call(&b));
            EXPECT_EQ(b.result.raw, 0x5555u);
        }
        const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        const std::string told = "built-in function " + std::to_string(c.id) + ": the game declares argument 0";
        const size_t at = log.find(told);
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(told, at + 1), std::string::npos) << "told once: " << log;
    }
}

namespace {

// A UI and a display that fill whatever room they are given.
class FullUI : public NullVokUI {
public:
    bool GetString(int control, char* out, int size, int, int, bool) override {
        lastControl = control;
        memset(out, 'u', size_t(size - 1));
        out[size - 1] = 0;
        return true;
    }
    bool GetNumber(int, unsigned& first, unsigned& second) override {
        first = 3;
        second = 9;
        return true;
    }
    void GetIMEName(char* out, int size) override { snprintf(out, size_t(size), "%s", "IME"); }
    void VokStrBreak(char* out, int size, const char* text, int width) override {
        snprintf(out, size_t(size), "%s/%d", text, width);
    }
    int lastControl = -1;
};

class LongCursorDisplay : public voktest::FakeDisplay {
public:
    char* GetMouseStr(int) override { return cursor.data(); }
    std::string cursor = std::string(400, 'c');
};

}  // namespace

TEST_F(BuiltinTest, TextsFromTheUIAndTheDisplayStayBounded) {
    ASSERT_TRUE(LoadBuiltins());
    auto ui = std::make_unique<FullUI>();
    FullUI* seen = ui.get();
    rt->SetUI(std::move(ui));
    EXPECT_EQ(Text(66, {12}), std::string(kScratchTextBytes - 1, 'u'));
    EXPECT_EQ(seen->lastControl, 12);
    EXPECT_EQ(Int(68, {1}), 9);
    EXPECT_EQ(Text(69), "IME");
    EXPECT_EQ(Text(65, {Ptr("line"), 40}), "line/40");
    LongCursorDisplay display;
    rt->SetDisplay(&display);
    EXPECT_EQ(Text(64, {1}), std::string(259, 'c'));
    rt->SetDisplay(nullptr);
    rt->SetUI(nullptr);
}
