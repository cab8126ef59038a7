// The chat, network, movement and other event commands as one table: the
// event, the run mode, what reached the recording network double (in order)
// and what was logged; then the ini writer, the next-manifest names and the
// report address against Python's own query parser.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "engine/foundation/config/ConfigFile.h"
#include "game/data/Instance.h"
#include "game/runtime/movement/VokMoveFSM.h"
#include "tests/game/runtime/instances/InstanceFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RecordingRuntimeSeams.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;
using voktest::InstanceTest;
using voktest::InstGame;
using voktest::Journal;
using voktest::InstanceLogCapture;
using voktest::RecordingNetLink;
using voktest::SlotOf;
using voktest::U8;

namespace {

// A runtime whose chat is muted or not, and which shows where the next
// reload would lead.
class NetEventRuntime : public CVokEvent {
public:
    // Zero, the value a row starts with, stands for unmuted. The two muted rows set 5 in their
    // prepare step, which must let channel 0 through and drop channel 2.
    int32_t mute = 0;
    // Both start empty, and the checks read an empty string as "no path was handed over".
    std::string nextManifest, reload;
    int32_t ChatMuteCountdown() const override { return mute; }
    // Keeps the path instead of acting on it, so a check can compare it with the program folder
    // plus the cleaned name.
    void SetNextManifest(const char* path) override { nextManifest = path; }
    // No reload takes place here. The test goes on after DoEvent and reads which path was asked
    // for.
    void RequestReload(const char* path) override { reload = path; }
};

// A row's position in the table is also its event number: the test writes the events in table
// order and then runs event k for row k. Rows can be added or moved freely as long as both loops
// walk the same list.
struct NetRow {
    const char* what;
    ENetType mode;
    const char* event;
    // Compared as a whole list, so a missing call, an extra call or a changed order fails the row.
    // An empty list demands that nothing but the dropped lines reached the link.
    std::vector<std::string> calls;   // the double's journal, "net." left off
    // Null means the log is not looked at, not that it has to be empty.
    const char8_t* logged = nullptr;  // a text the log must hold
    // Runs once both instances exist and sit in their variables, but before the journal is
    // cleared, so calls it makes on the double do not count as the event's.
    std::function<void(NetEventRuntime&, SInstance*, RecordingNetLink&)> prepare = nullptr;
    // Runs after the calls and the log have been compared, so it can use the double without
    // disturbing those results.
    std::function<void(NetEventRuntime&, SInstance*, RecordingNetLink&)> check = nullptr;
};

// Expected calls are put together from slot numbers looked up at run time, so a change in the
// fixture's attribute layout needs no edit in the table.
std::string S(uint32_t slot) { return std::to_string(slot); }

// Replaces the text a slot owns. The old text is freed first, or it would leak, and the new one
// goes through DupText so that a later FreeText gets the kind of memory it expects. A null text
// leaves the slot empty.
void SetText(SInstance* i, uint32_t slot, const char* text) {
    FreeText(i->uData[slot].pcData);
    i->uData[slot].pcData = text ? DupText(text, strlen(text)) : nullptr;
}

// Adds a runtime with a recording link to the instance fixture. StartNet has to run before the
// journal, the double or Calls is used, and each further StartNet replaces both members.
class EventNetTest : public InstanceTest {
protected:
    // Loads the game that the test has already put on disk with Write, creates the variable
    // instance that the tests fill afterwards, and installs the recording link last. The caller
    // owns the runtime.
    std::unique_ptr<NetEventRuntime> StartNet(ENetType mode) {
        auto r = std::make_unique<NetEventRuntime>();
        r->SetNetType(mode);
        // A function that returns a value cannot use the ASSERT macros, so a failed load is only
        // recorded and the steps below still run.
        if (!r->LoadUGD(dir.file("g/main.ugd").c_str(), false)) ADD_FAILURE() << "the game does not load";
        r->CreateVariableInstance();
        // The closing slash matters: the manifest checks build their expected path as
        // ProgramFolder() plus a relative name, with no separator in between.
        r->SetProgramFolder((dir.path() + "/").c_str());
        // Each runtime gets a journal of its own, shared between the link and the fixture. What an
        // older link notes while it is being destroyed cannot land in the new list.
        journal = std::make_shared<std::vector<std::string>>();
        auto link = std::make_unique<RecordingNetLink>(journal);
        // The plain pointer has to be taken before the move below, which empties link. The runtime
        // then owns the double, so this pointer is good only while that runtime lives and keeps
        // the link.
        double_ = link.get();
        r->SetNetLink(std::move(link));
        return r;
    }
    // The calls of the journal, "net." left off and the double's own end
    // and state reads dropped.
    std::vector<std::string> Calls() const {
        // Works on a copy, so the journal itself stays complete and the function can be called
        // more than once.
        std::vector<std::string> out;
        for (const std::string& line : *journal) {
            // Reading the state asks nothing of the network, so how often the runtime looks at it
            // is left open and does not affect the rows.
            if (line == "net.destroyed" || line == "net.GetNetState") continue;
            // Cuts the four characters of "net.", so "net.ResetJumpPending()" becomes
            // "ResetJumpPending()". A line shorter than four characters would make substr throw.
            out.push_back(line.substr(4));
        }
        return out;
    }
    // Null until StartNet has run, and Calls reads through it without a test.
    Journal journal;
    // Not owned. It points into the runtime that the last StartNet returned.
    RecordingNetLink* double_ = nullptr;
};

// Builds the table on the first call and returns the same one afterwards. The test relies on that,
// since it walks the table once to write the events and again to run them.
const std::vector<NetRow>& NetRows() {
    const std::string hp = S(SlotOf("hp")), arr = S(SlotOf("arr"));
    // The array has three elements in neighbouring slots: if it began at slot 20, these would be
    // 21 and 22. Rows that cast or send attributes expect hp ahead of the array even where the
    // event lists the array first, so the order in the braces is not the order of the items.
    const std::string arr1 = S(SlotOf("arr") + 1), arr2 = S(SlotOf("arr") + 2);
    // The strings above are copied into the rows while the table is built, and the row functions
    // capture nothing, so no row refers to a local that is gone after the first call.
    static const std::vector<NetRow> rows = {
        // chat (clients)
        {"chat on channel 0 while muted is sent", NET_CLIENT, R"J({"command": 248, "text": "\"hi\"", "argument": 2})J",
         {"Chat(\"hi\",2,0)"}, nullptr, [](NetEventRuntime& r, SInstance*, RecordingNetLink&) { r.mute = 5; }},
        {"chat on channel 2 while muted is dropped", NET_CLIENT,
         R"J({"command": 248, "text": "\"hi\"", "operands": ["2"]})J", {}, nullptr,
         [](NetEventRuntime& r, SInstance*, RecordingNetLink&) { r.mute = 5; }},
        {"chat on channel 2 unmuted", NET_CLIENT, R"J({"command": 248, "text": "\"hi\"", "operands": ["2"]})J",
         {"Chat(\"hi\",0,2)"}},
        {"chat with an empty text", NET_CLIENT, R"J({"command": 248, "text": "\"\""})J", {}},
        {"chat on a server does nothing", NET_ZONE_SERVER, R"J({"command": 248, "text": "\"hi\""})J", {}},
        {"chat_switch", NET_CLIENT, R"J({"command": 249, "operands": ["3", "5"]})J", {"ChatSwitch(3,true)"}},
        {"chat_dopage", NET_CLIENT, R"J({"command": 250, "operands": ["true"]})J", {"ChatDoPage(true,0)"}},
        {"chat_setpage", NET_CLIENT, R"J({"command": 251, "operands": ["1", "2", "3"]})J", {"ChatSetPage(1,2,3,0)"}},
        {"chat_style", NET_CLIENT, R"J({"command": 252, "text": "\"s\"", "operands": ["4"]})J",
         {"SetChatStyle(4,\"s\")"}},
        {"chat_style without a text", NET_CLIENT, R"J({"command": 252, "operands": ["4"]})J", {}},
        {"AddChatFilter", NET_CLIENT, R"J({"command": 253, "text": "\"bad\"", "argument": 2})J",
         {"AddChatFilter(2,\"bad\")"}},
        {"ClearChatFilter of one kind", NET_CLIENT, R"J({"command": 254, "operands": ["6"]})J",
         {"ClearChatFilter(6,0)"}},
        {"ClearChatFilter without an operand clears every filter", NET_CLIENT, R"J({"command": 254})J",
         {"ClearChatFilter(-1,1)"}},
        // billing
        {"dec_points on a listed item", NET_ZONE_SERVER, R"J({"command": 267, "text": "\"sword\"", "operands": ["2", "9"]})J",
         {"sendBuyItem(\"sword\",2,9)"}},
        {"dec_points on a name that is only a prefix", NET_CLIENT,
         R"J({"command": 267, "text": "\"swor\"", "operands": ["2", "9"]})J", {}},
        {"dec_points of no items", NET_CLIENT, R"J({"command": 267, "text": "\"sword\"", "operands": ["0", "9"]})J", {}},
        // the client's roads
        {"update_line_info", NET_CLIENT, R"J({"command": 270, "operands": ["4"]})J", {"UpdateLineUserInfo(4)"}},
        {"jump_gate accepted", NET_CLIENT, R"J({"command": 271, "target": "path(0)", "operands": ["1", "2", "3"]})J",
         {"JumpMsgToGVSvr(@501,1,2,3)"}, u8"跳关申请: 单元ID[1] 地图ID[2] 角色ID[3]"},
        {"jump_gate while a jump is pending", NET_CLIENT,
         R"J({"command": 271, "target": "path(0)", "operands": ["1", "2", "3"]})J", {"JumpMsgToGVSvr(@501,1,2,3)"},
         u8"连续跳关申请", [](NetEventRuntime&, SInstance*, RecordingNetLink& l) { l.jumpPending = true; },
         [](NetEventRuntime&, SInstance*, RecordingNetLink& l) { EXPECT_TRUE(l.jumpPending); }},
        {"reset_jump_state", NET_CLIENT, R"J({"command": 272})J", {"ResetJumpPending()"}, nullptr,
         [](NetEventRuntime&, SInstance*, RecordingNetLink& l) { l.jumpPending = true; },
         [](NetEventRuntime&, SInstance*, RecordingNetLink& l) { EXPECT_FALSE(l.jumpPending); }},
        {"reload with argument 1 reconnects", NET_CLIENT, R"J({"command": 273, "argument": 1})J",
         {"SetNetState", "ReconnectZoneLink()"}, nullptr, nullptr,
         [](NetEventRuntime& r, SInstance*, RecordingNetLink& l) {
             // The journal entry for SetNetState holds only the name of the call, so the value
             // that was set is read back from the double.
             EXPECT_EQ(l.GetNetState(), 37);
             // Argument 1 takes the reconnecting road, which must not ask for a manifest reload as
             // well.
             EXPECT_EQ(r.reload, "");
         }},
        {"reload with argument 0 and an empty text does nothing", NET_CLIENT,
         R"J({"command": 273, "text": "\"\""})J", {}, nullptr, nullptr,
         [](NetEventRuntime& r, SInstance*, RecordingNetLink&) { EXPECT_EQ(r.reload, ""); }},
        {"quit", NET_CLIENT, R"J({"command": 279, "argument": 1})J", {"ClientLogout(1)"}},
        {"quit on a server does nothing", NET_ZONE_SERVER, R"J({"command": 279, "argument": 1})J", {}},
        // actors, every run mode
        {"request_actor", NET_CLIENT, R"J({"command": 274, "argument": 1, "class": 1})J", {"RequestActor(1,1)"}},
        {"restore_actor", NET_CLIENT,
         R"J({"command": 275, "target": "path(0)", "text": "\"lvl\\next.ugd\"", "operands": ["5", "6"]})J",
         {"ChangeSelActor(@501)", "SetSelActorName(\"hero\")", "EnterMsgToMainSvr(5,6)"}, nullptr, nullptr,
         [](NetEventRuntime& r, SInstance*, RecordingNetLink&) {
             // The script writes lvl\next.ugd. The backslash has to come out as a slash, with the
             // program folder in front.
             EXPECT_EQ(r.nextManifest, r.ProgramFolder() + std::string("lvl/next.ugd"));
         }},
        {"restore_actor without a second operand asks for map -1", NET_CLIENT,
         R"J({"command": 275, "target": "path(0)", "operands": ["5"]})J",
         {"ChangeSelActor(@501)", "SetSelActorName(\"hero\")", "EnterMsgToMainSvr(5,-1)"}, nullptr, nullptr,
         [](NetEventRuntime& r, SInstance*, RecordingNetLink&) { EXPECT_EQ(r.nextManifest, ""); }},
        {"restore_actor with a climbing manifest name", NET_CLIENT,
         R"J({"command": 275, "target": "path(0)", "text": "\"..\\x.ugd\"", "operands": ["5", "6"]})J",
         {"ChangeSelActor(@501)", "SetSelActorName(\"hero\")", "EnterMsgToMainSvr(5,6)"}, u8"下一关数据名无效", nullptr,
         [](NetEventRuntime& r, SInstance*, RecordingNetLink&) { EXPECT_EQ(r.nextManifest, ""); }},
        {"restore_actor without a target", NET_CLIENT, R"J({"command": 275, "text": "\"a.ugd\"", "operands": ["5"]})J",
         {}},
        {"new_actor", NET_ZONE_SERVER, R"J({"command": 276, "target": "path(0)"})J", {"NewMsgToActorSvr(\"hero\")"}},
        {"new_actor with an empty name", NET_CLIENT, R"J({"command": 276, "target": "path(0)"})J", {"SetNetState"},
         nullptr, [](NetEventRuntime&, SInstance* t, RecordingNetLink&) { SetText(t, SlotOf("label"), ""); },
         [](NetEventRuntime&, SInstance*, RecordingNetLink& l) { EXPECT_EQ(l.GetNetState(), 44); }},
        {"del_actor", NET_CLIENT, R"J({"command": 277, "target": "path(0)"})J",
         {"ChangeSelActor(@501)", "DelActorMsgToActorSvr(\"hero\")"}},
        {"del_actor without a target", NET_CLIENT, R"J({"command": 277})J", {}, u8"无效角色选择实例"},
        {"set_dummy_time", NET_ENTRY_SERVER,
         R"J({"command": 280, "items": [{"value": "2024"}, {"value": "1"}, {"value": "2"}, {"value": "3"},
             {"value": "4"}, {"value": "5"}, {"value": "1.5"}]})J",
         {"SetDummyTime(2024,1,2,3,4,5,1.5)"}},
        // servers' groups
        {"join_group", NET_ZONE_SERVER, R"J({"command": 281, "target": "path(0)", "operands": ["3"]})J",
         {"JoinGroup(3,@501)"}},
        {"join_group in client mode does nothing", NET_CLIENT,
         R"J({"command": 281, "target": "path(0)", "operands": ["3"]})J", {}},
        {"join_group without a target", NET_ZONE_SERVER, R"J({"command": 281, "operands": ["3"]})J", {},
         u8"无效同步组添加实例"},
        {"quit_group", NET_ZONE_SERVER, R"J({"command": 282, "target": "path(0)", "operands": ["3"]})J",
         {"QuitGroup(3,@501)"}},
        {"quit_group without a target", NET_ZONE_SERVER, R"J({"command": 282, "operands": ["3"]})J", {},
         u8"无效同步组退出实例"},
        {"group_attrib_cast: a count stops at the array's end; no value counts 1", NET_ZONE_SERVER,
         R"J({"command": 283, "target": "path(0)", "operands": ["2"],
             "items": [{"attrib": "arr", "index": "1", "value": "5"}, {"attrib": "hp"},
                       {"attrib": "arr", "index": "7", "value": "1"}, {"attrib": "speed", "value": "0"}]})J",
         {"GroupAttribCast(@501,2){" + hp + " " + arr1 + " " + arr2 + "}"}},
        {"group_attrib_cast without a target", NET_ZONE_SERVER, R"J({"command": 283, "operands": ["2"]})J", {},
         u8"无效广播属性实例"},
        {"ins_attrib_send: whole arrays to item 0's instance", NET_ZONE_SERVER,
         R"J({"command": 284, "target": "path(0)", "items": [{"attrib": "arr", "value": "path(1)"}, {"attrib": "hp"}]})J",
         {"InstanceAttribSend(@502,@501){" + hp + " " + arr + " " + arr1 + " " + arr2 + "}"}},
        {"ins_attrib_send without a target", NET_ZONE_SERVER, R"J({"command": 284})J", {}, u8"无效同步指定属性实例"},
        // attribute flags and sending
        {"attrib_net_reset clears the items' net flags only", NET_CLIENT,
         R"J({"command": 285, "target": "path(0)", "items": [{"attrib": "hp"}, {"attrib": "arr", "index": "1"},
             {"attrib": "arr", "index": "9"}]})J",
         {}, nullptr,
         [](NetEventRuntime&, SInstance* t, RecordingNetLink&) {
             // Raises all flags first, since a flag that was zero from the start would look the
             // same as one the event cleared.
             for (uint32_t s = 0; s < t->nwSlotCount; ++s) t->pcNetFlag.Set(s, 1);
         },
         [](NetEventRuntime&, SInstance* t, RecordingNetLink&) {
             EXPECT_EQ(t->pcNetFlag.Get(SlotOf("hp")), 0);
             // The item with index 1 clears just this element, one slot after the start of the
             // array.
             EXPECT_EQ(t->pcNetFlag.Get(SlotOf("arr") + 1), 0);
             // An index must not spread to the whole array, so the first element keeps its flag.
             EXPECT_EQ(t->pcNetFlag.Get(SlotOf("arr")), 1);
             // Shows that index 9 is skipped rather than pulled back to the last element: cutting
             // it down to 2 would have cleared this flag.
             EXPECT_EQ(t->pcNetFlag.Get(SlotOf("arr") + 2), 1);
             // An attribute that no item names keeps its flag.
             EXPECT_EQ(t->pcNetFlag.Get(SlotOf("names")), 1);
         }},
        {"attrib_net_reset without a target", NET_CLIENT, R"J({"command": 285, "items": [{"attrib": "hp"}]})J", {},
         u8"无效网络属性修改状态重置实例"},
        {"send_unite: a value equal to the array's size flags it whole", NET_CLIENT,
         R"J({"command": 286, "target": "path(0)", "items": [{"attrib": "arr", "value": "3"}, {"attrib": "hp"}]})J",
         {"ClientSendUnite(@501){" + hp + " " + arr + " " + arr1 + " " + arr2 + "}"}},
        {"send_unite: an element, and values outside the array", NET_CLIENT,
         R"J({"command": 286, "target": "path(0)", "items": [{"attrib": "arr", "value": "1"},
             {"attrib": "arr", "value": "4"}, {"attrib": "arr", "value": "0 - 1"}]})J",
         {"ClientSendUnite(@501){" + arr1 + "}"}},
        {"send_unite with argument 1 sends nothing", NET_CLIENT,
         R"J({"command": 286, "target": "path(0)", "argument": 1, "items": [{"attrib": "hp"}]})J", {}},
        {"send_unite without a target", NET_CLIENT, R"J({"command": 286, "items": [{"attrib": "hp"}]})J", {},
         u8"send_unite: 无效同步实例"},
        // the pipe
        {"msg_pipe to an address", NET_CLIENT,
         R"J({"command": 288, "target": "path(0)", "text": "\"127.0.0.1:9000\"", "items": [{"attrib": "hp"}]})J",
         {"SetPipe(@501," + hp + ",\"127.0.0.1:9000\")"}},
        {"msg_pipe without a colon stops the pipe", NET_CLIENT,
         R"J({"command": 288, "target": "path(0)", "text": "\"off\"", "items": [{"attrib": "hp"}]})J",
         {"SetPipe(@501," + hp + ",\"off\")"}},
        {"msg_pipe for an attribute the class lacks keeps the old target", NET_CLIENT,
         R"J({"command": 288, "target": "path(1)", "text": "\"127.0.0.1:9000\"", "items": [{"attrib": "arr"}]})J",
         {"SetPipe(null,0,\"127.0.0.1:9000\")"}, u8"无效赋值目标实例"},
        // movement without its target
        {"random_target without a target", NET_CLIENT, R"J({"command": 294})J", {}, u8"无效随机移动实例"},
        {"scene_target without a target", NET_CLIENT, R"J({"command": 295})J", {}, u8"无效场景移动实例"},
        {"object_target without a target", NET_CLIENT, R"J({"command": 296})J", {}, u8"无效目标移动实例"},
        {"object_target without an instance to go to", NET_CLIENT,
         R"J({"command": 296, "target": "path(0)", "items": [{"value": "path(4)"}]})J", {}, u8"无效目标实例"},
        {"move_target without a target", NET_CLIENT, R"J({"command": 298})J", {}, u8"无效移动实例"},
        {"turn_target without a target", NET_CLIENT, R"J({"command": 299})J", {}, u8"无效设定目标方向实例"},
        {"turn_target toward its aim keeps its own target point", NET_CLIENT,
         R"J({"command": 299, "target": "path(0)"})J", {}, nullptr,
         [](NetEventRuntime& r, SInstance* t, RecordingNetLink&) {
             // Variable 1 holds the second instance by now, because the test fills the variables
             // before it calls prepare.
             SInstance* aim = r.RuleSpace(0).m_variableInstance->uData[1].psData;
             // The aim stands at 10, 0 while the target point below is 3, 4. With different
             // numbers, an event that copied the aim's position into the target point would be
             // noticed.
             aim->uData[EUA_POS_X].fData = 10.0f;
             aim->uData[EUA_POS_Z].fData = 0.0f;
             // The instance to turn toward is found through this slot, as the event itself names
             // only its target.
             t->uData[EUA_TARGET_INS].psData = aim;
             t->uData[EUA_TARGET_X].fData = 3.0f;
             t->uData[EUA_TARGET_Z].fData = 4.0f;
         },
         [](NetEventRuntime&, SInstance* t, RecordingNetLink&) {
             // Turning may use the aim's position but must leave the stored point at 3, 4.
             EXPECT_EQ(t->uData[EUA_TARGET_X].fData, 3.0f);
             EXPECT_EQ(t->uData[EUA_TARGET_Z].fData, 4.0f);
         }},
    };
    return rows;
}

// The addresses a pipe takes or refuses.
const char* const kPipeTexts[] = {"1.2.3.4:0", "1.2.3.4:65536", "1.2.3.4:80x", "256.1.1.1:80", "1.2.3:80",
                                  "1.2.3.4.5:80", ":80", "1.2.3.4:", "a.b.c.d:80", "1.2.3.4: 80"};

}  // namespace

// Writes one game that holds the events of the whole table, then loads it afresh for each row, so
// a mute, a pending jump or a changed flag from one row cannot reach the next.
TEST_F(EventNetTest, CommandsReachTheNetworkAsTheTableSays) {
    InstGame g;
    // Makes label the slot that actor names are read from, which is why the actor rows expect
    // "hero", the text put there below.
    g.actorNameSlot = SlotOf("label");
    // The list leaves out arr on purpose: the msg_pipe row aimed at path(1) needs a class without
    // that attribute to reach its refusal.
    g.markerAttribs = {"hp", "ref", "label"};
    // Pushed in table order, which is what makes event k belong to row k in the loop below.
    for (const NetRow& row : NetRows()) g.events.push_back(row.event);
    ASSERT_TRUE(Write(g));
    for (size_t k = 0; k < NetRows().size(); ++k) {
        const NetRow& row = NetRows()[k];
        SCOPED_TRACE(row.what);
        std::unique_ptr<NetEventRuntime> r = StartNet(row.mode);
        SInstance* target = Make(*r, 0);
        SInstance* other = Make(*r, 1);
        // Stops the test here, because both pointers are used without a further check from the
        // next line on.
        ASSERT_TRUE(target && other);
        // The numbers show up in the journal as @501 and @502, so a row can tell which instance
        // was passed in which place, as ins_attrib_send does with (@502,@501).
        target->uData[0].nData = 501;
        other->uData[0].nData = 502;
        // Set before prepare runs, so that the row for an empty actor name can blank it again.
        SetText(target, SlotOf("label"), "hero");
        // The events reach these instances as path(0) and path(1). The variables exist only after
        // StartNet has created the variable instance.
        Var(*r, 0) = target;
        Var(*r, 1) = other;
        if (row.prepare) row.prepare(*r, target, *double_);
        // Drops whatever the setup and the prepare step noted, leaving only what the event itself
        // causes.
        journal->clear();
        InstanceLogCapture capture;
        // The event must report success in each row, including those where the command is refused
        // or does not apply to the run mode. A refusal shows only in the calls and the log.
        EXPECT_TRUE(r->DoEvent(uint32_t(k)));
        const std::string log = capture.Take();
        EXPECT_EQ(Calls(), row.calls);
        if (row.logged) {
            EXPECT_NE(log.find(U8(row.logged)), std::string::npos) << log;
        }
        if (row.check) row.check(*r, target, *double_);
    }
}

// Every pipe text with a colon that is not a dotted IPv4 address and a port
// 1-65535 is refused: the target is still chosen, no link is asked for.
TEST_F(EventNetTest, PipeAddressesAreCheckedWhole) {
    // Runs one event for each address text, all aimed at the same instance and attribute, so that
    // only the address differs.
    InstGame g;
    // The address is wrapped in quotes before JsonText encodes it, because the script must see a
    // quoted text literal and not an expression to work out.
    for (const char* text : kPipeTexts)
        g.events.push_back(R"J({"command": 288, "target": "path(0)", "text": )J" + voktest::JsonText("\"" + std::string(text) + "\"") +
                           R"J(, "items": [{"attrib": "hp"}]})J");
    ASSERT_TRUE(Write(g));
    // The texts fail in different ways: ports 0 and 65536 lie just outside the range, 256 is too
    // large for one part of an address, and others have a part too few or too many, letters, a
    // space or an empty side of the colon.
    for (size_t k = 0; k < std::size(kPipeTexts); ++k) {
        SCOPED_TRACE(kPipeTexts[k]);
        std::unique_ptr<NetEventRuntime> r = StartNet(NET_CLIENT);
        SInstance* target = Make(*r, 0);
        // Gives the instance the number that the expected call shows as @501.
        target->uData[0].nData = 501;
        Var(*r, 0) = target;
        journal->clear();
        InstanceLogCapture capture;
        EXPECT_TRUE(r->DoEvent(uint32_t(k)));
        // SetPipe still arrives with the chosen instance and slot, but with null for the address.
        // A text without a colon is treated differently: the table's row for "off" expects it to
        // be passed on as it is.
        EXPECT_EQ(Calls(), std::vector<std::string>{"SetPipe(@501," + S(SlotOf("hp")) + ",null)"});
        EXPECT_NE(capture.Take().find("is not an IPv4 address and port"), std::string::npos);
    }
}

// Without a network installed each call does nothing, and only the first
// says so.
TEST_F(EventNetTest, WithoutANetworkTheFirstCallLogsOnce) {
    InstGame g;
    // Two different commands are used to show that the message appears once for the whole runtime
    // and not once for each kind of call.
    g.events = {R"J({"command": 270, "operands": ["4"]})J", R"J({"command": 279, "argument": 1})J"};
    ASSERT_TRUE(Write(g));
    // The base fixture's Start is used here, not StartNet, so no recording link gets installed.
    std::unique_ptr<CVokEvent> r = Start(NET_CLIENT);
    InstanceLogCapture capture;
    EXPECT_TRUE(r->DoEvent(uint32_t(0)));
    EXPECT_TRUE(r->DoEvent(uint32_t(1)));
    // Repeats the first command, as a message kept once per command would still pass with two
    // different ones.
    EXPECT_TRUE(r->DoEvent(uint32_t(0)));
    const std::string log = capture.Take();
    // The message has to name the call that met the missing network first, which is the one from
    // event 0.
    const size_t first = log.find("no network: UpdateLineUserInfo");
    EXPECT_NE(first, std::string::npos) << log;
    // Searching from one character past the first hit finds a later message from either command.
    // If there was no first hit, first + 1 wraps round to 0 and the whole log is searched.
    EXPECT_EQ(log.find("no network", first + 1), std::string::npos) << log;
}

namespace {

// Events over script texts held in variable 3 (path(4)).
enum NetTextEvent : uint32_t {
    // The values are event numbers, so their order has to match the event list in NetTextGame. The
    // first three put the script text in the section, the key or the value of a write_ini, with
    // fixed texts in the other two places.
    kIniSection,
    kIniKey,
    kIniValue,
    // Uses fixed texts only and ignores variable 3. It gives the test a record that must be
    // accepted.
    kIniPlain,
    // Sends the same text in all three fields of the report, so one run checks each field's
    // encoding.
    kBugAll,
    kReloadNamed,
    kRestoreNamed,
    kNetTextEvents
};

// The position in this list is the number passed to DoEvent. Moving an entry without moving its
// NetTextEvent value makes the tests run a different command.
InstGame NetTextGame() {
    InstGame g;
    g.events = {
        R"J({"command": 290, "items": [{"value": "path(4)"}, {"value": "\"k\""}, {"value": "\"v\""}]})J",
        R"J({"command": 290, "items": [{"value": "\"Zone\""}, {"value": "path(4)"}, {"value": "\"v\""}]})J",
        R"J({"command": 290, "items": [{"value": "\"Zone\""}, {"value": "\"k\""}, {"value": "path(4)"}]})J",
        R"J({"command": 290, "items": [{"value": "\"Zone\""}, {"value": "\"Key\""}, {"value": "\"new value\""}]})J",
        R"J({"command": 255, "items": [{"value": "path(4)"}, {"value": "path(4)"}, {"value": "path(4)"}]})J",
        R"J({"command": 273, "text": "path(4)"})J",
        R"J({"command": 275, "target": "path(0)", "text": "path(4)", "operands": ["1", "2"]})J",
    };
    return g;
}

// Puts a text into the variable the events read. It needs a runtime whose variable instance
// exists, and it passes the length along instead of relying on a terminator. The old text is freed
// because the slot owns it.
void SetScriptText(CVokEvent& r, const std::string& text) {
    UVokData& v = r.RuleSpace(0).m_variableInstance->uData[3];
    FreeText(v.pcData);
    v.pcData = DupText(text.data(), text.size());
}

// What a program printed on its standard output.
std::string NetTestOutputOf(const std::string& command) {
    // Returns an empty string when the command cannot be started. The exit status is not reported
    // either, so a caller notices a failure only by comparing the output.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    // fread may deliver less than a full buffer, so exactly n bytes are appended each time, and a
    // count of 0 ends the loop.
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Gives two digits for each byte, high half first, so 0xd6 becomes "d6". Besides the comparison
// with Python's hex output, it makes test texts with line breaks or non-ASCII bytes readable in a
// failure trace.
std::string NetTestHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable has to be unsigned: where char is signed, a byte such as 0xd6 would be
    // negative and the shift would index before the start of digits.
    for (unsigned char c : bytes) out += std::string(1, digits[c >> 4]) + digits[c & 15];
    return out;
}

}  // namespace

// "write_ini" stores a script's texts only when they make exactly one record
// of the written file; a refusal leaves the file as it was.
TEST_F(EventNetTest, WriteIniRefusesTextsThatWouldAddRecords) {
    ASSERT_TRUE(Write(NetTextGame()));
    const std::string ini = dir.file("VokGame.ini");
    // The second section is there so that damage outside [Zone] shows up too.
    const std::string before = "[Zone]\nKey = old\n\n[Other]\nA = 1\n";
    struct Row {
        NetTextEvent event;
        std::string text;
    };
    // Most texts hold characters that give the file its structure: brackets, '=', '#' and line
    // breaks. Written as it stands, the value "x\ny = z" would end the record after x and start a
    // second one for y. The empty section and the value of 260 characters are refused for other
    // reasons.
    const Row rows[] = {
        {kIniSection, "a]b"},   {kIniSection, "a[b"},     {kIniSection, "a\nb"},    {kIniSection, "a#b"},
        {kIniSection, ""},      {kIniKey, "k=v"},         {kIniKey, "k\rx"},        {kIniKey, "[Other]"},
        {kIniKey, "k#"},        {kIniValue, "x\ny = z"},  {kIniValue, "[Other]"},   {kIniValue, "a#b"},
        {kIniValue, "x\r\n[Debug]\nz = 1"}, {kIniValue, std::string(260, 'v')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(NetTestHex(row.text));
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the runtime opens the file. Truncating gives each row the same start, whatever
        // the one before did.
        std::ofstream(ini, std::ios::binary | std::ios::trunc) << before;
        std::unique_ptr<NetEventRuntime> r = StartNet(NET_CLIENT);
        r->InitClientWord(ini.c_str());
        SetScriptText(*r, row.text);
        InstanceLogCapture capture;
        EXPECT_TRUE(r->DoEvent(uint32_t(row.event)));
        const std::string log = capture.Take();
        // For the empty section only the unchanged file is required, not a message in the log.
        if (!row.text.empty()) {
            EXPECT_NE(log.find("write_ini"), std::string::npos);
        }
        // Compares the raw bytes, so even a rewrite that kept the records but changed the spacing
        // would fail.
        EXPECT_EQ(voktest::ReadWholeFile(ini), before);
    }
    // A plain record is written and read back; the other records stay.
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << before;
    std::unique_ptr<NetEventRuntime> r = StartNet(NET_CLIENT);
    r->InitClientWord(ini.c_str());
    // A bracket inside a value is accepted, in contrast to the refused value "[Other]", which
    // starts with one.
    SetScriptText(*r, "x [y");
    // Replaces the value of the existing Key, while the next event adds a new key k to the same
    // section.
    EXPECT_TRUE(r->DoEvent(uint32_t(kIniPlain)));
    EXPECT_TRUE(r->DoEvent(uint32_t(kIniValue)));
    ConfigFile back;
    // The file is read with the same parser class the game has, and nothing below makes sense if
    // that fails, hence the ASSERT.
    ASSERT_EQ(back.ReadFile(ini.c_str()), 0);
    char value[256];
    EXPECT_EQ(back.GetString("Zone", "Key", value, ""), 0);
    EXPECT_STREQ(value, "new value");
    EXPECT_EQ(back.GetString("Zone", "k", value, ""), 0);
    EXPECT_STREQ(value, "x [y");
    // The section the events did not name must have survived both writes.
    EXPECT_EQ(back.GetString("Other", "A", value, ""), 0);
    EXPECT_STREQ(value, "1");
    // A write that fails (the disk is full) keeps the old file whole.
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << before;
    {
        // (The log is not read here: the captured output is a file too.)
        voktest::FileSizeLimit limit(before.size());
        // The limit is the size of the old file, and "new value" is six characters longer than the
        // "old" it replaces. The event reports success even though its write cannot be completed.
        EXPECT_TRUE(r->DoEvent(uint32_t(kIniPlain)));
        EXPECT_TRUE(r->DoEvent(uint32_t(kIniValue)));
    }
    // The size limit ended with the block above, so the check itself runs under normal conditions.
    EXPECT_EQ(voktest::ReadWholeFile(ini), before);
    struct stat st {};
    EXPECT_NE(stat((ini + ".tmp").c_str(), &st), 0) << "no temporary file is left";
}

// The report's three texts are percent-encoded byte for byte: Python's own
// query parser gives each back unchanged, and no text adds a parameter.
TEST_F(EventNetTest, BugReportTextsComeBackWhole) {
    ASSERT_TRUE(Write(NetTextGame()));
    const std::string ini = dir.file("VokGame.ini");
    // The host from this file becomes the start of the expected address. Nothing is sent, since
    // the double only notes the call.
    std::ofstream(ini) << "[Zone]\nBugSubmitHost = http://127.0.0.1:9/bug\n";
    // The texts hold characters with a meaning in a query, such as &, =, #, %, + and ?, and bytes
    // that are not valid UTF-8. Left unencoded, "&subject=evil" would add a second subject, and
    // each + would be read back as a space.
    const std::string texts[] = {"a&b=c",       "x#y",       "100% sure", "two  spaces", "\xd6\xd0\xce\xc4",
                                 "&subject=evil", "+plus+", "q?r/s",      "\x81\x40\x7f"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(NetTestHex(text));
        std::unique_ptr<NetEventRuntime> r = StartNet(NET_CLIENT);
        r->InitClientWord(ini.c_str());
        SetScriptText(*r, text);
        journal->clear();
        EXPECT_TRUE(r->DoEvent(uint32_t(kBugAll)));
        const std::vector<std::string> calls = Calls();
        // There has to be one call before calls[0] is cut. The opening HttpSend(" takes ten
        // characters and the closing quote and bracket two more, which gives the start at 10 and
        // the length of size minus 12.
        ASSERT_EQ(calls.size(), 1u);
        // HttpSend("URL")
        const std::string url = calls[0].substr(10, calls[0].size() - 12);
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        ASSERT_EQ(url.rfind("http://127.0.0.1:9/bug?username=", 0), 0u) << url;
        // This has to come before the command below: the address is placed between single quotes
        // for the shell, and a quote inside it would end the argument early.
        ASSERT_EQ(url.find_first_of("'\\ \n"), std::string::npos) << url;
        // Python splits at the first question mark and prints one line per parameter. Latin-1 maps
        // each byte to one character and back, so arbitrary bytes survive the trip, and
        // keep_blank_values makes an empty parameter visible instead of dropping it.
        const std::string parsed = NetTestOutputOf(
            "python3 -c 'import sys, urllib.parse as u\n"
            "for k, v in u.parse_qsl(sys.argv[1].split(\"?\", 1)[1], keep_blank_values=True, encoding=\"latin-1\"):\n"
            "    print(k, v.encode(\"latin-1\").hex())' '" +
            url + "'");
        const std::string hex = NetTestHex(text);
        // Comparing the full output fixes the number and order of the parameters as well. For
        // "a&b=c" each of the three lines must end in 6126623d63.
        EXPECT_EQ(parsed, "username " + hex + "\nsubject " + hex + "\ncontent " + hex + "\n");
    }
}

// The next level's name stays under the program folder: climbing, absolute
// and linked-out names are refused, logged, and ask for nothing.
TEST_F(EventNetTest, NextManifestNamesStayUnderTheProgramFolder) {
    ASSERT_TRUE(Write(NetTextGame()));
    // Only levels is created. The row with new/three.ugd shows that a name is accepted even when
    // its folder does not exist yet.
    mkdir(dir.file("levels").c_str(), 0755);
    // The link leads to the root folder, so out/x.ugd looks like a name inside the program folder
    // but lands outside it. A check of the spelling alone would accept it.
    ASSERT_EQ(symlink("/", dir.file("out").c_str()), 0);
    struct Row {
        std::string name;
        std::string expected;  // under the program folder, or empty: refused
    };
    // "levels/../../x.ugd" goes one folder down and two up, which ends one level above the program
    // folder. The name of 300 letters does not climb at all and must be refused as well.
    const Row rows[] = {
        {"levels\\two.ugd", "levels/two.ugd"}, {"new/three.ugd", "new/three.ugd"}, {"../x.ugd", ""},
        {"levels/../../x.ugd", ""},            {"/etc/x.ugd", ""},                  {"C:\\x.ugd", ""},
        {"out/x.ugd", ""},                     {"out\\x.ugd", ""},                  {std::string(300, 'a'), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reload and the restoring of an actor must treat a name alike, so each row runs
        // through both.
        for (NetTextEvent event : {kReloadNamed, kRestoreNamed}) {
            std::unique_ptr<NetEventRuntime> r = StartNet(NET_CLIENT);
            SInstance* target = Make(*r, 0);
            // Only the restore event reads variable 0 as its target. Without it that command stops
            // early and the name is not tried.
            Var(*r, 0) = target;
            SetScriptText(*r, row.name);
            InstanceLogCapture capture;
            EXPECT_TRUE(r->DoEvent(uint32_t(event)));
            // The two commands hand over their path through different overrides. The reference
            // points into r and is valid only until the end of this round.
            const std::string& got = event == kReloadNamed ? r->reload : r->nextManifest;
            if (row.expected.empty()) {
                EXPECT_EQ(got, "");
                EXPECT_NE(capture.Take().find(U8(u8"下一关数据名")), std::string::npos);
            } else {
                // Expects the folder exactly once in front and slashes in place of backslashes, so
                // levels\two.ugd ends as levels/two.ugd below the folder.
                EXPECT_EQ(got, r->ProgramFolder() + row.expected);
            }
        }
    }
}
