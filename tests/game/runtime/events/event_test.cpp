// The event interpreter over events written by the independent assembler:
// the frame (target, condition, dispatch by run mode), the instance and data
// commands, save files across two runtimes, and the save folder that
// scripts cannot leave.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>

#include "game/data/Instance.h"
#include "tests/game/runtime/instances/InstanceFixture.h"

using namespace VokD3D;
using voktest::InstanceTest;
using voktest::InstGame;
using voktest::InstanceLogCapture;
using voktest::SlotOf;
using voktest::U8;

namespace {

// Uses lstat, so a link counts as present even when what it points to is gone. A failed call of
// whatever cause reads as absent.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Events by name; their index is their place here.
enum Ev : uint32_t {
    // The enumerators number the entries of EventGame's list from 0, so a new event must go at the
    // same place in both. A swapped pair would still compile and run the wrong event.
    kNoTarget,
    kFalseCondition,
    kModifyInOrder,
    kSubscript4,
    kSubscript3,
    kInitZero,
    kInitPastEnd,
    kInitTexts,
    kSaveBackslash,
    kModifyPlace,
    kVariablePast,
    kVariableOk,
    kCopyTexts,
    kLog,
    kNotBuilt,
    kJoinGroup,
    kLoadBackslash,
    kDeleteBackslash,
    kUnknownCode,
    kSaveNamed,
    kDeleteNamed,
    kLoadNamed,
    // Not an event: it equals the number of names above and lets a test compare that with the
    // list's size.
    kEventCount
};

InstGame EventGame() {
    InstGame g;
    g.events = {
        R"J({"command": 206, "target": "path(1)", "items": [{"attrib": "hp", "value": "77"}]})J",
        R"J({"command": 206, "target": "path(0)", "condition": "false", "items": [{"attrib": "hp", "value": "77"}]})J",
        R"J({"command": 206, "target": "path(0)", "items": [{"attrib": "hp", "value": "7"},
                                                            {"attrib": "aid", "value": "path(2) + 1"}]})J",
        R"J({"command": 209, "target": "path(0)", "items": [{"attrib": "A"}, {"attrib": "B", "value": "5"}]})J",
        R"J({"command": 209, "target": "path(0)", "items": [{"attrib": "A3"}, {"attrib": "B", "value": "5"}]})J",
        R"J({"command": 210, "target": "path(0)", "items": [{"attrib": "arr", "index": "0", "value": "3"},
                                                            {"value": "0"}]})J",
        R"J({"command": 210, "target": "path(0)", "items": [{"attrib": "arr", "index": "1", "value": "3"},
                                                            {"value": "100"}]})J",
        R"J({"command": 210, "target": "path(0)", "items": [{"attrib": "names", "index": "0", "value": "\"x\""},
                                                            {"value": "5"}]})J",
        R"J({"command": 212, "target": "path(0)", "text": "\"sub\\f.sav\"",
             "items": [{"attrib": "hp"}, {"attrib": "label"}]})J",
        R"J({"command": 207, "target": "path(0)", "items": [{"attrib": "hp", "value": "1"}]})J",
        R"J({"command": 206, "items": [{"attrib": 8099, "value": "1"}]})J",
        R"J({"command": 206, "items": [{"attrib": 8002, "value": "41"}]})J",
        R"J({"command": 211, "target": "path(0)", "items": [{"attrib": "names", "value": "0"},
             {"attrib": "names", "value": "0"}, {"value": "5"}, {"value": "path(1)"}]})J",
        R"J({"command": 289, "text": "\"hello\"", "argument": 1})J",
        R"J({"command": 278})J",
        R"J({"command": 281, "target": "path(0)", "operands": ["1"]})J",
        R"J({"command": 213, "target": "path(0)", "text": "\"sub\\f.sav\"",
             "items": [{"attrib": "hp"}, {"attrib": "label"}]})J",
        R"J({"command": 214, "text": "\"SUB\\f.sav\""})J",
        R"J({"command": 500})J",
        R"J({"command": 212, "target": "path(0)", "text": "path(4)", "items": [{"attrib": "hp"}]})J",
        R"J({"command": 214, "text": "path(4)"})J",
        R"J({"command": 213, "text": "path(4)", "items": [{"attrib": "hp"}]})J",
    };
    return g;
}

}  // namespace

// The interpreter's edge cases, one row each over a fresh target.
TEST_F(InstanceTest, EventEdgeCases) {
    InstGame g = EventGame();
    // Catches an event added to the enum or to the list alone, which would shift the later
    // indexes.
    ASSERT_EQ(g.events.size(), size_t(kEventCount));
    ASSERT_TRUE(Write(g));
    struct Case {
        const char* what;
        // A std::function, because the array_copy row's lambda has a capture default and so cannot
        // become a plain function pointer.
        std::function<void(CVokEvent&, SInstance*)> run;
    };
    const Case cases[] = {
        {"no target: false and nothing done",
         [](CVokEvent& r, SInstance* t) {
             // The event aims at path(1), and this row has set just variable 0. The missing target
             // gives false, while the false condition of the next row gives true.
             EXPECT_FALSE(r.DoEvent(uint32_t(kNoTarget)));
             EXPECT_EQ(Int(t, "hp"), 10);
         }},
        {"a false condition: true and nothing done",
         [](CVokEvent& r, SInstance* t) {
             EXPECT_TRUE(r.DoEvent(uint32_t(kFalseCondition)));
             EXPECT_EQ(Int(t, "hp"), 10);
         }},
        {"modify_data assigns in item order, the second seeing the first",
         [](CVokEvent& r, SInstance* t) {
             // hp starts at 10. The first item makes it 7, then path(2) + 1 reads that new value
             // and gives 8; working out both values before assigning would have given 11.
             EXPECT_TRUE(r.DoEvent(uint32_t(kModifyInOrder)));
             EXPECT_EQ(Int(t, "hp"), 7);
             EXPECT_EQ(Int(t, "aid"), 8);
             // A write through an event also marks the slot as modified.
             EXPECT_EQ(t->pcModify[SlotOf("aid")], 1);
         }},
        {"array_subscript: B = {5, 7, 5}, v = 5, A of 4",
         [](CVokEvent& r, SInstance* t) {
             // An array's elements lie in consecutive slots from SlotOf. The 9s stand in for
             // untouched content, so a slot the command skips can be told from one it set to 0.
             for (int k = 0; k < 4; ++k) t->uData[SlotOf("A") + k].nData = 9;
             const int b[] = {5, 7, 5};
             for (int k = 0; k < 3; ++k) t->uData[SlotOf("B") + k].nData = b[k];
             EXPECT_TRUE(r.DoEvent(uint32_t(kSubscript4)));
             // The value 5 sits at places 0 and 2 of B. A receives the number of matches, 2, and
             // then the places 0 and 2; A[3] is left over and keeps both its 9 and its clear
             // modify mark.
             EXPECT_EQ(Int(t, "A", 0), 2);
             EXPECT_EQ(Int(t, "A", 1), 0);
             EXPECT_EQ(Int(t, "A", 2), 2);
             EXPECT_EQ(Int(t, "A", 3), 9);
             EXPECT_EQ(t->pcModify[SlotOf("A") + 2], 1);
             EXPECT_EQ(t->pcModify[SlotOf("A") + 3], 0);
         }},
        {"array_subscript: an A of 3 is left alone",
         [](CVokEvent& r, SInstance* t) {
             // This data would need just 3 slots, one count and two places. A B of 3 can need 4 if
             // all its elements match, and the array is refused even though these matches would
             // fit.
             for (int k = 0; k < 3; ++k) t->uData[SlotOf("A3") + k].nData = 9;
             const int b[] = {5, 7, 5};
             for (int k = 0; k < 3; ++k) t->uData[SlotOf("B") + k].nData = b[k];
             EXPECT_TRUE(r.DoEvent(uint32_t(kSubscript3)));
             for (int k = 0; k < 3; ++k) EXPECT_EQ(Int(t, "A3", k), 9);
         }},
        {"array_init with 0 changes nothing",
         [](CVokEvent& r, SInstance* t) {
             // The second item is the count. With 0 the fill value 3 is not written even to the
             // starting index, so the class's 7s remain.
             EXPECT_TRUE(r.DoEvent(uint32_t(kInitZero)));
             for (int k = 0; k < 3; ++k) EXPECT_EQ(Int(t, "arr", k), 7);
         }},
        {"array_init stops at the array's end",
         [](CVokEvent& r, SInstance* t) {
             // Keeps the address, not the text: an overrun of arr would write into this slot, and
             // the later EXPECT_EQ on two char pointers compares addresses.
             const char* before = Text(t, "names", 0);
             // Starts at index 1 with a count of 100 in an array of 3, so indexes 1 and 2 are
             // filled and the rest of the count is dropped.
             EXPECT_TRUE(r.DoEvent(uint32_t(kInitPastEnd)));
             EXPECT_EQ(Int(t, "arr", 0), 7);
             EXPECT_EQ(Int(t, "arr", 1), 3);
             EXPECT_EQ(Int(t, "arr", 2), 3);
             EXPECT_EQ(Text(t, "names", 0), before) << "the next attribute is untouched";
         }},
        {"array_init gives every slot a text of its own",
         [](CVokEvent& r, SInstance* t) {
             EXPECT_TRUE(r.DoEvent(uint32_t(kInitTexts)));
             EXPECT_STREQ(Text(t, "names", 0), "x");
             EXPECT_STREQ(Text(t, "names", 1), "x");
             // Slots own their texts, which are released one by one with FreeText. Two slots
             // sharing one pointer would have it freed twice.
             EXPECT_NE(Text(t, "names", 0), Text(t, "names", 1));
         }},
        {"array_copy copies texts as new texts and stops at the arrays' ends",
         [&](CVokEvent& r, SInstance* t) {
             SInstance* source = Make(r, 0);
             // Variable 1 is what the event's last item, path(1), names as the source; the target
             // stays in variable 0.
             Var(r, 1) = source;
             // The slot owns its old text, so that must be released before the pointer is
             // replaced.
             FreeText(source->uData[SlotOf("names")].pcData);
             source->uData[SlotOf("names")].pcData = DupText("s0", 2);
             EXPECT_TRUE(r.DoEvent(uint32_t(kCopyTexts)));
             EXPECT_STREQ(Text(t, "names", 0), "s0");
             EXPECT_STREQ(Text(t, "names", 1), "n");
             // Equal content is not enough: the target needs its own copy, or freeing one
             // instance's text would leave the other with a dangling pointer.
             EXPECT_NE(Text(t, "names", 0), Text(source, "names", 0));
             EXPECT_NE(Text(t, "names", 1), Text(source, "names", 1));
         }},
        {"207 answers true and changes nothing",
         [](CVokEvent& r, SInstance* t) {
             // The event asks for hp = 1, so both the value 10 and the clear modify mark show that
             // no assignment took place.
             EXPECT_TRUE(r.DoEvent(uint32_t(kModifyPlace)));
             EXPECT_EQ(Int(t, "hp"), 10);
             EXPECT_EQ(t->pcModify[SlotOf("hp")], 0);
         }},
        {"a variable item past the variables is logged and skipped",
         [](CVokEvent& r, SInstance*) {
             InstanceLogCapture capture;
             EXPECT_TRUE(r.DoEvent(uint32_t(kVariablePast)));
             // Attribute 8099 is reported as variable 99, so the script's number is the variable's
             // index plus 8000. The bad item does not make the event fail.
             EXPECT_NE(capture.Take().find(U8(u8"无效变量99")), std::string::npos);
             EXPECT_TRUE(r.DoEvent(uint32_t(kVariableOk)));
             // By the same rule 8002 is variable 2, stored in slot 2 of the rule's variable
             // instance.
             EXPECT_EQ(r.RuleSpace(0).m_variableInstance->uData[2].nData, 41);
         }},
        {"a command of no row, one of no side and one of the other side",
         [](CVokEvent& r, SInstance*) {
             InstanceLogCapture capture;
             EXPECT_TRUE(r.DoEvent(uint32_t(kUnknownCode)));
             // Run twice on purpose, so that the log can show the notice is not repeated.
             EXPECT_TRUE(r.DoEvent(uint32_t(kNotBuilt)));
             EXPECT_TRUE(r.DoEvent(uint32_t(kNotBuilt)));
             EXPECT_TRUE(r.DoEvent(uint32_t(kJoinGroup)));
             std::string log = capture.Take();
             EXPECT_NE(log.find(U8(u8"无效事件命令500")), std::string::npos) << log;
             // A command of no side (here "logout") runs nowhere and says
             // so once, however often it is met.
             const std::string said = "event command 278 \"logout\" has no effect in any run mode";
             // The second search starts one past the first hit, so it finds nothing unless the
             // notice was written again.
             const size_t first = log.find(said);
             EXPECT_NE(first, std::string::npos) << log;
             EXPECT_EQ(log.find(said, first + 1), std::string::npos) << log;
             EXPECT_EQ(log.find("not available"), std::string::npos) << log;
             EXPECT_EQ(log.find("join_group"), std::string::npos) << "a server command on a client is silent";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new runtime and target, so values, modify marks and variables changed by
        // one row cannot reach the next.
        std::unique_ptr<CVokEvent> r = Start(NET_CLIENT);
        SInstance* target = Make(*r, 0);
        // Every row relies on a live target, so a failed Make ends the whole test here.
        ASSERT_NE(target, nullptr);
        Var(*r, 0) = target;
        c.run(*r, target);
    }
}

// Every command code has one row, with its keyword; exactly the commands
// with no effect in any mode have no side and no body.
TEST(EventTable, EveryCommandCodeHasItsRow) {
    // Compared in both directions below: a listed code that gains a side or handler fails, and so
    // does an unlisted code that lacks one.
    const std::set<int32_t> noEffect = {207, 208, 216, 256, 269, 278, 287, 291, 292, 293, 297};
    for (int32_t code = CVokEvent::kFirstCommand; code <= CVokEvent::kLastCommand; ++code) {
        const CVokEvent::SCommandRow* row = CVokEvent::CommandRow(code);
        // Must be an ASSERT, since the lines below read through the pointer.
        ASSERT_NE(row, nullptr) << code;
        EXPECT_EQ(row->code, code);
        EXPECT_NE(row->keyword[0], 0) << code;
        const bool none = noEffect.count(code) != 0;
        EXPECT_EQ(row->side == CVokEvent::ESide::None, none) << code;
        EXPECT_EQ(row->handler == nullptr, none) << code;
    }
    // The codes next to the table's two ends must give null instead of a neighbouring row.
    EXPECT_EQ(CVokEvent::CommandRow(197), nullptr);
    EXPECT_EQ(CVokEvent::CommandRow(303), nullptr);
    for (int32_t code = 198; code <= 214; ++code) {
        if (code != 207 && code != 208) {
            EXPECT_NE(CVokEvent::CommandRow(code)->handler, nullptr) << code;
        }
    }
    EXPECT_NE(CVokEvent::CommandRow(289)->handler, nullptr);
    // The display, camera and UI commands; "render_3d" does nothing anywhere.
    for (int32_t code = 215; code <= 302; code = code == 247 ? 300 : code + 1) {
        if (code != 216) {
            EXPECT_NE(CVokEvent::CommandRow(code)->handler, nullptr) << code;
        }
    }
}

// "log" writes the script's text; with argument 1 a client also shows it.
TEST_F(InstanceTest, LogCommandWritesAndShowsTheText) {
    ASSERT_TRUE(Write(EventGame()));
    for (ENetType mode : {NET_CLIENT, NET_ZONE_SERVER}) {
        SCOPED_TRACE(int(mode));
        std::unique_ptr<CVokEvent> r = Start(mode);
        voktest::MessageBoxCapture boxes;
        // Both captures begin after Start, so what they hold comes from the event and not from
        // loading the game.
        InstanceLogCapture capture;
        EXPECT_TRUE(r->DoEvent(uint32_t(kLog)));
        EXPECT_NE(capture.Take().find(U8(u8"脚本：hello")), std::string::npos);
        // The box count must be certain before boxes[0] is read. A zone server writes the log line
        // but shows no box.
        ASSERT_EQ(boxes.boxes.size(), mode == NET_CLIENT ? 1u : 0u);
        if (mode == NET_CLIENT) {
            // In the box the text follows a closing bracket, so something is put in front of the
            // script's words.
            EXPECT_NE(boxes.boxes[0].text.find("]hello"), std::string::npos);
        }
    }
}

// A message box shows at most 259 bytes and never half a character.
TEST(VokMsgBox, CutsLongTextsAtACharacterBoundary) {
    CVokEvent rt;
    voktest::MessageBoxCapture boxes;
    // One single byte followed by 150 two-byte characters makes 301 bytes. The odd start makes 259
    // a character boundary, 1 + 129 * 2, while a cut at 260 would leave half a character.
    std::string text = "a";
    for (int k = 0; k < 150; ++k) text += "\xd6\xd0";
    rt.VokMsgBox(text.c_str());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const std::string& shown = boxes.boxes[0].text;
    // Searched for instead of compared from the start, as the box may put its own words before the
    // text.
    size_t at = shown.find(text.substr(0, 259));
    ASSERT_NE(at, std::string::npos);
    // Another lead byte after the 259 bytes would mean a longer text or a split character.
    EXPECT_EQ(shown.find("\xd6", at + 259), std::string::npos);
}

// Saved by one runtime, loaded by another: the saved attributes arrive
// equal, the rest take the class's values. "hd_save" with a backslash writes
// into a folder of the data path; "hd_del" finds the file in any letter
// case.
TEST_F(InstanceTest, SaveThenLoadAcrossTwoRuntimes) {
    ASSERT_TRUE(Write(EventGame()));
    // The script writes sub\f.sav; the backslash has to become a folder level under g, and nothing
    // in this test creates that folder.
    std::string saved = dir.file("g/sub/f.sav");
    {
        // This runtime is destroyed at the end of the block, before the second one starts, so the
        // values can reach it just through the file.
        std::unique_ptr<CVokEvent> a = Start(NET_CLIENT);
        SInstance* t = Make(*a, 0);
        Var(*a, 0) = t;
        t->uData[SlotOf("hp")].nData = 33;
        t->uData[SlotOf("label")].pcData = DupText("hello", 5);
        // aid is not among the event's items, so this 12 must not be saved; the loaded instance is
        // expected to have 0.
        t->uData[SlotOf("aid")].nData = 12;
        EXPECT_TRUE(a->DoEvent(uint32_t(kSaveBackslash)));
        EXPECT_FALSE(Exists(saved)) << "written when the story ends";
        // The save event alone leaves no file on disk; this call is what writes it.
        a->FinishFileBuf();
        EXPECT_TRUE(Exists(saved));
    }
    std::unique_ptr<CVokEvent> b = Start(NET_CLIENT);
    SInstance* other = Make(*b, 0);
    Var(*b, 0) = other;
    EXPECT_TRUE(b->DoEvent(uint32_t(kLoadBackslash)));
    b->FinishFileBuf();
    SInstance* loaded = b->LastAddedInstance();
    // Loading adds a new instance and does not overwrite the event's target, which is why the
    // class ends up with 2.
    ASSERT_NE(loaded, other);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Int(loaded, "hp"), 33);
    EXPECT_STREQ(Text(loaded, "label"), "hello");
    EXPECT_EQ(Int(loaded, "aid"), 0);
    EXPECT_EQ(Int(loaded, "arr", 1), 7);
    EXPECT_EQ(b->Substances()[0].ndCount, 2u);
    // The event says SUB\f.sav while the folder on disk is sub, so an exact match would miss it on
    // a case-sensitive file system. No FinishFileBuf is needed before the file is gone.
    EXPECT_TRUE(b->DoEvent(uint32_t(kDeleteBackslash)));
    EXPECT_FALSE(Exists(saved));
}

// Names from scripts stay in the save folder: "..", absolute names and links
// out are refused with a log line; nothing is written, made or deleted
// outside.
TEST_F(InstanceTest, SaveFileNamesCannotLeaveTheSaveFolder) {
    ASSERT_TRUE(Write(EventGame()));
    // Files with known content outside g show an overwrite or a deletion as a change from "keep".
    std::ofstream(dir.file("victim.sav")) << "keep";
    mkdir(dir.file("outside").c_str(), 0755);
    std::ofstream(dir.file("outside/victim.sav")) << "keep";
    // The link's target is resolved from g, where the link lies, so g/link/victim.sav is
    // outside/victim.sav.
    ASSERT_EQ(symlink("../outside", dir.file("g/link").c_str()), 0);
    // Covers climbing with either slash, an absolute name, a climb hidden behind a folder
    // (a/../../ ends one level above g), and the link. Names with made or deep would also need a
    // new folder.
    const std::string names[] = {"../victim.sav",      "..\\victim.sav",    dir.file("outside/new.sav"),
                                 "a/../../victim.sav", "link/victim.sav",   "link/new.sav",
                                 "../made/new.sav",    "..\\made\\new.sav", "link\\deep\\new.sav"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::unique_ptr<CVokEvent> r = Start(NET_CLIENT);
        SInstance* t = Make(*r, 0);
        Var(*r, 0) = t;
        FreeText(r->RuleSpace(0).m_variableInstance->uData[3].pcData);
        // Variable slot 3 is what path(4) yields in the three named events, so save, load and
        // delete all get this name.
        r->RuleSpace(0).m_variableInstance->uData[3].pcData = DupText(name.data(), name.size());
        InstanceLogCapture capture;
        // A refused name still answers true, so the refusal has to be read from the log and the
        // disk.
        EXPECT_TRUE(r->DoEvent(uint32_t(kSaveNamed)));
        EXPECT_TRUE(r->DoEvent(uint32_t(kLoadNamed)));
        // Saves reach the disk here, so a write outside would happen before the checks below.
        r->FinishFileBuf();
        EXPECT_TRUE(r->DoEvent(uint32_t(kDeleteNamed)));
        std::string log = capture.Take();
        EXPECT_NE(log.find(U8(u8"存盘文件名无效")), std::string::npos) << log;
        EXPECT_EQ(voktest::ReadWholeFile(dir.file("victim.sav")), "keep");
        EXPECT_EQ(voktest::ReadWholeFile(dir.file("outside/victim.sav")), "keep");
        EXPECT_FALSE(Exists(dir.file("outside/new.sav")));
        EXPECT_FALSE(Exists(dir.file("outside/deep")));
        EXPECT_FALSE(Exists(dir.file("made")));
        // The one instance is the target made above.
        EXPECT_EQ(r->Substances()[0].ndCount, 1u) << "nothing loaded from outside";
    }
}

// A save file written by the independent assembler loads as one instance
// per record, the newest record first, with the saved slot and the class's
// other values.
TEST_F(InstanceTest, AssemblerSaveFilesLoad) {
    ASSERT_TRUE(Write(EventGame()));
    // Adds the file to the game already written in the same folder. Each record holds one integer,
    // matching the single hp item of the load event.
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), R"({"files": [{"type": "save", "name": "g/pre.sav", "class": 0,
        "records": [[{"int": 33}], [{"int": 7}]]}]})"));
    std::unique_ptr<CVokEvent> r = Start(NET_CLIENT);
    FreeText(r->RuleSpace(0).m_variableInstance->uData[3].pcData);
    // The name differs in case from pre.sav on disk, so this also covers loading without regard to
    // letter case. The event has no target, so no instance is made beforehand.
    r->RuleSpace(0).m_variableInstance->uData[3].pcData = DupText("PRE.sav", 7);
    EXPECT_TRUE(r->DoEvent(uint32_t(kLoadNamed)));
    r->FinishFileBuf();
    const SSubstance& cls = r->Substances()[0];
    ASSERT_EQ(cls.ndCount, 2u);
    std::vector<int> hp;
    // New instances go to the head of the class's list: the record with 33 is added first, then 7
    // in front of it, so the walk yields 7, 33.
    for (SInstance* i = cls.psHead; i; i = i->psNext) {
        hp.push_back(Int(i, "hp"));
        EXPECT_EQ(Int(i, "arr", 2), 7);
    }
    EXPECT_EQ(hp, (std::vector<int>{7, 33}));
}
