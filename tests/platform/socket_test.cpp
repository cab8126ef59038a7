// The non-blocking TCP layer on loopback: connect, accept, read, write,
// the ends of a connection, and a poll group over many sockets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/Socket.h"

using namespace vokplat;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

struct Listener {
    Listener() {
        fd = TcpListen(kLoopback, 0, 128);
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(SocketLocalAddress(fd, nullptr, &port));
    }
    ~Listener() { TcpClose(fd); }
    int fd = -1;
    uint16_t port = 0;
};

// Waits (without sleeping) until `done` holds; the kernel finishes loopback
// connects within a few spins.
template <class F>
bool Spin(F done) {
    for (int i = 0; i < 2000000; ++i)
        if (done()) return true;
    return false;
}

std::pair<int, int> ConnectedPair(Listener& l) {
    int c = TcpOpen();
    EXPECT_GE(TcpConnect(c, kLoopback, l.port), 0);
    int a = -1;
    EXPECT_TRUE(Spin([&] { return (a = TcpAccept(l.fd, nullptr, nullptr)) >= 0; }));
    EXPECT_TRUE(Spin([&] { return TcpConnectCheck(c) == 1; }));
    return {c, a};
}

}  // namespace

TEST(Socket, ConnectAcceptAndMoveBytesBothWays) {
    Listener l;
    int c = TcpOpen();
    ASSERT_GE(c, 0);
    ASSERT_GE(TcpConnect(c, kLoopback, l.port), 0);
    int a = -1;
    uint32_t peerIp = 0;
    uint16_t peerPort = 0;
    ASSERT_TRUE(Spin([&] { return (a = TcpAccept(l.fd, &peerIp, &peerPort)) >= 0; }));
    ASSERT_TRUE(Spin([&] { return TcpConnectCheck(c) == 1; }));
    uint32_t ownIp = 0;
    uint16_t ownPort = 0;
    ASSERT_TRUE(SocketLocalAddress(c, &ownIp, &ownPort));
    EXPECT_EQ(peerIp, kLoopback);
    EXPECT_EQ(peerPort, ownPort);
    uint16_t p2 = 0;
    ASSERT_TRUE(SocketPeerAddress(c, nullptr, &p2));
    EXPECT_EQ(p2, l.port);

    char buf[16];
    EXPECT_EQ(TcpRead(a, buf, sizeof buf), 0);  // nothing yet: no wait, no error
    EXPECT_EQ(TcpWrite(c, "hello", 5), 5);
    long n = 0;
    ASSERT_TRUE(Spin([&] { return (n = TcpRead(a, buf, sizeof buf)) != 0; }));
    ASSERT_EQ(n, 5);
    EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);
    EXPECT_EQ(TcpWrite(a, "x", 1), 1);
    ASSERT_TRUE(Spin([&] { return TcpRead(c, buf, 1) == 1; }));

    // An orderly close reads as "message end"; writing to a dead peer fails
    // without a signal.
    long before = GetNetStats().openSockets;
    EXPECT_TRUE(TcpClose(c));
    EXPECT_EQ(GetNetStats().openSockets, before - 1);
    ASSERT_TRUE(Spin([&] { return TcpRead(a, buf, sizeof buf) == -1; }));
    EXPECT_EQ(NetLastError(), NET_ERR_MESSAGE_END);
    long w = 0;
    Spin([&] { return (w = TcpWrite(a, buf, sizeof buf)) < 0; });
    EXPECT_EQ(w, -1);
    EXPECT_EQ(NetLastError(), NET_ERR_CONNECTION);
    TcpClose(a);
}

TEST(Socket, RefusedConnectAndNothingPending) {
    uint16_t freePort;
    {
        Listener l;
        freePort = l.port;
    }
    int c = TcpOpen();
    int r = TcpConnect(c, kLoopback, freePort);
    if (r == 0) {
        ASSERT_TRUE(Spin([&] { return (r = TcpConnectCheck(c)) != 0; }));
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(NetLastError(), NET_ERR_CONNECTION);
    TcpClose(c);

    Listener l;
    EXPECT_EQ(TcpAccept(l.fd, nullptr, nullptr), -1);
    EXPECT_EQ(NetLastError(), NET_ERR_NONE);
    EXPECT_EQ(TcpRead(-1, nullptr, 1), -1);
    EXPECT_EQ(NetLastError(), NET_ERR_INVALID_SOCKET);
    EXPECT_FALSE(NetErrorText(NET_ERR_MESSAGE_END).empty());
    // A port in use cannot be listened on twice.
    EXPECT_EQ(TcpListen(kLoopback, l.port, 4), -1);
    EXPECT_EQ(NetLastError(), NET_ERR_SYSTEM);
    EXPECT_NE(NetSystemError(), 0);
    EXPECT_FALSE(NetErrorText(NET_ERR_SYSTEM).empty());
}

TEST(Socket, PollGroupReportsReadableAndClosedSocketsAmongMany) {
    Listener l;
    PollGroup g;
    ASSERT_TRUE(g.Create());
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < 300; ++i) {
        pairs.push_back(ConnectedPair(l));
        ASSERT_TRUE(g.Add(pairs.back().second));
    }
    EXPECT_EQ(g.Count(), 300);
    std::vector<int> ready(1000);
    EXPECT_EQ(g.Poll(ready.data(), 1000), 0);

    // Three write, one closes: those four are reported, the others not.
    TcpWrite(pairs[7].first, "a", 1);
    TcpWrite(pairs[150].first, "b", 1);
    TcpWrite(pairs[299].first, "c", 1);
    TcpClose(pairs[42].first);
    pairs[42].first = -1;
    std::vector<int> want = {pairs[7].second, pairs[150].second, pairs[299].second, pairs[42].second};
    std::sort(want.begin(), want.end());
    std::vector<int> got;
    ASSERT_TRUE(Spin([&] {
        int n = g.Poll(ready.data(), 1000);
        got.assign(ready.begin(), ready.begin() + std::max(n, 0));
        std::sort(got.begin(), got.end());
        return got == want;
    }));
    // A socket taken out of the group is no longer reported.
    ASSERT_TRUE(g.Remove(pairs[42].second));
    EXPECT_FALSE(g.Remove(pairs[42].second));
    int n = g.Poll(ready.data(), 1000);
    for (int i = 0; i < n; ++i) EXPECT_NE(ready[i], pairs[42].second);
    // At most `max` are handed out per call.
    EXPECT_LE(g.Poll(ready.data(), 2), 2);

    for (auto& p : pairs) {
        if (p.first >= 0) TcpClose(p.first);
        TcpClose(p.second);
    }
    g.Destroy();
    EXPECT_EQ(g.Poll(ready.data(), 10), -1);
    EXPECT_EQ(NetLastError(), NET_ERR_GROUP);
}

TEST(Socket, ResolvesNamesAndRefusesUnknownOnes) {
    uint32_t ip = 0;
    EXPECT_TRUE(ResolveIPv4("127.0.0.1", &ip));
    EXPECT_EQ(ip, kLoopback);
    EXPECT_TRUE(ResolveIPv4("localhost", &ip));
    EXPECT_EQ(ip >> 24, 127u);
    EXPECT_FALSE(ResolveIPv4("no-such-host.invalid", &ip));
    EXPECT_EQ(NetLastError(), NET_ERR_NOT_FOUND);
}
