// Client and server links over loopback: link states, the reconnect rule,
// the transport login and its replies, the loss notice, broadcast, the
// connection limit; and the login spoken with the Python peer both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "net/transport/MsgLink.h"
#include "net/transport/NetUtil.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace VokNet;
using voktest::LogCapture;
using voktest::ManualClock;
using voktest::PythonPeer;
using voktest::TempDir;

namespace {

constexpr uint32_t kQueue = 3200000;
constexpr const char* kData = "UGD-2026-0042";

// A version file as the servers read it: 10 bytes of program version, then
// 16 bytes of data version.
std::string VersionFile(const TempDir& dir) {
    std::string bytes(26, '\0');
    std::memcpy(&bytes[0], "VOK.1.011", 9);
    std::memcpy(&bytes[10], kData, std::strlen(kData));
    dir.write("version.ugr", bytes);
    return dir.file("version.ugr");
}

struct Net {
    ManualClock clock;
    std::unique_ptr<CVokNetMsg> msg = std::make_unique<CVokNetMsg>();

    // Ticks until `done` holds. Bounded by wall time, not by a count of
    // ticks: a Python peer may take a while to start on a busy machine.
    bool Until(const std::function<void()>& tick, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            clock.Advance(301);
            tick();
            if (done()) return true;
            std::this_thread::yield();
        }
        return false;
    }
};

// The hand-driven clock of these tests runs far ahead of the peers (301 ms
// a tick), so the links here keep no deadlines; the deadline tests set the
// clock themselves.
bool StartServer(CMsgServer& s, const TempDir& dir, int max = 100) {
    s.SetDeadlines(0, 0);
    return s.Init(NET_STREAM_LISTEN, "127.0.0.1", 0, max, 300, 8192, kQueue, kQueue, "zone",
                  VersionFile(dir).c_str()) == 0 &&
           s.GetConnectState() == NL_WORKING;
}

bool StartClient(CMsgClient& c, uint32_t port, int reconnect = 0, const char* program = "VOK.1.011",
                 const char* data = kData) {
    c.SetDeadlines(0, 0);
    return c.Init(NET_STREAM_CLIENT, "127.0.0.1", port, 300, 8192, reconnect, 5000, kQueue, kQueue, "gate", program,
                  data);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The bytes of one frame carrying a client's transport login, as a
// connecting end sends them first.
// Successive frames of one connecting end (each frame's check depends on
// the frames before it).
struct FrameMaker {
    voktest::SocketPair pair;
    std::unique_ptr<CVokNetMsg> work = std::make_unique<CVokNetMsg>();
    std::unique_ptr<uint8_t[]> scratch{new uint8_t[kNetScratchSize]};
    CNetConnect c;
    FrameMaker() {
        EXPECT_TRUE(c.Init(NET_STREAM_CLIENT, pair.fd[0], 0x7F000001, 1, 0x7F000001, 2, 300, 8192, kQueue, kQueue,
                           "l", work.get(), scratch.get()));
    }
    std::vector<uint8_t> Next(const char* program = "VOK.1.011", const char* data = kData, int items = 2,
                              unsigned id = kNetMsgLogin) {
        work->BNetAddMsgBegin(id);
        if (items >= 1) work->BNetAddMsgData(0, int(std::strlen(program) + 1), program, 0);
        if (items >= 2) work->BNetAddMsgData(1, int(std::strlen(data) + 1), data, 0);
        CMsgQueue::PushMsg(c.m_write.queue, *work);
        EXPECT_EQ(c.SendStep(true), 1);
        std::vector<uint8_t> out(4096);
        long n = vokplat::TcpRead(pair.fd[1], out.data(), out.size());
        out.resize(size_t(n > 0 ? n : 0));
        return out;
    }
};

std::vector<uint8_t> LoginFrame(const char* program = "VOK.1.011", const char* data = kData, int items = 2) {
    return FrameMaker().Next(program, data, items);
}

// Repeats `step` until `done`, a bounded number of times (no clock involved).
bool Spin(const std::function<void()>& step, const std::function<bool()>& done) {
    for (int i = 0; i < 200000; ++i) {
        step();
        if (done()) return true;
        std::this_thread::yield();
    }
    return false;
}

}  // namespace

TEST(MsgLink, ClientLogsInAndMessagesFlowBothWays) {
    TempDir dir;
    Net net;
    CMsgServer server;
    ASSERT_TRUE(StartServer(server, dir));
    CMsgClient client;
    ASSERT_TRUE(StartClient(client, server.ListenPort()));
    EXPECT_EQ(client.GetConnectState(), NL_CONNECTING);
    std::vector<int> states{client.GetConnectState()};
    auto tick = [&] {
        int s = client.Timer();
        if (states.empty() || states.back() != s) states.push_back(s);
        server.Timer();
    };
    std::vector<unsigned> serverSaw, clientSaw;
    ASSERT_TRUE(net.Until(tick, [&] {
        while (server.GetMsg(*net.msg)) serverSaw.push_back(net.msg->m_head.id);
        while (client.GetMsg(*net.msg)) clientSaw.push_back(net.msg->m_head.id);
        return !clientSaw.empty();
    }));
    EXPECT_EQ(states, (std::vector<int>{NL_CONNECTING, NL_CONNECTED, NL_WORKING}));
    EXPECT_EQ(serverSaw, std::vector<unsigned>{kNetMsgLogin});  // versions equal: accepted as 1
    EXPECT_EQ(clientSaw, std::vector<unsigned>{kNetMsgLogin});
    EXPECT_EQ(server.ConnectionCount(), 1);

    // Client to server: the listening end names the client as the source.
    net.msg->BNetAddMsgBegin(172);
    net.msg->BNetAddMsgUserInfo("acct", "login", "pw", kNetMsgBlock);
    EXPECT_EQ(client.MsgIn(*net.msg), 1);
    ASSERT_TRUE(net.Until(tick, [&] { return server.GetMsg(*net.msg); }));
    EXPECT_EQ(net.msg->m_head.id, 172u);
    EXPECT_EQ(net.msg->m_head.srcIp, client.m_ownIp);
    EXPECT_EQ(net.msg->m_head.srcPort, client.m_ownPort);
    char a[64], b[64], c[64];
    net.msg->BNetGetMsgBegin();
    ASSERT_TRUE(net.msg->BNetGetMsgUserInfo(a, b, c));
    EXPECT_STREQ(c, "pw");
    // The answer goes back on the same connection, named by the message.
    net.msg->BNetAddMsgBegin(173);
    net.msg->BNetAddMsgIntData(0, 1, kNetMsgBlock);
    EXPECT_EQ(server.MsgIn(*net.msg), 1);
    ASSERT_TRUE(net.Until(tick, [&] { return client.GetMsg(*net.msg) == 1; }));
    EXPECT_EQ(net.msg->m_head.id, 173u);

    // Init again with the same address only passes through state 2; another
    // address is refused while the link works.
    EXPECT_TRUE(StartClient(client, server.ListenPort()));
    EXPECT_EQ(client.GetConnectState(), NL_CONNECTED);
    EXPECT_EQ(client.Timer(), NL_WORKING);
    EXPECT_FALSE(StartClient(client, server.ListenPort() + 1));
}

TEST(MsgLink, WrongVersionsAreAnsweredTwoThenThree) {
    TempDir dir;
    LogCapture log{dir};
    Net net;
    CMsgServer server;
    ASSERT_TRUE(StartServer(server, dir));
    struct Case {
        const char* program;
        const char* data;
        std::vector<unsigned> replies;
    } cases[] = {
        {"VOK.1.010", "other", {2, 3}},
        {"VOK.1.010", kData, {2}},
        {"VOK.1.011", "other", {3}},
        {"", "other", {2}},  // an empty version proves nothing
        {"", kData, {2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.program) + "/" + k.data);
        CMsgClient client;
        ASSERT_TRUE(StartClient(client, server.ListenPort(), 0, k.program, k.data));
        std::vector<unsigned> got;
        ASSERT_TRUE(net.Until(
            [&] {
                client.Timer();
                server.Timer();
                while (server.GetMsg(*net.msg)) {
                }
            },
            [&] {
                while (client.GetMsg(*net.msg)) got.push_back(net.msg->m_head.id);
                return got.size() >= k.replies.size();
            }));
        EXPECT_EQ(got, k.replies);
    }
    EXPECT_TRUE(log.contains("当前的客户端的程序版本信息不正确"));
    // What the peer sent in the data version's place is told by its length
    // only: it may be a link secret sent out of place.
    EXPECT_TRUE(log.contains("当前的客户端的UGD版本信息不正确:[5字节，不显示]," + std::string(kData)));
    EXPECT_FALSE(log.contains("other"));
}

TEST(MsgLink, APeerThatClosesGivesOneLossNoticeAndNoLogLine) {
    TempDir dir;
    LogCapture log{dir};
    Net net;
    CMsgServer server;
    ASSERT_TRUE(StartServer(server, dir));
    auto client = std::make_unique<CMsgClient>();
    ASSERT_TRUE(StartClient(*client, server.ListenPort()));
    auto tick = [&] {
        if (client) client->Timer();
        server.Timer();
    };
    ASSERT_TRUE(net.Until(tick, [&] { return server.GetMsg(*net.msg); }));
    const uint32_t cip = client->m_ownIp, cport = client->m_ownPort;
    const long open = vokplat::GetNetStats().openSockets;
    ASSERT_EQ(server.m_group.Count(), 1);

    // A message queued in the last interval still leaves when the client
    // releases its link.
    net.msg->BNetAddMsgBegin(6);
    client->MsgIn(*net.msg);
    client->Release();
    EXPECT_EQ(client->GetConnectState(), NL_IDLE);
    client.reset();
    std::vector<unsigned> ids;
    ASSERT_TRUE(net.Until(tick, [&] {
        while (server.GetMsg(*net.msg)) ids.push_back(net.msg->m_head.id);
        return !ids.empty() && ids.back() == kNetMsgConnectionLost;
    }));
    EXPECT_EQ(ids, (std::vector<unsigned>{6, kNetMsgConnectionLost}));
    EXPECT_EQ(net.msg->m_clientIp, cip);
    EXPECT_EQ(net.msg->m_clientPort, cport);
    EXPECT_EQ(net.msg->m_head.srcPort, cport);
    EXPECT_EQ(net.msg->m_head.itemCount, 1);
    EXPECT_EQ(net.msg->m_head.dataLength, 4);
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_EQ(server.m_group.Count(), 0);  // the socket left the poll group
    EXPECT_EQ(vokplat::GetNetStats().openSockets, open - 2);
    EXPECT_FALSE(log.contains("套接口["));
    // Messages for the gone connection are dropped with one log line, not
    // one for each.
    for (int i = 0; i < 3; ++i) {
        net.msg->BNetAddMsgBegin(9);
        EXPECT_EQ(server.MsgIn(*net.msg), 1);
    }
    EXPECT_EQ(Count(log.text(), "连接表中没有该消息索引"), 1u);
}

TEST(MsgLink, PeersThatStallAreClosedAtTheirDeadlines) {
    const std::vector<uint8_t> login = LoginFrame();
    ASSERT_GT(login.size(), 12u);
    struct Case {
        const char* what;
        bool logsIn;
        int partial;  // bytes of a next frame sent, then nothing
        int deadline;
        const char* text;
    } cases[] = {
        {"never logs in", false, 0, kLoginDeadlineMs, "未在限时内登录"},
        {"11 bytes of a header before any login", false, 11, kLoginDeadlineMs, "未在限时内登录"},
        {"logs in, then 11 bytes of a header", true, 11, kFrameDeadlineMs, "数据包未在限时内收完"},
        {"logs in, then a frame short of one byte", true, int(login.size()) - 1, kFrameDeadlineMs,
         "数据包未在限时内收完"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        LogCapture log{dir};
        ManualClock clock;
        auto msg = std::make_unique<CVokNetMsg>();
        CMsgServer server;
        ASSERT_EQ(server.Init(NET_STREAM_LISTEN, "127.0.0.1", 0, 10, 300, 8192, kQueue, kQueue, "zone",
                              VersionFile(dir).c_str()),
                  0);
        const int peer = vokplat::TcpOpen();
        ASSERT_GE(peer, 0);
        int r = vokplat::TcpConnect(peer, 0x7F000001, uint16_t(server.ListenPort()));
        ASSERT_TRUE(Spin([&] { if (r == 0) r = vokplat::TcpConnectCheck(peer); server.Timer(); },
                         [&] { return r == 1 && server.ConnectionCount() == 1; }));
        std::vector<unsigned> ids;
        auto drain = [&] {
            while (server.GetMsg(*msg)) ids.push_back(msg->m_head.id);
        };
        if (k.logsIn) {
            ASSERT_EQ(vokplat::TcpWrite(peer, login.data(), login.size()), long(login.size()));
            ASSERT_TRUE(Spin([&] { server.Timer(); drain(); }, [&] { return !ids.empty(); }));
            EXPECT_EQ(ids, std::vector<unsigned>{kNetMsgLogin});
            ids.clear();
        }
        if (k.partial > 0) {
            ASSERT_EQ(vokplat::TcpWrite(peer, login.data(), size_t(k.partial)), long(k.partial));
            ASSERT_TRUE(Spin([&] { server.Timer(); }, [&] { return server.Head()->m_held == k.partial; }));
        }
        // Up to the deadline the peer is kept; one millisecond past, closed.
        clock.Advance(uint32_t(k.deadline));
        server.Timer();
        drain();
        EXPECT_EQ(server.ConnectionCount(), 1);
        EXPECT_TRUE(ids.empty());
        clock.Advance(1);
        server.Timer();
        drain();
        EXPECT_EQ(ids, std::vector<unsigned>{kNetMsgConnectionLost});
        EXPECT_EQ(server.ConnectionCount(), 0);
        EXPECT_TRUE(log.contains(k.text)) << log.text();
        // The peer sees its end: whatever came back, then the close.
        uint8_t buf[256];
        long n = 0;
        ASSERT_TRUE(Spin([&] { n = vokplat::TcpRead(peer, buf, sizeof buf); }, [&] { return n < 0; }));
        vokplat::TcpClose(peer);
    }
}

namespace {

// A listener with its deadlines and a raw peer connected to it.
struct RawPeer {
    int fd = -1;
    ~RawPeer() {
        if (fd >= 0) vokplat::TcpClose(fd);
    }
    bool Connect(CMsgServer& server) {
        fd = vokplat::TcpOpen();
        if (fd < 0) return false;
        const int before = server.ConnectionCount();
        int r = vokplat::TcpConnect(fd, 0x7F000001, uint16_t(server.ListenPort()));
        return Spin([&] { if (r == 0) r = vokplat::TcpConnectCheck(fd); server.Timer(); },
                    [&] { return r == 1 && server.ConnectionCount() == before + 1; });
    }
    // Connects and waits until the server closes the socket again.
    bool Refused(CMsgServer& server) {
        fd = vokplat::TcpOpen();
        if (fd < 0) return false;
        int r = vokplat::TcpConnect(fd, 0x7F000001, uint16_t(server.ListenPort()));
        uint8_t buf[64];
        long n = 0;
        return Spin([&] { if (r == 0) r = vokplat::TcpConnectCheck(fd); server.Timer();
                          if (r == 1) n = vokplat::TcpRead(fd, buf, sizeof buf); },
                    [&] { return r < 0 || n < 0; });
    }
    bool Send(const std::vector<uint8_t>& bytes) {
        return vokplat::TcpWrite(fd, bytes.data(), bytes.size()) == long(bytes.size());
    }
};

}  // namespace

TEST(MsgLink, OnlyALoginWithTheServersVersionsAdmitsAConnection) {
    struct Case {
        const char* what;
        const char* program;
        const char* data;
        int items;
        bool admitted;
    } cases[] = {
        {"both versions right", "VOK.1.011", kData, 2, true},
        {"program version wrong", "VOK.0.999", kData, 2, false},
        {"data version wrong", "VOK.1.011", "other", 2, false},
        {"empty program version", "", kData, 2, false},
        {"empty data version", "VOK.1.011", "", 2, false},
        {"no data item", "VOK.1.011", kData, 1, false},
        {"no items at all", "", "", 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        LogCapture log{dir};
        ManualClock clock;
        auto msg = std::make_unique<CVokNetMsg>();
        CMsgServer server;
        ASSERT_EQ(server.Init(NET_STREAM_LISTEN, "127.0.0.1", 0, 10, 300, 8192, kQueue, kQueue, "zone",
                              VersionFile(dir).c_str()),
                  0);
        RawPeer peer;
        ASSERT_TRUE(peer.Connect(server));
        std::vector<unsigned> ids;
        auto drain = [&] {
            while (server.GetMsg(*msg)) ids.push_back(msg->m_head.id);
        };
        ASSERT_TRUE(peer.Send(LoginFrame(k.program, k.data, k.items)));
        ASSERT_TRUE(Spin([&] { server.Timer(); drain(); }, [&] { return !ids.empty(); }));
        EXPECT_EQ(server.Head()->m_loggedIn, k.admitted);
        ids.clear();
        clock.Advance(uint32_t(kLoginDeadlineMs) + 1);
        server.Timer();
        drain();
        EXPECT_EQ(server.ConnectionCount(), k.admitted ? 1 : 0);
        EXPECT_EQ(log.contains("未在限时内登录"), !k.admitted) << log.text();
    }
}

TEST(MsgLink, ARequestBeforeTheLoginClosesTheConnectionUnread) {
    TempDir dir;
    LogCapture log{dir};
    auto msg = std::make_unique<CVokNetMsg>();
    CMsgServer server;
    server.SetDeadlines(0, 0);
    ASSERT_EQ(server.Init(NET_STREAM_LISTEN, "127.0.0.1", 0, 10, 300, 8192, kQueue, kQueue, "zone",
                          VersionFile(dir).c_str()),
              0);
    RawPeer stranger, member;
    ASSERT_TRUE(stranger.Connect(server));
    ASSERT_TRUE(member.Connect(server));
    std::vector<unsigned> ids;
    auto drain = [&] {
        while (server.GetMsg(*msg)) ids.push_back(msg->m_head.id);
    };
    // A wrong login first (the owner sees it as its answer, 2), then a
    // request: neither admits the stranger.
    FrameMaker strangerFrames, memberFrames;
    ASSERT_TRUE(stranger.Send(strangerFrames.Next("VOK.1.011", "")));
    ASSERT_TRUE(Spin([&] { server.Timer(); drain(); }, [&] { return ids.size() == 1; }));
    ASSERT_TRUE(stranger.Send(strangerFrames.Next("x", "y", 2, 171)));
    ASSERT_TRUE(Spin([&] { server.Timer(); drain(); }, [&] { return ids.size() == 2; }));
    EXPECT_EQ(ids, (std::vector<unsigned>{kNetMsgProgramVersionWrong, kNetMsgConnectionLost}));
    EXPECT_EQ(Count(log.text(), "未登录即发来消息[171]"), 1u) << log.text();
    // The member who logged in is served as before.
    ids.clear();
    ASSERT_TRUE(member.Send(memberFrames.Next()));
    ASSERT_TRUE(Spin([&] { server.Timer(); drain(); }, [&] { return ids.size() == 1; }));
    ASSERT_TRUE(member.Send(memberFrames.Next("x", "y", 2, 171)));
    ASSERT_TRUE(Spin([&] { server.Timer(); drain(); }, [&] { return ids.size() == 2; }));
    EXPECT_EQ(ids, (std::vector<unsigned>{kNetMsgLogin, 171u}));
    EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST(MsgLink, OneAddressHoldsOnlySoManyConnectionsNotLoggedIn) {
    TempDir dir;
    LogCapture log{dir};
    auto msg = std::make_unique<CVokNetMsg>();
    CMsgServer server;
    server.SetPendingPerAddress(3);
    ASSERT_EQ(server.Init(NET_STREAM_LISTEN, "127.0.0.1", 0, 10, 300, 8192, kQueue, kQueue, "zone",
                          VersionFile(dir).c_str()),
              0);
    RawPeer peers[5];
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(peers[i].Connect(server));
    // The fourth is turned away at once.
    EXPECT_TRUE(peers[3].Refused(server));
    EXPECT_EQ(server.ConnectionCount(), 3);
    EXPECT_TRUE(log.contains("未登录连接已达上限[3]")) << log.text();
    // Once one logs in, the address has room again.
    std::vector<unsigned> ids;
    ASSERT_TRUE(peers[0].Send(LoginFrame()));
    ASSERT_TRUE(Spin([&] { server.Timer(); while (server.GetMsg(*msg)) ids.push_back(msg->m_head.id); },
                     [&] { return !ids.empty(); }));
    EXPECT_TRUE(peers[4].Connect(server));
    EXPECT_EQ(server.ConnectionCount(), 4);
}

TEST(MsgLink, AClientConnectsFromTheSourceAddressItIsGiven) {
    TempDir dir;
    LogCapture log{dir};
    CMsgServer server;
    server.SetPendingPerAddress(1);
    ASSERT_EQ(server.Init(NET_STREAM_LISTEN, "127.0.0.1", 0, 10, 300, 8192, kQueue, kQueue, "zone",
                          VersionFile(dir).c_str()),
              0);
    // Each source address has its own room for connections not yet logged
    // in; a second from a full address is turned away, and an address that
    // is not this machine's fails the attempt instead of connecting from
    // another.
    struct Case {
        uint32_t source;
        int connections;  // the server's count after the attempt
        const char* logged;
    } cases[] = {
        {0x7F000002, 1, nullptr},
        {0x7F000003, 2, nullptr},
        {0x7F000002, 2, "未登录连接已达上限[1]，拒绝连接[127.0.0.2:"},
        {0xC0000201, 2, "绑定本地地址[192.0.2.1]失败"},
    };
    CMsgClient clients[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(i);
        CMsgClient& c = clients[i];
        c.SetSourceIp(k.source);
        ASSERT_TRUE(StartClient(c, server.ListenPort()));
        if (k.logged && k.source != 0x7F000002) {
            EXPECT_EQ(c.GetConnectState(), NL_FAILED);
            EXPECT_TRUE(log.contains(k.logged)) << log.text();
            continue;
        }
        ASSERT_TRUE(Spin([&] { c.Timer(); server.Timer(); },
                         [&] {
                             return k.logged ? log.contains(k.logged)
                                             : c.GetConnectState() == NL_WORKING &&
                                                   server.ConnectionCount() == k.connections;
                         }))
            << log.text();
        if (!k.logged) EXPECT_EQ(c.m_ownIp, k.source);
        EXPECT_EQ(server.ConnectionCount(), k.connections);
    }
}

// When the connections not yet in fill their total (or every slot is
// taken), a newcomer takes the place of the oldest such connection of the
// address holding the most of them, unless that address holds no more than
// the newcomer's plus one; then the newcomer is turned away.
TEST(MsgLink, ANewcomerDisplacesTheCrowdedAddressNotTheLoneOne) {
    TempDir dir;
    LogCapture log{dir};
    CMsgServer server;
    server.SetPendingPerAddress(3);
    server.SetPendingTotal(4);
    ASSERT_EQ(server.Init(NET_STREAM_LISTEN, "127.0.0.1", 0, 10, 300, 8192, kQueue, kQueue, "zone",
                          VersionFile(dir).c_str()),
              0);
    struct Step {
        uint32_t source;
        bool taken;
        int displaced;  // index of the earlier step whose connection went, or -1
    } steps[] = {
        {0x7F000002, true, -1}, {0x7F000002, true, -1}, {0x7F000002, true, -1},
        {0x7F000003, true, -1},
        // Full: .4 holds none, .2 three: .2's oldest goes.
        {0x7F000004, true, 0},
        // .2 holds two, .3 one: a second of .3 would leave them even, and .2
        // is not more than one past it.
        {0x7F000003, false, -1},
        // .5 holds none: .2 (two) is more than one past it.
        {0x7F000005, true, 1},
        // Every address holds one now: nobody is displaced for a lone one.
        {0x7F000006, false, -1},
    };
    CMsgClient clients[std::size(steps)];
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& k = steps[i];
        SCOPED_TRACE(i);
        CMsgClient& c = clients[i];
        c.SetSourceIp(k.source);
        ASSERT_TRUE(StartClient(c, server.ListenPort()));
        // Connected once, closed since.
        auto gone = [&](size_t j) {
            const CMsgClient& o = clients[j];
            const int state = o.GetConnectState();
            return state == NL_IDLE || state == NL_FAILED || (o.Head() && o.Head()->m_socket < 0);
        };
        // The client counts itself connected before the server accepts it.
        int accepted = 0;
        ASSERT_TRUE(Spin([&] { c.Timer(); server.Timer(); for (size_t j = 0; j < i; ++j) clients[j].Timer(); },
                         [&] {
                             accepted = 0;
                             for (CNetConnect* n = server.Head(); n; n = n->m_next)
                                 accepted += n->m_clientIp == k.source && n->m_clientPort == c.m_ownPort;
                             const bool settled = k.taken ? accepted == 1 : gone(i);
                             return settled && (k.displaced < 0 || gone(size_t(k.displaced)));
                         }))
            << log.text();
        for (size_t j = 0; j < i; ++j) {
            const bool shouldBeGone = int(j) == k.displaced || !steps[j].taken ||
                                      std::any_of(steps, steps + i, [&](const Step& e) { return e.displaced == int(j); });
            EXPECT_EQ(gone(j), shouldBeGone) << "step " << j;
        }
    }
    EXPECT_TRUE(log.contains("最早未进入的连接")) << log.text();
    EXPECT_TRUE(log.contains("未进入的连接总数已达上限[4]")) << log.text();
}

TEST(MsgLink, AListenerAlwaysHasAConnectionLimit) {
    TempDir dir;
    struct Case {
        int given, kept;
    } cases[] = {{3, 3}, {0, kDefaultMaxConnections}, {-1, kDefaultMaxConnections}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.given);
        CMsgServer server;
        ASSERT_EQ(server.Init(NET_STREAM_LISTEN, "127.0.0.1", 0, k.given, 300, 8192, kQueue, kQueue, "zone",
                              VersionFile(dir).c_str()),
                  0);
        EXPECT_EQ(server.m_maxConnections, k.kept);
    }
}

TEST(MsgLink, TheServerListensOnTheAddressItIsGiven) {
    TempDir dir;
    struct Case {
        const char* ip;
        bool accepted;
        uint32_t bound;
    } cases[] = {
        {"127.0.0.1", true, 0x7F000001},
        {"", true, 0x7F000001},  // no address: loopback
        {"0.0.0.0", true, 0},    // every interface, asked for
        {"not an address", false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ip);
        CMsgServer server;
        const int r =
            server.Init(NET_STREAM_LISTEN, k.ip, 0, 10, 300, 8192, kQueue, kQueue, "zone", VersionFile(dir).c_str());
        EXPECT_EQ(r == 0, k.accepted);
        if (!k.accepted) {
            EXPECT_LT(server.m_listenSocket, 0);
            continue;
        }
        uint32_t ip = 1;
        uint16_t port = 0;
        ASSERT_TRUE(vokplat::SocketLocalAddress(server.m_listenSocket, &ip, &port));
        EXPECT_EQ(ip, k.bound);
        EXPECT_EQ(port, server.ListenPort());
    }
}

TEST(MsgLink, AWriteErrorInLostSendLosesTheLinkAndReconnects) {
    // A bare loopback listener stands in for the server: it accepts, then
    // resets the connection, so the client's next write fails.
    const int listener = vokplat::TcpListen(0x7F000001, 0, 4);
    ASSERT_GE(listener, 0);
    uint16_t listenPort = 0;
    ASSERT_TRUE(vokplat::SocketLocalAddress(listener, nullptr, &listenPort));
    auto acceptOne = [&] { return vokplat::TcpAccept(listener, nullptr, nullptr); };

    Net net;
    CMsgClient client;
    ASSERT_TRUE(StartClient(client, listenPort, -1));
    int peer = -1;
    ASSERT_TRUE(net.Until([&] { client.Timer(); }, [&] {
        if (peer < 0) peer = acceptOne();
        return peer >= 0 && client.GetConnectState() == NL_WORKING;
    }));
    vokplat::TcpAbort(peer);
    // Give the reset time to arrive before the write.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    net.msg->BNetAddMsgBegin(6);
    net.msg->BNetAddMsgIntData(0, 1, kNetMsgBlock);
    ASSERT_EQ(client.MsgIn(*net.msg), 1);
    EXPECT_EQ(client.LostSend(), 0);
    EXPECT_NE(client.Timer(), NL_WORKING);
    // With reconnection on, the link comes back to the listener.
    int again = -1;
    EXPECT_TRUE(net.Until([&] { client.Timer(); }, [&] {
        if (again < 0) again = acceptOne();
        return again >= 0 && client.GetConnectState() == NL_WORKING;
    }));
    client.Release();
    if (again >= 0) vokplat::TcpClose(again);
    vokplat::TcpClose(listener);
}

TEST(MsgLink, ReconnectCounts) {
    uint32_t deadPort;
    {
        TempDir dir;
        CMsgServer gone;
        ASSERT_TRUE(StartServer(gone, dir));
        deadPort = gone.ListenPort();
    }
    struct Case {
        int count;
        int attempts;  // within the ticks below
    } cases[] = {{0, 1}, {5, 6}, {-1, 50}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.count);
        CMsgClient client;
        ASSERT_TRUE(StartClient(client, deadPort, k.count));
        int attempts = 1, last = client.GetConnectState();
        for (int i = 0; i < 150; ++i) {
            int s = client.Timer();
            if (s == NL_CONNECTING && last != NL_CONNECTING) ++attempts;
            last = s;
        }
        if (k.count >= 0) {
            EXPECT_EQ(attempts, k.attempts);
            EXPECT_EQ(client.GetConnectState(), NL_IDLE);
            EXPECT_EQ(client.GetConnectNum(), 0);
        } else {
            EXPECT_GE(attempts, k.attempts);
            EXPECT_EQ(client.GetConnectNum(), -1);
        }
    }
}

TEST(MsgLink, AnUnlimitedClientReconnectsAfterTheServerComesBack) {
    TempDir dir;
    Net net;
    auto server = std::make_unique<CMsgServer>();
    ASSERT_TRUE(StartServer(*server, dir));
    const uint32_t port = server->ListenPort();
    CMsgClient client;
    ASSERT_TRUE(StartClient(client, port, -1));
    auto tick = [&] {
        client.Timer();
        if (server) server->Timer();
    };
    ASSERT_TRUE(net.Until(tick, [&] { return server->GetMsg(*net.msg); }));
    server.reset();  // the server goes away: the client sees the loss
    std::vector<unsigned> ids;
    ASSERT_TRUE(net.Until(tick, [&] {
        while (client.GetMsg(*net.msg)) ids.push_back(net.msg->m_head.id);
        return !ids.empty();
    }));
    EXPECT_EQ(ids, std::vector<unsigned>{kNetMsgConnectionLost});
    // A new server on the same port: the client logs in again.
    server = std::make_unique<CMsgServer>();
    server->SetDeadlines(0, 0);
    ASSERT_EQ(server->Init(NET_STREAM_LISTEN, "127.0.0.1", port, 10, 300, 8192, kQueue, kQueue, "zone",
                           VersionFile(dir).c_str()),
              0);
    ASSERT_TRUE(net.Until(tick, [&] { return server->GetMsg(*net.msg) && net.msg->m_head.id == kNetMsgLogin; }));
    EXPECT_EQ(client.GetConnectNum(), -1);
}

TEST(MsgLink, BroadcastLimitAndOverflow) {
    TempDir dir;
    LogCapture log{dir};
    Net net;
    CMsgServer server;
    ASSERT_TRUE(StartServer(server, dir, 3));
    std::vector<std::unique_ptr<CMsgClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<CMsgClient>());
        ASSERT_TRUE(StartClient(*clients.back(), server.ListenPort()));
    }
    auto tick = [&] {
        for (auto& c : clients) c->Timer();
        server.Timer();
        while (server.GetMsg(*net.msg)) {
        }
    };
    // Three are taken; the fourth is refused and sees its connection lost.
    std::vector<int> lost(4), got(4);
    auto drain = [&] {
        for (size_t i = 0; i < clients.size(); ++i)
            while (clients[i]->GetMsg(*net.msg)) {
                if (net.msg->m_head.id == kNetMsgConnectionLost) ++lost[i];
                if (net.msg->m_head.id == 300) {
                    ++got[i];
                    EXPECT_EQ(net.msg->m_clientPort, clients[i]->m_ownPort);
                }
            }
    };
    ASSERT_TRUE(net.Until(tick, [&] {
        drain();
        return server.ConnectionCount() == 3 && lost[0] + lost[1] + lost[2] + lost[3] == 1;
    }));
    EXPECT_TRUE(log.contains("连接数已达上限[3]"));

    net.msg->BNetAddMsgBegin(300);
    EXPECT_EQ(server.MsgCastIn(*net.msg), 1);
    ASSERT_TRUE(net.Until(tick, [&] {
        drain();
        return got[0] + got[1] + got[2] + got[3] == 3;
    }));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i] + lost[i], 1) << i;

    // A client whose write queue overflows loses its link at once.
    CMsgClient small;
    small.SetDeadlines(0, 0);
    ASSERT_TRUE(small.Init(NET_STREAM_CLIENT, "127.0.0.1", server.ListenPort(), 300, 8192, 0, 5000, 2000, kQueue, "s",
                           "VOK.1.011", kData));
    ASSERT_TRUE(net.Until([&] { small.Timer(); }, [&] { return small.GetConnectState() == NL_WORKING; }));
    net.msg->BNetAddMsgBegin(7);
    std::vector<uint8_t> big(3000);
    net.msg->BNetAddMsgData(0, int(big.size()), big.data(), kNetMsgBlock);
    EXPECT_EQ(small.MsgIn(*net.msg), 0);
    ASSERT_EQ(small.GetMsg(*net.msg), 1);
    EXPECT_EQ(net.msg->m_head.id, kNetMsgConnectionLost);
}

TEST(MsgLink, NamesAndVersionsTooLongAreRefused) {
    CMsgClient client;
    std::string name30(30, 'n'), version50(50, 'v');
    EXPECT_FALSE(client.Init(NET_STREAM_CLIENT, "127.0.0.1", 1, 300, 8192, 0, 100, kQueue, kQueue, name30.c_str(),
                             "VOK.1.011", kData));
    EXPECT_FALSE(client.Init(NET_STREAM_CLIENT, "127.0.0.1", 1, 300, 8192, 0, 100, kQueue, kQueue, "ok",
                             version50.c_str(), kData));
    EXPECT_EQ(client.GetConnectState(), NL_IDLE);
}

TEST(MsgLink, PythonPeerLogsInToOurServer) {
    TempDir dir;
    Net net;
    CMsgServer server;
    ASSERT_TRUE(StartServer(server, dir));
    PythonPeer good("connect " + std::to_string(server.ListenPort()) + " echo --login VOK.1.011 " + kData);
    PythonPeer bad("connect " + std::to_string(server.ListenPort()) + " echo --login VOK.0.001 nope");
    int logins = 0, echoes = 0, lost = 0;
    EXPECT_TRUE(net.Until(
        [&] {
            server.Timer();
            while (server.GetMsg(*net.msg)) {
                unsigned id = net.msg->m_head.id;
                if (id <= 3) {
                    ++logins;
                    // Say something to each client; it comes back.
                    net.msg->BNetAddMsgBegin(500);
                    net.msg->BNetAddMsgIntData(0, 77, kNetMsgBlock);
                    server.MsgIn(*net.msg);
                } else if (id == 500) {
                    // Only the peer that logged in is heard; the other's
                    // echo closed its connection unread. Closing this one
                    // ends the good peer.
                    ++echoes;
                    server.DelSockConn(*net.msg);
                } else if (id == kNetMsgConnectionLost) {
                    ++lost;
                }
            }
        },
        [&] { return lost == 2; }))
        << logins << " " << echoes << " " << lost;
    EXPECT_EQ(logins, 2);
    EXPECT_EQ(echoes, 1);
    good.Join();
    bad.Join();
    EXPECT_EQ(good.Code(), 0) << good.Output();
    EXPECT_NE(good.Output().find("login reply 1\n"), std::string::npos) << good.Output();
    EXPECT_NE(bad.Output().find("login reply 2 3\n"), std::string::npos) << bad.Output();
}

TEST(MsgLink, OurClientLogsInToThePythonPeer) {
    for (const char* data : {kData, "other"}) {
        SCOPED_TRACE(data);
        TempDir dir;
        Net net;
        PythonPeer py("serve " + dir.file("port") + " echo --data-version " + kData);
        int port = voktest::WaitForPortFile(dir.file("port"), py);
        ASSERT_GT(port, 0) << py.Output();
        CMsgClient client;
        ASSERT_TRUE(StartClient(client, uint32_t(port), 0, "VOK.1.011", data));
        std::vector<unsigned> ids;
        ASSERT_TRUE(net.Until([&] { client.Timer(); },
                              [&] {
                                  while (client.GetMsg(*net.msg)) ids.push_back(net.msg->m_head.id);
                                  return !ids.empty();
                              }));
        EXPECT_EQ(ids[0], std::strcmp(data, kData) == 0 ? kNetMsgLogin : kNetMsgDataVersionWrong);
        // Then ordinary messages echo back.
        net.msg->BNetAddMsgBegin(600);
        net.msg->BNetAddMsgData(1, 6, "hello", kNetMsgBlock);
        client.MsgIn(*net.msg);
        ASSERT_TRUE(net.Until([&] { client.Timer(); }, [&] { return client.GetMsg(*net.msg) == 1; }));
        EXPECT_EQ(net.msg->m_head.id, 600u);
        EXPECT_EQ(net.msg->m_head.srcPort, client.m_ownPort);
        client.Release();
        py.Join();
        EXPECT_EQ(py.Code(), 0) << py.Output();
    }
}
