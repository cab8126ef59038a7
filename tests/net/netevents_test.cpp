// The event commands that the network data object itself answers: the
// entry server's dummy game time and the pipe target, run through the
// event interpreter against the real object.
#include <gtest/gtest.h>

#include "net/VokNetData.h"
// The runtime's instance fixture brings a log capture of its own; the
// resource fixtures of the link tests have another by the same name.
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/InstanceFixture.h"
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
