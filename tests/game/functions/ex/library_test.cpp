// The library as a loaded game reaches it: made by its factory, called by
// number through the function layer, its table, and its text functions
// against an independent model and under a comma-decimal locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "game/functions/ex/ExText.h"
#include "game/functions/ex/VokExFunc.h"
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
