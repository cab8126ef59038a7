// Random item arrays through the load-time check and the evaluator: the
// check refuses what cannot run, evaluation never reads or writes outside
// its frames, scratch texts or the instance's slots, and every evaluation
// leaves no frame and no scratch text behind.
//
// Input: u8 expression count (1-8), then per expression a u8 item count and
// that many 5-byte items (u8 type, u32 value); the attribute paths' index
// expressions follow as u8 each (255: none), then the argument expressions
// of the four calls, two each.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "engine/foundation/io/ByteCursor.h"
#include "fuzz/FuzzSupport.h"
#include "game/runtime/events/VokEvent.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

const char* const kTexts[] = {"", "ab", "abcab", "\xd6\xd0\xce\xc4"};

// A game whose function table has a function of each argument kind: values,
// a text result with a display-object reference value, a by-reference
// argument, none.
const char* const kGame = R"J({"files": [
    {"type": "ugd", "name": "g/main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
    {"type": "ugr", "name": "g/main.ugr", "attributes": [{"type": 29}],
     "functions": [{"id": 0, "return": 29, "params": [29, 30]}, {"id": 1, "return": 31, "params": [31, 56]},
                   {"id": 2, "return": 28, "refs": [29], "params": [29]}, {"id": 3, "return": 30}]},
    {"type": "ugs", "name": "g/main.ugs"},
    {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
    {"type": "ugi", "name": "g/main.ugi", "lines": ["one"]}]})J";

struct World {
    CVokExpress rt;
    std::unique_ptr<SInstance> vars = MakeInstanceRecord(true, 6);
    explicit World(const std::string& folder) {
        std::string json = folder + "/game.json";
        std::ofstream(json) << kGame;
        std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" + json +
                          "' > /dev/null";
        Check(std::system(cmd.c_str()) == 0);
        Check(rt.LoadUGD((folder + "/g/main.ugd").c_str(), false));
        for (int id = 0; id < 4; ++id)
            rt.SetBuiltin(id, [id](CVokFunc&, SFuncCallParam& b) {
                if (id == 1) strcpy(b.result.pcData, b.values[0].pcData ? b.values[0].pcData : "-");
                if (id == 0) b.result.nData = b.values[0].nData;
                return true;
            });
        vars->ndSubID = 0xFFFFFFFFu;
        vars->ownedTypes.reset(new uint32_t[6]{29, 31, 32, 28, 30, 29});
        vars->pndType = vars->ownedTypes.get();
        vars->uData[2].psData = vars.get();  // a path may walk through it again
        vars->uData[1].pcData = DupText("text", 4);
        CVokRuleSpace& s = rt.RuleSpace(0);
        s.m_variableInstance = vars.get();
        s.m_variables.resize(6);
        s.m_variables[0].arraySize = 2;
        s.m_conditions.resize(2);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("expression");
    static World* world = new World(folder.path);
    CVokExpress& rt = world->rt;
    CVokRuleSpace& space = rt.RuleSpace(0);
    ByteCursor in(data, size);
    uint8_t count = 0;
    if (!in.ReadU8(count)) return 0;
    count = uint8_t(count % 8 + 1);
    std::deque<std::vector<SRunOperate>> arrays;
    space.m_expresses.clear();
    for (uint8_t e = 0; e < count; ++e) {
        uint8_t n = 0;
        in.ReadU8(n);
        std::vector<SRunOperate> items;
        for (uint8_t i = 0; i < n; ++i) {
            uint8_t type = 0;
            uint32_t value = 0;
            if (!in.ReadU8(type) || !in.ReadU32(value)) break;
            SRunOperate o;
            o.type = type % 64;
            o.value.raw = value;
            // The loader hands every text operand a text of its pool.
            if (o.type == 31) o.value.pcData = kTexts[value % 4];
            items.push_back(o);
        }
        arrays.push_back(std::move(items));
        SRunExpress x;
        x.itemCount = uint16_t(arrays.back().size());
        x.items = arrays.back().data();
        space.m_expresses.push_back(x);
    }
    // Paths: a variable array, a text variable, a class with no instance,
    // the target, and a walk through the instance variable.
    space.m_attribObjs.assign(5, SAttribObj());
    const int32_t kinds[] = {'5', '5', '#', 0, '5'};
    for (int p = 0; p < 5; ++p) {
        SAttribObj& a = space.m_attribObjs[size_t(p)];
        a.kind[0] = kinds[p];
        a.stepCount = p == 4 ? 3 : p == 2 ? 2 : 1;
        a.attribIds[0] = p == 1 ? 1 : p == 4 ? 2 : 0;
        a.attribIds[1] = 2;
        a.attribIds[2] = 0;
        for (int s = 0; s < 8; ++s) {
            uint8_t v = 255;
            in.ReadU8(v);
            a.indexExpress[s] = v == 255 ? kNoExpression16 : v % count;
        }
    }
    // Calls of each function, their arguments from the input.
    space.m_funcCalls.assign(4, SFuncCall());
    for (int c = 0; c < 4; ++c) {
        space.m_funcCalls[size_t(c)].funcId = c;
        for (int a = 0; a < 2; ++a) {
            uint8_t v = 0;
            in.ReadU8(v);
            space.m_funcCalls[size_t(c)].argExpress[a] = v == 255 ? uint32_t(-1) : v % count;
        }
    }
    rt.CheckExpressions();
    rt.SetTargetInstance(world->vars.get());
    rt.SetLoopValue(int32_t(size));
    const uint32_t types[] = {28, 29, 30, 31, 32, 34, 35, 36, 45, 58};
    for (uint8_t e = 0; e < count; ++e) {
        const SExprProgram* p = rt.Program(0, e);
        Check(p != nullptr);
        for (uint32_t t : types) {
            UVokData out{};
            bool ok = rt.ExecExpID(t, out, e);
            if (!p->ok) Check(!ok && out.raw == 0);
            if (t == 31) FreeText(out.pcData);
            Check(rt.FrameDepth() == 0 && rt.ScratchInUse() == 0);
        }
        rt.ModifyData(world->vars.get(), uint16_t(e % 7), e % 2 ? uint16_t(0) : kNoExpression16, e);
        Check(rt.FrameDepth() == 0 && rt.ScratchInUse() == 0);
    }
    // The items go with this input.
    space.m_expresses.clear();
    rt.CheckExpressions();
    return 0;
}
