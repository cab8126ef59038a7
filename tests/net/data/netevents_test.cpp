// The event commands that the network data object itself answers: the
// entry server's dummy game time and the pipe target, run through the
// event interpreter against the real object.
#include <gtest/gtest.h>

#include "net/data/VokNetData.h"
// The runtime's instance fixture brings a log capture of its own; the
// resource fixtures of the link tests have another by the same name.
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace {

class NetEventsTest : public voktest::InstanceTest {
protected:
    void Boot(VokD3D::ENetType mode) {
        voktest::InstGame g;
        g.events = {
            R"J({"command": 280, "items": [{"value": "2030"}, {"value": "2"}, {"value": "28"}, {"value": "23"},
                 {"value": "59"}, {"value": "58"}, {"value": "1.5"}]})J",
            R"J({"command": 280, "items": [{"value": "2030"}, {"value": "13"}, {"value": "1"}, {"value": "0"},
                 {"value": "0"}, {"value": "0"}, {"value": "1"}]})J",
            R"J({"command": 288, "target": "path(0)", "text": "\"127.0.0.1:1\"", "items": [{"attrib": "hp"}]})J",
            R"J({"command": 288, "text": "\"off\""})J",
            R"J({"command": 288, "target": "path(0)", "text": "\"127.0.0.1:1x\"", "items": [{"attrib": "hp"}]})J",
            // 5-9: groups of the zone server
            R"J({"command": 281, "target": "path(0)", "operands": ["3"]})J",
            R"J({"command": 281, "target": "path(1)", "operands": ["3"]})J",
            R"J({"command": 283, "target": "path(1)", "operands": ["3"], "items": [{"attrib": "secret"}, {"attrib": "hp"}]})J",
            R"J({"command": 284, "target": "path(1)", "items": [{"attrib": "secret", "value": "path(0)"}, {"attrib": "hp"}]})J",
            R"J({"command": 282, "target": "path(0)", "operands": ["3"]})J",
        };
        ASSERT_TRUE(Load(g, mode));
        net = &VokNet::InstallNetData(*rt);
    }
    VokNet::CVokNetData* net = nullptr;
};

}  // namespace

TEST_F(NetEventsTest, DummyTimeReachesTheEntryServersClock) {
    Boot(VokD3D::NET_ENTRY_SERVER);
    EXPECT_TRUE(rt->DoEvent(uint32_t(0)));
    EXPECT_EQ(net->Clock().Speed(), 1.5f);
    EXPECT_EQ(net->Clock().Base().year, 2030);
    EXPECT_EQ(net->Clock().Base().second, 58);
    // Month 13 is refused by the clock; the old time stays.
    EXPECT_TRUE(rt->DoEvent(uint32_t(1)));
    EXPECT_EQ(net->Clock().Speed(), 1.5f);
    EXPECT_EQ(net->Clock().Base().month, 2);
}

TEST_F(NetEventsTest, PipeCommandsChooseAndStopTheWatchedInstance) {
    Boot(VokD3D::NET_CLIENT);
    VokD3D::SInstance* target = Make(*rt, 0);
    Var(*rt, 0) = target;
    EXPECT_TRUE(rt->DoEvent(uint32_t(2)));
    EXPECT_EQ(net->WatchInstance(), target);
    EXPECT_TRUE(rt->DoEvent(uint32_t(3)));
    EXPECT_EQ(net->WatchInstance(), nullptr) << "a text without \":\" stops the pipe";
    // A malformed address chooses the target but makes no link.
    EXPECT_TRUE(rt->DoEvent(uint32_t(4)));
    EXPECT_EQ(net->WatchInstance(), target);
}

// Commands 281-284 through the interpreter into the real object. The group
// is made by a marker (class 1); the unit (class 0) casts its private
// attribute: what goes is chosen by the unit's own class.
TEST_F(NetEventsTest, GroupCommandsReachTheRealObject) {
    Boot(VokD3D::NET_ZONE_SERVER);
    const uint32_t secret = voktest::SlotOf("secret");
    rt->MutableSubstance(0)->flag3[secret] = 0;
    VokD3D::SInstance* marker = Make(*rt, 1);
    VokD3D::SInstance* unit = Make(*rt, 0);
    unit->uData[secret].nData = 42;
    Var(*rt, 0) = marker;
    Var(*rt, 1) = unit;
    VokD3D::SLineUserInfo* m = net->LineUsers().Add("m", "m", "", 0, marker, 1, 1, 1);
    VokD3D::SLineUserInfo* u = net->LineUsers().Add("u", "u", "", 0, unit, 0, 1, 2);
    std::vector<std::pair<std::string, uint32_t>> sent;
    std::vector<std::vector<int32_t>> pairs;
    net->SetUserSendRecorder([&](const VokD3D::SLineUserInfo* to, const VokNet::CVokNetMsg& msg) {
        sent.emplace_back(to->szAccount, msg.m_head.id);
        std::vector<int32_t> p;
        const uint8_t* items = msg.Items();
        uint32_t at = 0;
        for (unsigned n = 0; n < msg.m_head.itemCount; ++n) {
            const int key = items[at] | items[at + 1] << 8, length = items[at + 2] | items[at + 3] << 8;
            if (key == VokNet::kItemPairs) {
                p.resize(size_t(length) / 4);
                std::memcpy(p.data(), items + at + 4, size_t(length));
            }
            at += 4 + uint32_t(length);
        }
        pairs.push_back(p);
    });
    EXPECT_TRUE(rt->DoEvent(uint32_t(5)));
    EXPECT_TRUE(rt->DoEvent(uint32_t(6)));
    const VokNet::SNetGroup* g = net->GetNetGroup(3);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->cls, 1);
    EXPECT_EQ(g->members.size(), 2u);
    EXPECT_TRUE(net->SameGroup(m, unit));
    EXPECT_EQ(net->BeInList(m, unit), VokNet::ELT_IN_LIST);
    EXPECT_EQ(net->BeInList(u, marker), VokNet::ELT_IN_LIST);
    net->ModifyInstanceCast();
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, uint32_t>>{{"u", 11}, {"m", 11}}));
    sent.clear();
    pairs.clear();
    // group_attrib_cast: the private attribute to the other member only.
    EXPECT_TRUE(rt->DoEvent(uint32_t(7)));
    ASSERT_EQ(sent, (std::vector<std::pair<std::string, uint32_t>>{{"m", 14}}));
    EXPECT_EQ(pairs[0], (std::vector<int32_t>{int32_t(secret), 42}));
    sent.clear();
    pairs.clear();
    // ins_attrib_send: to the user of item 0's instance.
    EXPECT_TRUE(rt->DoEvent(uint32_t(8)));
    ASSERT_EQ(sent, (std::vector<std::pair<std::string, uint32_t>>{{"m", 14}}));
    EXPECT_EQ(pairs[0], (std::vector<int32_t>{int32_t(secret), 42}));
    sent.clear();
    // quit_group: the lists are left to the next pass, which lets both go.
    EXPECT_TRUE(rt->DoEvent(uint32_t(9)));
    EXPECT_EQ(net->GetNetGroup(3)->members.size(), 1u);
    EXPECT_EQ(net->BeInList(m, unit), VokNet::ELT_IN_LIST);
    net->ModifyInstanceCast();
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, uint32_t>>{{"u", 13}, {"m", 13}}));
    EXPECT_FALSE(net->GroupAttribCast(unit, 8, nullptr)) << "no group has the key";
    EXPECT_FALSE(net->QuitGroup(8, unit));
}
