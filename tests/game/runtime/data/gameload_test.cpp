// Loading a whole game: a three-rule-space game assembled by the independent
// writer tools/make_gamedata.py loads into exactly the tables the writer
// expects; damaged games are refused with nothing kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "game/data/DataFile.h"
#include "game/runtime/data/VokData.h"
#include "platform/Platform.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// A function library of a chosen version and size; counts what it made.
class FakePlugin final : public IFuncPlugin {
public:
    FakePlugin(float version, int count) : m_version(version), m_count(count) {}
    const char* GetDescription() override { return nullptr; }
    unsigned GetType() override { return 0; }
    float GetVersion() const override { return m_version; }
    int GetFuncNum() override { return m_count; }
    SFuncInterface* GetFuncInterface() override { return nullptr; }
    bool Call(SFuncCallParam*) override { return false; }
    void FiniClearFuncState() override {}
    void SetGameEngine(void*) override {}

private:
    float m_version;
    int m_count;
};

// Counts the plugins handed out and not yet returned in `live`, so a test can tell whether a load
// or a clear gave back what it took. Version and count are read when a plugin is made; changing
// them does not affect plugins that already exist.
class FakeFactory final : public IFuncPluginFactory {
public:
    float version = 1.0f;
    int count = 10;
    int live = 0;
    IFuncPlugin* CreateFuncPlugin() override {
        ++live;
        return new FakePlugin(version, count);
    }
    bool ReleaseFuncPlugin(IFuncPlugin* p) override {
        if (!p) return false;
        --live;
        delete static_cast<FakePlugin*>(p);
        return true;
    }
};

// The pieces of the assembled game; a case replaces one.
struct Game {
    // The first four names are the rule, resource, scene and server files; OBJ files follow, one
    // rule space each. The doubled backslash is JSON escaping for a single one, so the two OBJ
    // names cover both path separators.
    std::string names = R"("main.ugr", "main.ugs", "main.gsc", "main.ugi", "rules\\one.obj", "rules/two.obj")";
    std::string libraries = R"([{"version": 0, "name": "ExFunc"}])";
    std::string functions = R"([{"id": 0, "name": "f0", "return": 29, "refs": [29], "params": [29]}])";
    // The first class declares an array of three at index 45, which takes up 45, 46 and 47. That
    // needs at least 48 global attributes, and several cases lean on this margin.
    std::string classes = R"([{"attributes": [{"index": 45, "type": 29, "length": 3, "store": 170}],
                               "word52": 7, "local": 1, "scope": 161},
                              {"attributes": [{"index": 3, "type": 31, "flags": [1, 0, 0]}]}])";
    int attributes = 50;
    // The "hostile" keys tell the writer how to damage a file; an empty object leaves it whole.
    std::string ugrHostile = "{}";
    std::string ugrExtra;  // further keys of the rule file
    // The sections refer to each other by position, so a count changed here can break a later
    // section. Two members, two conditions and one event are assumed by the damage cases, which
    // use index 2 or 1 as the first invalid one.
    std::string rules0 = R"({
        "variables": [{"type": 29, "init": "1 + 2"}, {"type": 31, "array": 2}],
        "paths": [{"kind": "#", "ids": [0, 3], "index": [null, "0"]}],
        "expressions": ["\"a\"", "\"\" + \"bc\""],
        "calls": [{"function": 0, "args": ["1", "2.5"]}],
        "members": [{"substance": 0}, {"substance": 1, "filter": "true"}],
        "classes": [{"side": "svrcli", "members": [0, 1]}],
        "conditions": [{"level": 5, "place": "svrcli", "slots": [0], "tuple": "path(0) > 3 && call(0) == 4"},
                       {"level": 1, "place": "client", "parent": 0, "slots": [0, 0], "inherited": 1,
                        "sort_type": 29, "sort": "path(0) * 2", "interval": 250}],
        "events": [{"command": 210, "argument": 4, "condition": "cond(0) != false", "items": [{"attrib": 3, "value": "5"}]}],
        "stories": [{"trigger": "init", "place": "client", "events": [0]},
                    {"trigger": "condition", "condition": 0, "events": [0, 0]}]})";
    std::string rules1 = R"({"expressions": ["\"x\" + \"y\""], "conditions": [{"level": 2, "place": "server"}],
                            "events": [{"text": 0}], "stories": [{"trigger": "condition", "condition": 0,
                            "events": [0]}]})";
    std::string obj1Hostile = "{}";
    std::string rules2 = R"({"variables": [{"type": 28, "init": "false || true"}]})";
    std::string subattr = R"({"type": "subattr", "name": "g/main.subattr", "lists": [[1, 2], [7]]})";

    std::string Description() const {
        return R"({"expected": "expected.json", "files": [)" + Files("") + "]}";
    }
    // The game's files, each name under `prefix`.
    std::string Files(const std::string& prefix) const {
        // The flags cycle through 0, 1 and 2, so neighbouring attributes differ and a load that is
        // off by one row shows up in the comparison.
        std::string attrs = "[";
        for (int i = 0; i < attributes; ++i) attrs += std::string(i ? "," : "") + "{\"type\": 29, \"flags\": " +
                                                      std::to_string(i % 3) + "}";
        attrs += "]";
        std::string out = R"(
            {"type": "ugd", "name": "g/main.ugd", "id": "00112233445566778899aabbccddeeff", "names": [)" +
               names + R"(]},
            {"type": "ugr", "name": "g/main.ugr", "id": "0f0e0d0c0b0a09080706050403020100",
             "gates": ["north", "south"], "libraries": )" +
               libraries + R"(, "attributes": )" + attrs + R"(, "actor": [1, 3, 4],
             "functions": )" + functions + R"(, "classes": )" + classes +
               ugrExtra + R"(, "hostile": )" + ugrHostile + R"(, "rules": )" + rules0 + R"(},
            {"type": "obj", "name": "g/rules/one.obj", "rules": )" +
               rules1 + R"(, "hostile": )" + obj1Hostile + R"(},
            {"type": "obj", "name": "g/rules/two.obj", "rules": )" +
               rules2 + R"(},
            {"type": "ugs", "name": "g/main.ugs", "id": "0f0e0d0c0b0a090807060504030201ff"},
            {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
            {"type": "ugi", "name": "g/main.ugi", "lines": ["one"]})" +
               (subattr.empty() ? "" : ", " + subattr);
        // Puts the prefix between the quote and "g/", turning "g/main.ugd" into "c0/g/main.ugd".
        // The next search starts past the quote just handled; with an empty prefix the loop would
        // otherwise find the same place for ever.
        for (size_t at = out.find("\"g/"); at != std::string::npos; at = out.find("\"g/", at + 2 + prefix.size()))
            out.insert(at + 1, prefix);
        return out;
    }
};

// Quotes the text as a JSON string, putting a backslash before quotes and backslashes: a\b becomes
// "a\\b". Other bytes go through unchanged.
std::string Escaped(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// std::to_string turns narrow integers into numbers, where streaming a byte would print a
// character. An empty list gives "[]".
template <typename T>
std::string List(const T* v, size_t n) {
    std::string out = "[";
    for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(v[i]);
    return out + "]";
}

template <typename T>
std::string List(const std::vector<T>& v) {
    return List(v.data(), v.size());
}

// The loaded tables in the writer's table form.
std::string Dump(CVokData& d) {
    // Builds the JSON by hand in a fixed order of keys and fields. The writer's table form has the
    // same positions in its arrays, so a field added or moved here needs the same change in
    // tools/make_gamedata.py.
    std::ostringstream o;
    o << "{\"rule_spaces\":[";
    for (int s = 0; s < d.RuleSpaceCount(); ++s) {
        CVokRuleSpace& r = d.RuleSpace(s);
        o << (s ? "," : "") << "{\"variables\":[";
        for (size_t i = 0; i < r.m_variables.size(); ++i) {
            const SVariableDef& v = r.m_variables[i];
            o << (i ? "," : "") << "[" << v.type << "," << v.arraySize << "," << v.initExpress << "]";
        }
        o << "],\"paths\":[";
        for (size_t i = 0; i < r.m_attribObjs.size(); ++i) {
            // Only the first step's kind goes out, but all eight ids and index expressions do, so
            // the values left in unused steps are compared too.
            const SAttribObj& a = r.m_attribObjs[i];
            o << (i ? "," : "") << "[" << int(a.stepCount) << "," << a.kind[0] << "," << List(a.attribIds, 8) << ","
              << List(a.indexExpress, 8) << "]";
        }
        o << "],\"expressions\":[";
        for (size_t i = 0; i < r.m_expresses.size(); ++i) {
            const SRunExpress& e = r.m_expresses[i];
            o << (i ? "," : "") << "[";
            for (uint16_t k = 0; k < e.itemCount; ++k) {
                o << (k ? "," : "") << "[" << e.items[k].type << ",";
                // The operand's type decides which member of the value may be read: pcData is
                // followed as a pointer for strings only, and every other kind goes out through
                // nData.
                if (e.items[k].type == kOperandString)
                    o << Escaped(e.items[k].value.pcData);
                else
                    o << e.items[k].value.nData;
                o << "]";
            }
            o << "]";
        }
        o << "],\"calls\":[";
        for (size_t i = 0; i < r.m_funcCalls.size(); ++i) {
            const SFuncCall& c = r.m_funcCalls[i];
            // All 16 argument places are listed, used or not, so a call with two arguments also
            // has its other 14 checked for the value that marks them unused.
            std::vector<int32_t> args(c.argExpress, c.argExpress + 16);
            o << (i ? "," : "") << "[" << c.funcId << "," << List(args) << "]";
        }
        o << "],\"members\":[";
        for (size_t i = 0; i < r.m_classMembers.size(); ++i)
            o << (i ? "," : "") << "[" << r.m_classMembers[i].substance << "," << r.m_classMembers[i].filterExpress
              << "]";
        o << "],\"classes\":[";
        for (size_t i = 0; i < r.m_classes.size(); ++i)
            o << (i ? "," : "") << "[" << r.m_classes[i].side << "," << List(r.m_classes[i].members) << "]";
        o << "],\"conditions\":[";
        for (size_t i = 0; i < r.m_conditions.size(); ++i) {
            // The int casts keep a byte-wide field from being printed as a character; a level of 5
            // would otherwise put a control byte into the JSON.
            const SPick& p = r.m_conditions[i];
            o << (i ? "," : "") << "[" << int(p.level) << "," << int(p.once) << "," << p.place << "," << p.loopValue
              << "," << p.tupleExpress << "," << p.globalExpress << "," << p.interval << "," << p.sortType << ","
              << p.sortExpress << "," << int(p.resultOrDirection) << "," << int(p.manual) << ","
              << int(p.slotCount) << "," << int(p.inheritedSlots) << "," << List(p.slotClass, 3) << ","
              << List(p.joinAttrib, 3) << "," << p.parent << "," << p.lastTime << "]";
        }
        o << "],\"events\":[";
        for (size_t i = 0; i < r.m_events.size(); ++i) {
            const SEvent& e = r.m_events[i];
            o << (i ? "," : "") << "[" << e.command << "," << e.argument << "," << e.objectType << ","
              << e.objectExpress << "," << e.conditionExpress << "," << e.viewExpress << ","
              << List(e.operandExpress, 3) << "," << e.textExpress << "," << e.targetExpress << "," << e.substance
              << ",[";
            for (size_t k = 0; k < e.items.size(); ++k)
                o << (k ? "," : "") << "[" << e.items[k].attrib << "," << e.items[k].indexExpress << ","
                  << e.items[k].valueExpress << "]";
            o << "]]";
        }
        o << "],\"stories\":[";
        for (size_t i = 0; i < r.m_stories.size(); ++i) {
            // Only the first eventCount entries are listed, unlike the arrays of paths and calls,
            // which are written out in full.
            const SDeal& t = r.m_stories[i];
            o << (i ? "," : "") << "[" << t.trigger << "," << t.place << "," << t.condition << ","
              << List(t.events, t.eventCount) << "]";
        }
        o << "]}";
    }
    o << "],\"gates\":[";
    for (size_t i = 0; i < d.Gates().size(); ++i) o << (i ? "," : "") << Escaped(d.Gates()[i]);
    o << "],\"attributes\":[";
    for (size_t i = 0; i < d.GlobalAttribs().size(); ++i)
        o << (i ? "," : "") << "[" << d.GlobalAttribs()[i].type << "," << d.GlobalAttribs()[i].flags << "]";
    o << "],\"actor\":[" << d.ActorClass() << "," << d.NameAttrib() << "," << d.ActorIdAttrib() << "],\"functions\":[";
    for (size_t i = 0; i < d.FuncDefs().size(); ++i) {
        const SFuncInterface& f = d.FuncDefs()[i];
        o << (i ? "," : "") << "[" << f.id << "," << Escaped(f.name) << "," << f.returnType << "," << int(f.refCount)
          << "," << int(f.paramCount) << "]";
    }
    o << "],\"classes\":[";
    for (size_t i = 0; i < d.Substances().size(); ++i) {
        // The per-attribute lists are written at their full length, not cut at nwAttribNum, so the
        // defaults of undeclared slots are compared as well.
        const SSubstance& s = d.Substances()[i];
        o << (i ? "," : "") << "{\"types\":" << List(s.pndType) << ",\"lengths\":" << List(s.arrayLength)
          << ",\"init\":" << List(s.initExpression) << ",\"store\":" << List(s.storeKind)
          << ",\"chat\":" << List(s.chatKind) << ",\"dev\":" << List(s.devKind) << ",\"place\":" << List(s.placeKind)
          << ",\"flag1\":" << List(s.flag1) << ",\"flag2\":" << List(s.flag2) << ",\"flag3\":" << List(s.flag3)
          << ",\"count\":" << s.nwAttribNum << ",\"ids\":" << List(s.attribIds) << ",\"word52\":" << s.classWord[0]
          << ",\"local\":" << int(s.ucLocalOnly) << ",\"scope\":" << s.scope << "}";
    }
    o << "],\"subattr\":[";
    for (size_t i = 0; i < d.SubAttribs().size(); ++i) o << (i ? "," : "") << List(d.SubAttribs()[i]);
    o << "]}";
    return o.str();
}

// A test assembles a game with Make, loads it through `data`, and then either compares the tables
// with the writer's or checks that nothing stayed. The plugin factory is installed before each
// test, and the game is cleared after it, whether or not the load succeeded.
class GameLoadTest : public ::testing::Test {
protected:
    void SetUp() override { data.SetFuncPluginFactory(&factory); }
    void TearDown() override { data.ClearUGDData(); }

    // Writes the files into the test's temporary folder and must succeed before Ugd() names
    // something that can be loaded. Calling it again replaces files of the same name.
    bool Make(const Game& game) { return voktest::MakeGameData(dir.path(), game.Description()); }
    std::string Ugd() const { return dir.file("g/main.ugd"); }
    // The writer's verdict on the loaded tables: empty when they match.
    std::string Compare() {
        std::string actual = dir.file("actual.json");
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before Python opens it.
        std::ofstream(actual) << Dump(data);
        std::string out = dir.file("compare.txt");
        std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' --compare '" +
                          dir.file("expected.json") + "' '" + actual + "' > '" + out + "'";
        // Any status but 0 gives a text that is not empty, even when the tool printed nothing. The
        // number is the raw result of std::system, so on Linux an exit code of 1 appears as 256.
        int rc = std::system(cmd.c_str());
        return rc == 0 ? std::string() : voktest::ReadWholeFile(out) + " (exit " + std::to_string(rc) + ")";
    }
    // Nothing of a refused load may stay.
    void ExpectNothingKept() {
        EXPECT_EQ(data.GetReadState(), READSTATE_NONE);
        EXPECT_EQ(data.RuleSpaceCount(), 0);
        // Walks all the rule spaces there is room for: the count is 0 after a refusal, so a loop
        // up to RuleSpaceCount() would look at none of them.
        for (int i = 0; i < kRuleSpaceCount; ++i) {
            EXPECT_TRUE(data.RuleSpace(i).m_expresses.empty()) << i;
            EXPECT_TRUE(data.RuleSpace(i).m_conditions.empty()) << i;
        }
        EXPECT_TRUE(data.Substances().empty());
        EXPECT_TRUE(data.GlobalAttribs().empty());
        EXPECT_TRUE(data.FuncDefs().empty());
        EXPECT_TRUE(data.Gates().empty());
        EXPECT_EQ(data.InstancePoolCount(), 0u);
        // A load can fail after the function library was created; the plugin must have gone back
        // to the factory by then.
        EXPECT_EQ(factory.live, 0);
    }

    voktest::TempDir dir;
    // Members are destroyed in reverse order: `data` goes first, while the factory it returns
    // plugins to still exists, and the folder goes last.
    FakeFactory factory;
    CVokData data;
};

}  // namespace

TEST_F(GameLoadTest, ThreeRuleSpacesLoadIntoTheExpectedTables) {
    ASSERT_TRUE(Make(Game()));
    // The run mode is set before the load, because the rule spaces are expected to carry it
    // afterwards and the server file is read or left out according to it.
    data.SetNetType(NET_ZONE_SERVER);
    ASSERT_TRUE(data.LoadUGD(Ugd().c_str(), false));
    EXPECT_EQ(data.GetReadState(), READSTATE_LOCAL_LOADED);
    EXPECT_EQ(data.RuleSpaceCount(), 3);
    EXPECT_EQ(Compare(), "");
    // Every rule space carries the run mode, rule space 0 included.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(data.RuleSpace(i).m_eNetType, NET_ZONE_SERVER) << i;
    // The resource file's copy of the id, not the manifest's.
    EXPECT_EQ(data.GameDataId()[0], 0x0f);
    // The first byte rules out the manifest's id, which starts with 00. The last rules out the
    // rule file's id, which has the same first byte but ends in 00 instead of ff.
    EXPECT_EQ(data.GameDataId()[15], 0xff);
    ASSERT_EQ(data.FuncDlls().size(), 1u);
    // The library's ids form one closed range: 74 to 83 is the ten functions that the fake plugin
    // reports, 74 + 10 - 1 = 83.
    EXPECT_EQ(data.FuncDlls()[0].firstId, 74);
    EXPECT_EQ(data.FuncDlls()[0].lastId, 83);
    EXPECT_FLOAT_EQ(data.FuncDlls()[0].version, 1.0f);
    // Two pools for the game's two classes.
    EXPECT_EQ(data.InstancePoolCount(), 2u);
    EXPECT_EQ(data.GetMaxAttribNum(), 50);
    ASSERT_NE(data.AttribNames(), nullptr);
    ASSERT_EQ(data.ResData().m_ugiLines.size(), 1u);
    EXPECT_EQ(factory.live, 1);
}

TEST_F(GameLoadTest, LoadClearLoadGivesTheSameTables) {
    ASSERT_TRUE(Make(Game()));
    ASSERT_TRUE(data.LoadUGD(Ugd().c_str(), false));
    std::string first = Dump(data);
    uint32_t operands = data.OperandPool().Used();
    data.ClearUGDData();
    // LoadUGD refuses to run while the read state says a game is loaded, so the state is put back
    // explicitly before loading again.
    data.SetReadState(READSTATE_NONE);
    EXPECT_EQ(factory.live, 0);
    ASSERT_TRUE(data.LoadUGD(Ugd().c_str(), false));
    EXPECT_EQ(Dump(data), first);
    // The same use as after the first load shows that clearing emptied the operand pool; a second
    // set of operands stacked on the first would give a higher number while the tables still
    // looked equal.
    EXPECT_EQ(data.OperandPool().Used(), operands);
    // A second load without a reset of the read state is refused.
    EXPECT_FALSE(data.LoadUGD(Ugd().c_str(), false));
}

TEST_F(GameLoadTest, ManifestEndingAtTheServerFileLoadsRuleSpaceZeroOnly) {
    Game g;
    // The four fixed names alone are a complete manifest: with no OBJ file after them, the rule
    // file's own rule space is the only one.
    g.names = R"("main.ugr", "main.ugs", "main.gsc", "main.ugi")";
    ASSERT_TRUE(Make(g));
    ASSERT_TRUE(data.LoadUGD(Ugd().c_str(), false));
    EXPECT_EQ(data.RuleSpaceCount(), 1);
    // A client leaves the server file out.
    EXPECT_TRUE(data.ResData().m_ugiLines.empty());
}

TEST_F(GameLoadTest, BrokenObjIsSkippedOutsideWebMode) {
    Game g;
    g.obj1Hostile = R"({"bad_tag": true})";
    ASSERT_TRUE(Make(g));
    ASSERT_TRUE(data.LoadUGD(Ugd().c_str(), false));
    // The second OBJ file takes rule space 1, and nothing of the first stays.
    ASSERT_EQ(data.RuleSpaceCount(), 2);
    // The one variable identifies the file: rules/two.obj declares one, while the broken
    // rules/one.obj declares none.
    EXPECT_EQ(data.RuleSpace(1).m_variables.size(), 1u);
    EXPECT_TRUE(data.RuleSpace(2).m_conditions.empty());
    EXPECT_TRUE(data.RuleSpace(2).m_expresses.empty());
}

TEST_F(GameLoadTest, BrokenObjFailsTheWebLoad) {
    Game g;
    g.obj1Hostile = R"({"bad_tag": true})";
    ASSERT_TRUE(Make(g));
    data.SetWebMode(true);
    // This refusal must leave the read state as it was, since the next attempt follows without a
    // reset and still has to get as far as the broken OBJ file.
    EXPECT_FALSE(data.LoadUGD(Ugd().c_str(), false));  // core data not yet extracted
    data.SetDataReady(true);
    EXPECT_FALSE(data.LoadUGD(Ugd().c_str(), false));
    // The name is reported as the manifest spells it, backslash included, and not as the path that
    // was opened.
    EXPECT_STREQ(data.FailedFile(), "rules\\one.obj");
    ExpectNothingKept();
}

// Gates and libraries follow the same rules: empty pieces are dropped, so "a^^b^" gives two names;
// a name may have 259 bytes but not 260; and an empty text is a valid list of none.
TEST_F(GameLoadTest, NameListsSplitAtCarets) {
    struct Case {
        std::string text;
        std::vector<std::string> names;
        bool ok;
    } cases[] = {
        {"a^^b^", {"a", "b"}, true},
        {"", {}, true},
        {std::string(259, 'n'), {std::string(259, 'n')}, true},
        {std::string(260, 'n'), {}, false},
    };
    std::string many;
    for (int i = 0; i < 129; ++i) many += "x^";
    for (const Case& c : cases) {
        EXPECT_EQ(data.GetGateInfo(c.text.c_str()), c.ok);
        // For the refused 260-byte name this expects an empty list, so the name kept by the case
        // before it must be gone and not left standing.
        EXPECT_EQ(data.Gates(), c.names);
        EXPECT_EQ(data.GetFuncDllInfo(c.text.c_str()), c.ok);
        ASSERT_EQ(data.FuncDlls().size(), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(c.names[i], data.FuncDlls()[i].name);
    }
    EXPECT_FALSE(data.GetGateInfo(many.c_str()));
    // Dropping two characters takes off one "x^", which leaves 128 names, the most a list may
    // hold; with 129 the whole text is refused.
    EXPECT_TRUE(data.GetGateInfo(many.substr(2).c_str()));
    EXPECT_EQ(data.Gates().size(), 128u);
}

TEST_F(GameLoadTest, SubattrCountMismatchIsIgnored) {
    Game g;
    // The file claims three lists but holds two. The game still loads, and the two readable lists
    // are dropped along with the missing one.
    g.subattr = R"({"type": "subattr", "name": "g/main.subattr", "lists": [[1, 2], [7]], "count": 3})";
    ASSERT_TRUE(Make(g));
    ASSERT_TRUE(data.LoadUGD(Ugd().c_str(), false));
    EXPECT_TRUE(data.SubAttribs().empty());
}

// A version of 0 in the rule file accepts any library, another value must match the plugin's, and
// a game that names no library loads without one. Here 1.5 against 1.6 is the one refusal.
TEST_F(GameLoadTest, LibraryVersions) {
    struct Case {
        const char* libraries;
        float pluginVersion;
        bool loads;
    } cases[] = {
        {R"([{"version": 0, "name": "ExFunc"}])", 1.6f, true},
        {R"([{"version": 1.6, "name": "ExFunc"}])", 1.6f, true},
        {R"([{"version": 1.5, "name": "ExFunc"}])", 1.6f, false},
        {"[]", 1.6f, true},
    };
    int boxes = 0, quits = 0;
    // The comma expression counts the call and then answers 0, so the message is recorded without
    // waiting for anyone.
    vokplat::SetMessageBoxSink([&](const std::string&, const std::string&) { return ++boxes, 0; });
    data.SetQuitHook([&] { ++quits; });
    for (const Case& c : cases) {
        Game g;
        g.libraries = c.libraries;
        ASSERT_TRUE(Make(g));
        factory.version = c.pluginVersion;
        data.SetReadState(READSTATE_NONE);
        EXPECT_EQ(data.LoadUGD(Ugd().c_str(), false), c.loads) << c.libraries;
        data.ClearUGDData();
    }
    // The sink is process-wide and refers to the local counters, so it has to be removed before
    // this test returns.
    vokplat::SetMessageBoxSink(nullptr);
    // Only the client is told and asked to quit.
    EXPECT_EQ(boxes, 1);
    // One refusal among four loads: exactly one message and one request to quit, and none from the
    // loads that succeeded.
    EXPECT_EQ(quits, 1);
}

TEST_F(GameLoadTest, NoLibraryInstalledFailsAGameThatNamesOne) {
    ASSERT_TRUE(Make(Game()));
    // Has to come after SetUp, which installs the fake factory for each test. The game names
    // ExFunc, so the load cannot go on without one.
    data.SetFuncPluginFactory(nullptr);
    EXPECT_FALSE(data.LoadUGD(Ugd().c_str(), false));
    ExpectNothingKept();
}

TEST_F(GameLoadTest, ClassRelayingByGlobalAttribute) {
    ASSERT_TRUE(Make(Game()));
    ASSERT_TRUE(data.LoadUGD(Ugd().c_str(), false));
    const SSubstance& a = data.Substances()[0];
    // One past the highest slot in use: the array at 45 with length 3 ends at 47, which gives 48,
    // although the game has 50 attributes.
    EXPECT_EQ(a.nwAttribNum, 48);
    for (int p : {45, 46, 47}) {
        EXPECT_EQ(a.pndType[p], 29u) << p;
        EXPECT_EQ(a.storeKind[p], 170) << p;
        // Each slot of the array carries the type and store kind, but only the first has the
        // length; the slots after it say 1.
        EXPECT_EQ(a.arrayLength[p], p == 45 ? 3 : 1) << p;
    }
    EXPECT_EQ(a.pndType[44], 2u);
    // This class declares index 3 alone, which would give 4, but the count does not go below 41.
    EXPECT_EQ(data.Substances()[1].nwAttribNum, 41);
}

TEST_F(GameLoadTest, FewGlobalAttributesStillGiveFortyOneSlots) {
    Game g;
    g.attributes = 5;
    g.classes = R"([{"attributes": [{"index": 4, "type": 29}]}, {"attributes": []}])";
    ASSERT_TRUE(Make(g));
    ASSERT_TRUE(data.LoadUGD(Ugd().c_str(), false));
    // The largest attribute number has a lower limit as well: five attributes give 21 here, while
    // fifty gave 50 above. The class slots keep their own minimum of 41.
    EXPECT_EQ(data.GetMaxAttribNum(), 21);
    ASSERT_EQ(data.Substances()[0].pndType.size(), 41u);
    EXPECT_EQ(data.Substances()[0].nwAttribNum, 41);
}

// Each damage refuses the whole game: logged, false, nothing kept.
TEST_F(GameLoadTest, DamagedGamesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(Game&)> damage;
    };
    // Puts a new value under a section's key and moves the old one to an unread key, so the JSON
    // stays well formed: "paths": becomes "paths": <value>, "_paths_old":. The first match is the
    // right one because each section stands before any nested key of the same name. Key and value
    // are captured by copy, as the returned function outlives the call.
    auto rules0With = [](const std::string& key, const std::string& value) {
        return [key, value](Game& g) {
            size_t at = g.rules0.find("\"" + key + "\":");
            ASSERT_NE(at, std::string::npos) << key;
            g.rules0.replace(at, key.size() + 3, "\"" + key + "\": " + value + ", \"_" + key + "_old\":");
        };
    };
    // A hundred more on top of the two OBJ names already listed, 102 against the limit of 99.
    std::string manyObjs;
    for (int i = 0; i < 100; ++i) manyObjs += ", \"rules/two.obj\"";
    // A JSON string with the names g0 to g128, each ended by a caret: 129 names, one more than a
    // list may hold.
    std::string manyGates = "\"";
    for (int i = 0; i < 129; ++i) manyGates += "g" + std::to_string(i) + "^";
    manyGates += "\"";
    // Each entry damages one thing in an otherwise valid game. Many sit right at a limit: 47
    // attributes leave index 47, the end of the array at 45, without a slot, and 8001 is one over
    // the maximum. In the parent cycle 0, 1, 2, 0 each index is in range, so only following the
    // chain finds it.
    const Case cases[] = {
        {"rule file tag", [](Game& g) { g.ugrHostile = R"({"bad_tag": true})"; }},
        {"rule body tag", [](Game& g) { g.ugrHostile = R"({"ugr_bad_tag": true})"; }},
        {"truncated rule file", [](Game& g) { g.ugrHostile = R"({"truncate": 3})"; }},
        {"pool short of strings", [](Game& g) { g.ugrHostile = R"({"pool_strings": 2})"; }},
        {"OBJ pool short of strings", [](Game& g) { g.obj1Hostile = R"({"pool_strings": 1})"; }},
        {"more than 99 OBJ files", [&](Game& g) { g.names += manyObjs; }},
        {"OBJ outside the data folder", [](Game& g) { g.names += R"(, "..\\other.obj")"; }},
        {"fewer than four names", [](Game& g) { g.names = R"("main.ugr", "main.ugs")"; }},
        {"129 gates", [&](Game& g) { g.ugrExtra = ", \"gate_text\": " + manyGates; }},
        {"library name over 259 bytes",
         [](Game& g) { g.libraries = R"([{"version": 0, "name": {"fill": "n"}}])"; }},
        {"129 libraries", [](Game& g) { g.ugrHostile = R"({"counts": {"libraries": 129}})"; }},
        {"17 parameters",
         [](Game& g) { g.functions = R"([{"id": 0, "name": "f", "refs": [29], "params": [29], "param_count": 17}])"; }},
        {"fewer parameters than references",
         [](Game& g) { g.functions = R"([{"id": 0, "name": "f", "refs": [29, 29], "param_count": 1}])"; }},
        {"over 8000 global attributes", [](Game& g) { g.attributes = 8001; }},
        {"class with more attributes than the game",
         [](Game& g) { g.attributes = 48; g.classes = R"([{"attributes": [{"index": 1}], "count": 49}, {}])"; }},
        {"array past the global attributes",
         [](Game& g) { g.attributes = 47; }},
        {"step count 0", rules0With("paths", R"([{"steps": 0, "ids": []}])")},
        {"step count 9", rules0With("paths", R"([{"steps": 9, "ids": [1]}])")},
        {"variable expression out of range", rules0With("variables", R"([{"init": 99}])")},
        {"path index expression out of range", rules0With("paths", R"([{"ids": [1], "index": [99]}])")},
        {"call of an unknown function", rules0With("calls", R"([{"function": 1}])")},
        {"call argument out of range", rules0With("calls", R"([{"function": 0, "args": [1, 99]}])")},
        {"member of an unknown substance", rules0With("members", R"([{"substance": 2}])")},
        {"class member index out of range", rules0With("classes", R"([{"members": [2]}])")},
        {"four slots", rules0With("conditions", R"([{"slots": [0, 0, 0, 0]}])")},
        {"inherited past the slots", rules0With("conditions", R"([{"slots": [0], "inherited": 2, "parent": 0}])")},
        {"inherited without a parent", rules0With("conditions", R"([{"slots": [0], "inherited": 1}])")},
        {"slot class out of range", rules0With("conditions", R"([{"slots": [1]}])")},
        {"parent out of range", rules0With("conditions", R"([{"parent": 5}])")},
        {"parent cycle", rules0With("conditions", R"([{"parent": 1}, {"parent": 2}, {"parent": 0}])")},
        {"event expression out of range", rules0With("events", R"([{"target": 77}])")},
        {"event item expression out of range", rules0With("events", R"([{"items": [{"value": 77}]}])")},
        {"story event out of range", rules0With("stories", R"([{"events": [1]}])")},
        {"story condition out of range", rules0With("stories", R"([{"trigger": "condition", "condition": 2}])")},
        {"more than 100 classes", [](Game& g) { g.ugrHostile = R"({"counts": {"rule_classes": 101}})"; }},
        {"section count past the end", [](Game& g) { g.ugrHostile = R"({"counts": {"stories": 3}})"; }},
    };
    // One run of the writer makes every damaged game, each in a folder.
    std::string files;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A fresh game for each case, so damage does not add up and a refusal belongs to the named
        // case alone.
        Game g;
        cases[i].damage(g);
        files += (i ? "," : "") + g.Files("c" + std::to_string(i) + "/");
    }
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), "{\"files\": [" + files + "]}"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        data.SetReadState(READSTATE_NONE);
        // The same `data` goes through all the cases, so anything a refused load left behind would
        // be carried into the next one.
        EXPECT_FALSE(data.LoadUGD(dir.file("c" + std::to_string(i) + "/g/main.ugd").c_str(), false));
        ExpectNothingKept();
    }
}

TEST_F(GameLoadTest, RuleFileTagOffInAnyByteSetsTheVersionStatus) {
    ASSERT_TRUE(Make(Game()));
    // The tag written by the assembler is patched byte by byte in the
    // decoded image: every byte counts, its NUL included.
    CVokDataFile file;
    ASSERT_EQ(file.ReadOpenUnconfined(dir.file("g/main.ugr").c_str(), true), 1);
    // A copy of the decoded bytes, so that each pass below starts from an intact image and differs
    // from it in one byte only.
    std::vector<uint8_t> plain(file.GetPlainData(), file.GetPlainData() + file.GetSize());
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> bad = plain;
        // Flipping one bit is sure to change the byte whatever it held; the closing NUL becomes
        // 0x20.
        bad[i] ^= 0x20;
        ByteCursor in(bad.data(), bad.size());
        // A new object for each byte: the status bit from the pass before would otherwise satisfy
        // the check below by itself.
        CVokData d;
        EXPECT_FALSE(d.LoadUGR(in));
        EXPECT_EQ(d.Status() & VOKSTATUS_VERSION_MISMATCH, VOKSTATUS_VERSION_MISMATCH);
    }
}
