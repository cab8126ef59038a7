// The stored game of the database layer's tests and fuzz targets: a class
// "Item" and an actor class "Hero" whose attributes are stored, the
// attribute and class names, and conditions of rule space 0.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace voktest {

// Slots of the stored game.
enum DBSlot : uint32_t {
    kDbName = 41,   // text
    kDbN = 42,      // int
    kDbF = 43,      // float
    kDbOk = 44,     // bool
    kDbArr = 45,    // int[3]: 45-47
    kDbAid = 48,    // int, the actor id (actor_unique_store)
    kDbIdent = 49,  // int, identity_store
    kDbTemp = 50,   // int, not stored
    kDbNote = 51,   // text; the actor class does not write it when the actor leaves
    kDbTag = 52,    // text[2]: 52-53
    kDbRef = 54,    // instance reference, not stored
};

// Classes: the actor class is 1 (0 would mean none).
constexpr uint32_t kDbItem = 0, kDbHero = 1;

// Expressions of rule space 0, by index.
enum DBExpr : int32_t {
    kDbExprNameIsONeil = 0,  // name == "O'Neil"
    kDbExprNGreater5 = 1,    // n > 5
    kDbExprVarAndLit = 2,    // name == variable 0 && name == "x','y"
    kDbExprNameIsVar = 3,    // name == variable 0
    kDbExprTwoItems = 4,     // a single item: no condition
    kDbExprRefVar = 5,       // variable 2 (an instance)
    kDbExprOne = 6,
    kDbExprZero = 7,
    kDbExprTen = 8,
    kDbExprHundred = 9,
    kDbExprLineName = 10,    // "hero1"
    kDbExprNLess = 11,       // 3 < n: 3 written
};

inline std::string DBGameDescription(const std::vector<std::string>& events = {}) {
    struct A {
        const char* name;
        int type, length;
    };
    const A attrs[] = {{"name", 31, 1}, {"n", 29, 1},   {"f", 30, 1},    {"ok", 28, 1},
                       {"arr", 29, 3},  {"aid", 29, 1}, {"ident", 29, 1}, {"temp", 29, 1},
                       {"note", 31, 1}, {"tag", 31, 2}, {"ref", 32, 1}};
    std::string list;
    std::string names;
    for (int i = 0; i < 41; ++i) {
        list += "{\"type\": 29, \"flags\": 1},";
        names += "\"sys" + std::to_string(i) + "\",";
    }
    for (const A& a : attrs) {
        list += "{\"name\": \"" + std::string(a.name) + "\", \"type\": " + std::to_string(a.type) +
                ", \"flags\": " + std::to_string(a.length) + "},";
        names += "\"" + std::string(a.name) + "\",";
        for (int e = 1; e < a.length; ++e) {
            list += "{\"type\": " + std::to_string(a.type) + ", \"flags\": 0},";
            names += "\"" + std::string(a.name) + "_el" + std::to_string(e) + "\",";
        }
    }
    list.pop_back();
    names.pop_back();
    auto attr = [](const char* name, int type, int length, int store) {
        return ", {\"index\": \"" + std::string(name) + "\", \"type\": " + std::to_string(type) +
               ", \"length\": " + std::to_string(length) + ", \"store\": " + std::to_string(store) + "}";
    };
    std::string sys = "{\"index\": 0}, {\"index\": 1}, {\"index\": 3}, {\"index\": 8, \"type\": 30}, "
                      "{\"index\": 13, \"type\": 30}";
    std::string hero = sys + attr("name", 31, 1, 170) + attr("n", 29, 1, 170) + attr("f", 30, 1, 170) +
                       attr("ok", 28, 1, 170) + attr("arr", 29, 3, 170) + attr("aid", 29, 1, 175) +
                       attr("ident", 29, 1, 174) + attr("temp", 29, 1, 169) + attr("note", 31, 1, 176) +
                       attr("tag", 31, 2, 170) + attr("ref", 32, 1, 169);
    std::string item = sys + attr("name", 31, 1, 170) + attr("n", 29, 1, 170) + attr("f", 30, 1, 170) +
                       attr("ok", 28, 1, 170) + attr("arr", 29, 3, 170) + attr("note", 31, 1, 170);
    std::string plain = sys + attr("name", 31, 1, 170);
    std::string classes = "{\"attributes\": [" + item + "]}, {\"attributes\": [" + hero + "]}";
    // Class 5 has no actor-name text, class 6 no stored slot.
    for (int c = 2; c < 8; ++c)
        classes += ", {\"attributes\": [" +
                   (c == 5 ? sys : c == 6 ? sys + attr("name", 31, 1, 169) : plain) + "]}";
    std::string eventList;
    for (const std::string& e : events) eventList += (eventList.empty() ? "" : ",") + e;
    const std::string id = "412e3100000000000000000000000000";
    return R"J({"files": [
        {"type": "ugd", "name": "g/main.ugd", "id": ")J" + id + R"J(",
         "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "id": ")J" + id + R"J(",
         "attributes": [)J" + list + R"J(], "actor": [1, 41, 48],
         "classes": [)J" + classes + R"J(],
         "rules": {"id": ")J" + id + R"J(",
           "variables": [{"type": 31}, {"type": 29}, {"type": 32}],
           "paths": [{"kind": 0, "ids": ["name"]}, {"kind": "5", "ids": [0]}, {"kind": 0, "ids": ["n"]},
                     {"kind": "5", "ids": [2]}],
           "expressions": ["path(0) == \"O'Neil\"", "path(2) > 5",
                           "path(0) == path(1) && path(0) == \"x','y\"", "path(0) == path(1)", "path(1)",
                           "path(3)", "1", "0", "10", "100", "\"hero1\"", "3 < path(2)"],
           "events": [)J" + eventList + R"J(]}},
        {"type": "ugs", "name": "g/main.ugs", "id": ")J" + id + R"J(", "key_sets": [{"keys": []}]},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["one"]},
        {"type": "objname", "name": "g/Temp/main.attrib", "names": [)J" + names + R"J(]},
        {"type": "objname", "name": "g/Temp/main.substance",
         "names": ["Item", "Hero", "C2", "C3", "C4", "C5", "C6", "Hero.Main"]}]})J";
}

}  // namespace voktest
