// Evaluations per second over 2,000 generated expressions of numbers,
// bools and function calls (tools/vokexpr.py, fixed seed): the runtime's
// evaluator over its checked programs, beside Lua 5.4 running the same
// expressions compiled once as Lua functions, and beside a hand-written C++
// tree walker over the same items. Every peer calls the same seven host
// functions.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/runtime/events/VokEvent.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

// Passed to the generator and used as the loop bound by the setup and the benchmarks, so the
// generated count and the loops agree.
constexpr int kExpressions = 2000;
constexpr int kSeed = 4321;

// The generator's functions 0-5; 6 takes one int.
int32_t IntOf(int k) { return k == 0 ? 7 : -3; }

// ---- the hand-written tree walker ----

struct Val {
    uint32_t type;  // 28 bool, 29 int, 30 float
    int32_t n;
    float f;
};

// The type decides how value is read: literal bits, a function number or an operator number. left
// and right are positions in the walker's nodes and stay -1 for leaves.
struct Node {
    uint32_t type = 0, value = 0;
    int left = -1, right = -1;
};

// Trees share one node vector and link by index, so links survive its reallocation. Children are
// stored before their parent, and Add must have run before Eval is given a root.
class TreeWalker {
public:
    // Builds one tree per postfix item array; the root of each is kept.
    void Add(const SRunExpress& e) {
        // Holds the indices of subtrees not yet claimed by an operator.
        std::vector<int> stack;
        for (uint16_t i = 0; i < e.itemCount; ++i) {
            Node n;
            n.type = e.items[i].type;
            n.value = e.items[i].value.ndData;
            // Types 0 and 1 take two operands. The right one is on top because postfix writes it
            // last: for items a, b, operator, the nodes are 0, 1, 2 and node 2 gets left 0, right
            // 1.
            if (n.type <= 1) {
                n.right = stack.back();
                stack.pop_back();
                n.left = stack.back();
                stack.pop_back();
            }
            nodes.push_back(n);
            stack.push_back(int(nodes.size() - 1));
        }
        // A well-formed array leaves one index here, the whole expression's root; an empty array
        // would leave nothing to read.
        roots.push_back(stack.back());
    }
    // Recurses left before right and returns a typed value; the operand types after promotion
    // choose the arithmetic.
    Val Eval(int at) const {
        const Node& n = nodes[size_t(at)];
        switch (n.type) {
            case 28: return {28, int32_t(n.value != 0), 0};
            case 29: return {29, int32_t(n.value), 0};
            // The item stores the float's bit pattern, so it is reinterpreted, not converted.
            case 30: return {30, 0, std::bit_cast<float>(n.value)};
            case 54: return Call(n.value);
            default: break;
        }
        Val l = Eval(n.left);
        // A false bool before 15, or a true one before 16, settles the result, so the right
        // subtree and its host calls are skipped. A left operand of another type never
        // short-circuits.
        if (n.value == 15 && l.type == 28 && !l.n) return l;
        if (n.value == 16 && l.type == 28 && l.n) return l;
        Val r = Eval(n.right);
        // Two bools support just operators 13 to 16; with another operator the left bool comes
        // back unchanged, so true + false is true.
        if (l.type == 28 && r.type == 28) {
            switch (n.value) {
                case 13: return {28, l.n == r.n, 0};
                case 14: return {28, l.n != r.n, 0};
                case 15: return {28, l.n && r.n, 0};
                case 16: return {28, l.n || r.n, 0};
                default: return l;
            }
        }
        // Beside a number a bool counts as 0 or 1: true + 2.5 becomes 1 + 2.5, giving 3.5.
        if (l.type == 28) l = {29, l.n, 0};
        if (r.type == 28) r = {29, r.n, 0};
        // Operators 15 and 16 on operands that are not both bools end here with the promoted left
        // value: 5 with true under 15 gives 5.
        if (n.value < 3 || n.value > 14) return l;
        if (l.type == 29 && r.type == 29) {
            // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 + 1
            // gives -2147483648.
            uint32_t a = uint32_t(l.n), b = uint32_t(r.n);
            switch (n.value) {
                case 4: return {29, int32_t(a * b), 0};
                case 7: return {29, int32_t(a + b), 0};
                case 3:
                case 8: return {29, int32_t(a - b), 0};
                // Dividing two ints yields a float, 7 / -3 being about -2.33, and a zero divisor
                // yields 0.0 instead of infinity.
                case 5: return {30, 0, r.n == 0 ? 0.0f : float(l.n) / float(r.n)};
                case 6: return {29, IntRemainder(l.n, r.n), 0};
                // Operators 9 to 14 remain. The ints are passed as well because floats cannot tell
                // 16777216 from 16777217.
                default: return Compare(float(l.n), float(r.n), n.value, l.n, r.n, true);
            }
        }
        // At least one side is a float by now, so the other is widened.
        float a = l.type == 29 ? float(l.n) : l.f, b = r.type == 29 ? float(r.n) : r.f;
        switch (n.value) {
            case 4: return {30, 0, a * b};
            case 7: return {30, 0, a + b};
            case 3:
            case 8: return {30, 0, a - b};
            case 5: return {30, 0, b == 0.0f ? 0.0f : a / b};
            // The remainder works on ints and returns an int even for float operands.
            case 6: return {29, IntRemainder(FloatToInt(a), FloatToInt(b)), 0};
            default: return Compare(a, b, n.value, 0, 0, false);
        }
    }
    // Callers let just 9 to 14 through, so the default case stands for 14, not equal.
    static Val Compare(float a, float b, uint32_t op, int32_t x, int32_t y, bool ints) {
        bool out;
        switch (op) {
            case 9: out = ints ? x < y : a < b; break;
            case 10: out = ints ? x <= y : a <= b; break;
            case 11: out = ints ? x > y : a > b; break;
            case 12: out = ints ? x >= y : a >= b; break;
            case 13: out = ints ? x == y : a == b; break;
            default: out = ints ? x != y : a != b; break;
        }
        return {28, out, 0};
    }
    Val Call(uint32_t k) const {
        switch (k) {
            case 1: return {28, 1, 0};
            case 2: return {28, 0, 0};
            case 3: return {30, 0, 2.5f};
            // Function 6 works out its own argument, 7 + -3 * 2 = 1, and returns 101.
            case 6: {
                int32_t arg = int32_t(uint32_t(IntOf(0)) + uint32_t(IntOf(5)) * 2u);
                return {29, int32_t(uint32_t(arg) + 100u), 0};
            }
            default: return {29, IntOf(int(k)), 0};
        }
    }

    std::vector<Node> nodes;
    std::vector<int> roots;
};

// ---- Lua's host functions ----

int LuaInt0(lua_State* L) { return lua_pushinteger(L, 7), 1; }
int LuaTrue(lua_State* L) { return lua_pushboolean(L, 1), 1; }
int LuaFalse(lua_State* L) { return lua_pushboolean(L, 0), 1; }
int LuaFloat3(lua_State* L) { return lua_pushnumber(L, 2.5), 1; }
int LuaInt5(lua_State* L) { return lua_pushinteger(L, -3), 1; }
// luaL_checkinteger raises a Lua error if the argument is no integer; the prelude passes 1, giving
// 101.
int LuaPlus100(lua_State* L) { return lua_pushinteger(L, luaL_checkinteger(L, 1) + 100), 1; }

// Holds the three peers, set up once. Order matters in the constructor: the files are generated
// first, then the runtime loads its program, and the walker copies its trees from that.
struct World {
    std::string folder;
    std::unique_ptr<CVokExpress> rt = std::make_unique<CVokExpress>();
    lua_State* L = nullptr;
    std::vector<int> luaRefs;
    TreeWalker walker;

    World() {
        PLog(0)->SetPrjName("", false);
        folder = std::filesystem::temp_directory_path().string() + "/vok_expression_bench_" +
                 std::to_string(std::random_device{}());
        std::filesystem::create_directories(folder);
        std::string tool = "python3 '" + voktest::SourcePath("tools/vokexpr.py") + "' ";
        std::string args = " " + std::to_string(kExpressions) + " " + std::to_string(kSeed);
        // Both commands get the same count and seed, so the two outputs describe the same
        // expressions in the same order.
        if (std::system((tool + "make-plain '" + folder + "'" + args).c_str()) != 0 ||
            std::system((tool + "lua '" + folder + "/exprs.lua'" + args).c_str()) != 0)
            std::abort();
        if (!rt->LoadUGD((folder + "/g/main.ugd").c_str(), false)) std::abort();
        rt->SetBuiltin(0, [](CVokFunc&, SFuncCallParam& b) { return b.result.nData = 7, true; });
        rt->SetBuiltin(1, [](CVokFunc&, SFuncCallParam& b) { return b.result.raw = 1, true; });
        rt->SetBuiltin(2, [](CVokFunc&, SFuncCallParam& b) { return b.result.raw = 0, true; });
        rt->SetBuiltin(3, [](CVokFunc&, SFuncCallParam& b) { return b.result.fData = 2.5f, true; });
        rt->SetBuiltin(5, [](CVokFunc&, SFuncCallParam& b) { return b.result.nData = -3, true; });
        // Unlike the others this one reads an argument, and it adds in unsigned arithmetic so that
        // overflow wraps.
        rt->SetBuiltin(6, [](CVokFunc&, SFuncCallParam& b) {
            return b.result.nData = int32_t(uint32_t(b.values[0].nData) + 100u), true;
        });
        for (int i = 0; i < kExpressions; ++i) walker.Add(rt->RuleSpace(0).m_expresses[size_t(i)]);

        L = luaL_newstate();
        luaL_openlibs(L);
        // f[6] evaluates its argument in Lua, as the evaluator does its own.
        const char* prelude =
            "local host = ... local f = {} f[0] = host[0] f[1] = host[1] f[2] = host[2] f[3] = host[3] "
            "f[5] = host[5] f[6] = function() return host[6](f[0]() + f[5]() * 2) end return f";
        // Loading compiles the chunk and leaves it on the stack; the table pushed next becomes its
        // "..." argument.
        if (luaL_loadstring(L, prelude) != LUA_OK) std::abort();
        lua_newtable(L);
        // The position is the function number; the null at 4 is skipped, leaving no entry there.
        const lua_CFunction host[] = {LuaInt0, LuaTrue, LuaFalse, LuaFloat3, nullptr, LuaInt5, LuaPlus100};
        for (int k = 0; k < 7; ++k)
            if (host[k]) lua_pushcfunction(L, host[k]), lua_rawseti(L, -2, k);
        if (lua_pcall(L, 1, 1, 0) != LUA_OK) std::abort();
        if (luaL_loadfile(L, (folder + "/exprs.lua").c_str()) != LUA_OK) std::abort();
        // The stack holds f and then the new chunk; this moves the chunk below f so that f is its
        // argument.
        lua_insert(L, -2);
        if (lua_pcall(L, 1, 1, 0) != LUA_OK) std::abort();
        // Lua counts from 1, so entry 1 matches program 0. luaL_ref pops the function and anchors
        // it in the registry, which keeps it alive after the result table is popped.
        for (int i = 1; i <= kExpressions; ++i) {
            lua_rawgeti(L, -1, i);
            luaRefs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        }
        lua_pop(L, 1);
    }
    ~World() {
        lua_close(L);
        rt.reset();
        std::error_code ec;
        // The error_code form reports failure without throwing, which matters inside a destructor.
        std::filesystem::remove_all(folder, ec);
    }
};

// The static is built on the first call. Benchmarks call this before their timed loop, so setup is
// not measured.
World& TheWorld() {
    static World world;
    return world;
}

void BM_Evaluator(benchmark::State& state) {
    World& w = TheWorld();
    // The requested type rotates with the index: expression 3 is asked for as bool, 4 as int, 5 as
    // float.
    const uint32_t types[] = {28, 29, 30};
    for (auto _ : state) {
        for (int i = 0; i < kExpressions; ++i) {
            UVokData out{};
            w.rt->ExecExpID(types[i % 3], out, i);
            benchmark::DoNotOptimize(out.raw);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kExpressions);
}

void BM_Lua(benchmark::State& state) {
    World& w = TheWorld();
    lua_State* L = w.L;
    for (auto _ : state) {
        for (int ref : w.luaRefs) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
            lua_call(L, 0, 1);
            // Reads the result in place without converting it; the pop after it keeps the stack
            // level over the 2,000 calls.
            benchmark::DoNotOptimize(lua_toboolean(L, -1));
            lua_pop(L, 1);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kExpressions);
}

void BM_TreeWalker(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        for (int root : w.walker.roots) {
            Val v = w.walker.Eval(root);
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kExpressions);
}

BENCHMARK(BM_Evaluator);
BENCHMARK(BM_Lua);
BENCHMARK(BM_TreeWalker);

}  // namespace
