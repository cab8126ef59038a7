// Random events through the interpreter over a small game: any command
// code, argument, object type, operand and item, with item slots and
// variable numbers from the whole 16-bit range. Nothing reads or writes past
// an instance's slots or a variable table, no save file leaves the game's
// folder, every pass ends with its deletions and save files done, and the
// class lists, counts and the live set agree afterwards.
//
// Input: events of 13 bytes and their items: u8 code (196 + b % 110), i8
// argument, u8 object kind (one of 0, 39, 41, 42, 45, 49), then expression
// choices (255 none) for the object, condition, three operands, text and
// target, i8 class, u8 item count (at most 6), then per item u16 attribute
// and two expression choices (index, value).
#include <cstdint>
#include <cstdlib>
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

const char* const kExpressions[] = {
    "0",       "1",    "2",     "5",   "100",       "0 - 1",   "\"a\\\\b.sav\"", "\"../x.sav\"", "path(0)",
    "path(1)", "true", "false", "3.5", "\"s.sav\"", "path(2)", "\"/tmp/x.sav\"", "path(3)",      "70000"};
constexpr int kExpressionCount = int(sizeof kExpressions / sizeof kExpressions[0]);

std::string Game() {
    std::string exprs;
    for (const char* e : kExpressions) {
        std::string t;
        for (const char* p = e; *p; ++p) t += (*p == '"' || *p == '\\') ? std::string("\\") + *p : std::string(1, *p);
        exprs += (exprs.empty() ? "\"" : ",\"") + t + "\"";
    }
    std::string attrs;
    for (int i = 0; i < 41; ++i) attrs += "{\"type\": 29, \"flags\": 1},";
    attrs += R"({"type": 29, "flags": 1}, {"type": 31, "flags": 3}, {"type": 31}, {"type": 31},
                {"type": 32, "flags": 1}, {"type": 45, "flags": 1}, {"type": 29, "flags": 4}, {"type": 29},
                {"type": 29}, {"type": 29}, {"type": 30, "flags": 1})";
    std::string cls = R"({"index": 0}, {"index": 1}, {"index": 3}, {"index": 41, "init": 3},
        {"index": 42, "type": 31, "length": 3, "init": 13}, {"index": 45, "type": 32}, {"index": 46, "type": 45},
        {"index": 47, "length": 4}, {"index": 51, "type": 30, "place": "svrtocli"})";
    return R"({"files": [
        {"type": "ugd", "name": "g/main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "attributes": [)" +
           attrs + R"(],
         "classes": [{"attributes": [)" +
           cls + R"(]}, {"attributes": [{"index": 0}, {"index": 41}]}],
         "rules": {"variables": [{"type": 32}, {"type": 32}, {"type": 29, "array": 2}, {"type": 29}, {"type": 31}],
           "paths": [{"kind": "5", "ids": [0]}, {"kind": "5", "ids": [1]}, {"kind": 0, "ids": [41]},
                     {"kind": "5", "ids": [4]}],
           "expressions": [)" +
           exprs + R"(],
           "members": [{"substance": 0}, {"substance": 0, "filter": "path(2) > 3"}, {"substance": 1}],
           "classes": [{"members": [0]}, {"members": [1]}, {"side": "client", "members": [2]}]}},
        {"type": "ugs", "name": "g/main.ugs"},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["1 2,5,x", "1 2,true"]}]})";
}

struct World {
    CVokEvent rt;
    explicit World(const std::string& folder) {
        std::string json = folder + "/game.json";
        std::ofstream(json) << Game();
        std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" + json +
                          "' > /dev/null";
        Check(std::system(cmd.c_str()) == 0);
        rt.SetNetType(NET_ZONE_SERVER);
        Check(rt.LoadUGD((folder + "/g/main.ugd").c_str(), false));
    }
};

int32_t Choice(uint8_t b) { return b == 255 ? kNoIndex : int32_t(b % kExpressionCount); }
uint16_t Choice16(uint8_t b) { return b == 255 ? uint16_t(kNoExpression16) : uint16_t(b % kExpressionCount); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("event");
    static World* world = new World(folder.path);
    CVokEvent& rt = world->rt;
    // Each input starts from the same instances: two of class 0 in the
    // variables, one of class 1.
    rt.SetNetType(size % 2 ? NET_CLIENT : NET_ZONE_SERVER);
    rt.ClearAllRunData();
    rt.CreateVariableInstance();
    for (int k = 0; k < 2; ++k) {
        SInstance* i = rt.CreateInstance(0, 0, nullptr, nullptr, -1, 0);
        rt.FiniAddInstance(i);
        rt.RuleSpace(0).m_variableInstance->uData[k].psData = i;
    }
    rt.FiniAddInstance(rt.CreateInstance(1, 0, nullptr, nullptr, -1, 0));
    ByteCursor in(data, size);
    static const uint32_t kKinds[] = {0, 39, 41, 42, 45, 49};
    int events = 0;
    while (in.Remaining() >= 13 && events++ < 32) {
        uint8_t b[13];
        in.ReadBytes(b, 13);
        SEvent e;
        e.command = 196 + b[0] % 110;
        e.argument = int8_t(b[1]);
        e.objectType = kKinds[b[2] % 6];
        e.objectExpress = Choice(b[3]);
        e.conditionExpress = Choice16(b[4]);
        for (int k = 0; k < 3; ++k) e.operandExpress[k] = Choice(b[5 + k]);
        e.textExpress = Choice(b[8]);
        e.targetExpress = Choice(b[9]);
        e.substance = int8_t(b[10]);
        uint8_t items = b[11] % 7;
        for (uint8_t k = 0; k < items && in.Remaining() >= 4; ++k) {
            uint8_t a[4];
            in.ReadBytes(a, 4);
            SAttrExpress item;
            item.attrib = uint16_t(a[0] | a[1] << 8);
            item.indexExpress = Choice16(a[2]);
            // "get_object" items carry a slot number there.
            item.valueExpress = e.command == 205 ? a[3] : Choice16(a[3]);
            e.items.push_back(item);
        }
        rt.DoEvent(&e);
        Check(rt.ScratchInUse() == 0);
        if (b[12] % 4 == 0) {
            rt.FinishDelInstances();
            rt.FinishActInstances();
            rt.FinishActInstance();
            rt.FinishFileBuf();
        }
    }
    rt.FinishDelInstances();
    rt.FinishActInstances();
    rt.FinishActInstance();
    rt.FinishFileBuf();
    size_t live = 0;
    for (const SSubstance& cls : rt.Substances()) {
        uint32_t walked = 0;
        for (SInstance* i = cls.psHead; i; i = i->psNext) {
            Check(rt.InstanceValid(i));
            ++walked;
        }
        Check(walked == cls.ndCount);
        live += walked;
    }
    Check(live == rt.LiveInstanceCount());
    for (const SRuleClass& list : rt.RuleSpace(0).m_classes)
        for (SInstance* i : list.instances) Check(rt.InstanceValid(i));
    // Nothing was written beside the game's folder.
    Check(!std::ifstream(folder.path + "/x.sav").good());
    return 0;
}
