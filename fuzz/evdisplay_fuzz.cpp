// Random display, camera and UI commands and random calls of the extended
// library's sound, animation and actor numbers, interleaved with instances
// being deleted and made again (a new record may take a freed address):
// nothing crashes, and every display call names a pair that exists: no
// instance (an object of the display's own list) or a live instance and one
// of its slots.
//
// Input: steps of 8 bytes: u8 what (event, library call, delete, make, run
// mode), then its bytes. An event: u8 command (215 + b % 33, or 300-302),
// u8 object kind (0, 39, 44, 45), expression choices (255 none) for the
// object, three operands, text and view, i8 argument, then u8 item count
// (at most 8) and one expression choice per item. A library call: u8 number
// (35 + b % 15) and one byte per value (a choice from the value pool, or an
// instance for instance and sound arguments).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/foundation/io/ByteCursor.h"
#include "fuzz/FuzzSupport.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/events/VokEvent.h"
#include "tests/support/FakeDisplay.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

const char* const kExpressions[] = {"0",
                                    "1",
                                    "2",
                                    "0 - 1",
                                    "70000.7",
                                    "1.0 / 0.0",
                                    "0.0 - 1.5",
                                    "path(0)",
                                    "path(1)",
                                    "path(2)",
                                    "path(3)",
                                    "path(4)",
                                    "t45(10001)",
                                    "t45(1)",
                                    "t45(0)",
                                    "t39(2)",
                                    "t44(1)",
                                    "t44(7)",
                                    "t47(0)",
                                    "t47(9)",
                                    "\"NULL\"",
                                    "\"a\\\\b\"",
                                    "\"..\\\\x\"",
                                    "\"/etc/x\"",
                                    "\"http://a\"",
                                    "\"file:///x\"",
                                    "\"\"",
                                    "5000",
                                    "t46(3)",
                                    "t49(0)",
                                    "t51(1)",
                                    "300",
                                    "10",
                                    "\"hand\"",
                                    "path(5)"};
constexpr int kExpressionCount = int(sizeof kExpressions / sizeof kExpressions[0]);

std::string Game() {
    std::string exprs;
    for (const char* e : kExpressions) {
        std::string t;
        for (const char* p = e; *p; ++p) t += (*p == '"' || *p == '\\') ? std::string("\\") + *p : std::string(1, *p);
        exprs += (exprs.empty() ? "\"" : ",\"") + t + "\"";
    }
    // Slots 0-40 as the movement names them, then an int, three display
    // objects, a text and a display object.
    std::string attrs, cls;
    for (int i = 0; i < 41; ++i) {
        const bool isFloat = (i >= 7 && i <= 9) || (i >= 12 && i <= 14) || i == 16 || i == 21 || i == 39;
        const int type = i == 11 ? 32 : isFloat ? 30 : 29;
        attrs += "{\"type\": " + std::to_string(type) + ", \"flags\": 1},";
        cls += (cls.empty() ? "" : ", ") + std::string("{\"index\": ") + std::to_string(i) +
               ", \"type\": " + std::to_string(type) + "}";
    }
    attrs += R"({"type": 29, "flags": 1}, {"type": 45, "flags": 3}, {"type": 45}, {"type": 45},
                {"type": 31, "flags": 1}, {"type": 45, "flags": 1})";
    cls += R"(, {"index": 41, "type": 29}, {"index": 42, "type": 45, "length": 3}, {"index": 45, "type": 31},
              {"index": 46, "type": 45})";
    return R"({"files": [
        {"type": "ugd", "name": "g/main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "attributes": [)" +
           attrs + R"(],
         "classes": [{"attributes": [)" +
           cls + R"(]}, {"attributes": [{"index": 0}, {"index": 41}]}],
         "rules": {"variables": [{"type": 32}, {"type": 32}],
           "paths": [{"kind": "5", "ids": [0, 46]}, {"kind": "5", "ids": [1, 42], "index": [null, "2"]},
                     {"kind": "5", "ids": [0, 41]}, {"kind": "5", "ids": [1, 45]},
                     {"kind": "5", "ids": [0, 42], "index": [null, "5000"]}, {"kind": "5", "ids": [0]}],
           "expressions": [)" +
           exprs + R"(],
           "members": [{"substance": 0}],
           "classes": [{"members": [0]}]}},
        {"type": "ugs", "name": "g/main.ugs", "entities": [{}, {}, {}], "lights": [{}], "fonts": [{}],
         "cameras": [{}, {}], "spaces": 2},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": []}]})";
}

// Every call that names a display object is checked as it is recorded.
class PairCheckingDisplay : public voktest::FakeDisplay {
public:
    CVokEvent* rt = nullptr;

    void CheckCalls() {
        for (const voktest::DisplayCall& c : calls) {
            const bool names = c.op.rfind("Act", 0) == 0 || c.op.rfind("AutoCreate", 0) == 0 ||
                               c.op == "AutoDestroyEntityInstance" || c.op == "RotateUp2Vec";
            if (!names) continue;
            if (c.op == "ActPlayMedia") {
                Pair(c.handles.at(0), c.args.at(2));
            } else if (c.op == "ActAttach") {
                Pair(c.handles.at(0), c.args.at(0));
                Pair(c.handles.at(1), c.args.at(1));
            } else {
                Pair(c.handles.at(0), c.args.at(0));
            }
        }
        calls.clear();
    }

private:
    void Pair(const void* handle, double key) {
        auto* instance = static_cast<SInstance*>(const_cast<void*>(handle));
        if (!instance) return;
        // A variable of a rule space names its display object on the
        // space's variable instance.
        bool variables = false;
        for (int k = 0; k < kRuleSpaceCount; ++k) variables |= instance == rt->RuleSpace(k).m_variableInstance;
        Check(variables || rt->InstanceValid(instance));
        Check(key >= 0 && key < instance->nwSlotCount);
    }
};

struct World {
    CVokEvent rt;
    PairCheckingDisplay display;
    CVokExFunc lib;
    explicit World(const std::string& folder) {
        std::string json = folder + "/game.json";
        std::ofstream(json) << Game();
        std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" + json +
                          "' > /dev/null";
        Check(std::system(cmd.c_str()) == 0);
        Check(rt.LoadUGD((folder + "/g/main.ugd").c_str(), false));
        display.rt = &rt;
        rt.SetDisplay(&display);
        lib.SetGameEngine(rt.LibraryEngine());
    }
};

int32_t Choice(uint8_t b) { return b == 255 ? kNoIndex : int32_t(b % kExpressionCount); }

const uint32_t kValues[] = {0u,          1u,          2u,          3u,          0xFFFFFFFFu, 40u,         46u,
                            60000u,      10005u,      0x7FC00000u, 0x7F800000u, 0xFF800000u, 0x3F000000u, 0x7149F2CAu,
                            0x4F000000u, 0xCF000000u, 361u,        362u,        90u,         0x43B40000u};
constexpr int kValueCount = int(sizeof kValues / sizeof kValues[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("evdisplay");
    static World* world = new World(folder.path);
    CVokEvent& rt = world->rt;
    static const ENetType kModes[] = {NET_CLIENT, NET_ZONE_SERVER, NET_ENTRY_SERVER};
    rt.SetNetType(kModes[size % 3]);
    rt.ClearAllRunData();
    rt.CreateVariableInstance();
    std::vector<SInstance*> made;
    const auto make = [&]() {
        SInstance* i = rt.CreateInstance(0, 0, nullptr, nullptr, -1, 0);
        if (!i) return;
        rt.FiniAddInstance(i);
        made.push_back(i);
    };
    for (int k = 0; k < 3; ++k) make();
    const auto pick = [&](uint8_t b) -> SInstance* {
        // Only live instances or none: the evaluator never hands over others.
        std::vector<SInstance*> live;
        for (SInstance* i : made)
            if (rt.InstanceValid(i)) live.push_back(i);
        if (live.empty() || b % 5 == 0) return nullptr;
        return live[b % live.size()];
    };
    const auto bindVariables = [&](uint8_t b) {
        for (int k = 0; k < 2; ++k) rt.RuleSpace(0).m_variableInstance->uData[k].psData = pick(uint8_t(b + k));
    };
    bindVariables(1);
    // What the previous input's instances did on their way out is theirs.
    world->display.calls.clear();
    static const uint32_t kKinds[] = {0, 39, 44, 45};
    ByteCursor in(data, size);
    int steps = 0;
    while (in.Remaining() >= 8 && steps++ < 48) {
        uint8_t b[8];
        in.ReadBytes(b, 8);
        switch (b[0] % 6) {
        case 0:
        case 1: {
            SEvent e;
            e.command = b[1] % 36 < 33 ? 215 + b[1] % 36 : 300 + b[1] % 36 - 33;
            e.objectType = kKinds[b[2] % 4];
            e.objectExpress = Choice(b[3]);
            e.operandExpress[0] = Choice(b[4]);
            e.operandExpress[1] = Choice(uint8_t(b[4] * 7));
            e.operandExpress[2] = Choice(uint8_t(b[4] * 13));
            e.textExpress = Choice(b[5]);
            e.viewExpress = Choice(uint8_t(b[5] * 3));
            e.argument = int8_t(b[6]);
            const uint8_t items = b[7] % 9;
            for (uint8_t k = 0; k < items && in.Remaining() >= 1; ++k) {
                uint8_t c = 0;
                in.ReadBytes(&c, 1);
                SAttrExpress item;
                item.attrib = 41;
                item.indexExpress = uint16_t(kNoExpression16);
                item.valueExpress = c == 255 ? uint16_t(kNoExpression16) : uint16_t(c % kExpressionCount);
                e.items.push_back(item);
            }
            rt.DoEvent(&e);
            Check(rt.ScratchInUse() == 0);
            break;
        }
        case 2: {
            const int n = 35 + b[1] % 15;
            const SFuncInterface& f = ExFuncTable()[n];
            SFuncCallParam block;
            block.funcId = n;
            for (int k = 0; k < f.paramCount && k < kMaxFuncParams; ++k) {
                const uint8_t v = k + 2 < 8 ? b[k + 2] : uint8_t(b[7] * (k + 1));
                const int32_t type = f.paramTypes[k];
                if (type == EDT_INSTANCE) {
                    block.values[k].psData = pick(v);
                } else {
                    block.values[k].raw = kValues[v % kValueCount];
                    if (type == 56) block.valueInstances[k] = pick(uint8_t(v / 3));
                }
            }
            world->lib.Call(&block);
            break;
        }
        case 3: {
            // An instance goes; a new one may take its address.
            SInstance* gone = pick(uint8_t(b[1] | 1));
            if (gone) {
                for (int k = 0; k < 2; ++k)
                    if (rt.RuleSpace(0).m_variableInstance->uData[k].psData == gone)
                        rt.RuleSpace(0).m_variableInstance->uData[k].psData = nullptr;
                rt.DelInstance(gone);
                // The instance layer removes the record's own objects while
                // the record still lives; those calls are its, not checked.
                world->display.calls.clear();
            }
            if (b[2] % 2) make();
            bindVariables(b[3]);
            break;
        }
        case 4: make(); break;
        default: rt.SetNetType(kModes[b[1] % 3]); break;
        }
        world->display.CheckCalls();
    }
    world->display.CheckCalls();
    rt.FinishDelInstances();
    world->display.calls.clear();
    return 0;
}
