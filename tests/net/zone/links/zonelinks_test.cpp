// The zone server's billing, chat and login links against in-process
// peers of the project's own transport: the billing adaptor's decisions
// (ChargeUserCheckOK), chat relayed both ways with the sender checked, the
// chat server's online-player notices (147) and the login server's
// attribute settings (174), with one row per malformed message.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "net/transport/MsgType.h"
#include "net/zone/links/ChargeClient.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/zone/ZoneServerFixture.h"

namespace {

using VokD3D::SInstance;
using VokD3D::SLineUserInfo;
using voktest::ZoneInfo;
using voktest::ZoneInt;
using voktest::ZoneText;

// A server at the other end of one of the zone's links.
class ZoneLinkPeer {
public:
    // Init reports success as 0. The outcome is kept in m_ok because a constructor cannot fail a
    // gtest assertion usefully, so check Made() before relying on the peer.
    ZoneLinkPeer(uint32_t port, const std::string& versionFile) {
        m_server.SetDeadlines(0, 0);
        m_ok = m_server.Init(VokNet::NET_STREAM_LISTEN, "127.0.0.1", port, 10, 1, 8000, 1000000, 1000000, "peer",
                             versionFile.c_str()) == 0;
    }
    bool Made() const { return m_ok; }
    // Handles the transport's pending work, then drains every waiting message. Logins are only
    // counted, so got holds just the messages a test wants to see. Nothing arrives in got unless
    // this runs, which is why the fixture calls it from onTick.
    void Step() {
        m_server.Timer();
        while (m_server.GetMsg(*m_msg)) {
            if (m_msg->m_head.id == VokNet::kNetMsgLogin) {
                ++logins;
                continue;
            }
            voktest::ZoneGot g;
            g.id = m_msg->m_head.id;
            g.sub = m_msg->m_head.subId;
            uint32_t at = 0;
            for (unsigned n = 0; n < m_msg->m_head.itemCount; ++n) {
                uint16_t len = 0;
                // An item is a 4-byte head, with its 16-bit length at offset 2, followed by the
                // data. A 5-byte item at 0 puts the next head at 9 and that length at 11, an odd
                // address, hence memcpy instead of a cast.
                std::memcpy(&len, m_msg->Items() + at + 2, 2);
                g.items.emplace_back(reinterpret_cast<const char*>(m_msg->Items() + at + 4), len);
                at += 4 + len;
            }
            got.push_back(std::move(g));
        }
    }
    // Builds the message in the same buffer Step reads into. That is harmless to earlier results,
    // since Step copies the items into got. The source address stays 0 unless a test wants the
    // chat server's line routed to a particular client.
    void Send(uint32_t id, const std::vector<std::string>& items, uint32_t srcIp = 0, uint32_t srcPort = 0) {
        m_msg->BNetAddMsgBegin(id);
        m_msg->m_head.srcIp = srcIp;
        m_msg->m_head.srcPort = srcPort;
        for (const std::string& i : items) m_msg->BNetAddMsgData(0, int(i.size()), i.data(), 0);
        m_server.MsgCastIn(*m_msg);
    }
    size_t Count(uint32_t id) const {
        size_t n = 0;
        for (const auto& g : got) n += g.id == id;
        return n;
    }
    int Connections() const { return m_server.ConnectionCount(); }

    std::vector<voktest::ZoneGot> got;
    // Grows over the life of the peer and is not reset when a link drops, so a rise after a known
    // value shows that the link was closed and made again.
    int logins = 0;

private:
    VokNet::CMsgServer m_server;
    std::unique_ptr<VokNet::CVokNetMsg> m_msg = std::make_unique<VokNet::CVokNetMsg>();
    bool m_ok = false;
};

class ZoneLinksTest : public voktest::ZoneServerTest {
protected:
    // Boots the server with the peers the test names in place before the
    // first step; every link logs in with the game's data version except
    // the chat link ("Empty").
    void BootWithPeers(bool chat) {
        std::string extra;
        if (chat) {
            // The chat port has to be chosen before Boot because it goes into the server's
            // configuration. The adaptor's and login server's ports are read back from rt after
            // it.
            chatPort = vokplat::FindFreeLoopbackPort();
            extra = "[ChatServer]\nChatServerIp=127.0.0.1\nChatServerPort=" + std::to_string(chatPort) + "\n";
        }
        Boot(extra);
        const std::string ugd = dir.file("g/main.ugd");
        adaptor = std::make_unique<ZoneLinkPeer>(uint32_t(rt->m_chargeServer.port), ugd);
        login = std::make_unique<ZoneLinkPeer>(uint32_t(rt->m_loginServer.port), ugd);
        ASSERT_TRUE(adaptor->Made() && login->Made());
        if (chat) {
            // The chat server's version file: "Empty" where the data version lies.
            std::string file(10, 'x');
            // The result is 26 bytes: 10 of filler, the 5 letters of "Empty" from offset 10, and
            // 11 NULs that fill the text out to 16 bytes.
            file += std::string("Empty") + std::string(11, '\0');
            std::ofstream(dir.file("chat.ver"), std::ios::binary) << file;
            chatPeer = std::make_unique<ZoneLinkPeer>(uint32_t(chatPort), dir.file("chat.ver"));
            ASSERT_TRUE(chatPeer->Made());
        }
        // Every wait in these tests depends on this hook: it moves the manual clock by 20 and lets
        // the peers receive. chatPeer is tested on each tick because it is null without chat and
        // also while a test replaces it.
        onTick = [this] {
            clock.Advance(20);
            adaptor->Step();
            login->Step();
            if (chatPeer) chatPeer->Step();
        };
        ASSERT_TRUE(Until([&] {
            return net->ChargeClient().GetConnectState() == VokNet::NL_WORKING &&
                   net->LoginLink().GetConnectState() == VokNet::NL_WORKING &&
                   (!chatPeer || net->ChatLink().GetConnectState() == VokNet::NL_WORKING);
        })) << "the links never came up";
    }
    // The address the listener knows the newest client by.
    void ClientAddress(uint32_t& ip, uint32_t& port) {
        // Call this right after the Connect it is meant for; a later client becomes the head and
        // its address would be returned instead. Without a client both values are 0.
        VokNet::CNetConnect* c = net->Listener().Head();
        ip = c ? c->m_clientIp : 0;
        port = c ? c->m_clientPort : 0;
    }
    // The slot owns its text, so the old one is released and a fresh copy is put in; pointing
    // pcData at the caller's string would leave memory that FreeText must not get.
    void SetName(SInstance* actor, const char* name) {
        VokD3D::UVokData* v = actor->Slot(rt->NameAttrib());
        ASSERT_NE(v, nullptr);
        VokD3D::FreeText(v->pcData);
        v->pcData = VokD3D::DupText(name, std::strlen(name));
    }

    // Time passes for the server only when a test or onTick advances this, so the billing timeout
    // can be reached without waiting.
    voktest::ManualClock clock;
    int chatPort = 0;
    std::unique_ptr<ZoneLinkPeer> adaptor, login, chatPeer;
};

// One case of the billing test: how billing is started, what the adaptor answers, and how many
// messages must follow. refused counts the failures sent to the client, listRequests the 42s and
// entryChecks the 35s that reach the database.
struct BillingRow {
    const char* what;
    bool actorList;  // a 42 from the client; else a start of billing for an entry
    bool entryServer;
    uint32_t answerId;  // 0: no answer; the timeout decides
    int32_t result, value;
    size_t refused, listRequests, entryChecks;
};

// Each row boots a fresh server, starts billing by one of two routes, lets the adaptor answer or
// stay silent, and counts what reaches the client and the database. A 96 is accepted only with
// result 0 and a value other than 0: (0, 7) passes, while (1, 7) and (0, 0) are refused. A 98
// carries a result alone, and 0 accepts it.
TEST_F(ZoneLinksTest, BillingDecisionsLeadToTheListTheEntryCheckOrARefusal) {
    const BillingRow rows[] = {
        {"log-in accepted: the actor list", true, false, 96, 0, 7, 0, 1, 0},
        {"log-in refused: 33 and nothing at the database", true, false, 96, 1, 7, 1, 0, 0},
        {"log-in accepted with value 0 counts as refused", true, false, 96, 0, 0, 1, 0, 0},
        {"log-in never answered: refused after the timeout", true, false, 0, 0, 0, 1, 0, 0},
        {"start of billing accepted: the entry check", false, false, 98, 0, 0, 0, 0, 1},
        {"start of billing refused", false, false, 98, 4, 0, 1, 0, 0},
        {"entry server: an accepted start still ends in the actor list", false, true, 98, 0, 0, 0, 1, 0},
    };
    for (const BillingRow& r : rows) {
        SCOPED_TRACE(r.what);
        // Called by hand so that no server, client or record of the previous row is left to alter
        // the counts. gtest still runs its own TearDown after the last row.
        TearDown();
        clients.clear();
        BootWithPeers(false);
        voktest::ZoneClient& c = Connect();
        // Has to be set before billing starts, since the net type decides whether an accepted 98
        // leads to the entry check (35) or to the actor list (42).
        if (r.entryServer) rt->SetNetType(VokD3D::NET_ENTRY_SERVER);
        if (r.actorList) {
            c.Send(VokNet::EMT_REQUEST_ACTOR, 0, {{0, ZoneInfo("acc", "ann", "pw")}, {0, ZoneInt(0)}});
            ASSERT_TRUE(Until([&] { return adaptor->Count(96) == 1; }));
        } else {
            uint32_t ip = 0, port = 0;
            ClientAddress(ip, port);
            // The client's real address is passed so that a refusal can find its way back to c;
            // the refused row counts on that.
            net->ChargeClient().sendStartBilling("acc", "ann", "pw", ip, port);
            ASSERT_TRUE(Until([&] { return adaptor->Count(98) == 1; }));
        }
        EXPECT_TRUE(db->Sent(42).empty()) << "nothing before the adaptor decides";
        if (r.answerId == 96) adaptor->Send(96, {ZoneText("acc"), ZoneInt(r.result), ZoneInt(r.value)});
        else if (r.answerId == 98) adaptor->Send(98, {ZoneText("acc"), ZoneInt(r.result)});
        else clock.Advance(net->ChargeClient().AnswerTimeout());
        // A record lives only while a decision is outstanding, so an empty list means that the
        // answer, or the timeout, has been dealt with.
        ASSERT_TRUE(Until([&] { return net->ChargeClient().Records().empty(); })) << "the record stays";
        // Many of the expected counts are 0 and would hold trivially if checked at once. The idle
        // time gives an unwanted message the chance to arrive.
        Idle(50);
        EXPECT_EQ(c.Count(VokNet::EMT_ACCOUNT_AUTH_FAIL), r.refused);
        EXPECT_EQ(db->Sent(42).size(), r.listRequests);
        EXPECT_EQ(db->Sent(35).size(), r.entryChecks);
    }
}

// Follows one account through billing: purchases fail before the adaptor accepts, work while
// billing runs, and fail again once the user has left. Accounts must match exactly, in length and
// letter case.
TEST_F(ZoneLinksTest, PurchasesGoOnlyForAnAccountWhoseBillingRuns) {
    BootWithPeers(false);
    VokD3D::IVokNetLink& seam = *net;
    net->ChargeClient().sendStartBilling("acc", "ann", "pw", 1, 1);
    ASSERT_TRUE(Until([&] { return adaptor->Count(98) == 1; }));
    EXPECT_FALSE(seam.sendBuyItem("acc", 1, 5)) << "not before the adaptor accepts";
    adaptor->Send(98, {ZoneText("acc"), ZoneInt(0)});
    // The pending record disappears on acceptance, yet purchases work from here on, so running
    // billing is remembered apart from Records().
    ASSERT_TRUE(Until([&] { return net->ChargeClient().Records().empty(); }));
    const struct {
        const char* what;
        const char* account;
        int32_t count;
        bool sent;
    } rows[] = {
        {"the billed account", "acc", 2, true},
        {"a count of 0", "acc", 0, false},
        {"a prefix of the account", "ac", 1, false},
        {"the account with more after it", "accx", 1, false},
        {"another letter case", "ACC", 1, false},
    };
    size_t sent = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(seam.sendBuyItem(r.account, r.count, 30), r.sent);
        sent += r.sent;
    }
    // Waiting for the expected number and then checking it again after idling catches both a
    // missing purchase and a surplus one. The total is 1 and also covers the attempt made before
    // acceptance.
    ASSERT_TRUE(Until([&] { return adaptor->Count(100) == sent; }));
    Idle(30);
    ASSERT_EQ(adaptor->Count(100), sent);
    EXPECT_EQ(adaptor->got.back().items, (std::vector<std::string>{ZoneText("acc"), ZoneInt(2), ZoneInt(30)}));
    // The user's leaving stops the billing; no purchase after that.
    // (The accepted start of billing let the database's actor in.)
    ASSERT_TRUE(Until([&] { return User("acc") != nullptr; }));
    // Removing the user is what makes the server send 99 with the account. The wait above is
    // needed because the actor comes from the database some time after the adaptor's answer.
    net->DelLineUser(User("acc"));
    ASSERT_TRUE(Until([&] { return adaptor->Count(99) == 1; }));
    EXPECT_EQ(adaptor->got.back().items, (std::vector<std::string>{ZoneText("acc")}));
    EXPECT_FALSE(seam.sendBuyItem("acc", 1, 30));
}

TEST_F(ZoneLinksTest, WithoutTheAdaptorTheActorListIsAskedAtOnce) {
    Boot();
    // There are no peers to step here, so the hook only moves the clock.
    onTick = [this] { clock.Advance(20); };
    voktest::ZoneClient& c = Connect();
    c.Send(VokNet::EMT_REQUEST_ACTOR, 0, {{0, ZoneInfo("acc", "ann", "pw")}, {0, ZoneInt(0)}});
    ASSERT_TRUE(Until([&] { return db->Sent(42).size() == 1; }));
    EXPECT_TRUE(net->ChargeClient().Records().empty());
}

TEST_F(ZoneLinksTest, ChatGoesOutUnderTheSendersOwnNameAndComesBackToItsClient) {
    BootWithPeers(true);
    voktest::ZoneClient& ann = Connect();
    ASSERT_NE(EnterDirect(ann, "ann"), nullptr);
    uint32_t annIp = 0, annPort = 0;
    // Taken before bea connects, while ann is still the newest client. The lines sent back from
    // the chat server further down are addressed with it.
    ClientAddress(annIp, annPort);
    voktest::ZoneClient& bea = Connect();
    ASSERT_NE(EnterDirect(bea, "bea", "pw2"), nullptr);
    SLineUserInfo* beaUser = User("bea");
    ASSERT_NE(beaUser, nullptr);
    // From here on bea must sign with the actor's name and no longer with the account, while ann,
    // whose actor is not renamed, signs with the account.
    SetName(beaUser->psActor, "Beatrix");
    voktest::ZoneClient& stranger = Connect();
    // The sender is the part of the text before the first \x02 and must equal the client's own
    // name in full. When adding rows, mind that \x swallows every hex digit after it: a text
    // starting with a to f or a digit right after \x02 needs a split literal.
    const struct {
        const char* what;
        voktest::ZoneClient* from;
        uint32_t id;
        std::vector<std::pair<int, std::string>> items;
        bool relayed;
    } rows[] = {
        {"channel text under the own account", &ann, 67, {{0, ZoneInt(1)}, {0, ZoneText("ann\x02hello")}}, true},
        {"channel text under another's name", &ann, 67, {{0, ZoneInt(1)}, {0, ZoneText("Beatrix\x02hi")}}, false},
        {"the administrator's name", &ann, 73, {{0, ZoneInt(1)}, {0, ZoneText("vesh\x02obey")}}, false},
        {"under the actor's name", &bea, 68, {{0, ZoneInt(2)}, {0, ZoneText("Beatrix\x02yo")}}, true},
        {"the account when the actor has a name", &bea, 68, {{0, ZoneInt(2)}, {0, ZoneText("bea\x02yo")}}, false},
        {"private text", &ann, 71, {{0, ZoneInt(0)}, {0, ZoneText("ann\x02nobody\x02psst")}}, true},
        {"without a sender part", &ann, 67, {{0, ZoneInt(1)}, {0, ZoneText("hello")}}, false},
        {"a name that only starts like the sender's", &ann, 67, {{0, ZoneInt(1)}, {0, ZoneText("annie\x02x")}}, false},
        {"chat login as itself", &ann, 168, {{0, ZoneText("ann")}, {1, ZoneText("ann")}, {2, ZoneInt(0)}}, true},
        {"chat login for another account", &ann, 168, {{0, ZoneText("bea")}, {1, ZoneText("ann")}, {2, ZoneInt(0)}}, false},
        {"a client that has not entered", &stranger, 67, {{0, ZoneInt(1)}, {0, ZoneText("ann\x02x")}}, false},
    };
    // A running total, since the peer's got is not cleared between rows. Over the eleven rows it
    // goes 1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 4.
    size_t relayed = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        r.from->Send(r.id, 0, r.items);
        relayed += r.relayed;
        // A marker through the same client shows everything before it was handled.
        ASSERT_TRUE(Until([&] {
            return chatPeer->got.size() >= relayed && net->Listener().Head() != nullptr;
        }));
        // For a refused row the condition above already holds, so this pause is what gives a
        // wrongly relayed line time to show up.
        Idle(30);
        ASSERT_EQ(chatPeer->got.size(), relayed);
        if (r.relayed) {
            EXPECT_EQ(chatPeer->got.back().id, r.id);
            EXPECT_EQ(chatPeer->got.back().items.back(), r.items.back().second);
        }
    }
    EXPECT_FALSE(ann.Lost()) << "a refused chat line does not cost the connection";

    // Lines from the chat server go to the client the head names; 72 too.
    chatPeer->Send(67, {ZoneInt(1), ZoneText("bea\x02hello ann")}, annIp, annPort);
    chatPeer->Send(72, {ZoneInt(0), ZoneText("nobody")}, annIp, annPort);
    // The 72 was sent after the 67 over the same link, so once it is here the 67 must have come
    // too and can be counted without another wait.
    ASSERT_TRUE(Until([&] { return ann.Count(72) == 1; }));
    ASSERT_EQ(ann.Count(67), 1u);
    EXPECT_EQ(ann.Last(67)->items[1], ZoneText("bea\x02hello ann"));
    EXPECT_EQ(bea.Count(67), 0u);
    // A line for a client that has gone is dropped.
    chatPeer->Send(67, {ZoneInt(1), ZoneText("x\x02y")}, annIp, annPort + 1);
    Idle(30);
    EXPECT_EQ(ann.Count(67), 1u);

    // A lost chat server is logged; the link comes back by itself.
    voktest::InstanceLogCapture log;
    // The old peer must be gone before the new one is made, because both listen on the same port.
    // Assigning directly would construct the second while the first still holds it.
    chatPeer.reset();
    chatPeer = std::make_unique<ZoneLinkPeer>(uint32_t(chatPort), dir.file("chat.ver"));
    ASSERT_TRUE(Until([&] { return chatPeer->logins > 0; }));
    // The logged text says that the connection between GV and the chat server was broken.
    EXPECT_NE(log.Take().find(voktest::U8(u8"GV和Chat服务器之间的连接被断开了！")), std::string::npos);
}

TEST_F(ZoneLinksTest, MalformedChatAndLoginMessagesCloseTheirLinkAndNothingElse) {
    BootWithPeers(true);
    voktest::ZoneClient& ann = Connect();
    ASSERT_NE(EnterDirect(ann, "ann"), nullptr);
    // Without an online-player class an online 147 fails whatever its shape, and the rows would
    // then prove nothing about the message's form.
    net->SetOnlinePlayerClass(1);
    // A proper 174 is a name, a two-byte slot with the low byte first, and a four-byte value. So
    // "\x2a\0" is slot 42 and "\xff\x7f" is slot 32767, far beyond the class. Each 174 row breaks
    // one of these parts or names a slot that may not be set this way.
    const struct {
        const char* what;
        bool chat;
        uint32_t id;
        std::vector<std::string> items;
    } rows[] = {
        {"147 without its name", true, 147, {ZoneInt(1)}},
        {"147 whose state is two bytes", true, 147, {"\1\0", ZoneText("x")}},
        {"147 online without the player's data", true, 147, {ZoneInt(1), ZoneText("x")}},
        {"174 without its value", false, 174, {ZoneText("ann"), std::string("\x2a\0", 2)}},
        {"174 whose slot is four bytes", false, 174, {ZoneText("ann"), ZoneInt(42), ZoneInt(1)}},
        {"174 for slot 0", false, 174, {ZoneText("ann"), std::string("\0\0", 2), ZoneInt(1)}},
        {"174 for the net state", false, 174, {ZoneText("ann"), std::string("\1\0", 2), ZoneInt(63)}},
        {"174 past the class's slots", false, 174, {ZoneText("ann"), std::string("\xff\x7f", 2), ZoneInt(1)}},
        {"174 for a text slot", false, 174, {ZoneText("ann"), std::string(1, char(voktest::SlotOf("label"))) + '\0', ZoneInt(1)}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ZoneLinkPeer& peer = r.chat ? *chatPeer : *login;
        // Read before sending, so that only a login caused by this row's message ends the wait. It
        // also means the link is up again when the next row starts.
        const int logins = peer.logins;
        peer.Send(r.id, r.items);
        ASSERT_TRUE(Until([&] { return peer.logins > logins; })) << "the link was not closed and made again";
        EXPECT_FALSE(ann.Lost());
        // The row for slot 1 tries to write 63 here; 57 shows that the value was turned down
        // before anything was stored.
        EXPECT_EQ(User("ann")->psActor->uData[1].nData, 57) << "the actor's net state untouched";
    }
}

TEST_F(ZoneLinksTest, LoginSettingsReachEveryActorOfTheNamePastUsersWithoutActor) {
    BootWithPeers(false);
    voktest::ZoneClient& a = Connect();
    ASSERT_NE(EnterDirect(a, "ann"), nullptr);
    voktest::ZoneClient& b = Connect();
    ASSERT_NE(EnterDirect(b, "bea", "pw2"), nullptr);
    // The setting is matched against the actor's name, so both actors get names that differ from
    // their accounts.
    SetName(User("ann")->psActor, "Hero");
    SetName(User("bea")->psActor, "Other");
    // A listed user without actor at the head of the walk.
    ASSERT_NE(net->LineUsers().Add("ghost", "Hero", "", 0, nullptr, 0, 1, 1), nullptr);
    const uint32_t hp = voktest::SlotOf("hp");
    SInstance* ann = User("ann")->psActor;
    SInstance* bea = User("bea")->psActor;
    const int32_t beaHp = bea->uData[hp].nData;
    // Both marks are cleared first, so finding them at 1 afterwards proves that the 174 set them
    // along with the value.
    ann->pcNetFlag.Set(hp, 0);
    ann->pcModify[hp] = 0;
    const uint16_t slot = uint16_t(hp);
    login->Send(174, {ZoneText("Hero"), std::string(reinterpret_cast<const char*>(&slot), 2), ZoneInt(77)});
    ASSERT_TRUE(Until([&] { return ann->uData[hp].nData == 77; }));
    EXPECT_EQ(ann->pcNetFlag.Get(hp), 1);
    EXPECT_EQ(ann->pcModify[hp], 1);
    // Compared with the value read before the message, as bea's actor has another name and must
    // keep what it had.
    EXPECT_EQ(bea->uData[hp].nData, beaHp);
}

// 147 on a game whose class 1 is {net id, net state, label, tag}: label is
// the online player's name.
class OnlinePlayersTest : public voktest::InstanceTest {
protected:
    void SetUp() override {
        voktest::InstGame g;
        g.markerAttribs = {"label", "tag"};
        std::string d = g.Description();
        const std::string unit = R"({"index": 0}, {"index": 1}, {"index": 3})";
        // The same attribute list occurs for both classes, and only the second is to lose index 3.
        // Starting one past the first hit finds it. If the text is missing altogether, npos + 1
        // wraps to 0, the search fails again and the assertion below stops the setup.
        const size_t second = d.find(unit, d.find(unit) + 1);
        ASSERT_NE(second, std::string::npos);
        d.replace(second, unit.size(), R"({"index": 0}, {"index": 1})");
        ASSERT_TRUE(voktest::MakeGameData(dir.path(), d));
        rt = Start(VokD3D::NET_ZONE_SERVER);
        ASSERT_EQ(rt->Substances().size(), 2u);
        net = &VokNet::InstallNetData(*rt);
        net->InitNetData();
        net->SetOnlinePlayerClass(1);
    }
    // 147 in the shared message, handled.
    bool Notice(int32_t online, const std::string& name, const std::string* data) {
        // The handler reads the shared message, so the notice is built there and not sent over a
        // link. The name goes out with its NUL, hence size() + 1, while data is sent exactly as
        // given so that a test can leave a NUL out. A null data gives the two-item form used for
        // going offline.
        VokNet::CVokNetMsg& m = net->Msg();
        m.BNetAddMsgBegin(VokNet::EMT_BROADCAST_PLAYER);
        m.BNetAddMsgIntData(0, online, 0);
        m.BNetAddMsgData(0, int(name.size() + 1), name.c_str(), 0);
        if (data) m.BNetAddMsgData(0, int(data->size()), data->data(), 0);
        return net->ProcChatBroadcastPlayer();
    }
    // An instance whose net state is 63 stays in the class's list but counts as gone, so it is
    // skipped. Names come out in list order, which the expected lists rely on.
    std::vector<std::string> Listed() {
        std::vector<std::string> out;
        for (SInstance* i = rt->MutableSubstance(1)->psHead; i; i = i->psNext)
            if (i->uData[1].nData != 63) out.push_back(i->uData[voktest::SlotOf("label")].pcData);
        return out;
    }
    VokNet::CVokNetData* net = nullptr;
};

TEST_F(OnlinePlayersTest, OnlineAndOfflineNoticesKeepOneInstancePerName) {
    // Both are one double-byte character with lead byte B0; the trail bytes 41 and 61 are the
    // codes of 'A' and 'a'. A byte-by-byte comparison that ignores case would take them for the
    // same name.
    const std::string gbkA = "\xB0\x41", gbkLower = "\xB0\x61";
    // The rows build on one another: listed is the whole state after the row, not its change.
    // Coming online ignores the case of ASCII letters, so "aNN" finds "Ann", while going offline
    // needs the exact bytes.
    const struct {
        const char* what;
        int32_t online;
        std::string name;
        std::vector<std::string> listed;
    } rows[] = {
        {"a player comes online", 1, "Ann", {"Ann"}},
        {"the same name in another case adds nothing", 1, "aNN", {"Ann"}},
        {"a GBK name", 1, gbkA, {"Ann", gbkA}},
        {"a GBK name whose trail byte differs in ASCII case is another name", 1, gbkLower, {"Ann", gbkA, gbkLower}},
        {"the GBK name again adds nothing", 1, gbkA, {"Ann", gbkA, gbkLower}},
        {"offline compares exactly: another case finds nobody", 0, "ann", {"Ann", gbkA, gbkLower}},
        {"offline", 0, "Ann", {gbkA, gbkLower}},
        {"offline for nobody", 0, "Zed", {gbkA, gbkLower}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // One NUL-ended text for each text slot of the class, label and then tag: for "Ann" that
        // is "Ann\0t\0", 6 bytes.
        const std::string data = r.name + '\0' + "t" + '\0';
        // An offline notice for an unknown name is still handled successfully; it just changes
        // nothing.
        EXPECT_TRUE(Notice(r.online, r.name, r.online ? &data : nullptr));
        EXPECT_EQ(Listed(), r.listed);
    }
    for (SInstance* i = rt->MutableSubstance(1)->psHead; i; i = i->psNext)
        EXPECT_TRUE(i->uData[1].nData == 57 || i->uData[1].nData == 63);
    // Without an online-player class nothing is made.
    net->SetOnlinePlayerClass(0);
    const std::string data = std::string("Bo") + '\0' + "t" + '\0';
    EXPECT_FALSE(Notice(1, "Bo", &data));
}

// The player's data must hold exactly what the class's two text slots need, each ended by a NUL,
// and its label must agree with the name item. Otherwise the notice fails, the refusal is flagged
// and no player is listed.
TEST_F(OnlinePlayersTest, DataThatDoesNotFitTheClassIsRefused) {
    const struct {
        const char* what;
        std::string data;
    } rows[] = {
        {"no NUL after the name", "Ann"},
        {"the second text without its NUL", std::string("Ann") + '\0' + "t"},
        {"empty", ""},
        {"data naming another player", std::string("Bob") + '\0' + "t" + '\0'},
    };
    // Every row announces "Ann", so the last one fails only because its otherwise well-formed data
    // says "Bob".
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(Notice(1, "Ann", &r.data));
        EXPECT_TRUE(net->Refused());
        EXPECT_TRUE(Listed().empty());
    }
}

}  // namespace
