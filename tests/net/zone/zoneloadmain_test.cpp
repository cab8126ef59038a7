// The zone server's requests for the main server (20, 23) over loopback,
// with a main server of the project's own listener in the test's process:
// relayed with the client's address while one is configured, answered back
// to the client, and dropped quietly when none is; the main server's notice
// that the target server is still starting (161) reaches the client.
#include <gtest/gtest.h>

#include "tests/net/zone/ZoneServerFixture.h"

namespace {

using voktest::ZoneClient;
using voktest::ZoneGot;
using voktest::ZoneInt;

// A main server that keeps what the zone sends it and answers on its
// connection.
class ZoneMainDouble {
public:
    bool Listen(uint32_t port, const std::string& ugd) {
        return m_link.Init(VokNet::NET_STREAM_LISTEN, "127.0.0.1", port, 4, 10, 8000, 1000000, 1000000,
                           "main-double", ugd.c_str()) >= 0;
    }
    void Step() {
        m_link.Timer();
        while (m_link.GetMsg(*m_msg)) {
            if (m_msg->m_head.id == VokNet::kNetMsgLogin || m_msg->m_head.id == VokNet::kNetMsgConnectionLost) continue;
            m_zoneIp = m_msg->m_clientIp;
            m_zonePort = m_msg->m_clientPort;
            ZoneGot g;
            g.id = m_msg->m_head.id;
            uint32_t at = 0;
            for (unsigned n = 0; n < m_msg->m_head.itemCount; ++n) {
                uint16_t len = 0;
                std::memcpy(&len, m_msg->Items() + at + 2, 2);
                g.items.emplace_back(reinterpret_cast<const char*>(m_msg->Items() + at + 4), len);
                at += 4 + len;
            }
            got.push_back(std::move(g));
        }
    }
    // The jump answer: seven ints and the report byte.
    void AnswerJump(const int32_t (&v)[7], uint8_t report) {
        m_msg->BNetAddMsgBegin(VokNet::EMT_JUMP_GV);
        for (int i = 0; i < 7; ++i) m_msg->BNetAddMsgIntData(i, v[i], 0);
        m_msg->BNetAddMsgData(7, 1, &report, 0);
        m_msg->m_clientIp = m_zoneIp;
        m_msg->m_clientPort = m_zonePort;
        m_link.MsgIn(*m_msg);
        m_link.Timer();
    }
    // The starting-server notice: the client's address, unit, map and two
    // bytes (`items` of them, to send a short one).
    void NoticeStarting(const int32_t (&v)[4], uint8_t c, uint8_t d, int items = 6) {
        m_msg->BNetAddMsgBegin(VokNet::EMT_STARTING_SVR);
        for (int i = 0; i < 4 && i < items; ++i) m_msg->BNetAddMsgIntData(i, v[i], 0);
        if (items > 4) m_msg->BNetAddMsgData(4, 1, &c, 0);
        if (items > 5) m_msg->BNetAddMsgData(5, 1, &d, 0);
        m_msg->m_clientIp = m_zoneIp;
        m_msg->m_clientPort = m_zonePort;
        m_link.MsgIn(*m_msg);
        m_link.Timer();
    }
    const ZoneGot* Last(uint32_t id) const {
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (it->id == id) return &*it;
        return nullptr;
    }
    bool Linked() const { return m_zonePort != 0; }
    size_t Count(uint32_t id) const {
        size_t n = 0;
        for (const ZoneGot& g : got) n += g.id == id;
        return n;
    }

    std::vector<ZoneGot> got;

private:
    VokNet::CMsgServer m_link;
    std::unique_ptr<VokNet::CVokNetMsg> m_msg = std::make_unique<VokNet::CVokNetMsg>();
    uint32_t m_zoneIp = 0, m_zonePort = 0;
};

int32_t ZoneMainInt(const ZoneGot& g, size_t i) { return g.Int(i); }

class ZoneMainTest : public voktest::ZoneServerTest {};

TEST_F(ZoneMainTest, RequestsGoToTheMainServerAndItsJumpAnswerToTheClient) {
    Boot();
    ZoneMainDouble main;
    ASSERT_TRUE(main.Listen(uint32_t(rt->m_mainServer.port), dir.file("g/main.ugd")));
    onTick = [&] { main.Step(); };
    // The zone introduces itself (27) once its main link is up.
    ASSERT_TRUE(Until([&] { return main.Last(VokNet::EMT_GV_INFO) != nullptr; }));
    ZoneClient& c = Connect();
    ASSERT_NE(EnterDirect(c, "jumper"), nullptr);
    const VokD3D::SLineUserInfo* user = User("jumper");
    ASSERT_NE(user, nullptr);

    c.Send(VokNet::EMT_JUMP_GV, 0,
           {{0, ZoneInt(7)}, {1, ZoneInt(8)}, {2, std::string(1, '\1')}, {3, std::string(1, '\0')},
            {4, std::string(1, '\1')}});
    ASSERT_TRUE(Until([&] { return main.Last(VokNet::EMT_JUMP_GV) != nullptr; }));
    const ZoneGot& jump = *main.Last(VokNet::EMT_JUMP_GV);
    ASSERT_EQ(jump.items.size(), 7u);
    EXPECT_EQ(uint32_t(ZoneMainInt(jump, 0)), user->ndClientIp);
    EXPECT_EQ(uint32_t(ZoneMainInt(jump, 1)), user->ndClientPort);
    EXPECT_EQ(ZoneMainInt(jump, 2), 7);
    EXPECT_EQ(ZoneMainInt(jump, 3), 8);
    EXPECT_EQ(jump.items[4], std::string(1, '\1'));
    EXPECT_EQ(jump.items[5], std::string(1, '\0'));
    EXPECT_EQ(jump.items[6], std::string(1, '\1'));

    c.Send(VokNet::EMT_FIGHT_UNIT_ID, 0, {{0, ZoneInt(7)}, {1, ZoneInt(8)}, {2, ZoneInt(-1)}, {3, ZoneInt(5)}});
    ASSERT_TRUE(Until([&] { return main.Last(VokNet::EMT_FIGHT_UNIT_ID) != nullptr; }));
    const ZoneGot& fight = *main.Last(VokNet::EMT_FIGHT_UNIT_ID);
    ASSERT_EQ(fight.items.size(), 6u);
    EXPECT_EQ(uint32_t(ZoneMainInt(fight, 1)), user->ndClientPort);
    EXPECT_EQ(ZoneMainInt(fight, 4), -1);
    EXPECT_EQ(ZoneMainInt(fight, 5), 5);

    // The answer names the client by its address: it gets the target
    // server, unit, map and the get-server flag.
    const int32_t answer[7] = {int32_t(user->ndClientIp), int32_t(user->ndClientPort), 1, 0x7F000001, 4321, 7, 8};
    main.AnswerJump(answer, 0);
    ASSERT_TRUE(Until([&] { return c.Last(VokNet::EMT_JUMP_GV) != nullptr; }));
    const ZoneGot& told = *c.Last(VokNet::EMT_JUMP_GV);
    ASSERT_EQ(told.items.size(), 5u);
    EXPECT_EQ(told.Int(0), 0x7F000001);
    EXPECT_EQ(told.Int(1), 4321);
    EXPECT_EQ(told.Int(2), 7);
    EXPECT_EQ(told.Int(3), 8);
    EXPECT_EQ(told.Int(4), 1);
    EXPECT_FALSE(c.Lost());
}

// A client whose jump waits for a server that is still starting is told so
// (161 with the unit, map and two bytes) and asks again; a notice without
// its items is refused.
TEST_F(ZoneMainTest, TheStartingServerNoticeReachesTheWaitingClient) {
    Boot();
    ZoneMainDouble main;
    ASSERT_TRUE(main.Listen(uint32_t(rt->m_mainServer.port), dir.file("g/main.ugd")));
    onTick = [&] { main.Step(); };
    ASSERT_TRUE(Until([&] { return main.Last(VokNet::EMT_GV_INFO) != nullptr; }));
    ZoneClient& c = Connect();
    ZoneClient& other = Connect();
    ASSERT_NE(EnterDirect(c, "waiter"), nullptr);
    ASSERT_NE(EnterDirect(other, "bystander"), nullptr);
    const VokD3D::SLineUserInfo* user = User("waiter");
    ASSERT_NE(user, nullptr);

    main.NoticeStarting({int32_t(user->ndClientIp), int32_t(user->ndClientPort), 7, 8}, 3, 4);
    ASSERT_TRUE(Until([&] { return c.Last(VokNet::EMT_STARTING_SVR) != nullptr; }));
    const ZoneGot& told = *c.Last(VokNet::EMT_STARTING_SVR);
    ASSERT_EQ(told.items.size(), 6u);
    EXPECT_EQ(uint32_t(told.Int(0)), user->ndClientIp);
    EXPECT_EQ(uint32_t(told.Int(1)), user->ndClientPort);
    EXPECT_EQ(told.Int(2), 7);
    EXPECT_EQ(told.Int(3), 8);
    EXPECT_EQ(told.items[4], std::string(1, '\3'));
    EXPECT_EQ(told.items[5], std::string(1, '\4'));

    // Short of its bytes: nothing reaches any client, and the clients stay;
    // the main server that sent it is dropped and linked again (it is
    // introduced a second time).
    const size_t before = c.Count(VokNet::EMT_STARTING_SVR);
    ASSERT_EQ(main.Count(VokNet::EMT_GV_INFO), 1u);
    main.NoticeStarting({int32_t(user->ndClientIp), int32_t(user->ndClientPort), 7, 8}, 3, 4, 5);
    EXPECT_TRUE(Until([&] { return main.Count(VokNet::EMT_GV_INFO) == 2; }));
    EXPECT_EQ(c.Count(VokNet::EMT_STARTING_SVR), before);
    EXPECT_EQ(other.Last(VokNet::EMT_STARTING_SVR), nullptr);
    EXPECT_FALSE(c.Lost());
    EXPECT_FALSE(other.Lost());
}

TEST_F(ZoneMainTest, WithoutAMainServerRequestsAreDroppedQuietly) {
    Boot();
    ZoneMainDouble main;
    ASSERT_TRUE(main.Listen(uint32_t(rt->m_mainServer.port), dir.file("g/main.ugd")));
    onTick = [&] { main.Step(); };
    ASSERT_TRUE(Until([&] { return main.Linked(); }));
    // No main server configured (its address unset): nothing is relayed,
    // even over a link that is up, and the client stays.
    rt->m_mainServer.ip = 0;
    ZoneClient& c = Connect();
    ASSERT_NE(EnterDirect(c, "stayer"), nullptr);
    c.Send(VokNet::EMT_JUMP_GV, 0,
           {{0, ZoneInt(7)}, {1, ZoneInt(8)}, {2, std::string(1, '\1')}, {3, std::string(1, '\1')},
            {4, std::string(1, '\1')}});
    c.Send(VokNet::EMT_FIGHT_UNIT_ID, 0, {{0, ZoneInt(7)}, {1, ZoneInt(8)}, {2, ZoneInt(1)}, {3, ZoneInt(2)}});
    // A request after them that is answered shows both were taken.
    c.Send(VokNet::EMT_RECONNECT, 0, {{0, voktest::ZoneText("nobody")}, {1, voktest::ZoneText("pw")}});
    ASSERT_TRUE(Until([&] { return c.Count(177) == 1; }));
    Idle(50);
    EXPECT_EQ(main.Last(VokNet::EMT_JUMP_GV), nullptr);
    EXPECT_EQ(main.Last(VokNet::EMT_FIGHT_UNIT_ID), nullptr);
    EXPECT_FALSE(c.Lost());
    EXPECT_EQ(User("stayer")->nRemoved, 0);
}

}  // namespace
