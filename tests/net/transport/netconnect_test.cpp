// The frame transport: frame layout, batching and compression, hostile
// frames written by the Python peer, delivery in pieces, and thousands of
// messages exchanged with the Python peer over real TCP in both roles.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/ByteWriter.h"
#include "net/transport/NetConnect.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace VokNet;
using VokD3D::ByteCursor;
using VokD3D::ByteWriter;
using voktest::LogCapture;
using voktest::ManualClock;
using voktest::PythonPeer;
using voktest::SocketPair;
using voktest::TempDir;

namespace {

// Drives CNetConnect objects by hand, one call at a time, to pin down the bytes they put on a
// socket and the messages they take off one. PushMsg places a message on m_write.queue, SendStep
// packs what is queued into frames, ReadFrames turns arriving bytes into messages on m_read.queue,
// and Pop hands them to the test. Where sending is tested, time comes from a ManualClock, so small
// messages leave once the test moves the clock past the interval. The earlier tests run over a
// SocketPair in one thread; the last two make the same calls against a Python process.
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kLinkQueue = 3200000;

// A connection with its own work message and scratch block, as a link
// would hand them over.
struct Conn {
    // The first address pair belongs to the client side of the connection. A client end passes its
    // own address there, while a listening end passes the address of the peer it accepted. The 300
    // given to Init is the send interval that the clock steps of 301 are chosen to pass.
    explicit Conn(int streamType, int socket, uint32_t readQueue = kLinkQueue, uint32_t ownIp = kLoopback,
                  uint32_t ownPort = 4000, uint32_t serverIp = kLoopback, uint32_t serverPort = 5000)
        : work(std::make_unique<CVokNetMsg>()), scratch(new uint8_t[kNetScratchSize]) {
        EXPECT_TRUE(c.Init(streamType, socket, ownIp, ownPort, serverIp, serverPort, 300, 8192, kLinkQueue, readQueue,
                           "test", work.get(), scratch.get()));
    }
    // The connection is handed raw pointers to these two buffers, so c is declared after them:
    // members are destroyed in reverse order, and c is gone before the memory it works in.
    std::unique_ptr<CVokNetMsg> work;
    std::unique_ptr<uint8_t[]> scratch;
    CNetConnect c;
};

// A message with one item whose wire form is exactly `wireSize` bytes.
void Fill(CVokNetMsg& m, unsigned id, int wireSize, uint32_t seed = 1) {
    m.BNetAddMsgBegin(id);
    // The 24 bytes taken off are the 20-byte message head and the 4-byte item header, so wireSize
    // 40 leaves 16 bytes of content. wireSize must be at least 24, as a negative difference would
    // turn into a huge vector size.
    std::vector<uint8_t> v(size_t(wireSize - 24));
    std::mt19937 rng(seed);
    for (auto& b : v) b = uint8_t(rng());
    ASSERT_TRUE(m.BNetAddMsgData(0, int(v.size()), v.data(), 0));
    ASSERT_EQ(m.MsgSize(), wireSize);
}

// Collects what has arrived so far and stops at the first read that yields nothing. It needs a
// socket whose reads return at once: the first test calls it before anything has been sent.
std::vector<uint8_t> Drain(int fd) {
    std::vector<uint8_t> out;
    uint8_t buf[65536];
    long n;
    while ((n = vokplat::TcpRead(fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
}

struct FrameHead {
    uint8_t flags;
    uint32_t count, length;
};
std::vector<FrameHead> Heads(const std::vector<uint8_t>& bytes) {
    std::vector<FrameHead> out;
    size_t at = 0;
    while (at + 12 <= bytes.size()) {
        FrameHead h{bytes[at], ByteCursor::U16At(&bytes[at + 2]), ByteCursor::U32At(&bytes[at + 4])};
        out.push_back(h);
        at += 12 + h.length;
    }
    // A body cut short leaves the position past the end, and a cut header leaves it before the
    // end, so equality shows that the bytes were whole frames and nothing else.
    EXPECT_EQ(at, bytes.size());
    return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::string s = voktest::ReadWholeFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

TEST(NetConnect, SmallMessagesWaitForTheIntervalAndLeaveInOneInvertedFrame) {
    ManualClock clock;
    SocketPair sp;
    Conn a(NET_STREAM_LISTEN, sp.fd[0]);
    auto m = std::make_unique<CVokNetMsg>();
    Fill(*m, 7, 40);
    std::vector<uint8_t> wire(40);
    m->WriteWire(wire.data());
    // The queue keeps its own copy, so one object can be pushed twice. The frame body is then the
    // same 40 bytes repeated, which the i % 40 below relies on.
    ASSERT_TRUE(CMsgQueue::PushMsg(a.c.m_write.queue, *m));
    ASSERT_TRUE(CMsgQueue::PushMsg(a.c.m_write.queue, *m));
    clock.Advance(300);  // not more than the interval yet
    EXPECT_EQ(a.c.SendStep(), 1);
    EXPECT_TRUE(Drain(sp.fd[1]).empty());
    clock.Advance(1);
    EXPECT_EQ(a.c.SendStep(), 1);
    auto bytes = Drain(sp.fd[1]);
    ASSERT_EQ(bytes.size(), 12u + 80);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(ByteCursor::U16At(&bytes[2]), 2u);
    EXPECT_EQ(ByteCursor::U32At(&bytes[4]), 80u);
    for (int i = 0; i < 80; ++i) ASSERT_EQ(bytes[12 + i], uint8_t(~wire[i % 40])) << i;
    EXPECT_TRUE(a.c.m_write.queue.IsEmpty());
}

TEST(NetConnect, CompressionFromOneThousandBytesAndFramesClosedPastSixteenThousand) {
    ManualClock clock;
    SocketPair sp;
    Conn a(NET_STREAM_LISTEN, sp.fd[0]);
    auto m = std::make_unique<CVokNetMsg>();
    for (int size : {999, 1000}) {
        Fill(*m, 7, size);
        ASSERT_TRUE(CMsgQueue::PushMsg(a.c.m_write.queue, *m));
        clock.Advance(301);
        ASSERT_EQ(a.c.SendStep(), 1);
        auto heads = Heads(Drain(sp.fd[1]));
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_EQ(heads[0].flags, size == 999 ? 0 : 1) << size;
        // Random bytes do not compress: the stored form adds its flag word.
        EXPECT_EQ(heads[0].length, size == 999 ? 999u : 1004u);
    }
    // Three 9,000-byte messages: the second closes the first frame
    // (18,000 > 16,000), the third goes in a second frame of the same step.
    for (int i = 0; i < 3; ++i) {
        Fill(*m, 7, 9000, uint32_t(i));
        ASSERT_TRUE(CMsgQueue::PushMsg(a.c.m_write.queue, *m));
    }
    clock.Advance(301);
    ASSERT_EQ(a.c.SendStep(), 1);
    auto heads = Heads(Drain(sp.fd[1]));
    // The size is compared after a message has been added, so a frame may pass 16,000 bytes: at
    // 9,000 it stays open, at 18,000 it is closed with both messages inside.
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].count, 2u);
    EXPECT_EQ(heads[1].count, 1u);
}

TEST(NetConnect, BuffersAreTakenOnFirstUseAndGivenBackOnceDrainedAndQuiet) {
    ManualClock clock;
    SocketPair sp;
    Conn a(NET_STREAM_CLIENT, sp.fd[0]), b(NET_STREAM_LISTEN, sp.fd[1]);
    // Queues of 3.2 MB each way cost nothing until something arrives.
    EXPECT_EQ(a.c.ReservedBytes(), 0u);
    EXPECT_EQ(b.c.ReservedBytes(), 0u);
    auto m = std::make_unique<CVokNetMsg>();
    // Steps both ends in turn, so the reader keeps emptying the socket that the writer fills. The
    // clock stands still in here; passing true makes SendStep send without waiting for the
    // interval. The round limit ends the loop if messages go missing, and the count after it
    // reports the loss.
    auto exchange = [&](size_t expected, const std::function<void(CVokNetMsg&)>& seen) {
        size_t got = 0;
        for (int i = 0; i < 100000 && got < expected; ++i) {
            ASSERT_EQ(a.c.SendStep(true), 1);
            ASSERT_GE(b.c.ReadFrames(), 0);
            while (b.c.m_read.queue.Pop(*m) == 1) {
                seen(*m);
                ++got;
            }
        }
        EXPECT_EQ(got, expected);
    };
    Fill(*m, 1, 40);
    ASSERT_TRUE(CMsgQueue::PushMsg(a.c.m_write.queue, *m));
    exchange(1, [](CVokNetMsg&) {});
    EXPECT_LT(a.c.ReservedBytes(), 16384u);
    EXPECT_LT(b.c.ReservedBytes(), 16384u);

    // A burst of 1.8 MB: the rings grow to hold it, every message arrives
    // whole and in order, and the storage goes back once it has passed.
    std::vector<std::vector<uint8_t>> sent;
    for (uint32_t i = 0; i < 200; ++i) {
        Fill(*m, 100 + i, 9000, i);
        sent.emplace_back(m->Items(), m->Items() + m->m_head.dataLength);
        ASSERT_TRUE(CMsgQueue::PushMsg(a.c.m_write.queue, *m));
    }
    // A 9,000-byte message has 8,980 bytes of items and takes 60 + 8,980 bytes plus a 4-byte
    // length word in the ring. That is 9,044 each and 1,808,800 for 200.
    EXPECT_GT(a.c.m_write.queue.Reserved(), 1800000u);
    size_t k = 0;
    exchange(200, [&](CVokNetMsg& got) {
        ASSERT_LT(k, sent.size());
        EXPECT_EQ(got.m_head.id, 100 + k);
        EXPECT_TRUE(std::equal(sent[k].begin(), sent[k].end(), got.Items()));
        ++k;
    });
    EXPECT_GT(b.c.ReservedBytes(), 16384u);  // kept while traffic may go on
    // Two looks are needed. The first, without a wait, finds that traffic came since the last look
    // and starts the quiet period; the second, kMsgQueueIdleMs later, finds it over and releases
    // the storage.
    for (uint32_t wait : {0u, kMsgQueueIdleMs}) {
        clock.Advance(wait);
        a.c.ReleaseIdle(clock.Now());
        b.c.ReleaseIdle(clock.Now());
    }
    EXPECT_LT(a.c.ReservedBytes(), 16384u);
    EXPECT_LT(b.c.ReservedBytes(), 16384u);
}

TEST(NetConnect, FramesOfThePythonPeerGoodAndHostile) {
    TempDir dir;
    LogCapture log{dir};
    PythonPeer py("frame-cases " + dir.path());
    py.Join();
    ASSERT_EQ(py.Code(), 0) << py.Output();
    struct Case {
        const char* name;
        int result;  // below 0: the code; else the messages queued
        const char* log;
    } cases[] = {
        {"ok_two", 2, nullptr},
        {"ok_999", 1, nullptr},
        {"ok_1000", 1, nullptr},
        {"ok_two_frames", 2, nullptr},
        {"crc_counter_off", NET_FRAME_CRC, "crc error"},
        {"count_zero", NET_FRAME_INVALID, nullptr},
        {"sizes_short", NET_FRAME_INVALID, nullptr},
        {"sizes_long", NET_FRAME_INVALID, nullptr},
        {"flags_two", NET_FRAME_INVALID, nullptr},
        {"too_large", NET_FRAME_TOO_LARGE, nullptr},
        {"lost_forged", NET_FRAME_INVALID, "对端发来连接断开消息"},
        {"item_chain", NET_FRAME_INVALID, nullptr},
        {"bad_expansion", NET_FRAME_INVALID, "数据包解压失败"},
        {"ends_after_control", NET_FRAME_INVALID, "数据包解压失败"},
    };
    auto m = std::make_unique<CVokNetMsg>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair sp;
        // This address differs from the defaults of Conn, so the checks on source and client port
        // below can tell a stamped value from a default one.
        Conn b(NET_STREAM_LISTEN, sp.fd[1], kLinkQueue, 0x0A000002, 6000);
        auto frame = ReadFile(dir.file(std::string(c.name) + ".frame"));
        ASSERT_EQ(vokplat::TcpWrite(sp.fd[0], frame.data(), frame.size()), long(frame.size()));
        int r = b.c.ReadFrames();
        if (c.result < 0) {
            EXPECT_EQ(r, c.result);
            if (c.log) {
                EXPECT_TRUE(log.contains(c.log));
            }
            continue;
        }
        EXPECT_EQ(r, int(frame.size()));
        int n = 0;
        while (b.c.m_read.queue.Pop(*m) == 1) {
            ++n;
            // A listening end names the peer as the source and the connection.
            EXPECT_EQ(m->m_head.srcIp, 0x0A000002u);
            EXPECT_EQ(m->m_head.srcPort, 6000u);
            EXPECT_EQ(m->m_clientPort, 6000u);
            EXPECT_EQ(m->m_serverPort, 5000u);
        }
        EXPECT_EQ(n, c.result);
    }

    // The same two frames arriving one byte at a time: each is taken when
    // its last byte is in, and not before.
    SocketPair sp;
    Conn b(NET_STREAM_LISTEN, sp.fd[1]);
    auto frames = ReadFile(dir.file("ok_two_frames.frame"));
    const size_t firstEnd = 12 + ByteCursor::U32At(&frames[4]);
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(vokplat::TcpWrite(sp.fd[0], &frames[i], 1), 1);
        // A call reports the one byte it took even when no frame is complete yet; the connection
        // holds the bytes until the rest arrives.
        ASSERT_EQ(b.c.ReadFrames(), 1);
        const uint32_t used = b.c.m_read.queue.Used();
        if (i + 1 < firstEnd) {
            ASSERT_EQ(used, 0u) << i;
        }
        if (i + 1 == firstEnd) {
            EXPECT_GT(used, 0u);
        }
    }
    EXPECT_EQ(b.c.m_held, 0);
    EXPECT_EQ(b.c.m_read.queue.Pop(*m), 1);
    EXPECT_EQ(b.c.m_read.queue.Pop(*m), 1);
    EXPECT_EQ(m->m_head.dataLength, 5000 - 20);
}

TEST(NetConnect, AFullReadQueueFailsTheFrame) {
    ManualClock clock;
    SocketPair sp;
    Conn a(NET_STREAM_CLIENT, sp.fd[0]);
    // A 100-byte message has 80 bytes of items and takes 60 + 80 + 4 = 144 bytes in the ring. Two
    // make 288 and fit in 300; a third would need 432.
    Conn b(NET_STREAM_LISTEN, sp.fd[1], 300);
    auto m = std::make_unique<CVokNetMsg>();
    Fill(*m, 7, 100);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(CMsgQueue::PushMsg(a.c.m_write.queue, *m));
    clock.Advance(301);
    ASSERT_EQ(a.c.SendStep(), 1);
    // The four messages arrive in one frame but are queued one after another. The third is refused
    // and fails the call, without taking back the two before it.
    EXPECT_EQ(b.c.ReadFrames(), NET_FRAME_QUEUE_FULL);
    // What fitted is still there for the owner.
    EXPECT_EQ(b.c.m_read.queue.Pop(*m), 1);
    EXPECT_EQ(b.c.m_read.queue.Pop(*m), 1);
}

TEST(NetConnect, OneReadTakesAtMostItsBudget) {
    ManualClock clock;
    SocketPair sp;
    Conn a(NET_STREAM_CLIENT, sp.fd[0]);
    Conn b(NET_STREAM_LISTEN, sp.fd[1]);
    auto m = std::make_unique<CVokNetMsg>();
    long sent = 0;
    for (int i = 0; i < 40; ++i) {
        Fill(*m, 7, 8000, uint32_t(i));
        ASSERT_TRUE(CMsgQueue::PushMsg(a.c.m_write.queue, *m));
    }
    clock.Advance(301);
    a.c.SendStep();
    sent = long(vokplat::GetNetStats().bytesSent);
    (void)sent;
    int r = b.c.ReadFrames();
    EXPECT_GT(r, 0);
    EXPECT_LE(r, kFrameReadBudget);
}

TEST(NetConnect, APeerThatTakesNothingFailsTheConnectionAfterTheEmptyWriteLimit) {
    TempDir dir;
    LogCapture log{dir};
    ManualClock clock;
    SocketPair sp;
    Conn a(NET_STREAM_CLIENT, sp.fd[0]);
    auto m = std::make_unique<CVokNetMsg>();
    int r = 1, calls = 0;
    // Fill the socket until a frame stays pending, then keep stepping.
    for (int i = 0; i < 2000 && r == 1 && !a.c.HasPending(); ++i) {
        // A 30,000-byte message passes the 16,000-byte frame limit by itself, so it closes its
        // frame at once. Nobody reads the other end of the pair, so the socket buffers fill until
        // a frame cannot be written out and stays pending.
        Fill(*m, 7, 30000, uint32_t(i));
        CMsgQueue::PushMsg(a.c.m_write.queue, *m);
        clock.Advance(301);
        r = a.c.SendStep();
    }
    ASSERT_TRUE(a.c.HasPending());
    while (r == 1 && calls < 5000) {
        // The clock no longer moves here: the limit counts steps in which the socket takes
        // nothing, not the time that passes.
        r = a.c.SendStep();
        ++calls;
    }
    EXPECT_EQ(r, -2);
    EXPECT_GE(calls, 1001);
    EXPECT_LE(calls, 1003);
    EXPECT_TRUE(log.contains("连续N次写失败"));
    EXPECT_EQ(a.c.m_state, 4);
}

namespace {

// Runs the connection as an echo: every message read goes back out.
void Echo(CNetConnect& c, CVokNetMsg& m, ManualClock& clock, const PythonPeer& py) {
    // Runs until the peer process ends, moving the clock by 301 each round so that what was just
    // read is due for sending. A negative read ends the loop without a test failure of its own;
    // the caller judges the run by the exit code and output of the peer.
    while (!py.Done()) {
        int r = c.ReadFrames();
        if (r < 0) break;
        while (c.m_read.queue.Pop(m) == 1) ASSERT_TRUE(CMsgQueue::PushMsg(c.m_write.queue, m));
        clock.Advance(301);
        ASSERT_EQ(c.SendStep(), 1);
    }
}

}  // namespace

TEST(NetConnect, ExchangesThousandsOfMessagesWithThePythonPeerAsClient) {
    ManualClock clock;
    int l = vokplat::TcpListen(kLoopback, 0, 4);
    uint16_t port = 0;
    ASSERT_TRUE(vokplat::SocketLocalAddress(l, nullptr, &port));
    PythonPeer py("connect " + std::to_string(port) + " send 21 2000 --stamped");
    int s = -1;
    uint32_t peerIp = 0;
    uint16_t peerPort = 0;
    while ((s = vokplat::TcpAccept(l, &peerIp, &peerPort)) < 0 && !py.Done()) std::this_thread::yield();
    // The wait above also ends when the peer exits without connecting. No socket was accepted in
    // that case, and the test stops here instead of hanging.
    ASSERT_GE(s, 0);
    Conn b(NET_STREAM_LISTEN, s, kLinkQueue, peerIp, peerPort, kLoopback, port);
    auto m = std::make_unique<CVokNetMsg>();
    Echo(b.c, *m, clock, py);
    py.Join();
    EXPECT_EQ(py.Code(), 0) << py.Output();
    EXPECT_NE(py.Output().find("echoed 2000"), std::string::npos) << py.Output();
    vokplat::TcpClose(s);
    vokplat::TcpClose(l);
}

TEST(NetConnect, ExchangesThousandsOfMessagesWithThePythonPeerAsServer) {
    ManualClock clock;
    TempDir dir;
    PythonPeer py("serve " + dir.file("port") + " echo");
    int port = voktest::WaitForPortFile(dir.file("port"), py);
    ASSERT_GT(port, 0) << py.Output();
    int s = vokplat::TcpOpen();
    int r = vokplat::TcpConnect(s, kLoopback, uint16_t(port));
    while (r == 0) r = vokplat::TcpConnectCheck(s);
    ASSERT_EQ(r, 1);
    uint32_t ownIp = 0;
    uint16_t ownPort = 0;
    ASSERT_TRUE(vokplat::SocketLocalAddress(s, &ownIp, &ownPort));
    Conn a(NET_STREAM_CLIENT, s, kLinkQueue, ownIp, ownPort, kLoopback, uint32_t(port));

    // Random messages in random bursts; each comes back with our address as
    // its source, as a client end stamps it.
    std::mt19937 rng(9);
    auto m = std::make_unique<CVokNetMsg>(), got = std::make_unique<CVokNetMsg>();
    std::vector<std::vector<uint8_t>> sent;
    size_t back = 0;
    const size_t total = 2000;
    // Bounded by wall time since the last bytes arrived: the Python peer
    // may be slow on a busy machine.
    auto lastProgress = std::chrono::steady_clock::now();
    while (back < total && std::chrono::steady_clock::now() - lastProgress < std::chrono::seconds(30)) {
        // A burst starts with at most 299 messages outstanding and adds 1 to 40, so no more than
        // 339 are under way at once. The random condition leaves rounds without sending, which
        // varies the batches.
        if (sent.size() < total && sent.size() - back < 300 && rng() % 3 == 0) {
            for (int k = int(rng() % 40); k >= 0 && sent.size() < total; --k) {
                m->BNetAddMsgBegin(100 + rng() % 500);
                m->m_head.subId = int32_t(rng());
                m->m_clientIp = ownIp;
                m->m_clientPort = ownPort;
                for (int items = int(rng() % 6); items > 0; --items) {
                    std::vector<uint8_t> v(rng() % 16 ? rng() % 64 : rng() % 8000);
                    for (auto& x : v) x = uint8_t(rng() % 7);  // compressible and not
                    if (rng() % 2)
                        for (auto& x : v) x = uint8_t(rng());
                    // Up to five items of as much as 7,999 bytes can exceed the room of a message.
                    // Such an item is refused and the message keeps the ones it has, so the result
                    // is ignored: the expected bytes are taken from the finished message.
                    m->BNetAddMsgData(int(rng() % 65536), int(v.size()), v.data(), kNetMsgBlock);
                }
                ASSERT_TRUE(CMsgQueue::PushMsg(a.c.m_write.queue, *m));
                std::vector<uint8_t> w(m->MsgSize());
                m->WriteWire(w.data());
                // Bytes 4 to 11 of the wire form hold the source address and port. They are
                // overwritten in the expected copy because the sending client end puts its own
                // address there.
                ByteWriter source(w.data(), w.size());
                source.Seek(4);
                source.U32(ownIp);
                source.U32(ownPort);
                sent.push_back(w);
            }
        }
        clock.Advance(301);
        ASSERT_EQ(a.c.SendStep(), 1);
        int r2 = a.c.ReadFrames();
        ASSERT_GE(r2, 0);
        // Only arriving bytes count as progress. Sending does not extend the deadline, so a peer
        // that stops answering ends the loop after 30 seconds.
        if (r2 > 0) lastProgress = std::chrono::steady_clock::now();
        while (a.c.m_read.queue.Pop(*got) == 1) {
            ASSERT_LT(back, sent.size());
            std::vector<uint8_t> w(got->MsgSize());
            got->WriteWire(w.data());
            ASSERT_EQ(w, sent[back]) << back;
            ++back;
        }
    }
    EXPECT_EQ(back, total);
    // Join waits for the peer to exit, so our end is closed first to let the server see the
    // connection finish.
    vokplat::TcpClose(s);
    py.Join();
    EXPECT_EQ(py.Code(), 0) << py.Output();
}
