// The library as a loaded game reaches it: made by its factory, called by
// number through the function layer, its table, and its text functions
// against an independent model and under a comma-decimal locale.
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "game/functions/ex/ExText.h"
#include "game/functions/ex/VokExFunc.h"
#include "tests/game/runtime/dispatch/BuiltinDecls.h"
#include "tests/game/runtime/expressions/ExprFixture.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;
using voktest::ExprGame;
using voktest::ExprTest;

namespace {

std::string Types(const int32_t* types, int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(types[i]);
    return out + "]";
}

// The game's function table: 74 built-ins, then every library record as
// the library declares it (with `change` applied to one of them).
std::string GameFunctions(int changed = -1, const char* changedParams = nullptr) {
    std::string out = "[";
    for (int i = 0; i < kFirstLibraryFunction; ++i) out += "{\"id\": " + std::to_string(i) + ", \"return\": 29},";
    const SFuncInterface* table = ExFuncTable();
    for (int i = 0; i < kExFuncReported; ++i) {
        const SFuncInterface& f = table[i];
        std::string params = i == changed ? changedParams : Types(f.paramTypes + f.refCount, f.paramCount - f.refCount);
        out += std::string(i ? "," : "") + "{\"id\": " + std::to_string(kFirstLibraryFunction + i) +
               ", \"return\": " + std::to_string(f.returnType) + ", \"refs\": " + Types(f.refTypes, f.refCount) +
               ", \"params\": " + params + "}";
    }
    return out + "]";
}

class ExLibraryTest : public ExprTest {
protected:
    bool LoadLibrary(const std::string& functions) {
        ExprGame game;
        game.libraries = R"J([{"version": 0, "name": "VokExFunc"}])J";
        game.functions = functions;
        return Load(game, &factory);
    }
    // Calls game function `id` with the values in `block`; a text result
    // lands in `text`.
    bool Run(int32_t id, SFuncCallParam& block) {
        block.funcId = id;
        int n = id - kFirstLibraryFunction;
        if (n >= 0 && n < kExFuncReported && ExFuncTable()[n].returnType == EDT_STRING) block.result.pcData = text;
        return rt->Call(&block);
    }

    CExFuncFactory factory;
    char text[kScratchTextBytes] = {};
};

}  // namespace

TEST_F(ExLibraryTest, AGameCallsTheLibraryByNumber) {
    ASSERT_TRUE(LoadLibrary(GameFunctions()));
    EXPECT_EQ(factory.Live(), 1u);
    ASSERT_EQ(rt->FuncDlls().size(), 1u);
    EXPECT_EQ(rt->FuncDlls()[0].version, 1.0f);
    EXPECT_EQ(rt->FuncDlls()[0].lastId, kFirstLibraryFunction - 1 + kExFuncReported);

    SFuncCallParam abs;
    abs.values[0].fData = -3.5f;
    ASSERT_TRUE(Run(kFirstLibraryFunction + 0, abs));
    EXPECT_EQ(abs.returnType, uint32_t(EDT_FLOAT));
    EXPECT_EQ(abs.result.fData, 3.5f);

    // Keyword texts come from the runtime's own table.
    for (int32_t code : {0, 54, 459, 460, -1}) {
        SFuncCallParam eks;
        eks.values[0].nData = code;
        ASSERT_TRUE(Run(kFirstLibraryFunction + 21, eks));
        EXPECT_STREQ(text, rt->KeyStr().Text(code)) << code;
    }

    // The sound and actor numbers answer through the game's dispatch.
    SFuncCallParam refresh;
    refresh.result.nData = -7;
    ASSERT_TRUE(Run(kFirstLibraryFunction + 36, refresh));
    EXPECT_EQ(refresh.result.raw & 0xFF, 1u);

    // The Go numbers answer through the game's dispatch too: a fresh board
    // has no new stone, and the time text comes back as a text.
    SFuncCallParam step;
    step.result.nData = -7;
    ASSERT_TRUE(Run(kFirstLibraryFunction + 142, step));
    EXPECT_EQ(step.result.nData, 0);
    SFuncCallParam time;
    time.values[0].nData = 3723000;
    ASSERT_TRUE(Run(kFirstLibraryFunction + 143, time));
    EXPECT_STREQ(text, "01:02:03");
    rt->ClearUGDData();
    EXPECT_EQ(factory.Live(), 0u);
}

// A game that declares a text parameter as a number would hand the library
// a number to read as an address: the call is refused, and logged once.
TEST_F(ExLibraryTest, AGameDeclaringOtherTypesIsRefused) {
    const int kStrLen = 27;
    ASSERT_TRUE(LoadLibrary(GameFunctions(kStrLen, "[29]")));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        SFuncCallParam block;
        block.values[0].nData = 0x1234;
        block.result.nData = -7;
        EXPECT_TRUE(Run(kFirstLibraryFunction + kStrLen, block));
        EXPECT_EQ(block.result.nData, -7);
    }
    std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    size_t first = log.find("library function 27 (StrLen)");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("library function 27 (StrLen)", first + 1), std::string::npos);
    // Its neighbours are declared alike and run.
    SFuncCallParam size;
    size.values[0].pcData = const_cast<char*>("ab");
    ASSERT_TRUE(Run(kFirstLibraryFunction + 26, size));
    EXPECT_EQ(size.result.nData, 2);
}

// A program that is one call goes straight from its prepared site to the
// function, looked up on its first call: the runtime's own built-ins and
// the library's functions answer as the general way answers them, on the
// first call and after, with texts cut and empty ones null, nested, failing,
// refused (a built-in or a library function declared otherwise), and after
// a built-in is replaced or removed.
TEST_F(ExLibraryTest, OneCallProgramsAnswerAsTheGeneralWay) {
    // Built-ins as the runtime makes them, 71 declared as a number; the
    // library as it is made, Abs (0) declared with a text.
    std::string functions = "[" + voktest::BuiltinRecords(71, "29|29,29");
    const SFuncInterface* table = ExFuncTable();
    for (int i = 0; i < kExFuncReported; ++i) {
        const SFuncInterface& f = table[i];
        std::string params = i == 0 ? "[31]" : Types(f.paramTypes + f.refCount, f.paramCount - f.refCount);
        functions += ",{\"id\": " + std::to_string(kFirstLibraryFunction + i) + ", \"return\": " +
                     std::to_string(f.returnType) + ", \"refs\": " + Types(f.refTypes, f.refCount) +
                     ", \"params\": " + params + "}";
    }
    functions += "]";
    const std::string longText(3000, 'y');
    const std::string calls = R"J([{"function": 73, "args": ["\"AB\"", "1"]},
        {"function": 72, "args": ["\"hello\"", "1", "65"]},
        {"function": 75, "args": ["3", "13"]},
        {"function": 73, "args": ["call(1)", "1"]},
        {"function": 89, "args": ["\"ab-ab\"", "\"ab\"", "\"xy\""]},
        {"function": 74, "args": ["\"x\""]},
        {"function": 73, "args": ["1 + \"a\"", "0"]},
        {"function": 73, "args": ["\")J" + longText + R"J(\"", "2046"]},
        {"function": 73, "args": ["\")J" + longText + R"J(\"", "2047"]},
        {"function": 73, "args": ["\"\"", "0"]},
        {"function": 71, "args": ["3", "64"]},
        {"function": 76, "args": ["2.25"]},
        {"function": 83, "args": ["0.0 - 7.75"]},
        {"function": 99, "args": ["\"aBc\"", "\"AbC\""]},
        {"function": 109, "args": []}])J";
    const char* const forms[] = {"call(0)",  "call(1)",           "call(2)",  "call(3)", "call(4)",
                                 "call(5)",  "call(6)",           "call(7)",  "call(8)", "call(9)",
                                 "call(10)", "call(0) + call(2)", "call(11)", "call(12)", "call(13)",
                                 "call(14)"};
    std::string exprs;
    for (size_t i = 0; i < std::size(forms); ++i) exprs += std::string(i ? "," : "") + "\"" + forms[i] + "\"";
    ExprGame game;
    game.libraries = R"J([{"version": 0, "name": "VokExFunc"}])J";
    game.functions = functions;
    game.rules = "{\"calls\": " + calls + ", \"expressions\": [" + exprs + "]}";
    ASSERT_TRUE(Load(game, &factory));
    struct Outcome {
        bool ok;
        uint64_t raw;
        int error;
        std::string errorText;
        uint32_t resultType;
        int scratch;
        std::string text;
        bool operator==(const Outcome&) const = default;
    };
    auto evaluate = [&](bool prepared, uint32_t type, int32_t id) {
        rt->SetPreparedCalls(prepared);
        UVokData out{};
        Outcome o{rt->ExecExpID(type, out, id), out.raw, rt->ErrorCode(), rt->ErrorText(),
                  rt->LastResultType(), rt->ScratchInUse(), ""};
        if (type == EDT_STRING) {
            o.raw = out.pcData != nullptr;
            if (out.pcData) o.text = out.pcData;
            FreeText(out.pcData);
        }
        rt->SetPreparedCalls(true);
        return o;
    };
    auto same = [&](const char* when) {
        for (int round = 0; round < 2; ++round)
            for (uint32_t type : {uint32_t(EDT_INT), uint32_t(EDT_STRING), uint32_t(EDT_FLOAT), uint32_t(EDT_BOOL)})
                for (int32_t id = 0; id < int32_t(std::size(forms)); ++id) {
                    const Outcome general = evaluate(false, type, id), prepared = evaluate(true, type, id);
                    EXPECT_TRUE(general == prepared)
                        << when << " round " << round << ": " << forms[id] << " as " << type << ": general "
                        << general.ok << " " << general.raw << " '" << general.text << "' " << general.error
                        << " '" << general.errorText << "' " << general.resultType << " " << general.scratch
                        << ", prepared " << prepared.ok << " " << prepared.raw << " '" << prepared.text << "' "
                        << prepared.error << " '" << prepared.errorText << "' " << prepared.resultType << " "
                        << prepared.scratch;
                }
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    same("made");
    // The answers themselves, so that both ways cannot be wrong alike.
    EXPECT_EQ(evaluate(true, EDT_INT, 0).raw, uint64_t('B' - 1));
    EXPECT_EQ(evaluate(true, EDT_STRING, 1).text, "hBllo");
    EXPECT_EQ(evaluate(true, EDT_INT, 2).raw, 1594323u);
    EXPECT_EQ(evaluate(true, EDT_INT, 3).raw, uint64_t('B' - 1));
    EXPECT_EQ(evaluate(true, EDT_STRING, 4).text, "xy-xy");
    const Outcome refusedLibrary = evaluate(true, EDT_FLOAT, 5);
    EXPECT_TRUE(refusedLibrary.ok);
    EXPECT_EQ(refusedLibrary.raw, 0u);
    const Outcome failed = evaluate(true, EDT_INT, 6);
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error, 0);
    EXPECT_FALSE(failed.errorText.empty());
    EXPECT_EQ(evaluate(true, EDT_INT, 7).raw, uint64_t('y' - 1));
    EXPECT_EQ(evaluate(true, EDT_INT, 8).raw, 0u);  // past the cut
    EXPECT_EQ(evaluate(true, EDT_INT, 9).raw, 0u);
    EXPECT_EQ(evaluate(true, EDT_INT, 10).raw, 0u);  // refused: nothing done
    EXPECT_EQ(evaluate(true, EDT_INT, 11).raw, uint64_t('B' - 1) + 1594323u);
    // Library functions called on their own rather than through their group.
    EXPECT_EQ(evaluate(true, EDT_FLOAT, 12).raw, std::bit_cast<uint32_t>(1.5f));
    EXPECT_EQ(evaluate(true, EDT_INT, 13).raw, uint64_t(uint32_t(-7)));
    // Two literal texts, a bool answer; no arguments at all.
    EXPECT_EQ(evaluate(true, EDT_BOOL, 14).raw & 0xFF, 1u);
    EXPECT_EQ(evaluate(true, EDT_INT, 14).raw, 1u);
    EXPECT_TRUE(evaluate(true, EDT_BOOL, 15).ok);
    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // The refusal is told once, on the first call, whichever way made it.
    const size_t told = log.find("library function 0 (Abs)");
    EXPECT_NE(told, std::string::npos) << log;
    EXPECT_EQ(log.find("library function 0 (Abs)", told + 1), std::string::npos) << log;

    // Replaced after its sites were looked up: the new one answers.
    rt->SetBuiltin(73, [](CVokFunc&, SFuncCallParam& b) {
        b.result.nData = b.values[1].nData + 1000;
        return true;
    });
    same("replaced");
    EXPECT_EQ(evaluate(true, EDT_INT, 0).raw, 1001u);
    EXPECT_EQ(evaluate(true, EDT_INT, 3).raw, 1001u);
    // Ones that write into their text argument (its first byte, its end):
    // every call still gets the literal itself, whoever called at that
    // place before.
    using Write = void (*)(char* text);
    const Write writes[] = {[](char* text) { text[0] = 'Z'; }, [](char* text) { text[strlen(text)] = 'Q'; }};
    for (Write write : writes) {
        rt->SetBuiltin(73, [write](CVokFunc&, SFuncCallParam& b) {
            char* text = b.values[0].pcData;
            b.result.nData = text ? text[0] * 10000 + int32_t(strlen(text)) : -1;
            if (text) write(text);
            return true;
        });
        same("writing");
        EXPECT_EQ(evaluate(true, EDT_INT, 0).raw, uint64_t('A' * 10000 + 2));
        EXPECT_EQ(evaluate(true, EDT_INT, 0).raw, uint64_t('A' * 10000 + 2));
        EXPECT_EQ(evaluate(true, EDT_INT, 7).raw, uint64_t('y' * 10000 + 2047));
        EXPECT_EQ(evaluate(true, EDT_INT, 7).raw, uint64_t('y' * 10000 + 2047));
    }
    // Removed: it answers true and leaves the result.
    rt->SetBuiltin(73, nullptr);
    same("removed");
    EXPECT_EQ(evaluate(true, EDT_INT, 0).raw, 0u);
    EXPECT_TRUE(evaluate(true, EDT_INT, 0).ok);

    // The library let go and made again between two calls: the sites that
    // found the old one go to the new one (ASan tells a call to the freed).
    rt->ReleaseFuncDll();
    ASSERT_TRUE(rt->LoadFuncDll());
    ASSERT_EQ(factory.Live(), 1u);
    rt->FuncDlls()[0].plugin->SetGameEngine(rt->LibraryEngine());
    same("library made again");
    EXPECT_EQ(evaluate(true, EDT_INT, 2).raw, 1594323u);
    EXPECT_EQ(evaluate(true, EDT_FLOAT, 12).raw, std::bit_cast<uint32_t>(1.5f));

    // The library let go while the game stays: no call goes to it from the
    // sites that found it (ASan tells a call to the freed library).
    rt->ReleaseFuncDll();
    EXPECT_EQ(factory.Live(), 0u);
    same("library released");

    // The game gone: no call is answered from the sites it prepared.
    rt->ClearUGDData();
    for (int32_t id : {0, 2, 4}) {
        const Outcome gone = evaluate(true, EDT_INT, id);
        EXPECT_FALSE(gone.ok) << id;
        EXPECT_NE(gone.error, 0) << id;
        EXPECT_EQ(gone.raw, 0u) << id;
    }
}

TEST(ExLibraryTable, MergedOnceWithReferencesFirst) {
    CExFuncFactory factory;
    IFuncPlugin* lib = factory.CreateFuncPlugin();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->GetFuncNum(), kExFuncReported);
    EXPECT_EQ(lib->GetVersion(), 1.0f);
    EXPECT_EQ(lib->GetDescription(), nullptr);
    EXPECT_EQ(lib->GetType(), 0u);
    SFuncInterface* table = lib->GetFuncInterface();
    EXPECT_EQ(lib->GetFuncInterface(), table);
    for (int i = 0; i < kExFuncReported; ++i) EXPECT_EQ(table[i].id, i);
    struct Case {
        int n;
        const char* name;
        int refs, params;
        std::vector<int32_t> first;
    };
    const Case cases[] = {
        {64, "NewRoom", 9, 16, {29, 29, 29, 31, 29, 29, 29, 29, 29, 29, 29, 29, 29, 29, 32, 32}},
        {59, "RequestRoomPlayer", 12, 12, {29, 29, 31}},
        {13, "SetIntData", 1, 3, {30, 29, 29}},
        {12, "SortTwo", 0, 4, {32, 59, 59, 29}},
        {140, "GoCartoon", 7, 8, {29, 30, 29, 29, 29, 29, 29, 28}},
        {143, "GoTimeToStr", 0, 1, {29}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(table[c.n].name, c.name);
        EXPECT_EQ(table[c.n].refCount, c.refs);
        EXPECT_EQ(table[c.n].paramCount, c.params);
        for (size_t k = 0; k < c.first.size(); ++k) EXPECT_EQ(table[c.n].paramTypes[k], c.first[k]) << k;
    }
    // Unknown numbers answer false; release only what the factory made, once.
    SFuncCallParam block;
    block.funcId = kExFuncReported;
    EXPECT_FALSE(lib->Call(&block));
    block.funcId = -1;
    EXPECT_FALSE(lib->Call(&block));
    EXPECT_FALSE(lib->Call(nullptr));
    CVokExFunc stranger;
    EXPECT_FALSE(factory.ReleaseFuncPlugin(&stranger));
    EXPECT_FALSE(factory.ReleaseFuncPlugin(nullptr));
    EXPECT_TRUE(factory.ReleaseFuncPlugin(lib));
    EXPECT_FALSE(factory.ReleaseFuncPlugin(lib));
}

// The character-aware functions against tools/gbk_text_model.py over
// random GBK texts.
TEST(ExLibraryText, TextFunctionsAgreeWithTheModel) {
    voktest::TempDir dir;
    std::string out = dir.file("cases.txt");
    std::string cmd = "python3 '" + voktest::SourcePath("tools/gbk_text_model.py") + "' 20261214 400 > '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::map<std::string, int> numbers = {{"StrSize", 26}, {"SubStr", 22},        {"StrInStr", 24},
                                                {"StrTrim", 34}, {"StrEffectSize", 29}, {"ChangeCase", 28}};
    auto bytes = [](const std::string& hex) {
        std::string s;
        if (hex == "-") return s;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) s += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        return s;
    };
    std::ifstream in(out);
    std::string line;
    int checked = 0;
    CVokExFunc lib;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream split(line);
        for (std::string part; std::getline(split, part, '\t');) f.push_back(part);
        ASSERT_EQ(f.size(), 5u) << line;
        int n = numbers.at(f[0]);
        std::string a0 = bytes(f[1]), a1 = bytes(f[2]);
        SFuncCallParam block;
        block.funcId = n;
        block.returnType = uint32_t(ExFuncTable()[n].returnType);
        char result[kScratchTextBytes] = {};
        if (block.returnType == EDT_STRING) block.result.pcData = result;
        block.values[0].pcData = a0.data();
        if (n == 24) block.values[1].pcData = a1.data();
        std::stringstream ints(f[3]);
        for (int i = 1; ints >> block.values[i].nData; ++i) {
        }
        ASSERT_TRUE(lib.Call(&block));
        if (block.returnType == EDT_STRING) EXPECT_EQ(std::string(result), bytes(f[4])) << line;
        else EXPECT_EQ(block.result.nData, std::stoi(f[4])) << line;
        ++checked;
    }
    EXPECT_EQ(checked, 2400);
}

// Under a locale that writes a decimal comma, texts still read and write
// with a point. The locale is compiled for the test from the system's
// definitions.
TEST(ExLibraryText, NumbersIgnoreTheProcessLocale) {
    voktest::TempDir dir;
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir.file("de_DE.UTF-8") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "localedef and the locales package are needed";
    setenv("LOCPATH", dir.path().c_str(), 1);
    ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    // The trap is real: the C library now reads "1.5" as 1.
    EXPECT_EQ(atof("1.5"), 1.0);
    EXPECT_EQ(CLocaleAtof("1.5"), 1.5);
    CVokExFunc lib;
    SFuncCallParam read;
    read.funcId = 32;
    read.values[0].pcData = const_cast<char*>("1.5");
    ASSERT_TRUE(lib.Call(&read));
    float got = read.result.fData;
    char text[kScratchTextBytes] = {};
    SFuncCallParam write;
    write.funcId = 19;
    write.returnType = EDT_STRING;
    write.result.pcData = text;
    write.values[0].fData = 2.25f;
    ASSERT_TRUE(lib.Call(&write));
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    EXPECT_EQ(got, 1.5f);
    EXPECT_STREQ(text, "2.25");
}
