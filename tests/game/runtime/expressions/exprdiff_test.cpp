// Thousands of generated expressions (fixed seed) evaluated by the runtime
// and by the independent reference evaluator tools/vokexpr.py: result type,
// value and the functions called, in order, agree.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/game/runtime/expressions/ExprFixture.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;
using voktest::ExprTest;

namespace {

// The game's functions as the generator describes them.
void AnswerGenerated(int id, SFuncCallParam& b) {
    switch (id) {
        case 0: b.result.nData = 7; break;
        case 1: b.result.raw = 1; break;
        case 2: b.result.raw = 0; break;
        case 3: b.result.fData = 2.5f; break;
        // The result already points at a text buffer here, so the answer is copied into it rather
        // than assigned.
        case 4: strcpy(b.result.pcData, "fx"); break;
        case 5: b.result.nData = -3; break;
        // Adding as unsigned makes overflow wrap: 2147483647 gives -2147483549, with no undefined
        // signed overflow.
        case 6: b.result.nData = int32_t(uint32_t(b.values[0].nData) + 100u); break;
        default: break;
    }
}

// Null and empty texts both become "null"; hex digits keep spaces and double-byte characters from
// upsetting the space-separated line, so "fx" reads 6678.
std::string Hex(const char* text) {
    if (!text || !*text) return "null";
    std::string out;
    char b[3];
    for (const char* p = text; *p; ++p) {
        // Without the uint8_t cast a byte above 0x7f could sign-extend to eight digits and be cut
        // to "ff".
        snprintf(b, sizeof b, "%02x", unsigned(uint8_t(*p)));
        out += b;
    }
    return out;
}

}  // namespace

TEST_F(ExprTest, GeneratedExpressionsAgreeWithTheReferenceEvaluator) {
    // The script has to run first: the game loaded below and expected.txt are both read from this
    // directory.
    std::string cmd = "python3 '" + voktest::SourcePath("tools/vokexpr.py") + "' make '" + dir.path() + "' 3000 1234";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    rt->SetFuncPluginFactory(nullptr);
    ASSERT_TRUE(rt->LoadUGD(dir.file("g/main.ugd").c_str(), false));
    RecordBuiltins(AnswerGenerated);
    std::ifstream expected(dir.file("expected.txt"));
    std::string line;
    int lines = 0, differ = 0, succeeded = 0;
    while (std::getline(expected, line)) {
        ++lines;
        std::istringstream in(line);
        // Just the index and requested type are parsed; the rest of the line is compared as text
        // with the one rebuilt below.
        int index = 0;
        uint32_t type = 0;
        in >> index >> type;
        calls.clear();
        UVokData out{};
        bool ok = rt->ExecExpID(type, out, index);
        succeeded += ok;
        std::ostringstream got;
        got << index << ' ' << type << ' ' << int(ok) << ' ' << (ok ? rt->LastResultType() : 0u) << ' ';
        if (!ok) {
            got << '-';
        } else if (type == 31) {
            got << Hex(out.pcData);
        } else {
            // Eight digits and the terminator. Floats are compared by their bits, and -3 as an int
            // reads fffffffd.
            char v[9];
            snprintf(v, sizeof v, "%08x", unsigned(uint32_t(out.raw)));
            got << v;
        }
        got << ' ';
        for (size_t i = 0; i < calls.size(); ++i) got << (i ? "," : "") << calls[i];
        if (calls.empty()) got << '-';
        if (type == 31) FreeText(out.pcData);
        // Every mismatch is counted, but only the first ten are printed.
        if (got.str() != line && ++differ <= 10)
            ADD_FAILURE() << "expected " << line << "\n     got " << got.str();
        EXPECT_EQ(rt->ScratchInUse(), 0);
    }
    // A missing or short expected.txt would otherwise pass with few or no comparisons.
    EXPECT_EQ(lines, 6000);
    EXPECT_EQ(differ, 0);
    // The generator reaches both outcomes.
    EXPECT_GT(succeeded, lines / 2);
    EXPECT_LT(succeeded, lines);
}
