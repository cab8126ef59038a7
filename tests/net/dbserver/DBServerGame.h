// The stored game of the database server's tests: the classes of the
// database layer's test game (Item, the actor class Hero, plain classes)
// with database events of rule space 0, and optionally more classes of
// chosen names (for table names that collide).
#pragma once
#include <string>
#include <vector>

#include "tests/game/runtime/database/DBGame.h"

namespace voktest {

// Events of rule space 0; the operation id of event i is i (project 0).
enum DBServerOp : int32_t {
    kOpInsertItem = 0,     // insert of class Item
    kOpUpdateNByName = 1,  // update Item set n where name = variable
    kOpDeleteByName = 2,   // delete Item where name = variable
    kOpSearchByName = 3,   // search Item (name, n) where name = variable
    kOpSearchNOver5 = 4,   // ascending search Item (n) where n > 5
    kOpDeleteNOver3 = 5,   // delete Item where 3 < n
    kOpSearchVarAndLit = 6,  // search Item (name) where name = variable and name = "x','y"
    kOpUpdateHero = 7,     // update Hero set n where name = variable
    kOpSearchAll = 8,      // search Item, every slot, where name = variable
};

inline std::vector<std::string> DBServerEvents() {
    return {
        R"J({"command": 262, "class": 0})J",
        R"J({"command": 263, "class": 0, "items": [{"attrib": "n", "value": 3}]})J",
        R"J({"command": 264, "class": 0, "items": [{"attrib": "name", "value": 3}]})J",
        R"J({"command": 257, "class": 0, "items": [{"attrib": "name", "value": 3}, {"attrib": "n", "value": 3}]})J",
        R"J({"command": 258, "class": 0, "items": [{"attrib": "n", "value": 1}]})J",
        R"J({"command": 264, "class": 0, "items": [{"attrib": "name", "value": 11}]})J",
        R"J({"command": 257, "class": 0, "items": [{"attrib": "name", "value": 2}]})J",
        R"J({"command": 263, "class": 1, "items": [{"attrib": "n", "value": 3}]})J",
        R"J({"command": 257, "class": 0, "items": [{"attrib": 1, "value": 3}]})J",
    };
}

// The database layer's test game, its class names replaced by `names` where
// given and classes of `extra` names added (each with one stored text).
inline std::string DBServerGameDescription(const std::vector<std::string>& extra = {}) {
    std::string d = DBGameDescription(DBServerEvents());
    if (extra.empty()) return d;
    const std::string sys = "{\"index\": 0}, {\"index\": 1}, {\"index\": 3}, {\"index\": 8, \"type\": 30}, "
                            "{\"index\": 13, \"type\": 30}";
    std::string more;
    std::string names;
    for (const std::string& n : extra) {
        more += ", {\"attributes\": [" + sys +
                ", {\"index\": \"name\", \"type\": 31, \"length\": 1, \"store\": 170}]}";
        names += ", \"" + n + "\"";
    }
    // The last class of the classes list and of the class-name file.
    size_t at = d.find("\n         \"rules\"");
    size_t close = d.rfind("]", at);
    d.insert(close, more);
    const std::string lastName = "\"Hero.Main\"";
    at = d.find(lastName);
    d.insert(at + lastName.size(), names);
    return d;
}

}  // namespace voktest
