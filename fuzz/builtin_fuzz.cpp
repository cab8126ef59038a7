// Every built-in function and every library number called through the
// function layer's dispatch with arguments from the input: numbers, texts
// (short, long, GBK, cut), instances with slots of every kind, counts and
// slot numbers anywhere, conditions with match lists. No call writes
// outside its 2,048-byte text result (a separate allocation, so the address
// checker sees the smallest overrun), and no call overwrites a slot holding
// a text, an instance or a display object.
//
// Input: records of u8 function number (mod 218), then per parameter of
// that function a u8 selector and a u32 value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/foundation/io/ByteCursor.h"
#include "fuzz/FuzzSupport.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/events/VokEvent.h"
#include "game/runtime/rules/VokRuleSpace.h"
#include "tests/game/runtime/dispatch/BuiltinDecls.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

constexpr int kFunctions = kFirstLibraryFunction + kExFuncReported;
constexpr int kSlots = 40;
// Slot kinds repeat along the instance: numbers, a text, a reference, a
// display object, a float, a bool, an absent slot.
const uint32_t kKinds[10] = {EDT_INT,   EDT_INT,  EDT_STRING, EDT_INSTANCE, EDT_DISPLAY,
                             EDT_FLOAT, EDT_BOOL, EDT_ABSENT, EDT_INT,      EDT_INT};

std::string Types(const int32_t* t, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(t[i]);
    return out;
}

std::string GameJson() {
    std::string functions = voktest::BuiltinRecords();
    for (int i = 0; i < kExFuncReported; ++i) {
        const SFuncInterface& f = ExFuncTable()[i];
        functions += ",{\"id\": " + std::to_string(kFirstLibraryFunction + i) +
                     ", \"return\": " + std::to_string(f.returnType) + ", \"refs\": [" + Types(f.refTypes, f.refCount) +
                     "], \"params\": [" + Types(f.paramTypes + f.refCount, f.paramCount - f.refCount) + "]}";
    }
    return R"({"files": [
    {"type": "ugd", "name": "g/main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
    {"type": "ugr", "name": "g/main.ugr", "libraries": [{"version": 0, "name": "VokExFunc"}],
     "attributes": [{"type": 29}], "functions": [)" +
           functions + R"(]},
    {"type": "ugs", "name": "g/main.ugs"},
    {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
    {"type": "ugi", "name": "g/main.ugi", "lines": ["one"]}]})";
}

struct World {
    CExFuncFactory factory;
    CVokNetData rt;
    std::unique_ptr<SInstance> instances[3];
    std::vector<uint32_t> types = std::vector<uint32_t>(kSlots);
    std::vector<UVokData> pointers[3];
    const std::vector<std::string> texts = {"",
                                            "ab",
                                            "  a b ",
                                            "\xC4\xE3\xBA\xC3"
                                            "ab",
                                            std::string(3000, 'q'),
                                            "\xC4",
                                            "0",
                                            "12abc",
                                            "-3.5e2"};

    explicit World(const std::string& folder) {
        std::string json = folder + "/game.json";
        std::ofstream(json) << GameJson();
        std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" + json +
                          "' > /dev/null";
        Check(std::system(cmd.c_str()) == 0);
        rt.SetFuncPluginFactory(&factory);
        Check(rt.LoadUGD((folder + "/g/main.ugd").c_str(), false));
        for (int s = 0; s < kSlots; ++s) types[size_t(s)] = kKinds[s % 10];
        for (int i = 0; i < 3; ++i) {
            instances[i] = MakeInstanceRecord(false, kSlots);
            instances[i]->pndType = types.data();
            instances[i]->nwSlotCount = kSlots;
            instances[i]->ndSubID = uint32_t(i);
        }
        for (int i = 0; i < 3; ++i) {
            for (int s = 0; s < kSlots; ++s) {
                UVokData& v = instances[i]->uData[s];
                if (types[size_t(s)] == EDT_STRING) v.pcData = DupText("slot", 4);
                if (types[size_t(s)] == EDT_INSTANCE) v.psData = instances[(i + 1) % 3].get();
                if (types[size_t(s)] == EDT_DISPLAY) v.nData = 7;
            }
            pointers[i].assign(instances[i]->uData.get(), instances[i]->uData.get() + kSlots);
        }
        rt.SetLastAdded(instances[0].get());
        // Conditions: slot-less, one slot over every instance, and one that
        // claims more slots than a condition has, each list over all three.
        picks[0].resultOrDirection = 1;
        picks[1].slotCount = 1;
        picks[2].slotCount = 255;
        for (int p = 1; p < 3; ++p)
            for (int s = 0; s < kMaxSlots; ++s) {
                STupleList& list = picks[p].tuples[s];
                for (int i = 0; i < 3; ++i) {
                    SInstanceIndex& e = entries[p][s][i];
                    e.instance = instances[i].get();
                    e.prev = list.tail;
                    if (list.tail) list.tail->next = &e;
                    else list.head = &e;
                    list.tail = &e;
                    ++list.count;
                }
            }
    }
    SPick picks[3];
    SInstanceIndex entries[3][kMaxSlots][3];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("builtin");
    static World* world = new World(folder.path);
    CVokNetData& rt = world->rt;
    ByteCursor in(data, size);
    uint8_t id = 0;
    std::vector<std::string> owned;  // texts made from the input, alive for the call
    while (in.ReadU8(id)) {
        int n = id % kFunctions;
        const SFuncInterface& f = rt.FuncDefs()[size_t(n)];
        SFuncCallParam block;
        block.funcId = n;
        owned.clear();
        owned.reserve(kMaxFuncParams);
        for (int i = 0; i < f.paramCount && i < kMaxFuncParams; ++i) {
            uint8_t select = 0;
            uint32_t value = 0;
            in.ReadU8(select);
            in.ReadU32(value);
            int32_t type = f.paramTypes[i];
            SInstance* instance = select % 4 == 3 ? nullptr : world->instances[select % 4].get();
            if (i < f.refCount) {
                block.refInstances[i] = instance;
                block.refAttribs[i] = select & 0x80 ? value : value % (kSlots + 4);
                continue;
            }
            UVokData& v = block.values[i - f.refCount];
            if (type == EDT_STRING) {
                if (select % 3 == 0) {
                    // A text from the input: its length from the value, repeated up to 3,000 bytes.
                    std::string t;
                    const uint8_t* bytes = nullptr;
                    size_t take = std::min<size_t>(value % 24, in.Remaining());
                    if (in.Take(take, bytes)) t.assign(reinterpret_cast<const char*>(bytes), take);
                    for (char& c : t)
                        if (!c) c = ' ';
                    if (select & 0x40) t = std::string(3000 / (t.size() + 1), 'x') + t;
                    owned.push_back(t);
                    v.pcData = owned.back().data();
                } else if (select % 3 == 1) {
                    v.pcData = nullptr;
                } else {
                    owned.push_back(world->texts[value % world->texts.size()]);
                    v.pcData = owned.back().data();
                }
            } else if (type == EDT_INSTANCE) {
                v.psData = instance;
            } else if (uint32_t(type) == VT_CONDITION) {
                v.raw = select % 4 == 3 ? 0 : uint64_t(reinterpret_cast<uintptr_t>(&world->picks[select % 4]));
            } else {
                v.ndData = select & 0x10 ? value % 200 - 100 : value;
            }
        }
        std::unique_ptr<char[]> text;
        if (f.returnType == EDT_STRING) {
            text.reset(new char[kScratchTextBytes]);
            text[0] = 0;
            block.result.pcData = text.get();
        }
        bool answered = rt.Call(&block);
        Check(answered || n == 67 || n == 70);
        Check(block.funcId == n);
        if (text) Check(block.result.pcData == text.get() && memchr(text.get(), 0, kScratchTextBytes));
        // The Go functions that write texts into their references and the
        // header's text items replace the slot's text with one of their own.
        const int library = n - kFirstLibraryFunction;
        const bool writesTexts = library == 121 || library == 123 || library == 138 || library == 139;
        for (int i = 0; i < 3; ++i)
            for (int s = 0; s < kSlots; ++s) {
                uint32_t kind = world->types[size_t(s)];
                UVokData& now = world->instances[i]->uData[s];
                if (writesTexts && kind == EDT_STRING && now.raw != world->pointers[i][size_t(s)].raw) {
                    Check(!now.pcData || std::strlen(now.pcData) < 4096);
                    world->pointers[i][size_t(s)] = now;
                    continue;
                }
                if (kind == EDT_STRING || kind == EDT_INSTANCE || kind == EDT_DISPLAY)
                    Check(now.raw == world->pointers[i][size_t(s)].raw);
            }
    }
    return 0;
}
