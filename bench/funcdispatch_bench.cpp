// What calling a script function costs beyond its work: a built-in (73, a
// byte of a text) and a library function (Pow) evaluated as the rules call
// them (the expression's arguments, the dispatch, the result) beside a
// direct C++ call doing the same work on the same values; and the library's
// StrSwap beside a std::string replace-all on the same 1 KB texts.
//
//     funcdispatch_bench --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
//         --benchmark_out=run.json
//     tools/bench_ratio.py run.json --pair BM_BuiltinByRule=BM_BuiltinDirect
//         --pair BM_LibraryByRule=BM_LibraryDirect --pair BM_StrSwap=BM_StdReplaceAll
//         --pair BM_BuiltinBlockOnly=BM_BuiltinDirect --pair BM_LibraryBlockOnly=BM_LibraryDirect
//         --pair BM_LibraryByRule=BM_LibraryByPointer
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/foundation/core/Log.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/events/VokEvent.h"
#include "tests/game/runtime/dispatch/BuiltinDecls.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

std::string Types(const int32_t* t, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(t[i]);
    return out;
}

struct World {
    std::string folder;
    CExFuncFactory factory;
    std::unique_ptr<CVokExpress> rt = std::make_unique<CVokExpress>();
    CVokExFunc library;
    std::string text, search = "ab", replacement = "xy";

    World() {
        PLog(0)->SetPrjName("", false);
        folder = std::filesystem::temp_directory_path().string() + "/vok_funcdispatch_bench_" +
                 std::to_string(std::random_device{}());
        std::filesystem::create_directories(folder);
        std::string functions = voktest::BuiltinRecords();
        for (int i = 0; i < kExFuncReported; ++i) {
            const SFuncInterface& f = ExFuncTable()[i];
            functions += ",{\"id\": " + std::to_string(kFirstLibraryFunction + i) +
                         ", \"return\": " + std::to_string(f.returnType) + ", \"refs\": [" +
                         Types(f.refTypes, f.refCount) + "], \"params\": [" +
                         Types(f.paramTypes + f.refCount, f.paramCount - f.refCount) + "]}";
        }
        // Expression 0: built-in 73 of "AB" at 1; expression 1: Pow (3, 13).
        std::string game = R"J({"files": [
            {"type": "ugd", "name": "g/main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
            {"type": "ugr", "name": "g/main.ugr", "libraries": [{"version": 0, "name": "VokExFunc"}],
             "attributes": [{"type": 29}], "functions": [)J" +
                           functions + R"J(],
             "rules": {"calls": [{"function": 73, "args": ["\"AB\"", "1"]}, {"function": 75, "args": ["3", "13"]}],
                       "expressions": ["call(0)", "call(1)"]}},
            {"type": "ugs", "name": "g/main.ugs"},
            {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
            {"type": "ugi", "name": "g/main.ugi", "lines": ["one"]}]})J";
        std::ofstream(folder + "/game.json") << game;
        std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" +
                          folder + "/game.json'";
        rt->SetFuncPluginFactory(&factory);
        if (std::system(cmd.c_str()) != 0 || !rt->LoadUGD((folder + "/g/main.ugd").c_str(), false)) std::abort();
        // 1,000 bytes with "ab" every 10: the replaced text stays within
        // the 1 KB the library replaces in.
        for (int i = 0; i < 100; ++i) text += "ab-cdefgh ";
    }
    ~World() {
        rt.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_BuiltinByRule(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        UVokData out{};
        w.rt->ExecExpID(EDT_INT, out, 0);
        benchmark::DoNotOptimize(out.raw);
    }
    if (UVokData out{}; !w.rt->ExecExpID(EDT_INT, out, 0) || out.nData != 65) state.SkipWithError("wrong answer");
}

// The same work: the literal's copy, the byte, its code.
void BM_BuiltinDirect(benchmark::State& state) {
    const char* literal = "AB";
    int32_t at = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(literal);
        benchmark::DoNotOptimize(at);
        std::string text(literal);
        int32_t r = at >= 0 && size_t(at) < text.size() ? int32_t(int8_t(text[size_t(at)])) - 1 : 0;
        benchmark::DoNotOptimize(r);
    }
}

void BM_LibraryByRule(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        UVokData out{};
        w.rt->ExecExpID(EDT_INT, out, 1);
        benchmark::DoNotOptimize(out.raw);
    }
    if (UVokData out{}; !w.rt->ExecExpID(EDT_INT, out, 1) || out.nData != 1594323) state.SkipWithError("wrong answer");
}

void BM_LibraryDirect(benchmark::State& state) {
    uint32_t base0 = 3;
    int32_t exponent = 13;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base0);
        benchmark::DoNotOptimize(exponent);
        uint32_t base = base0, r = 1;
        for (int32_t e = exponent; e > 0; e >>= 1) {
            if (e & 1) r *= base;
            base *= base;
        }
        benchmark::DoNotOptimize(r);
    }
}

// Where the rule's way stands against the function's own interface: the
// same two calls made on a block already filled, through the runtime's
// dispatch (built-in 73) and the library's (Pow). What the evaluator adds
// is the rule's way less these.
void BM_BuiltinBlockOnly(benchmark::State& state) {
    World& w = TheWorld();
    char text[] = "AB";
    SFuncCallParam block;
    for (auto _ : state) {
        block.funcId = 73;
        block.values[0].pcData = text;
        block.values[1].nData = 1;
        w.rt->Call(&block);
        benchmark::DoNotOptimize(block.result.raw);
    }
}

void BM_LibraryBlockOnly(benchmark::State& state) {
    World& w = TheWorld();
    SFuncCallParam block;
    for (auto _ : state) {
        block.funcId = 1;
        block.values[0].ndData = 3;
        block.values[1].nData = 13;
        w.library.Call(&block);
        benchmark::DoNotOptimize(block.result.raw);
    }
}

// What any call the game's data chooses must do, the floor for the rule's
// way: the function (Pow, the library's own code) reached through a pointer
// taken at run time, its arguments stored in a block in memory and its
// answer read back from there. Nothing is looked up or checked.
void BM_LibraryByPointer(benchmark::State& state) {
    World& w = TheWorld();
    // The game's own library object: it resolves only what the game declares.
    IFuncPlugin* library = w.rt->FuncDlls()[0].plugin;
    IFuncPlugin::Entry entry = library->Resolve(1);
    if (!entry) {
        state.SkipWithError("Pow not resolved");
        return;
    }
    uint32_t base = 3;
    int32_t exponent = 13;
    SFuncCallParam block;
    for (auto _ : state) {
        benchmark::DoNotOptimize(entry);
        benchmark::DoNotOptimize(base);
        benchmark::DoNotOptimize(exponent);
        block.funcId = 1;
        block.values[0].ndData = base;
        block.values[1].nData = exponent;
        entry(*library, block);
        int32_t r = block.result.nData;
        benchmark::DoNotOptimize(r);
    }
    if (block.result.nData != 1594323) state.SkipWithError("wrong answer");
}

void BM_StrSwap(benchmark::State& state) {
    World& w = TheWorld();
    char result[kScratchTextBytes];
    for (auto _ : state) {
        SFuncCallParam block;
        block.funcId = 15;
        block.returnType = EDT_STRING;
        block.result.pcData = result;
        block.values[0].pcData = w.text.data();
        block.values[1].pcData = w.search.data();
        block.values[2].pcData = w.replacement.data();
        w.library.Call(&block);
        benchmark::DoNotOptimize(result);
    }
    if (std::string(result).find("ab") != std::string::npos) state.SkipWithError("nothing replaced");
}

// Replace-all into a new string, then into the caller's buffer as the
// library's result is.
void BM_StdReplaceAll(benchmark::State& state) {
    World& w = TheWorld();
    char result[kScratchTextBytes];
    for (auto _ : state) {
        std::string out;
        size_t pos = 0, hit;
        while ((hit = w.text.find(w.search, pos)) != std::string::npos) {
            out.append(w.text, pos, hit - pos);
            out += w.replacement;
            pos = hit + w.search.size();
        }
        out.append(w.text, pos, std::string::npos);
        size_t n = std::min(out.size(), sizeof result - 1);
        memcpy(result, out.data(), n);
        result[n] = 0;
        benchmark::DoNotOptimize(result);
    }
}

BENCHMARK(BM_BuiltinByRule);
BENCHMARK(BM_BuiltinDirect);
BENCHMARK(BM_LibraryByRule);
BENCHMARK(BM_LibraryDirect);
BENCHMARK(BM_LibraryByPointer);
BENCHMARK(BM_BuiltinBlockOnly);
BENCHMARK(BM_LibraryBlockOnly);
BENCHMARK(BM_StrSwap);
BENCHMARK(BM_StdReplaceAll);

}  // namespace
