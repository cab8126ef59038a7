// Request fields a debugger wrote into the debug link's block while the
// runtime is held: any bytes from the bound count to the end of the answer,
// one request after another. Each is answered (state 2) or refused (state 3,
// an empty answer); the answer always ends inside its 512 bytes, and nothing
// is read past an instance, a class or a variable table.
//
// Input: records of 524 bytes, written at block offset 18760 (bound count,
// classes, slot, attribute, answer) before the request state is set to 1.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "game/runtime/base/SharedMemory.h"
#include "game/runtime/events/VokEvent.h"
#include "platform/Process.h"
#include "platform/SharedMemory.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;
using vokfuzz::Check;

namespace {

constexpr size_t kFirst = 18760, kEnd = 19284, kRecord = kEnd - kFirst;

std::string Game() {
    std::string attrs;
    for (int i = 0; i < 41; ++i) attrs += "{\"type\": 29, \"flags\": 1},";
    attrs += R"({"type": 29, "flags": 1}, {"type": 31, "flags": 1}, {"type": 30, "flags": 1}, {"type": 32, "flags": 1},
                {"type": 29, "flags": 3}, {"type": 29}, {"type": 29})";
    return R"({"files": [
        {"type": "ugd", "name": "g/main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "attributes": [)" +
           attrs + R"(],
         "classes": [{"attributes": [{"index": 0}, {"index": 1}, {"index": 3}, {"index": 41}, {"index": 42, "type": 31},
                                     {"index": 43, "type": 30}, {"index": 44, "type": 32},
                                     {"index": 45, "length": 3}]},
                     {"attributes": [{"index": 0}, {"index": 41}]}],
         "rules": {"variables": [{"type": 32}, {"type": 29}, {"type": 31}, {"type": 30}],
           "members": [{"substance": 0}, {"substance": 1}],
           "classes": [{"members": [0]}, {"members": [1]}]}},
        {"type": "ugs", "name": "g/main.ugs"},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["x"]}]})";
}

struct World {
    CVokEvent rt;
    CSharedMemory debugger;
    uint8_t* block = nullptr;
    SInstance* bound[3] = {};
    explicit World(const std::string& folder) {
        std::string json = folder + "/game.json";
        std::ofstream(json) << Game();
        std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" + json +
                          "' > /dev/null";
        Check(std::system(cmd.c_str()) == 0, "the game is not written");
        Check(rt.LoadUGD((folder + "/g/main.ugd").c_str(), false), "the game does not load");
        rt.CreateVariableInstance();
        const std::string long600(600, 'q');
        for (int k = 0; k < 3; ++k) {
            SInstance* i = rt.CreateInstance(k == 2 ? 1 : 0, 0, nullptr, nullptr, -1, 0);
            rt.FiniAddInstance(i);
            bound[k] = i;
        }
        bound[0]->uData[42].pcData = DupText(long600.c_str(), long600.size());
        rt.RuleSpace(0).m_variableInstance->uData[2].pcData = DupText("var", 3);
        const std::string setting = "vokfuzz/" + std::to_string(vokplat::CurrentProcessId());
        rt.EngineInit(setting.c_str());
        Check(rt.DebugLinkOn(), "no block");
        Check(debugger.Open(CVokDebugLink::BlockName(setting.c_str()).c_str()) == 0, "the block does not open");
        block = static_cast<uint8_t*>(debugger.GetMem());
        // The world is never torn down (the fuzzer may exit anywhere), so the
        // name goes now, while both sides already hold their mappings.
        vokplat::RemoveSharedBlockName(CVokDebugLink::BlockName(setting.c_str()).c_str());
    }
};

uint32_t Word(const uint8_t* b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
}

void SetWord(uint8_t* b, size_t at, uint32_t v) { std::memcpy(b + at, &v, 4); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("debuglink");
    static World* world = new World(folder.path);
    uint8_t* b = world->block;
    size_t at = 0;
    auto next = [&] {
        if (size - at < kRecord) {
            SetWord(b, 18744, 2);
            return;
        }
        std::memcpy(b + kFirst, data + at, kRecord);
        at += kRecord;
        SetWord(b, 18756, 1);
    };
    SDebugWait& wait = world->rt.DebugLink().Wait();
    wait.clock = [] { return 0u; };
    wait.sleep = [&](uint32_t) {
        const uint32_t state = Word(b, 18756);
        Check(state == 2 || state == 3, "a request neither answered nor refused");
        Check(b[kEnd - 1] == 0, "the answer does not end inside its bytes");
        if (state == 3)
            for (size_t i = 18772; i < kEnd; ++i) Check(b[i] == 0, "a refusal with an answer");
        next();
    };
    SetWord(b, 18744, 3);
    SetWord(b, 18756, 0);
    next();
    // The bound count the runtime gives varies with the input's size.
    world->rt.EngineStoryIntLoop(world->bound, size % 4);
    return 0;
}
