// A runtime with a small game of two instance classes for the instance
// layer's and the event interpreter's tests. The game's files come from the
// independent assembler tools/make_gamedata.py; attributes, expressions and
// events are named in the description and looked up here by the same names.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/runtime/events/VokEvent.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/support/TestSupport.h"

namespace voktest {

// Game attributes from slot 41 on: name, type, array length.
struct NamedAttrib {
    const char* name;
    uint32_t type;
    uint16_t length;
    const char* init;   // initial-value expression text, or null
    const char* place;  // net kind, or null for "svrcli"
};

inline const std::vector<NamedAttrib>& GameAttribs() {
    static const std::vector<NamedAttrib> table = {
        {"hp", 29, 1, "10", nullptr},           {"arr", 29, 3, "7", nullptr},       {"names", 31, 2, "\"n\"", nullptr},
        {"ref", 32, 1, nullptr, nullptr},       {"flag", 28, 1, nullptr, nullptr},  {"speed", 30, 1, "2.5", nullptr},
        {"secret", 29, 1, nullptr, "svrtocli"}, {"label", 31, 1, nullptr, nullptr}, {"A", 29, 4, nullptr, nullptr},
        {"B", 29, 3, nullptr, nullptr},         {"A3", 29, 3, nullptr, nullptr},    {"disp", 45, 1, nullptr, nullptr},
        {"aid", 29, 1, nullptr, nullptr},       {"ref2", 32, 1, nullptr, nullptr},  {"tag", 31, 1, nullptr, nullptr},
    };
    return table;
}

// The slot of a named attribute.
inline uint32_t SlotOf(const std::string& name) {
    uint32_t slot = 41;
    for (const NamedAttrib& a : GameAttribs()) {
        if (name == a.name) return slot;
        slot += a.length;
    }
    ADD_FAILURE() << "no attribute " << name;
    return 0;
}

inline std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

struct InstGame {
    // Rule space 0's expressions, by text; the initial values come first.
    std::vector<std::string> exprs = {"10", "7", "\"n\"", "2.5"};
    // Events of rule space 0, as JSON records of the assembler.
    std::vector<std::string> events;
    std::vector<std::string> ugi = {"one"};
    // Class 1 ("marker") holds hp, ref and label of these; class 0 all.
    std::vector<std::string> markerAttribs = {"hp", "ref", "label"};
    // The actor-name attribute of the game's actor settings (a slot number).
    uint32_t actorNameSlot = 0;
    // Rule space 0's class members and class lists, as JSON lists of the
    // assembler.
    std::string members = R"([{"substance": 0}, {"substance": 0, "filter": "path(2) > 5"}, {"substance": 1}])";
    std::string lists = R"([{"side": "svrcli", "members": [0]}, {"side": "svrcli", "members": [1]},
                           {"side": "client", "members": [2]}])";
    // When set, the rules of an OBJ file, rule space 1.
    std::string objRules;

    int32_t Expr(const std::string& text) const {
        auto at = std::find(exprs.begin(), exprs.end(), text);
        if (at == exprs.end()) {
            ADD_FAILURE() << "no expression " << text;
            return -1;
        }
        return int32_t(at - exprs.begin());
    }
    int32_t Add(const std::string& text) {
        auto at = std::find(exprs.begin(), exprs.end(), text);
        if (at != exprs.end()) return int32_t(at - exprs.begin());
        exprs.push_back(text);
        return int32_t(exprs.size() - 1);
    }

    std::string Description() const {
        std::string attrs;
        for (int i = 0; i < 41; ++i) attrs += "{\"type\": 29, \"flags\": 1},";
        std::string unit = "{\"index\": 0}, {\"index\": 1}, {\"index\": 3}";
        std::string marker = unit;
        for (const NamedAttrib& a : GameAttribs()) {
            attrs += "{\"name\": \"" + std::string(a.name) + "\", \"type\": " + std::to_string(a.type) +
                     ", \"flags\": " + std::to_string(a.length) + "},";
            for (int e = 1; e < a.length; ++e) attrs += "{\"type\": " + std::to_string(a.type) + ", \"flags\": 0},";
            std::string rec = "{\"index\": \"" + std::string(a.name) + "\", \"type\": " + std::to_string(a.type) +
                              ", \"length\": " + std::to_string(a.length);
            if (a.init) rec += ", \"init\": " + std::to_string(Expr(a.init));
            if (a.place) rec += ", \"place\": \"" + std::string(a.place) + "\"";
            rec += "}";
            unit += ", " + rec;
            if (std::find(markerAttribs.begin(), markerAttribs.end(), a.name) != markerAttribs.end())
                marker += ", " + rec;
        }
        attrs.pop_back();
        std::string exprList;
        for (const std::string& e : exprs) exprList += (exprList.empty() ? "" : ",") + JsonText(e);
        std::string eventList;
        for (const std::string& e : events) eventList += (eventList.empty() ? "" : ",") + e;
        std::string lines;
        for (const std::string& l : ugi) lines += (lines.empty() ? "" : ",") + JsonText(l);
        return R"({"files": [
            {"type": "ugd", "name": "g/main.ugd", "id": "00112233445566778899aabbccddeeff",
             "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi")" +
               std::string(objRules.empty() ? "" : ", \"one.obj\"") + R"(]},
            {"type": "ugr", "name": "g/main.ugr", "id": "0f0e0d0c0b0a09080706050403020100",
             "attributes": [)" +
               attrs + R"(], "actor": [0, )" + std::to_string(actorNameSlot) + ", " + std::to_string(SlotOf("aid")) + R"(],
             "classes": [{"attributes": [)" +
               unit + R"(]}, {"attributes": [)" + marker + R"(]}],
             "rules": {"variables": [{"type": 32}, {"type": 32}, {"type": 29}, {"type": 31}],
               "paths": [{"kind": "5", "ids": [0]}, {"kind": "5", "ids": [1]}, {"kind": 0, "ids": ["hp"]},
                         {"kind": "5", "ids": [2]}, {"kind": "5", "ids": [3]},
                         {"kind": "5", "ids": [0, "disp"]}],
               "expressions": [)" +
               exprList + R"(],
               "members": )" + members + R"(,
               "classes": )" + lists + R"(,
               "events": [)" +
               eventList + R"(]}},
            {"type": "ugs", "name": "g/main.ugs", "id": "0f0e0d0c0b0a090807060504030201ff",
             "key_sets": [{"keys": []}, {"keys": []}]},
            {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
            {"type": "ugi", "name": "g/main.ugi", "lines": [)" +
               lines + R"(]})" +
               (objRules.empty() ? std::string() : R"(, {"type": "obj", "name": "g/one.obj", "rules": )" + objRules + "}") +
               "]}";
    }
};

// What the log wrote to the terminal while alive (the debugger copy, as
// UTF-8).
class InstanceLogCapture {
public:
    InstanceLogCapture() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    std::string Take() {
        if (m_done) return m_text;
        m_done = true;
        m_text = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        return m_text;
    }
    ~InstanceLogCapture() { Take(); }

private:
    bool m_done = false;
    std::string m_text;
};

inline std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The game written once; each runtime loads it in its own run mode.
class InstanceTest : public ::testing::Test {
protected:
    bool Write(const InstGame& g) {
        game = g;
        return MakeGameData(dir.path(), g.Description());
    }
    // A fresh runtime in `mode` with the written game and its variables.
    std::unique_ptr<VokD3D::CVokEvent> Start(VokD3D::ENetType mode) {
        auto rt = std::make_unique<VokD3D::CVokEvent>();
        rt->SetNetType(mode);
        if (!rt->LoadUGD(dir.file("g/main.ugd").c_str(), false)) {
            ADD_FAILURE() << "the game does not load";
            return rt;
        }
        rt->CreateVariableInstance();
        return rt;
    }
    bool Load(const InstGame& g, VokD3D::ENetType mode = VokD3D::NET_CLIENT) {
        if (!Write(g)) return false;
        rt = Start(mode);
        return rt->Substances().size() == 2;
    }
    int32_t E(const std::string& text) const { return game.Expr(text); }
    // Creates and adds an instance of a class with (slot, index, value) items.
    VokD3D::SInstance* Make(VokD3D::CVokEvent& r, unsigned cls, std::vector<VokD3D::SAttrExpress> items = {},
                            VokD3D::SInstance* source = nullptr) {
        VokD3D::SInstance* i = r.CreateInstance(cls, uint16_t(items.size()), items.data(), source, -1, 0);
        if (i) r.FiniAddInstance(i);
        return i;
    }
    static VokD3D::SAttrExpress Item(uint32_t slot, int32_t value, int32_t index = 0xFFFF) {
        return VokD3D::SAttrExpress{uint16_t(slot), uint16_t(index), uint16_t(value)};
    }
    static VokD3D::SInstance*& Var(VokD3D::CVokEvent& r, int n) {
        return r.RuleSpace(0).m_variableInstance->uData[n].psData;
    }
    static int32_t Int(VokD3D::SInstance* i, const std::string& name, uint32_t element = 0) {
        return i->uData[SlotOf(name) + element].nData;
    }
    static const char* Text(VokD3D::SInstance* i, const std::string& name, uint32_t element = 0) {
        return i->uData[SlotOf(name) + element].pcData;
    }

    TempDir dir;
    InstGame game;
    std::unique_ptr<VokD3D::CVokEvent> rt;
};

}  // namespace voktest
