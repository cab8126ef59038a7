// The instance layer over a game written by the independent assembler:
// where a new instance's values come from, its class lists, activation,
// deletion deferred to the end of the pass and everything that let go of a
// deleted instance, and the merge of instances received from servers.
#include <cstring>
#include <functional>

#include "game/data/Instance.h"
#include "game/runtime/netlink/VokDBItems.h"
#include "tests/game/runtime/instances/InstanceFixture.h"
#include "tests/support/FakeDisplay.h"
#include "tests/support/RecordingRuntimeSeams.h"

using namespace VokD3D;
using voktest::InstanceTest;
using voktest::InstGame;
using voktest::SlotOf;

namespace {

std::string AddIns(int argument, const std::string& items, const std::string& operand = "null") {
    return R"({"command": 199, "argument": )" + std::to_string(argument) + R"(, "class": 0, "operands": [)" + operand +
           R"(], "items": [)" + items + "]}";
}

}  // namespace

// The edge cases of instances, one row each; every row runs on a runtime of
// its own over the same game.
TEST_F(InstanceTest, EdgeCasesOfInstances) {
    InstGame g;
    for (const char* e : {"1", "99", "5", "path(0)"}) g.Add(e);
    g.ugi = {"1 2,TRUE", "1 2,1", "1 2,true", "0 2,true", "1 3,true"};
    g.events = {AddIns(2, R"({"attrib": "flag"})"),                  // 0: ini lines of record 2
                AddIns(0, R"({"attrib": "secret", "value": "5"})"),  // 1: a "svrtocli" item
                AddIns(0, "", "\"5\""),                              // 2: activation key 5
                R"({"command": 202, "operands": ["5", "1"]})",       // 3: activate key 5
                R"J({"command": 203, "target": "path(0)"})J"};       // 4: delete var 0
    ASSERT_TRUE(Write(g));

    struct Case {
        const char* what;
        ENetType mode;
        std::function<void(CVokEvent&)> run;
    };
    const Case cases[] = {
        {"an assigned array element is kept, the others take the initial value", NET_CLIENT,
         [&](CVokEvent& r) {
             SInstance* i = Make(r, 0, {Item(SlotOf("arr"), E("99"), E("1"))});
             ASSERT_NE(i, nullptr);
             EXPECT_EQ(Int(i, "arr", 0), 7);
             EXPECT_EQ(Int(i, "arr", 1), 99);
             EXPECT_EQ(Int(i, "arr", 2), 7);
             EXPECT_EQ(Int(i, "hp"), 10);
             EXPECT_EQ(i->pcModify[SlotOf("arr") + 1], 0) << "cleared when added";
         }},
        {"a text initial value is a text of its own per element", NET_CLIENT,
         [&](CVokEvent& r) {
             SInstance* i = Make(r, 0);
             ASSERT_NE(i, nullptr);
             ASSERT_NE(Text(i, "names", 0), nullptr);
             EXPECT_STREQ(Text(i, "names", 0), "n");
             EXPECT_STREQ(Text(i, "names", 1), "n");
             EXPECT_NE(Text(i, "names", 0), Text(i, "names", 1));
         }},
        {"only \"true\" is true in an ini line", NET_ZONE_SERVER,
         [&](CVokEvent& r) {
             EXPECT_TRUE(r.DoEvent(0u));
             const SSubstance& cls = r.Substances()[0];
             ASSERT_EQ(cls.ndCount, 3u);
             std::vector<int> flags;
             for (SInstance* i = cls.psHead; i; i = i->psNext)
                 flags.push_back(int(i->uData[SlotOf("flag")].raw & 0xFF));
             EXPECT_EQ(flags, (std::vector<int>{0, 0, 1}));
             // Servers number the instances they add.
             EXPECT_EQ(cls.psHead->uData[0].nData + 2, cls.psTail->uData[0].nData);
         }},
        {"a \"svrtocli\" item is not assigned on a client", NET_CLIENT,
         [&](CVokEvent& r) {
             EXPECT_TRUE(r.DoEvent(1u));
             ASSERT_NE(r.LastAddedInstance(), nullptr);
             EXPECT_EQ(Int(r.LastAddedInstance(), "secret"), 0);
         }},
        {"a \"svrtocli\" item is assigned on a server", NET_ZONE_SERVER,
         [&](CVokEvent& r) {
             EXPECT_TRUE(r.DoEvent(1u));
             ASSERT_NE(r.LastAddedInstance(), nullptr);
             EXPECT_EQ(Int(r.LastAddedInstance(), "secret"), 5);
         }},
        {"deletion clears references, marks them modified and nulls variables", NET_CLIENT,
         [&](CVokEvent& r) {
             SInstance* x = Make(r, 0);
             Var(r, 0) = x;
             Var(r, 1) = x;
             SInstance* y = Make(r, 0, {Item(SlotOf("ref"), E("path(0)"))});
             SInstance* z = Make(r, 1, {Item(SlotOf("ref"), E("path(0)"))});
             ASSERT_TRUE(x && y && z);
             ASSERT_EQ(y->uData[SlotOf("ref")].psData, x);
             ASSERT_EQ(z->uData[SlotOf("ref")].psData, x);
             EXPECT_TRUE(r.RuleSpace(0).m_classes[0].instances.Contains(x));
             EXPECT_TRUE(r.DoEvent(4u));
             // Still there until the pass ends.
             EXPECT_TRUE(r.InstanceValid(x));
             EXPECT_EQ(y->uData[SlotOf("ref")].psData, x);
             r.FinishDelInstances();
             EXPECT_FALSE(r.InstanceValid(x));
             EXPECT_EQ(y->uData[SlotOf("ref")].psData, nullptr);
             EXPECT_EQ(z->uData[SlotOf("ref")].psData, nullptr);
             EXPECT_EQ(y->pcModify[SlotOf("ref")], 1);
             EXPECT_EQ(z->pcModify[SlotOf("ref")], 1);
             EXPECT_EQ(Var(r, 0), nullptr);
             EXPECT_EQ(Var(r, 1), nullptr);
             EXPECT_EQ(r.RuleSpace(0).m_classes[0].instances.Count(), 1u);
             EXPECT_EQ(r.Substances()[0].ndCount, 1u);
         }},
        {"a positive activation key waits in state 0, shows 1 within the pass and 2 after", NET_CLIENT,
         [&](CVokEvent& r) {
             EXPECT_TRUE(r.DoEvent(2u));
             SInstance* i = r.LastAddedInstance();
             ASSERT_NE(i, nullptr);
             EXPECT_EQ(i->nwActKey, 5);
             EXPECT_EQ(i->ucActState, 0);
             EXPECT_EQ(i->uData[3].nData, 0);
             EXPECT_TRUE(r.DoEvent(3u));
             EXPECT_EQ(i->ucActState, 1);
             EXPECT_EQ(i->uData[3].nData, 1);
             r.FinishActInstances();
             EXPECT_EQ(i->ucActState, 2);
             EXPECT_EQ(i->uData[3].nData, 2);
             r.ActiveInstance(5, false);
             EXPECT_EQ(i->ucActState, 3);
             EXPECT_EQ(i->uData[3].nData, 0);
             r.FinishActInstances();
             EXPECT_EQ(i->ucActState, 0);
         }},
        {"a merge never touches slots 0-40 and ignores float differences under 0.01", NET_CLIENT,
         [&](CVokEvent& r) {
             SInstance* local = Make(r, 0);
             SInstance* received = r.CreateInstance(0, 0, nullptr, nullptr, -1, 0);
             ASSERT_TRUE(local && received);
             received->uData[5].nData = 77;
             received->uData[SlotOf("hp")].nData = 44;
             received->uData[SlotOf("speed")].fData = 2.505f;
             received->uData[SlotOf("aid")].nData = 9;
             FreeText(received->uData[SlotOf("names")].pcData);
             received->uData[SlotOf("names")].pcData = DupText("other", 5);
             received->uData[SlotOf("ref")].psData = local;
             EXPECT_TRUE(r.CompareModifyInstance(local, received));
             EXPECT_EQ(local->uData[5].nData, 0);
             EXPECT_EQ(Int(local, "hp"), 44);
             EXPECT_FLOAT_EQ(local->uData[SlotOf("speed")].fData, 2.5f);
             EXPECT_EQ(Int(local, "aid"), 9);
             EXPECT_STREQ(Text(local, "names"), "other");
             EXPECT_NE(Text(local, "names"), Text(received, "names"));
             EXPECT_EQ(local->uData[SlotOf("ref")].psData, nullptr);
             received->uData[SlotOf("speed")].fData = 2.52f;
             r.CompareModifyInstance(local, received);
             EXPECT_FLOAT_EQ(local->uData[SlotOf("speed")].fData, 2.52f);
             received->uData[SlotOf("ref")].raw = 0;
             r.DelInstanceData(received);
         }},
        {"validity: null yes, small numbers and unadded or deleted records no", NET_CLIENT,
         [&](CVokEvent& r) {
             EXPECT_TRUE(r.InstanceValid(nullptr));
             EXPECT_FALSE(r.InstanceValid(reinterpret_cast<SInstance*>(uintptr_t(999))));
             SInstance* i = r.CreateInstance(1, 0, nullptr, nullptr, -1, 0);
             ASSERT_NE(i, nullptr);
             EXPECT_FALSE(r.InstanceValid(i));
             r.FiniAddInstance(i);
             EXPECT_TRUE(r.InstanceValid(i));
             EXPECT_TRUE(r.DelInstance(i));
             // Decided on the live set: the freed record is never read (ASan
             // would report the read).
             EXPECT_FALSE(r.InstanceValid(i));
             EXPECT_FALSE(r.DelInstance(i));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CVokEvent> r = Start(c.mode);
        c.run(*r);
    }
}

// Precedence of the sources of a value: items, then the source instance,
// then the class's initial value; a slot of another type in the source is
// not copied.
TEST_F(InstanceTest, ItemsBeatTheSourceWhichBeatsInitialValues) {
    InstGame g;
    g.Add("20");
    g.Add("5");
    ASSERT_TRUE(Load(g));
    SInstance* source = Make(*rt, 1, {Item(SlotOf("hp"), E("5"))});
    ASSERT_NE(source, nullptr);
    source->uData[SlotOf("label")].pcData = DupText("src", 3);
    SInstance* copied = Make(*rt, 0, {}, source);
    SInstance* assigned = Make(*rt, 0, {Item(SlotOf("hp"), E("20"))}, source);
    ASSERT_TRUE(copied && assigned);
    EXPECT_EQ(Int(copied, "hp"), 5);
    EXPECT_STREQ(Text(copied, "label"), "src");
    EXPECT_NE(Text(copied, "label"), Text(source, "label"));
    EXPECT_EQ(Int(copied, "arr", 2), 7) << "the source has no such slot";
    EXPECT_EQ(Int(assigned, "hp"), 20);
    EXPECT_EQ(Int(Make(*rt, 0), "hp"), 10);
}

// Classes and item slots come from files: one outside the class table or
// past the class's slots creates nothing and says so.
TEST_F(InstanceTest, ClassesAndSlotsFromFilesAreChecked) {
    InstGame g;
    g.Add("1");
    ASSERT_TRUE(Load(g));
    voktest::InstanceLogCapture capture;
    EXPECT_EQ(rt->CreateInstance(2, 0, nullptr, nullptr, -1, 0), nullptr);
    SAttrExpress past = Item(rt->Substances()[1].nwAttribNum, E("1"));
    EXPECT_EQ(rt->CreateInstance(1, 1, &past, nullptr, -1, 0), nullptr);
    std::string log = capture.Take();
    EXPECT_NE(log.find(voktest::U8(u8"无效实例类别")), std::string::npos) << log;
    EXPECT_NE(log.find(voktest::U8(u8"无效实例属性")), std::string::npos) << log;
    EXPECT_EQ(rt->LiveInstanceCount(), 0u);
}

// A class list with a filter takes an instance only while the filter holds;
// one of another side takes none on this side.
TEST_F(InstanceTest, ClassListsFollowTheirFiltersAndSides) {
    InstGame g;
    g.Add("3");
    ASSERT_TRUE(Load(g));
    SInstance* strong = Make(*rt, 0);
    SInstance* weak = Make(*rt, 0, {Item(SlotOf("hp"), E("3"))});
    SInstance* marker = Make(*rt, 1);
    ASSERT_TRUE(strong && weak && marker);
    const std::vector<SRuleClass>& lists = rt->RuleSpace(0).m_classes;
    EXPECT_EQ(lists[0].instances.Members(), (std::vector<SInstance*>{strong, weak}));
    EXPECT_EQ(lists[1].instances.Members(), (std::vector<SInstance*>{strong}));
    EXPECT_EQ(lists[2].instances.Members(), (std::vector<SInstance*>{marker}));
    weak->uData[SlotOf("hp")].nData = 8;
    strong->uData[SlotOf("hp")].nData = 1;
    rt->AdustClassInstance(weak);
    rt->AdustClassInstance(strong);
    EXPECT_EQ(lists[1].instances.Members(), (std::vector<SInstance*>{weak}));
    // A server collects no "client" class.
    std::unique_ptr<CVokEvent> server = Start(NET_ZONE_SERVER);
    Make(*server, 1);
    EXPECT_EQ(server->RuleSpace(0).m_classes[2].instances.Count(), 0u);
}

// An instance is looked for only in the rule spaces whose lists name its
// class: one that only a later space lists still joins that list, and one
// that no space lists joins none.
TEST_F(InstanceTest, OnlyTheRuleSpacesListingAClassTakeItsInstances) {
    InstGame g;
    g.members = R"([{"substance": 0}])";
    g.lists = R"([{"side": "svrcli", "members": [0]}])";
    g.objRules = R"({"paths": [{"kind": 0, "ids": ["hp"]}], "expressions": ["path(0) > 5"],
                     "members": [{"substance": 1}, {"substance": 1, "filter": "path(0) > 5"}],
                     "classes": [{"side": "svrcli", "members": [0]}, {"side": "svrcli", "members": [1]}]})";
    g.Add("3");
    ASSERT_TRUE(Load(g));
    ASSERT_EQ(rt->RuleSpaceCount(), 2);
    SInstance* unit = Make(*rt, 0);
    SInstance* weak = Make(*rt, 1, {Item(SlotOf("hp"), E("3"))});
    SInstance* strong = Make(*rt, 1);  // hp starts at 10
    ASSERT_TRUE(unit && weak && strong);
    EXPECT_EQ(rt->RuleSpace(0).m_classes[0].instances.Members(), (std::vector<SInstance*>{unit}));
    EXPECT_EQ(rt->RuleSpace(1).m_classes[0].instances.Members(), (std::vector<SInstance*>{weak, strong}));
    EXPECT_EQ(rt->RuleSpace(1).m_classes[1].instances.Members(), (std::vector<SInstance*>{strong}));
    EXPECT_EQ(rt->CurRuleSpace(), 0) << "the rule space in use is given back";
    // Refiltering reaches the later space too.
    weak->uData[SlotOf("hp")].nData = 8;
    rt->AdustClassInstance(weak);
    EXPECT_EQ(rt->RuleSpace(1).m_classes[1].instances.Members(), (std::vector<SInstance*>{strong, weak}));

    g.objRules.clear();
    ASSERT_TRUE(Load(g));
    ASSERT_EQ(rt->RuleSpaceCount(), 1);
    SInstance* alone = Make(*rt, 1);
    ASSERT_NE(alone, nullptr);
    EXPECT_TRUE(rt->InstanceValid(alone));
    EXPECT_EQ(rt->RuleSpace(0).m_classes[0].instances.Count(), 0u);
}

// A preallocated record comes back with its last use's values and flags:
// made again with nothing to assign (no items, no ini line, no source, no
// initial values), it still reads as a new record.
TEST_F(InstanceTest, APreallocatedRecordMadeAgainReadsAsNew) {
    InstGame g;
    g.markerAttribs = {"ref", "flag", "label"};
    ASSERT_TRUE(Load(g, NET_ZONE_SERVER));
    const SSubstance& cls = rt->Substances()[1];
    rt->InstancePoolOf(1)->Preallocate(1, false, cls.nwAttribNum);
    SInstance* first = rt->CreateInstance(1, 0, nullptr, nullptr, -1, 0);
    ASSERT_NE(first, nullptr);
    const uint32_t flag = SlotOf("flag");
    first->uData[flag].raw = 1;
    for (uint32_t s = 0; s < first->nwSlotCount; ++s) {
        first->pcModify[s] = 1;
        first->pcCastFlag[s] = 1;
        first->pcDBFlag[s] = 1;
        first->pcNetFlag.Set(s, 1);
    }
    rt->DelInstanceData(first);
    SInstance* again = rt->CreateInstance(1, 0, nullptr, nullptr, -1, 0);
    ASSERT_EQ(again, first) << "the pool's one preallocated record";
    EXPECT_EQ(again->uData[flag].raw, 0u);
    for (uint32_t s = 0; s < again->nwSlotCount; ++s) {
        EXPECT_EQ(again->pcModify[s], 0) << "slot " << s;
        EXPECT_EQ(again->pcCastFlag[s], 0) << "slot " << s;
        EXPECT_EQ(again->pcDBFlag[s], 0) << "slot " << s;
        EXPECT_EQ(again->pcNetFlag.Get(s), 0) << "slot " << s;
    }
    rt->DelInstanceData(again);
}

// The local twin of a received instance: same actor id and equal
// compare-kind slots; none for another id.
TEST_F(InstanceTest, CompareInstanceFindsTheTwinByActorId) {
    InstGame g;
    g.Add("4");
    ASSERT_TRUE(Load(g));
    SInstance* a = Make(*rt, 0, {Item(SlotOf("aid"), E("4"))});
    SInstance* b = Make(*rt, 0);
    ASSERT_TRUE(a && b);
    SInstance* received = rt->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
    received->uData[SlotOf("aid")].nData = 4;
    EXPECT_EQ(rt->CompareInstance(received), a);
    received->uData[SlotOf("aid")].nData = 5;
    EXPECT_EQ(rt->CompareInstance(received), nullptr);
    voktest::InstanceLogCapture capture;
    EXPECT_EQ(rt->CompareInstance(nullptr), nullptr);
    EXPECT_FALSE(rt->CompareModifyInstance(a, nullptr));
    std::string log = capture.Take();
    EXPECT_NE(log.find("CompareModifyInstance"), std::string::npos) << log;
    rt->DelInstanceData(received);
}

// Listing twice deletes once; a deletion listed and then made directly
// leaves nothing behind in the list; network-new marking lists once and is
// forgotten with the instance.
TEST_F(InstanceTest, DeletionAndNetworkNewListsHoldNoDeadInstance) {
    ASSERT_TRUE(Load(InstGame()));
    SInstance* a = Make(*rt, 0);
    SInstance* b = Make(*rt, 0);
    rt->DelInstanceBuf(a, 0);
    rt->DelInstanceBuf(a, 0);
    rt->DelInstanceBuf(nullptr, 0);
    EXPECT_EQ(rt->ListedForDeletion(), 1u);
    rt->AddActInstance(b);
    rt->AddActInstance(b);
    rt->AddActInstance(a);
    rt->DelInstanceBuf(b, 0);
    EXPECT_TRUE(rt->DelInstance(b));
    EXPECT_EQ(rt->ListedForDeletion(), 1u);
    rt->FinishDelInstances();
    rt->FinishActInstance();
    EXPECT_EQ(rt->LiveInstanceCount(), 0u);
    EXPECT_EQ(rt->LastAddedInstance(), nullptr);
    SInstance* c = Make(*rt, 0);
    rt->AddActInstance(c);
    rt->FinishActInstance();
    EXPECT_EQ(c->uData[1].nData, 57);
    // A built-in's iteration cursor on a deleted instance is cleared too, so
    // a new instance at the same address is never taken for it.
    rt->RuleSpace(0).m_conditions.resize(1);
    rt->RuleSpace(0).m_conditions[0].cursor = c;
    EXPECT_TRUE(rt->DelInstance(c));
    EXPECT_EQ(rt->RuleSpace(0).m_conditions[0].cursor, nullptr);
    EXPECT_EQ(rt->LastAdded(), nullptr);
}

// A deletion reaches the other layers through their seams: a client's
// display objects go through the display; a server's group and area lists
// and the connected user through the network link.
TEST_F(InstanceTest, DeletionGoesThroughTheDisplayAndNetworkSeams) {
    ASSERT_TRUE(Write(InstGame()));
    {
        voktest::FakeDisplay display;
        std::unique_ptr<CVokEvent> client = Start(NET_CLIENT);
        client->SetDisplay(&display);
        SInstance* i = Make(*client, 0);
        EXPECT_TRUE(client->DelInstance(i));
        ASSERT_EQ(display.CountOf("AutoDestroyEntityInstance"), 1);
        EXPECT_EQ(display.Last("AutoDestroyEntityInstance")->args, (std::vector<double>{double(SlotOf("disp"))}));
        client->ClearAllRunData();
        EXPECT_EQ(display.CountOf("AutoDestroyEntityNoneInstance"), 1);
        client->SetDisplay(nullptr);
    }
    auto journal = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<CVokEvent> server = Start(NET_ZONE_SERVER);
    server->SetNetLink(std::make_unique<voktest::RecordingNetLink>(journal));
    SInstance* plain = Make(*server, 0);
    SInstance* actor = Make(*server, 0);
    SLineUserInfo* user = reinterpret_cast<SLineUserInfo*>(uintptr_t(0x1000));
    actor->psLineUser = user;
    server->DelInstanceBuf(plain, 0);
    server->DelInstanceBuf(actor, 0);
    server->FinishDelInstances();
    // Every listed instance leaves the group and area lists while the
    // references still name it (a chaser's target is reset with them), then
    // the latest listed goes first.
    EXPECT_EQ(*journal, (std::vector<std::string>{"net.DelGroupAreaList", "net.DelGroupAreaList", "net.DelLineUser"}));
    server->SetNetLink(nullptr);
}

// Clearing every instance at once lets go of them as a single deletion does:
// a record of each kind names one of them, and none names it afterwards, nor
// the new instance that takes the same memory.
TEST_F(InstanceTest, ClearingAllRunDataLeavesNoRecordOfAnInstance) {
    ASSERT_TRUE(Write(InstGame()));
    std::unique_ptr<CVokEvent> client = Start(NET_CLIENT);
    SInstance* gone = Make(*client, 0);
    ASSERT_NE(gone, nullptr);
    client->RuleSpace(0).m_conditions.resize(1);
    client->RuleSpace(0).m_conditions[0].cursor = gone;
    client->SenseFrame().picked = gone;
    client->SetWatchInstance(gone);
    client->RequestActorLineInfo("hero", gone, SlotOf("hp"));
    ASSERT_EQ(client->LineInfoRequests(), 1u);
    client->DelInstanceBuf(gone, 0);
    client->AddActInstance(gone);

    client->ClearAllRunData();
    EXPECT_EQ(client->LiveInstanceCount(), 0u);
    EXPECT_EQ(client->RuleSpace(0).m_conditions[0].cursor, nullptr);
    EXPECT_EQ(client->PickedInstance(), nullptr);
    EXPECT_EQ(client->WatchInstance(), nullptr);
    EXPECT_EQ(client->LastAdded(), nullptr);
    EXPECT_EQ(client->ListedForDeletion(), 0u);
    EXPECT_EQ(client->LineInfoRequests(), 0u) << "the request of a cleared holder is dropped";
    // The pool hands the same memory to the next instance of the class: the
    // late answer for the cleared holder must not write into it.
    SInstance* next = Make(*client, 0);
    ASSERT_NE(next, nullptr);
    const int32_t before = next->uData[SlotOf("hp")].nData;
    CDBItemList answer(47);
    answer.AddText(0, "hero");
    answer.AddInt(1, 1);
    answer.AddInt(2, int32_t(SlotOf("hp")));
    answer.AddInt(3, 99);
    client->GetActorLineInfo(answer);
    EXPECT_EQ(next->uData[SlotOf("hp")].nData, before);
    client->FinishDelInstances();
    client->FinishActInstance();
    EXPECT_EQ(client->LiveInstanceCount(), 1u);
}
