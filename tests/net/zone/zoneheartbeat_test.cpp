// The zone server's heartbeat on a stepped clock: quiet clients are probed
// "HeartBeatTime" after they were last heard, an echo starts the wait
// afresh, and a client that does not answer within "MaxResponseTime" is
// let go; with "HeartBeatTime" 0 nobody is probed.
#include <gtest/gtest.h>

#include "tests/net/NetTestSupport.h"
#include "tests/net/zone/ZoneServerFixture.h"

namespace {

using voktest::ZoneClient;

class ZoneHeartBeatTest : public voktest::ZoneServerTest {
protected:
    void TearDown() override {
        ZoneServerTest::TearDown();
        clock.reset();
    }
    // The links send only when their clock moves: each step moves it by a
    // millisecond, and the listener sends at every such step.
    void BootStepped(const std::string& ini) {
        onTick = [this] { clock->Advance(1); };
        Boot(ini);
        net->Listener().m_sendInterval = 0;
    }
    // Moves the clock, then runs the server's tick (network and heartbeat)
    // and the clients ten times, a millisecond apart.
    void Beat(uint32_t ms) {
        clock->Advance(ms);
        for (int i = 0; i < 10; ++i) {
            Tick();
            net->CheckHeartBeatNow();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::unique_ptr<voktest::ManualClock> clock = std::make_unique<voktest::ManualClock>();
};

TEST_F(ZoneHeartBeatTest, ProbeEchoAndTimeout) {
    BootStepped("[HeartBeat]\nHeartBeatTime=2\nMaxResponseTime=5\n");
    ZoneClient& c = Connect();
    ASSERT_NE(EnterDirect(c, "hb"), nullptr);
    VokD3D::SLineUserInfo* user = User("hb");
    struct Step {
        const char* what;
        uint32_t advance;
        bool echo;  // the client answers the probe first
        size_t probes;
        int32_t removed;
    };
    const Step steps[] = {
        {"first check starts the cycle", 0, false, 0, 0},
        {"just before the beat", 1900, false, 0, 0},
        {"the beat: probed", 200, false, 1, 0},
        {"echo a second later", 1000, true, 1, 0},
        {"a beat after the probe is not a beat after the echo", 1500, false, 1, 0},
        {"a beat after the echo: probed again", 600, false, 2, 0},
        {"no answer for almost the wait", 4900, false, 2, 0},
        {"past the wait: let go", 200, false, 2, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.echo) c.Send(166, 0, {});
        Beat(s.advance);
        EXPECT_EQ(c.Count(166), s.probes);
        EXPECT_EQ(user->nRemoved, s.removed);
    }
    EXPECT_EQ(user->psActor->uData[1].nData, 63);
    EXPECT_TRUE(Until([&] { return c.Lost(); }));
}

TEST_F(ZoneHeartBeatTest, NoHeartBeatTimeNoProbes) {
    BootStepped("");
    ZoneClient& c = Connect();
    ASSERT_NE(EnterDirect(c, "quiet"), nullptr);
    for (int i = 0; i < 5; ++i) Beat(600000);
    EXPECT_EQ(c.Count(166), 0u);
    EXPECT_EQ(User("quiet")->nRemoved, 0);
    EXPECT_FALSE(c.Lost());
}

}  // namespace
