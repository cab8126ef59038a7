// The message object, its ring queue and the address helpers; messages are
// cross-checked both ways with the Python codec in tools/voknet.py, which
// was written from the byte layout alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "engine/foundation/io/ByteCursor.h"
#include "net/transport/MsgQueue.h"
#include "net/transport/NetUtil.h"
#include "net/transport/VokNetMsg.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestPaths.h"

using namespace VokNet;
using voktest::LogCapture;
using voktest::TempDir;

namespace {

// Checks CVokNetMsg, CMsgQueue and the address functions against sizes worked out by hand, random
// data and a Python codec. A message is filled by BNetAddMsgBegin and the add calls after it, then
// read by BNetGetMsgBegin and get calls that move a cursor from item to item. WriteWire and
// ReadWire convert it to and from the wire form, a 20-byte head followed by the items. The queue
// stores a longer form, 60 bytes plus the items, behind a 4-byte length word, and the expected
// ring positions and limits follow from these sizes.
std::unique_ptr<CVokNetMsg> NewMsg() { return std::make_unique<CVokNetMsg>(); }

std::string Hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// The description line tools/voknet.py prints for a message.
std::string Describe(CVokNetMsg& m) {
    std::ostringstream o;
    o << m.m_head.id << ' ' << m.m_head.srcIp << ' ' << m.m_head.srcPort << ' ' << m.m_head.subId << ' '
      << m.m_head.itemCount;
    m.BNetGetMsgBegin();
    std::vector<uint8_t> buf(kNetMsgItemArea);
    for (unsigned i = 0; i < m.m_head.itemCount; ++i) {
        // The get calls do not report an item's key, so it is taken from the item header at the
        // cursor, low byte first. This must come before BNetGetMsgData, which moves the cursor on
        // to the next item.
        uint16_t key = uint16_t(m.Items()[m.m_cursor] | m.Items()[m.m_cursor + 1] << 8);
        EXPECT_TRUE(m.BNetGetMsgData(buf.data(), int(buf.size())));
        o << ' ' << key << ':' << Hex(buf.data(), size_t(m.m_lastItemLength));
    }
    return o.str();
}

std::string RunPython(const std::string& args) {
    std::string cmd = "python3 " + voktest::SourcePath("tools/voknet.py") + " " + args;
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << cmd;
    return out;
}

}  // namespace

TEST(NetMsg, SizesItemsAndReadingInOrder) {
    TempDir dir;
    LogCapture log{dir};
    auto m = NewMsg();
    m->BNetAddMsgBegin(14);
    EXPECT_TRUE(m->BNetAddMsgIntData(8000, -7, 0));
    EXPECT_TRUE(m->BNetAddMsgData(1, 5, "abcd", 0));
    EXPECT_EQ(m->m_head.itemCount, 2);
    // Each item has a 4-byte header: 4 + 4 for the integer and 4 + 5 for the text with its
    // terminator make 17. The wire form adds 20, giving 37, and the queue form adds 60, giving 77.
    EXPECT_EQ(m->m_head.dataLength, 17);
    EXPECT_EQ(m->MsgSize(), 37);
    EXPECT_EQ(m->FullMsgSize(), 77);

    // Items are taken by position, whatever their keys.
    m->BNetGetMsgBegin();
    int32_t v = 0;
    EXPECT_TRUE(m->BNetGetMsgIntData(v));
    EXPECT_EQ(v, -7);
    char text[8] = "xxxxxxx";
    EXPECT_TRUE(m->BNetGetMsgData(text, sizeof text));
    EXPECT_STREQ(text, "abcd");
    EXPECT_EQ(m->m_readState, 0);
    // A third read is the caller's fault: logged, nothing copied.
    std::memset(text, 'z', sizeof text);
    EXPECT_FALSE(m->BNetGetMsgData(text, sizeof text));
    EXPECT_EQ(text[0], 'z');
}

TEST(NetMsg, ReadsRefuseWhatDoesNotFitTheCaller) {
    auto m = NewMsg();
    m->BNetAddMsgBegin(3);
    m->BNetAddMsgData(0, 5, "abcd", 0);
    m->BNetAddMsgData(0, 2, "xy", 0);
    m->BNetAddMsgData(0, 4, "1234", 0);
    m->BNetGetMsgBegin();
    char small[4] = {'q', 'q', 'q', 'q'};
    EXPECT_FALSE(m->BNetGetMsgData(small, sizeof small));  // 5 bytes into 4
    EXPECT_EQ(small[0], 'q');
    int32_t v;
    // The refused read still moved past the 5-byte item, so this call meets the two letters and
    // the next one the four digits. Those are read low byte first: the digit 1 is 0x31 and ends up
    // as the lowest byte.
    EXPECT_FALSE(m->BNetGetMsgIntData(v));  // 2 bytes are no integer
    EXPECT_TRUE(m->BNetGetMsgIntData(v));   // later items keep their places
    EXPECT_EQ(v, 0x34333231);
}

TEST(NetMsg, CapacityRuleAroundTheLargestMessage) {
    auto m = NewMsg();
    m->BNetAddMsgBegin(1);
    std::vector<uint8_t> big(31896, 0x5A);
    // With a capacity given, the item bytes after the addition must stay below capacity less 64.
    // For kNetMsgBlock, 32,000, the bound is 31,936; this item brings the total to 31,896 + 4 =
    // 31,900.
    ASSERT_TRUE(m->BNetAddMsgData(0, int(big.size()), big.data(), kNetMsgBlock));
    ASSERT_EQ(m->m_head.dataLength, 31900);
    EXPECT_FALSE(m->BNetAddMsgData(0, 40, big.data(), kNetMsgBlock));  // 31,944 >= 31,936
    EXPECT_EQ(m->m_head.dataLength, 31900);
    // The bound is 31,972 less 64, or 31,908, and 31,900 + 8 is exactly that. The comparison is
    // strict, so the item is refused.
    EXPECT_FALSE(m->BNetAddMsgIntData(0, 1, 31900 + 8 + 64));         // exactly reaches
    EXPECT_TRUE(m->BNetAddMsgData(0, 31, big.data(), kNetMsgBlock));  // 31,935
    EXPECT_EQ(m->m_head.dataLength, 31935);
    // With no capacity the object's own room still bounds the item area.
    EXPECT_TRUE(m->BNetAddMsgData(0, 1, big.data(), 0));
    // The one-byte item above brought the total to 31,935 + 5 = 31,940, and 60 + 31,940 is the
    // whole block of 32,000. Nothing more goes in, even with the capacity check switched off.
    EXPECT_FALSE(m->BNetAddMsgData(0, 2, big.data(), 0));
    EXPECT_EQ(m->FullMsgSize(), kNetMsgBlock);
    // Lengths and keys that do not fit their 16 bits are refused outright.
    m->BNetAddMsgBegin(1);
    EXPECT_FALSE(m->BNetAddMsgData(0, 70000, big.data(), 0));
    EXPECT_FALSE(m->BNetAddMsgData(0x10000, 1, big.data(), 0));
    EXPECT_FALSE(m->BNetAddMsgData(0, -1, big.data(), 0));
    EXPECT_EQ(m->m_head.itemCount, 0);
}

TEST(NetMsg, UserInfoItem) {
    auto m = NewMsg();
    m->BNetAddMsgBegin(172);
    ASSERT_TRUE(m->BNetAddMsgUserInfo("a", "bc", "", 0));
    EXPECT_EQ(m->m_head.dataLength, 4 + 6);
    EXPECT_EQ(std::memcmp(m->Items() + 4, "a\0bc\0\0", 6), 0);
    std::string long300(300, 'w');
    // The texts would need 301 + 301 + 1 = 603 bytes. A refused item takes no place in the
    // message, so the reads below meet the first item and then the one with 100 characters.
    EXPECT_FALSE(m->BNetAddMsgUserInfo(long300.c_str(), long300.c_str(), "", 0));  // over 512

    // Texts longer than a field are cut; an item without three terminators is refused.
    std::string acct(100, 'k');
    m->BNetAddMsgUserInfo(acct.c_str(), "x", "pw", 0);
    m->BNetAddMsgData(0, 4, "a\0b\0", 0);
    m->BNetGetMsgBegin();
    char a[64], b[64], c[64];
    ASSERT_TRUE(m->BNetGetMsgUserInfo(a, b, c));
    EXPECT_STREQ(a, "a");
    EXPECT_STREQ(b, "bc");
    EXPECT_STREQ(c, "");
    ASSERT_TRUE(m->BNetGetMsgUserInfo(a, b, c));
    EXPECT_EQ(std::string(a), std::string(63, 'k'));
    EXPECT_STREQ(c, "pw");
    // The last item holds only two terminated texts. The failed read empties the output, which
    // would otherwise still show the 63 characters of the read before.
    EXPECT_FALSE(m->BNetGetMsgUserInfo(a, b, c));
    EXPECT_STREQ(a, "");
}

TEST(NetMsg, WireFormIsCheckedBeforeItIsTaken) {
    auto m = NewMsg();
    m->BNetAddMsgBegin(9);
    m->m_head.subId = -5;
    m->BNetAddMsgIntData(2, 77, 0);
    std::vector<uint8_t> wire(m->MsgSize());
    m->WriteWire(wire.data());
    const uint8_t expected[] = {9,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0xFB, 0xFF,
                                0xFF, 0xFF, 1, 0, 8, 0, 2, 0, 4, 0, 77, 0, 0,    0};
    ASSERT_EQ(wire, std::vector<uint8_t>(expected, expected + sizeof expected));

    auto r = NewMsg();
    EXPECT_TRUE(r->ReadWire(wire.data(), wire.size()));
    // A case overwrites the byte at one offset and may append bytes. In the wire form, offset 16
    // is the item count, 18 the data length and 22 the length of the first item. The last case
    // writes back the id that is already there, so only the appended byte makes it bad.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        long sizeDelta;
    } cases[] = {
        {"item count too high", 16, 2, 0},        {"item count too low", 16, 0, 0},
        {"item runs past the data", 22, 5, 0},    {"item shorter than the data", 22, 3, 0},
        {"data length past the bytes", 18, 9, 0}, {"bytes past the data length", 0, 9, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = wire;
        bad[c.at] = c.value;
        bad.resize(size_t(long(bad.size()) + c.sizeDelta));
        EXPECT_FALSE(r->ReadWire(bad.data(), bad.size())) << c.what;
        // Each bad form breaks at least one of two rules: the items must fill the data length
        // exactly, and the data length must match the bytes given. The appended byte leaves the
        // items valid and breaks only the second.
        EXPECT_FALSE(NetCheckItems(bad.data() + 20, bad[18], bad[16]) && bad.size() == size_t(20 + bad[18])) << c.what;
    }
    EXPECT_FALSE(r->ReadWire(wire.data(), 19));
}

TEST(NetMsg, AssignmentCopiesTheHeadOnly) {
    auto a = NewMsg(), b = NewMsg();
    a->BNetAddMsgBegin(5);
    a->m_clientIp = 0x7F000001;
    a->BNetAddMsgData(0, 8, "12345678", 0);
    b->BNetAddMsgBegin(6);
    b->BNetAddMsgData(0, 8, "abcdefgh", 0);
    *b = *a;
    EXPECT_EQ(b->m_head.id, 5u);
    EXPECT_EQ(b->m_clientIp, 0x7F000001u);
    // The items of b are still its own, key 0, length 8 and its text, although the head now comes
    // from a. CopyFrom is the call that brings the items along.
    EXPECT_EQ(std::memcmp(b->Items(), "\0\0\x08\0abcd", 8), 0);
    b->CopyFrom(*a);
    EXPECT_EQ(std::memcmp(b->Items() + 4, "12345678", 8), 0);
}

TEST(NetMsg, PythonAndCppReadWhatTheOtherWrote) {
    TempDir dir;
    // Python writes, C++ reads.
    std::string pyLines = RunPython("msg-gen 11 200 " + dir.file("py.bin"));
    std::string pyBin = voktest::ReadWholeFile(dir.file("py.bin"));
    std::istringstream expect(pyLines);
    auto m = NewMsg();
    size_t at = 0;
    int count = 0;
    for (std::string line; std::getline(expect, line); ++count) {
        ASSERT_LE(at + 20, pyBin.size());
        // The file has no separators. The size of a message is its 20-byte head plus the data
        // length in bytes 18 and 19, and that also gives the start of the next one.
        size_t size = 20 + (uint8_t(pyBin[at + 18]) | uint8_t(pyBin[at + 19]) << 8);
        ASSERT_TRUE(m->ReadWire(reinterpret_cast<const uint8_t*>(pyBin.data()) + at, size)) << count;
        EXPECT_EQ(Describe(*m), line) << count;
        at += size;
    }
    EXPECT_EQ(count, 200);
    EXPECT_EQ(at, pyBin.size());

    // C++ writes, Python reads.
    std::mt19937 rng(5);
    std::string cppLines, cppBin;
    for (int i = 0; i < 200; ++i) {
        m->BNetAddMsgBegin(rng());
        m->m_head.srcIp = rng();
        m->m_head.srcPort = rng();
        m->m_head.subId = int32_t(rng());
        int items = int(rng() % 12);
        for (int k = 0; k < items; ++k) {
            std::vector<uint8_t> v(rng() % 3 ? rng() % 20 : rng() % 4000);
            for (auto& b : v) b = uint8_t(rng());
            // Eleven items of almost 4,000 bytes would exceed the block. An item that does not fit
            // is refused and not counted, so the results are ignored: bytes and description both
            // come from the message as it ended up.
            if (rng() % 2) m->BNetAddMsgIntData(int(rng() & 0xFFFF), int32_t(rng()), kNetMsgBlock);
            else m->BNetAddMsgData(int(rng() & 0xFFFF), int(v.size()), v.data(), kNetMsgBlock);
        }
        std::vector<uint8_t> wire(m->MsgSize());
        m->WriteWire(wire.data());
        cppBin.append(wire.begin(), wire.end());
        cppLines += Describe(*m) + "\n";
    }
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Python opens it on the next.
    std::ofstream(dir.file("cpp.bin"), std::ios::binary) << cppBin;
    EXPECT_EQ(RunPython("msg-describe " + dir.file("cpp.bin")), cppLines);
}

// ---- ring queue ------------------------------------------------------------

namespace {
// The size must be at least 60, because the items follow the first 60 bytes and the stored length
// is what remains: 84 gives a data length of 24.
std::vector<uint8_t> Record(uint32_t size, uint8_t fill) {
    std::vector<uint8_t> r(size, fill);
    // A queue record is a message in its queue form: data length at 58.
    r[58] = uint8_t(size - 60);
    r[59] = uint8_t((size - 60) >> 8);
    return r;
}
}  // namespace

TEST(MsgQueue, SmallRingRefusesTheSecondRecordAndKeepsTheFirst) {
    TempDir dir;
    LogCapture log{dir};
    CMsgQueue q;
    ASSERT_TRUE(q.Create(100, "link_W"));
    EXPECT_STREQ(q.Name(), "link_W");
    auto r = Record(64, 1);
    EXPECT_TRUE(q.Push(r.data(), 64));
    EXPECT_EQ(q.Used(), 68u);
    EXPECT_FALSE(q.Push(r.data(), 64));  // 68 + 68 would pass the reader
    EXPECT_TRUE(log.contains("!!!消息队列溢出"));
    auto m = NewMsg();
    EXPECT_EQ(q.Pop(*m), 1);  // what was queued is still there
    EXPECT_EQ(m->m_head.dataLength, 4);
    EXPECT_EQ(q.Pop(*m), 0);
    EXPECT_TRUE(q.IsEmpty());
}

TEST(MsgQueue, RecordsWrapAroundTheRingEnd) {
    CMsgQueue q;
    ASSERT_TRUE(q.Create(98, "w"));  // rounded up to 100
    EXPECT_EQ(q.Capacity(), 100u);
    auto m = NewMsg();
    auto r = Record(84, 0);
    for (int i = 0; i < 24; ++i) r[60 + i] = uint8_t(i + 1);
    // Walk the write position around so records start at every offset.
    for (int step = 0; step < 60; ++step) {
        // The filler sizes vary from 60 to 76 bytes, which shifts where the next record starts.
        // Each record is popped before the next push, because the 84-byte one takes 88 of the 100
        // bytes with its length word.
        auto filler = Record(step % 2 ? 64 : 60 + 4 * (step % 5), 0);
        ASSERT_TRUE(q.Push(filler.data(), uint32_t(filler.size()))) << step;
        ASSERT_EQ(q.Pop(*m), 1);
        ASSERT_TRUE(q.Push(r.data(), 84)) << step;
        ASSERT_EQ(q.Pop(*m), 1);
        ASSERT_EQ(m->m_head.dataLength, 24);
        for (int i = 0; i < 24; ++i) ASSERT_EQ(m->Items()[i], i + 1) << step;
    }
}

TEST(MsgQueue, LengthWordInTheLastFourBytes) {
    CMsgQueue q;
    ASSERT_TRUE(q.Create(200, "w"));
    auto m = NewMsg();
    auto a = Record(128, 0), a60 = Record(60, 0), b = Record(64, 0);
    b[60] = 0xAB;
    ASSERT_TRUE(q.Push(a.data(), 128));  // write position 132
    ASSERT_EQ(q.Pop(*m), 1);
    ASSERT_TRUE(q.Push(a60.data(), 60));  // write position 196 = capacity - 4
    ASSERT_EQ(q.Pop(*m), 1);
    // The length word fills ring bytes 196 to 199 and the record goes on at 0, so the marker in
    // b[60] is stored at ring offset 60.
    ASSERT_TRUE(q.Push(b.data(), 64));  // its bytes start the ring
    ASSERT_EQ(q.Pop(*m), 1);
    EXPECT_EQ(m->Items()[0], 0xAB);
    EXPECT_TRUE(q.IsEmpty());
}

TEST(MsgQueue, RefusesRecordsThatCouldNeverBePopped) {
    CMsgQueue q;
    ASSERT_TRUE(q.Create(200000, "w"));
    std::vector<uint8_t> big(32000, 0);
    // The ring has plenty of room, so it is the record limit that refuses this one: sizes are
    // rounded up to a multiple of 4 and must stay below 32,000.
    EXPECT_FALSE(q.Push(big.data(), 31997));  // rounds to 32,000
    EXPECT_FALSE(q.Push(big.data(), 0));
    auto m = NewMsg();
    m->BNetAddMsgBegin(1);
    std::vector<uint8_t> item(31936);
    ASSERT_TRUE(m->BNetAddMsgData(0, int(item.size()), item.data(), 0));
    EXPECT_EQ(m->FullMsgSize(), 32000);
    EXPECT_FALSE(CMsgQueue::PushMsg(q, *m));
    m->BNetAddMsgBegin(1);
    // Messages filled with kNetMsgBlock as the capacity stop at 31,935 item bytes. That makes a
    // queue form of 31,995, rounded to 31,996, so they stay within the record limit; the refused
    // one above was built with capacity 0.
    ASSERT_TRUE(m->BNetAddMsgData(0, 31932, item.data(), 0));  // 31,996
    EXPECT_TRUE(CMsgQueue::PushMsg(q, *m));
    EXPECT_EQ(q.Pop(*m), 1);
    EXPECT_EQ(m->m_head.dataLength, 31936);
}

TEST(MsgQueue, MessagesKeepTheirAddressesAndItems) {
    CMsgQueue q;
    ASSERT_TRUE(q.Create(3200000, "link_R"));
    auto m = NewMsg(), out = NewMsg();
    std::mt19937 rng(3);
    std::vector<std::vector<uint8_t>> sent;
    for (int round = 0; round < 300; ++round) {
        int n = int(rng() % 5);
        for (int i = 0; i < n; ++i) {
            m->BNetAddMsgBegin(rng() % 200);
            m->m_clientIp = rng();
            m->m_clientPort = rng() % 65536;
            m->m_serverIp = rng();
            m->m_serverPort = rng() % 65536;
            std::vector<uint8_t> v(rng() % 20000);
            for (auto& b : v) b = uint8_t(rng());
            m->BNetAddMsgData(1, int(v.size()), v.data(), kNetMsgBlock);
            std::vector<uint8_t> full(size_t(m->FullMsgSize()));
            m->WriteHeaderPart(full.data());
            std::memcpy(full.data() + 60, m->Items(), m->m_head.dataLength);
            // Only accepted messages are expected back, so a refused push would not upset the
            // comparison. The expected bytes are the full queue form, which covers the client and
            // server addresses that the wire form lacks.
            if (CMsgQueue::PushMsg(q, *m)) sent.push_back(full);
        }
        // Popping stops at random, so a backlog of varying size carries over into the next round.
        while (!sent.empty() && rng() % 3) {
            ASSERT_EQ(q.Pop(*out), 1);
            std::vector<uint8_t> got(size_t(out->FullMsgSize()));
            out->WriteHeaderPart(got.data());
            std::memcpy(got.data() + 60, out->Items(), out->m_head.dataLength);
            ASSERT_EQ(got, sent.front());
            sent.erase(sent.begin());
        }
    }
}

// ---- address helpers -------------------------------------------------------

TEST(NetUtil, DottedTextAndIntegerAddresses) {
    struct Case {
        const char* text;
        uint32_t ip;
    } cases[] = {
        {"192.168.1.20", 0xC0A80114},
        {"10.0.0.1:8080", 0x0A000001},
        {"1.2.3.256", 0},
        {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFF},
        {"1.2.3", 0},
        {"", 0},
        {"1.2", 0},
        {"127.0.0.1", 0x7F000001},
        {"00012.0.0.1", 0x0C000001},
    };
    for (const Case& c : cases) EXPECT_EQ(BNetPointSplitIpToIntIP(c.text), c.ip) << c.text;
    EXPECT_EQ(BNetPointSplitIpToIntIP(nullptr), 0u);
    // The terminator ends the text even where bytes follow it.
    const char withTail[] = "1.2.3\0.4";
    EXPECT_EQ(BNetPointSplitIpToIntIP(withTail), 0u);
    EXPECT_STREQ(BNetIntIPToPointSplitIp(0x7F000001), "127.0.0.1");
    EXPECT_STREQ(BNetIntIPToPointSplitIp(0xC0A80114), "192.168.1.20");
    const uint8_t networkOrder[4] = {10, 1, 2, 3};
    uint32_t raw;
    std::memcpy(&raw, networkOrder, 4);
    EXPECT_EQ(BNetIPAddrToIntIP(raw), 0x0A010203u);
    EXPECT_STREQ(BNetGetPortStr(8080), "8080");
}

TEST(NetUtil, NameLookUp) {
    char out[32] = "unchanged";
    EXPECT_EQ(BNetGetIPsByName("no-such-host.invalid", out), -2);
    EXPECT_STREQ(out, "unchanged");
    EXPECT_EQ(BNetGetIPsByName("127.0.0.1", out), 1);
    EXPECT_STREQ(out, "127.0.0.1");
    EXPECT_EQ(BNetGetIPsByName("localhost", out), 1);
    // Only the first part is compared, as every address that starts with 127 is loopback.
    EXPECT_EQ(BNetPointSplitIpToIntIP(out) >> 24, 127u);
}

TEST(MsgQueue, StorageGrowsWithWhatIsQueuedUpToTheCapacityAndKeepsTheOrder) {
    CMsgQueue q;
    ASSERT_TRUE(q.Create(1000000, "w"));
    EXPECT_EQ(q.Reserved(), 0u);  // nothing until the first record
    auto m = NewMsg();
    // The number goes low byte first into record bytes 60 to 63. After Pop these are the first
    // four item bytes, where numberOf reads it back.
    auto numbered = [](uint32_t n) {
        auto r = Record(1000, 0);
        for (int i = 0; i < 4; ++i) r[60 + i] = uint8_t(n >> (8 * i));
        return r;
    };
    auto numberOf = [&] { return VokD3D::ByteCursor::U32At(m->Items()); };
    // Let the ring wrap in its first storage, then grow while it is wrapped:
    // the records keep their order across the move.
    uint32_t pushed = 0, popped = 0;
    for (int i = 0; i < 3; ++i) {
        auto r = numbered(pushed++);
        ASSERT_TRUE(q.Push(r.data(), uint32_t(r.size())));
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(q.Pop(*m), 1);
        EXPECT_EQ(numberOf(), popped++);
    }
    const uint32_t small = q.Reserved();
    EXPECT_LT(small, 16384u);
    // Filled to the capacity: exactly as many records as a ring of that
    // size takes (996 records of 1,004 bytes stay short of 1,000,000).
    for (;;) {
        auto r = numbered(pushed);
        if (!q.Push(r.data(), uint32_t(r.size()))) break;
        ++pushed;
    }
    // The 996 records take 999,984 bytes; one more would need 1,000,988.
    EXPECT_EQ(pushed - popped, 996u);
    EXPECT_GT(q.Reserved(), small);
    EXPECT_LE(q.Reserved(), q.Capacity());
    while (q.Pop(*m) == 1) EXPECT_EQ(numberOf(), popped++);
    EXPECT_EQ(popped, pushed);
    // Drained, the ring keeps its storage until it has been quiet a while.
    const uint32_t grown = q.Reserved();
    q.ReleaseIfIdle(1000);  // records came since the last look
    // The look at 1000 only starts the quiet period. One millisecond short of its end the storage
    // is kept, and at the full length it is released.
    q.ReleaseIfIdle(1000 + kMsgQueueIdleMs - 1);
    EXPECT_EQ(q.Reserved(), grown);
    q.ReleaseIfIdle(1000 + kMsgQueueIdleMs);
    EXPECT_EQ(q.Reserved(), 0u);
    // A ring that holds records keeps them however quiet it is.
    auto r = numbered(pushed);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(q.Push(r.data(), uint32_t(r.size())));
    q.ReleaseIfIdle(5000);
    q.ReleaseIfIdle(5000 + 10 * kMsgQueueIdleMs);
    EXPECT_GT(q.Reserved(), kMsgQueueKeptStorage);
    ASSERT_EQ(q.Pop(*m), 1);
    EXPECT_EQ(numberOf(), pushed);
}
