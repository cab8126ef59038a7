// The billing adaptor's client: what each request puts on the wire, how the
// adaptor's answers decide the records, the answer timeout, and what
// happens to answers that cannot be read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/data/VokNetData.h"
#include "net/transport/MsgType.h"
#include "net/zone/links/ChargeClient.h"
#include "platform/Process.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using VokNet::CChargeProcClient;
using VokNet::CMsgServer;
using VokNet::CVokNetMsg;
using VokNet::SChargeRecord;

// Text items carry their terminating NUL as part of the counted length, so "ann" goes out as four
// bytes. The client refuses an account item that lacks it.
std::string ChargeText(const std::string& s) { return s + std::string(1, '\0'); }
// The four bytes are copied as they lie in memory, with no byte-order conversion.
std::string ChargeInt(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A message of the adaptor as the client's reader gets it.
void ChargeMsg(CVokNetMsg& m, uint32_t id, const std::vector<std::string>& items) {
    // The begin call comes before the items. Tests and the adaptor fill one message object several
    // times, so each fill has to start here.
    m.BNetAddMsgBegin(id);
    // The length comes from the string's size and not from a NUL search, so items that are empty
    // or hold a NUL inside go in as given.
    for (const std::string& i : items) m.BNetAddMsgData(0, int(i.size()), i.data(), 0);
}

// Walks the records in the client's own order, which puts the newest first, so nth 0 is the latest
// record of the account. The && lets nth count down only on records that match. The result points
// into the client's own list and is null when there are fewer matches.
const SChargeRecord* ChargeRecordOf(CChargeProcClient& c, const std::string& account, size_t nth = 0) {
    for (const SChargeRecord& r : c.Records())
        if (r.account == account && nth-- == 0) return &r;
    return nullptr;
}

// One answer and the outcome expected for the record it decides. A state above 0 also stands for
// "accepted" in the checks, so the rows need no separate flag.
struct ChargeAnswerCase {
    const char* what;
    bool login;      // 96 rather than 98
    int32_t result;  // the adaptor's first number
    int32_t value;   // 96's second number
    int32_t state;   // the record's state afterwards
};

TEST(ChargeClientTest, AnswersDecideTheWaitingRecordOfTheirKind) {
    // The record's state comes from both numbers of a log-in answer: result 0 with value 7 gives
    // 7, while a non-zero result or a value of 0 or less gives -1. A start answer has no value, so
    // its acceptance is stored as 1.
    const ChargeAnswerCase cases[] = {
        {"log-in accepted with its value", true, 0, 7, 7},
        {"log-in refused", true, 1, 7, -1},
        {"log-in accepted with value 0 counts as refused", true, 0, 0, -1},
        {"log-in accepted with a negative value counts as refused", true, 0, -4, -1},
        {"billing started", false, 0, 0, 1},
        {"billing refused", false, 5, 0, -1},
    };
    for (const ChargeAnswerCase& k : cases) {
        SCOPED_TRACE(k.what);
        CChargeProcClient c;
        // Both kinds wait under the same account, so only the answer's message id can tell which
        // record it belongs to.
        c.sendLogIn("ann", "Ann", "pw", 1, 2);
        c.sendStartBilling("ann", "Ann", "pw", 3, 4);
        CVokNetMsg m;
        if (k.login) ChargeMsg(m, VokNet::EMT_CHARGE_LOGIN, {ChargeText("ann"), ChargeInt(k.result), ChargeInt(k.value)});
        else ChargeMsg(m, VokNet::EMT_CHARGE_START_BILLING, {ChargeText("ann"), ChargeInt(k.result)});
        EXPECT_EQ(c.HandleMsg(m), 1);
        const SChargeRecord* decided = nullptr;
        const SChargeRecord* other = nullptr;
        // Sorts the two records by kind through a conditional that yields the pointer to assign.
        // With one log-in and one start sent, each pointer is set once.
        for (const SChargeRecord& r : c.Records()) (r.login == k.login ? decided : other) = &r;
        ASSERT_TRUE(decided && other);
        EXPECT_TRUE(decided->answered);
        EXPECT_EQ(decided->state, k.state);
        EXPECT_EQ(decided->Accepted(), k.state > 0);
        // The record of the other kind still waits.
        EXPECT_FALSE(other->answered);
        EXPECT_EQ(other->state, 0);
        // An accepted log-in is enough here, even though the start record of the same account is
        // still waiting.
        EXPECT_EQ(c.IsBilled("ann"), k.state > 0);
    }
}

TEST(ChargeClientTest, TwoLogInsForOneAccountTheAnswerTakesTheNewer) {
    CChargeProcClient c;
    // The two records share account and kind; the names are there to tell them apart afterwards.
    c.sendLogIn("ann", "first", "pw", 1, 1);
    c.sendLogIn("ann", "second", "pw", 2, 2);
    CVokNetMsg m;
    ChargeMsg(m, VokNet::EMT_CHARGE_LOGIN, {ChargeText("ann"), ChargeInt(0), ChargeInt(9)});
    ASSERT_EQ(c.HandleMsg(m), 1);
    // Both pointers are taken once and read again after the second answer, so deciding a record
    // must not move the records in memory.
    const SChargeRecord* newer = ChargeRecordOf(c, "ann", 0);
    const SChargeRecord* older = ChargeRecordOf(c, "ann", 1);
    ASSERT_TRUE(newer && older);
    EXPECT_EQ(newer->name, "second");
    EXPECT_EQ(newer->state, 9);
    EXPECT_FALSE(older->answered);
    // A second answer goes to the one still waiting, not again to the newer.
    ChargeMsg(m, VokNet::EMT_CHARGE_LOGIN, {ChargeText("ann"), ChargeInt(1), ChargeInt(0)});
    ASSERT_EQ(c.HandleMsg(m), 1);
    EXPECT_EQ(newer->state, 9);
    EXPECT_EQ(older->state, -1);
}

TEST(ChargeClientTest, AccountsAreComparedWhole) {
    // 47 characters, so the account runs five past the 42 at which the rows below cut it.
    const std::string longAccount = std::string(42, 'a') + "-tail";
    struct Row {
        const char* what;
        std::string answered;
        bool matches;
    } rows[] = {
        {"the whole account", longAccount, true},
        {"its first 42 characters", longAccount.substr(0, 42), false},
        {"a longer account", longAccount + "x", false},
        {"another letter case", std::string(42, 'A') + "-tail", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CChargeProcClient c;
        c.sendLogIn(longAccount.c_str(), "n", "pw", 1, 1);
        // This newer record holds just the first 42 characters. If the comparison stopped there,
        // it would take the answer meant for the whole account and the first row would fail. It is
        // also the record that the second row's answer really belongs to.
        c.sendLogIn(longAccount.substr(0, 42).c_str(), "cut", "pw", 1, 1);
        CVokNetMsg m;
        ChargeMsg(m, VokNet::EMT_CHARGE_LOGIN, {ChargeText(r.answered), ChargeInt(0), ChargeInt(3)});
        // The return value is 1 even in the rows where no record matches: a readable answer for an
        // unknown account is not an error.
        ASSERT_EQ(c.HandleMsg(m), 1);
        EXPECT_EQ(ChargeRecordOf(c, longAccount)->answered, r.matches);
    }
}

TEST(ChargeClientTest, AnUnansweredRecordTurnsRefusedAtTheTimeout) {
    // The clock is set up before the first send because a record's age counts from the clock's
    // time at sending.
    voktest::ManualClock clock;
    CChargeProcClient c;
    c.SetAnswerTimeout(60000);
    c.sendLogIn("ann", "n", "pw", 1, 1);
    clock.Advance(30000);
    c.sendStartBilling("bea", "n", "pw", 1, 1);
    // ExpireRecords gets the time as an argument, so the clock itself stays put. "ann" was sent
    // 30000 ms before "bea": this call sees ages of 59999 and 29999, the next one 60000 and 30000.
    // The limit itself already counts as expired, and only "ann" reaches it.
    c.ExpireRecords(clock.Now() + 29999);
    EXPECT_FALSE(ChargeRecordOf(c, "ann")->answered) << "not yet 60 s";
    c.ExpireRecords(clock.Now() + 30000);
    EXPECT_TRUE(ChargeRecordOf(c, "ann")->answered);
    EXPECT_EQ(ChargeRecordOf(c, "ann")->state, -1);
    EXPECT_FALSE(ChargeRecordOf(c, "bea")->answered);
    // An answer after the timeout changes nothing: the record was decided.
    CVokNetMsg m;
    ChargeMsg(m, VokNet::EMT_CHARGE_LOGIN, {ChargeText("ann"), ChargeInt(0), ChargeInt(5)});
    EXPECT_EQ(c.HandleMsg(m), 1);
    EXPECT_EQ(ChargeRecordOf(c, "ann")->state, -1);
    EXPECT_FALSE(c.IsBilled("ann"));
    // The clock wraps: the difference still counts.
    CChargeProcClient w;
    voktest::ManualClock late;
    // Moves the clock to 10 ms before the 32-bit counter wraps. The times passed below come out as
    // 59989 and 59990, smaller than the sending time, so only an unsigned difference gives the
    // ages 59999 and 60000. This client never calls SetAnswerTimeout, which makes 60000 the
    // default as well.
    late.Advance(uint32_t(0) - late.Now() - 10);
    w.sendLogIn("cid", "n", "pw", 1, 1);
    w.ExpireRecords(late.Now() + 59999);
    EXPECT_FALSE(ChargeRecordOf(w, "cid")->answered);
    w.ExpireRecords(late.Now() + 60000);
    EXPECT_TRUE(ChargeRecordOf(w, "cid")->answered);
}

TEST(ChargeClientTest, MalformedAnswersAreRefusedAndChangeNothing) {
    const struct {
        const char* what;
        uint32_t id;
        std::vector<std::string> items;
    } rows[] = {
        {"log-in answer without items", VokNet::EMT_CHARGE_LOGIN, {}},
        {"log-in answer without value", VokNet::EMT_CHARGE_LOGIN, {ChargeText("ann"), ChargeInt(0)}},
        {"account without its NUL", VokNet::EMT_CHARGE_LOGIN, {"ann", ChargeInt(0), ChargeInt(3)}},
        {"account with a NUL inside", VokNet::EMT_CHARGE_LOGIN, {std::string("an\0n", 4) + '\0', ChargeInt(0), ChargeInt(3)}},
        {"result of two bytes", VokNet::EMT_CHARGE_LOGIN, {ChargeText("ann"), "\0\0", ChargeInt(3)}},
        {"start answer without result", VokNet::EMT_CHARGE_START_BILLING, {ChargeText("ann")}},
        {"account past the reader's room", VokNet::EMT_CHARGE_START_BILLING, {ChargeText(std::string(600, 'a')), ChargeInt(0)}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // A new client for each row, with both kinds waiting for "ann", so an answer applied
        // before it was fully checked would find a record to change.
        CChargeProcClient c;
        c.sendLogIn("ann", "n", "pw", 1, 1);
        c.sendStartBilling("ann", "n", "pw", 1, 1);
        CVokNetMsg m;
        ChargeMsg(m, r.id, r.items);
        // -1 reports an answer that could not be read. On a live link the same case closes the
        // connection, as the adaptor test further down shows.
        EXPECT_EQ(c.HandleMsg(m), -1);
        for (const SChargeRecord& rec : c.Records()) EXPECT_FALSE(rec.answered);
    }
    // Notices the server has no use for are taken and dropped, whatever
    // they hold; an answer for nobody changes nothing.
    CChargeProcClient c;
    c.sendLogIn("ann", "n", "pw", 1, 1);
    CVokNetMsg m;
    // The single byte "x" would be a malformed item for an answer that is parsed. Getting 1 and
    // not -1 shows that these ids are dropped without looking at their items.
    for (uint32_t id : {97u, 99u, 100u, 101u, 102u, 103u, 105u, 250u}) {
        ChargeMsg(m, id, {"x"});
        EXPECT_EQ(c.HandleMsg(m), 1) << id;
    }
    ChargeMsg(m, VokNet::EMT_CHARGE_LOGIN, {ChargeText("nobody"), ChargeInt(0), ChargeInt(3)});
    EXPECT_EQ(c.HandleMsg(m), 1);
    EXPECT_FALSE(c.Records().front().answered);
    ChargeMsg(m, VokNet::kNetMsgConnectionLost, {});
    // 0 is kept for the lost connection, apart from 1 for a message taken and -1 for one that
    // cannot be read. The reconnect test counts GateLoop results of 0 for the same reason.
    EXPECT_EQ(c.HandleMsg(m), 0);
}

TEST(ChargeClientTest, PurchasesOnlyForAccountsWhoseBillingRuns) {
    // No link is opened here: the records are kept and decided even when the client is not
    // connected.
    CChargeProcClient c;
    c.sendStartBilling("ann", "n", "pw", 1, 1);
    EXPECT_FALSE(c.IsBilled("ann")) << "not before the adaptor accepts";
    CVokNetMsg m;
    ChargeMsg(m, VokNet::EMT_CHARGE_START_BILLING, {ChargeText("ann"), ChargeInt(0)});
    c.HandleMsg(m);
    EXPECT_TRUE(c.IsBilled("ann"));
    EXPECT_FALSE(c.IsBilled("an"));
    c.sendStopBilling("ann");
    // Stopping takes effect at once on the client's side, without waiting for an answer from the
    // adaptor.
    EXPECT_FALSE(c.IsBilled("ann"));
}

// The adaptor on loopback: a listener of the project's transport that keeps
// what it was sent and sends what a test gives it.
class ChargeAdaptor {
public:
    // Port 0 lets the system pick a free port, which Port() reads back after Init. Init returns 0
    // on success, and tests check Made() before they use the port.
    explicit ChargeAdaptor(const std::string& versionFile, uint32_t port = 0) {
        m_server.SetDeadlines(0, 0);
        m_ok = m_server.Init(VokNet::NET_STREAM_LISTEN, "127.0.0.1", port, 10, 1, 8000, 300000, 300000, "adaptor",
                             versionFile.c_str()) == 0;
    }
    bool Made() const { return m_ok; }
    uint32_t Port() const { return m_server.ListenPort(); }
    // The listener does its work inside this call, so a test has to keep calling it for
    // connections and messages to move. It drains what has arrived and appends the requests to got
    // in order of arrival.
    void Step() {
        m_server.Timer();
        while (m_server.GetMsg(*m_msg)) {
            // The transport's own log-in message is left out, so got holds just the client's
            // requests and can be compared by index.
            if (m_msg->m_head.id == VokNet::kNetMsgLogin) continue;
            std::vector<std::string> items;
            // Each item is a four-byte header with its length in bytes 2 and 3, followed by the
            // data. "ann" with its NUL has length 4, so the next item starts at offset 8. The
            // length is copied out with memcpy because an item may start at an odd address.
            uint32_t at = 0;
            for (unsigned n = 0; n < m_msg->m_head.itemCount; ++n) {
                uint16_t len = 0;
                std::memcpy(&len, m_msg->Items() + at + 2, 2);
                items.emplace_back(reinterpret_cast<const char*>(m_msg->Items() + at + 4), len);
                at += 4 + len;
            }
            got.push_back({m_msg->m_head.id, items});
        }
    }
    void Send(uint32_t id, const std::vector<std::string>& items) {
        // Reuses the message object that Step reads into. That works because Step has already
        // copied the items it keeps into got.
        ChargeMsg(*m_msg, id, items);
        m_server.MsgCastIn(*m_msg);
    }
    int Connections() const { return m_server.ConnectionCount(); }

    struct Got {
        uint32_t id;
        std::vector<std::string> items;
    };
    std::vector<Got> got;

private:
    CMsgServer m_server;
    std::unique_ptr<CVokNetMsg> m_msg = std::make_unique<CVokNetMsg>();
    bool m_ok = false;
};

// Runs both ends of a link from one thread: tick moves them, then done looks at the result. The
// 120 seconds are only a bound, and false means that they ran out.
bool ChargeUntil(const std::function<void()>& tick, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
        tick();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(ChargeClientTest, RequestsGoOutAsTheAdaptorReadsThemAndAnswersComeBack) {
    voktest::TempDir dir;
    ChargeAdaptor adaptor("");
    ASSERT_TRUE(adaptor.Made());
    CChargeProcClient c;
    ASSERT_TRUE(c.InitClient(0x7F000001, adaptor.Port(), ""));
    const VokNet::SLinkInfo info = VokNet::LinkInfo(c.Link());
    EXPECT_EQ(info.title, "GV-AD客户端");
    EXPECT_EQ(info.streamType, 0);
    EXPECT_EQ(info.sendInterval, 50);
    EXPECT_EQ(info.reconnect, -1);
    EXPECT_EQ(info.writeQueue, 300000u);
    // Both ends have to move in each round, or neither would see what the other sent.
    auto tick = [&] {
        c.GateLoop();
        adaptor.Step();
    };
    ASSERT_TRUE(ChargeUntil(tick, [&] { return c.GetConnectState() == VokNet::NL_WORKING; }));
    c.sendLogIn("ann", "Ann", "secret", 7, 8);
    c.sendStartBilling("bea", "Bea", "pw", 9, 10);
    c.sendStopBilling("ann");
    c.sendLogOut("ann");
    c.sendBuyItem("ann", 2, 30);
    c.sendStopBillingAll();
    ASSERT_TRUE(ChargeUntil(tick, [&] { return adaptor.got.size() >= 6; }));
    using Items = std::vector<std::string>;
    // In sending order. The log-in carries account and password only, and the start just the
    // account; the display name and the two numbers stay in the client's record, where 7 and 8 are
    // checked below.
    const std::vector<std::pair<uint32_t, Items>> want = {
        {96, {ChargeText("ann"), ChargeText("secret")}},
        {98, {ChargeText("bea")}},
        {99, {ChargeText("ann")}},
        {97, {ChargeText("ann")}},
        {100, {ChargeText("ann"), ChargeInt(2), ChargeInt(30)}},
        {101, {}},
    };
    ASSERT_EQ(adaptor.got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(adaptor.got[i].id, want[i].first) << i;
        EXPECT_EQ(adaptor.got[i].items, want[i].second) << i;
    }
    adaptor.Send(96, {ChargeText("ann"), ChargeInt(0), ChargeInt(12)});
    // A notice placed between two answers: the start answer behind it must still be read
    // correctly.
    adaptor.Send(102, {ChargeInt(1), ChargeInt(2), ChargeInt(3), ChargeInt(4)});
    adaptor.Send(98, {ChargeText("bea"), ChargeInt(1)});
    // "bea" is answered last, so once her record is decided the messages sent before it have been
    // handled too.
    ASSERT_TRUE(ChargeUntil(tick, [&] { return ChargeRecordOf(c, "bea")->answered; }));
    // The stop and the log-out sent for "ann" before this answer did not remove her log-in record,
    // which still takes the value 12.
    EXPECT_EQ(ChargeRecordOf(c, "ann")->state, 12);
    EXPECT_EQ(ChargeRecordOf(c, "bea")->state, -1);
    EXPECT_EQ(ChargeRecordOf(c, "ann")->value1, 7u);
    EXPECT_EQ(ChargeRecordOf(c, "ann")->value2, 8u);

    // An answer that cannot be read closes the link; it comes back by itself.
    adaptor.Send(96, {ChargeText("ann")});
    int lost = 0;
    ASSERT_TRUE(ChargeUntil(
        [&] {
            // The shared tick throws GateLoop's result away, so this wait uses its own and counts
            // the pass that reports the loss.
            lost += c.GateLoop() == 0;
            adaptor.Step();
        },
        [&] { return lost > 0; }));
    // InitClient is not called again; running GateLoop is enough to bring the link back.
    ASSERT_TRUE(ChargeUntil(tick, [&] { return c.GetConnectState() == VokNet::NL_WORKING; }));
    c.sendLogOut("again");
    // Looks at the last request because a 97 is already in got from before. The last one until now
    // was 101, so this cannot come true early.
    ASSERT_TRUE(ChargeUntil(tick, [&] { return adaptor.got.back().id == 97; }));
}

}  // namespace

namespace {

// The billing peer (tools/vokpeers billing) in the background, stopped by
// its pid.
class BillingPeerProcess {
public:
    // Returns without waiting for the peer to listen; Port() does that. The object has to be
    // declared after the directory it writes to, so that the process is stopped before the
    // directory goes.
    BillingPeerProcess(const voktest::TempDir& dir, const std::string& config) {
        m_portFile = dir.file("billing.port");
        m_out = dir.file("billing.out");
        m_pid = vokplat::SpawnProcess({"python3", voktest::SourcePath("tools/vokpeers"), "billing", "--port-file",
                                       m_portFile, "--config", config},
                                      m_out, dir.file("billing.err"));
    }
    ~BillingPeerProcess() {
        // There is nothing to stop when the process could not be started.
        if (m_pid <= 0) return;
        vokplat::SignalProcess(m_pid, true);
        vokplat::WaitProcess(m_pid, 10000);
    }
    // Polls until the port file holds a number, since the file may be absent or still empty at
    // first. Returns 0 when the process did not start or the time ran out.
    int Port() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int port = 0;
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            std::ifstream f(m_portFile);
            if (f >> port) return port;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    // Reads the whole output again on each call, so a search also finds lines from earlier steps.
    std::string Said() const {
        std::ifstream f(m_out);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

private:
    std::string m_portFile, m_out;
    int m_pid = -1;
};

}  // namespace

// The scripted peer answers as the config says: an accepted log-in with its
// value, a refused start, a silent account left to the timeout, and the
// purchase it was sent.
TEST(ChargeClientTest, TheBillingPeerAnswersFromItsScript) {
    voktest::TempDir dir;
    BillingPeerProcess peer(dir, R"({"answers": {"ann": {"login": [0, 11]}, "bea": {"billing": 3},
        "cid": {"silent": true}, "dan": {"login": [0, 5], "delay": 0.2}}})");
    const int port = peer.Port();
    ASSERT_GT(port, 0);
    CChargeProcClient c;
    ASSERT_TRUE(c.InitClient(0x7F000001, uint32_t(port), ""));
    // Only the client is moved here, because the peer runs in its own process.
    ASSERT_TRUE(ChargeUntil([&] { c.GateLoop(); }, [&] { return c.GetConnectState() == VokNet::NL_WORKING; }));
    // "dan" is sent first but answered with a delay, so answers may arrive out of sending order.
    // They are matched by account and kind, not by position.
    c.sendLogIn("dan", "n", "pw", 1, 1);
    c.sendLogIn("ann", "n", "pw", 1, 1);
    c.sendStartBilling("bea", "n", "pw", 1, 1);
    c.sendLogIn("cid", "n", "pw", 1, 1);
    // "cid" is left out of the condition because the script never answers it.
    ASSERT_TRUE(ChargeUntil([&] { c.GateLoop(); }, [&] {
        return ChargeRecordOf(c, "ann")->answered && ChargeRecordOf(c, "bea")->answered &&
               ChargeRecordOf(c, "dan")->answered;
    }));
    EXPECT_EQ(ChargeRecordOf(c, "ann")->state, 11);
    EXPECT_EQ(ChargeRecordOf(c, "bea")->state, -1);
    EXPECT_EQ(ChargeRecordOf(c, "dan")->state, 5);
    EXPECT_FALSE(ChargeRecordOf(c, "cid")->answered);
    c.sendBuyItem("ann", 2, 30);
    ASSERT_TRUE(ChargeUntil([&] { c.GateLoop(); }, [&] { return peer.Said().find("bought ann 2 30") != std::string::npos; }));
    // No further wait is needed: the log-in of "cid" was sent before the purchase that the peer
    // has just reported.
    EXPECT_NE(peer.Said().find("silent cid"), std::string::npos);
}
