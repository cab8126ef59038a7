// The road's event commands (270-277, 279, 286 and "reload" with argument
// 1) run through the event interpreter against the real network data
// object: each row's commands must reach the operations and leave as their
// messages, read back by a listener in the test that stands in for the
// gate and the zone.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/foundation/io/ByteCursor.h"
#include "net/data/VokNetData.h"
#include "net/transport/MsgLink.h"
// The preprocessor reads each LogCapture token in the fixture header, and in whatever that header
// first pulls in, as InstanceLogCapture. The #undef straight after ends the rename, and the
// headers above are already read by then, so the order of these includes matters.
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace {

using VokD3D::SInstance;
using voktest::SlotOf;

constexpr uint32_t kRoadQueue = 3200000;

// A message as "id [items]": 4-byte items as integers, others as their
// bytes with each NUL shown as "|".
std::string RoadRender(const VokNet::CVokNetMsg& m) {
    std::string out = std::to_string(m.m_head.id) + " [";
    const uint8_t* items = m.Items();
    // Each item is a 4-byte header followed by its payload, with the payload length in the
    // header's bytes 2 and 3. The walk ends after itemCount items, or earlier once fewer than 4
    // bytes are left for a header.
    for (uint32_t at = 0, n = 0; n < m.m_head.itemCount && at + 4 <= m.m_head.dataLength; ++n) {
        const uint32_t len = VokD3D::ByteCursor::U16At(items + at + 2);
        if (n) out += " ";
        // Only the length decides the form, so a three-letter text with its NUL would show as a
        // number. "pw" with its NUL is 3 bytes and shows as "pw|"; "hero" takes 5 and shows as
        // "hero|".
        if (len == 4) {
            out += std::to_string(int32_t(VokD3D::ByteCursor::U32At(items + at + 4)));
        } else {
            for (uint32_t k = 0; k < len; ++k) {
                const char c = char(items[at + 4 + k]);
                out += c == 0 ? '|' : (c >= 32 && c < 127 ? c : '.');
            }
        }
        at += 4 + len;
    }
    return out + "]";
}

// Runs the client and its listener on one thread: neither end moves unless Step is called, so
// every wait goes through Until or Idle. SetUp leaves the link logged in, the net state at 8 and
// heard empty, which is where the first row starts.
class RoadEventsTest : public voktest::InstanceTest {
protected:
    // Each value is the index of its event in g.events below, and the test hands it to DoEvent as
    // it is. Adding or moving an event means changing both lists alike, for example kJump = 1 is
    // command 271.
    enum Event { kLineInfo, kJump, kResetJump, kQuit, kNewActor, kDelActor, kRestore, kRequest0, kRequest1, kReload,
                 kSendUnite };

    void SetUp() override {
        voktest::InstGame g;
        g.actorNameSlot = SlotOf("label");
        g.events = {
            R"J({"command": 270, "operands": ["4"]})J",
            R"J({"command": 271, "target": "path(0)", "operands": ["1", "2", "3"]})J",
            R"J({"command": 272})J",
            R"J({"command": 279, "argument": 1})J",
            R"J({"command": 276, "target": "path(0)"})J",
            R"J({"command": 277, "target": "path(0)"})J",
            R"J({"command": 275, "target": "path(0)", "operands": ["5", "6"]})J",
            R"J({"command": 274, "argument": 0, "class": 1})J",
            R"J({"command": 274, "argument": 1, "class": 0})J",
            R"J({"command": 273, "argument": 1})J",
            R"J({"command": 286, "target": "path(0)", "items": [{"attrib": "hp"}]})J",
        };
        ASSERT_TRUE(Load(g));
        net = &VokNet::InstallNetData(*rt);
        hero = Make(*rt, 0);
        ASSERT_NE(hero, nullptr);
        hero->uData[SlotOf("label")].pcData = VokD3D::DupText("hero", 4);
        // This value comes back as the third item of the jump message, "21 [1 2 31 3]", between
        // the operands 2 and 3.
        hero->uData[SlotOf("aid")].nData = 31;
        Var(*rt, 0) = hero;
        std::snprintf(net->m_szAccount, sizeof net->m_szAccount, "acct");
        std::snprintf(net->m_szPassword, sizeof net->m_szPassword, "pw");
        // The test's listener is the gate and the zone at once, and knows
        // the game's data version, which every link of the road logs in with.
        char roadData[17];
        VokNet::ReadDataVersionFile(rt->UgdPath(), roadData);
        // Zero-filled layout: the program version starts at byte 0 and the data version at byte
        // 10, leaving 16 bytes for it, which is what roadData holds besides its NUL. The file must
        // exist before listener.Init is given its path.
        std::string bytes(26, '\0');
        std::memcpy(&bytes[0], VokNet::kProgramVersion, std::strlen(VokNet::kProgramVersion));
        std::memcpy(&bytes[10], roadData, std::strlen(roadData));
        dir.write("version.ugr", bytes);
        listener.SetDeadlines(0, 0);
        // Port 0 lets the system pick a free port, so ListenPort is read only after this call.
        // Init here reports success as 0, while the client link's Init reports it as true.
        ASSERT_EQ(listener.Init(VokNet::NET_STREAM_LISTEN, "127.0.0.1", 0, 8, 300, 8192, kRoadQueue, kRoadQueue, "zone",
                                dir.file("version.ugr").c_str()),
                  0);
        // 0x7F000001 is 127.0.0.1. Gate and zone both point at the one listener, so the rows that
        // open a new connection are heard there too.
        net->m_ndGateIp = net->m_ndGVSvrIp = 0x7F000001;
        net->m_ndGatePort = net->m_ndGVSvrPort = listener.ListenPort();
        VokNet::CMsgClient& link = net->MainLink();
        link.SetDeadlines(0, 0);
        ASSERT_TRUE(link.Init(VokNet::NET_STREAM_CLIENT, "127.0.0.1", listener.ListenPort(), 300, 8192, 0, 5000,
                              kRoadQueue, kRoadQueue, "client", VokNet::kProgramVersion, roadData));
        ASSERT_TRUE(Until([&] { return link.GetConnectState() == VokNet::NL_WORKING; }));
        // The transport login's answer makes the client ask for its actors.
        ASSERT_TRUE(Until([&] { return !heard.empty(); }));
        net->m_psActorInstance = hero;
        net->SetNetState(8);
        // Drops the actor request that the login caused, so that it isn't counted for the first
        // row.
        heard.clear();
    }
    // One network step of the client and of the listener; what the
    // listener takes is kept (transport logins, losses and heartbeats left
    // out).
    void Step() {
        net->ProcessUGDMsg();
        listener.Timer();
        VokNet::CVokNetMsg m;
        // Empties the listener's queue on each step, so heard keeps the messages in the order they
        // were taken.
        while (listener.GetMsg(m))
            if (m.m_head.id != 1 && m.m_head.id != 5 && m.m_head.id != 166) heard.push_back(RoadRender(m));
    }
    // Steps before each look at the condition and gives up after 10 seconds, with one last look at
    // the end.
    bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            Step();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Keeps both ends running for the whole time, so a message that should not come still has the
    // chance to show up in heard.
    void Idle(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    VokNet::CVokNetData* net = nullptr;
    VokNet::CMsgServer listener;
    SInstance* hero = nullptr;
    std::vector<std::string> heard;
};

TEST_F(RoadEventsTest, RoadCommandsReachTheNetworkObject) {
    // The actor-id request carries the slot number of "aid", not the 31 stored in it, so the
    // expected text is built from the slot.
    const std::string aid = std::to_string(SlotOf("aid"));
    // A row with a check is not compared with sent; there sent only adds to the number of messages
    // waited for.
    struct Row {
        const char* name;
        std::vector<int> events;
        std::vector<std::string> sent;  // exact, in order
        int32_t state;                  // net state afterwards, -1 any
        size_t count;                   // messages the check looks at
        std::function<void()> check;
    };
    // The rows share one net object and build on each other, so their order counts: the second
    // jump stays silent only because the first is still pending, and update_line_info must end
    // that before a jump goes out again.
    const std::vector<Row> rows = {
        {"jump_gate with a space master", {kJump}, {"21 [1 2 31 3]"}, 8, 0, nullptr},
        {"a second jump while one is pending goes nowhere", {kJump}, {}, 8, 0, nullptr},
        {"reset_jump_state clears the jump state, the pending jump stays", {kResetJump, kJump}, {}, 8, 0,
         [&] { EXPECT_EQ(net->GetJumpState(), 0); }},
        {"update_line_info asks for its column and ends the pending jump", {kLineInfo, kJump},
         {"25 [4]", "21 [1 2 31 3]"}, 8, 0, nullptr},
        {"del_actor names the actor", {kDelActor}, {"40 [hero|]"}, 8, 0, nullptr},
        {"restore_actor asks for unit 5, map 6", {kRestore}, {"19 [5 6]"}, 8, 0,
         [&] { EXPECT_STREQ(net->m_sSelActor.szName, "hero"); }},
        {"quit in game says goodbye", {kQuit}, {"6 [0 1]"}, -1, 0, nullptr},
        {"new_actor sends the actor and the account", {kNewActor}, {}, 38, 1,
         [&] {
             ASSERT_EQ(heard.size(), 1u);
             EXPECT_EQ(heard[0].rfind("16 [", 0), 0u) << heard[0];
             EXPECT_NE(heard[0].find(" acct|hero|pw|]"), std::string::npos) << heard[0];
         }},
        {"request_actor opens the gate and asks for class 1's actors", {kRequest0}, {"42 [acct|Request|pw| 1]"}, 6,
         0, nullptr},
        {"request_actor with argument 1 enters by the actor id", {kRequest1}, {"171 [" + aid + " acct|]"}, -1, 0,
         nullptr},
        {"reload with argument 1 reconnects with the credential", {kReload}, {"175 [acct| pw|]"}, 37, 0, nullptr},
        {"send_unite adds to the instance's set", {kSendUnite}, {}, -1, 0,
         [&] {
             ASSERT_TRUE(hero->sendUnite);
             EXPECT_EQ(hero->sendUnite[SlotOf("hp")], 1);
             EXPECT_EQ(hero->sendUnite[SlotOf("label")], 0);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        heard.clear();
        // All of a row's events run before the next network step, so their messages leave
        // together.
        for (int e : r.events) ASSERT_TRUE(rt->DoEvent(uint32_t(e)));
        // The link sends every 300 ms: what must not come gets a second.
        const size_t want = std::max(r.sent.size(), r.count);
        if (want == 0) {
            // A second spans about three send intervals, enough for an unwanted message to arrive.
            Idle(1000);
        } else {
            EXPECT_TRUE(Until([&] { return heard.size() >= want; }));
            Idle(50);
        }
        if (!r.check) EXPECT_EQ(heard, r.sent);
        if (r.state >= 0) EXPECT_EQ(net->GetNetState(), r.state);
        if (r.check) r.check();
    }
}

}  // namespace
