// The links each run mode makes, the server's network step around the
// database link and "OnlyStart", the client's net states and the pipe link
// against the Python pipe peer.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "engine/foundation/core/Log.h"
#include "net/client/NetState.h"
#include "net/data/VokNetData.h"
#include "platform/Process.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"
// The name is swapped only while the fixture header is read, so its LogCapture does not clash with
// another one already included; the pipe test below uses it as voktest::InstanceLogCapture.
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace {

using VokNet::SLinkInfo;

// The predicate is also the pump: callers tick the server, the client or both inside `done`, so
// each pass of about 10 ms is one network round. A predicate may therefore run many times and must
// bear that.
bool PollUntil(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The extra call after the deadline counts a condition that came true during the last sleep,
    // and runs `done` once even when `ms` is 0.
    return done();
}

// A server ini with every address on loopback at ports nobody listens on
// (the listener's is free); without `chat` the chat server is left out.
std::string ServerIni(int gvPort, bool chat, bool onlyStart) {
    std::string ini = "[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=" + std::to_string(gvPort) +
                      "\nUGDFile=g/main.ugd\n";
    // Appended before any other section header, so the key lands in [Gorvane].
    if (onlyStart) ini += "OnlyStart=true\n";
    // The order matters: EachRunModeMakesItsLinks cuts the text at "[CacheServer]" and counts on
    // main, database and GM standing before it. Section and key prefix are separate because they
    // can differ: the GM pair gives [GMServer] with GmServerIp and GmServerPort.
    std::vector<std::pair<std::string, std::string>> servers = {
        {"MainServer", "MainServer"}, {"DBServer", "DBServer"},       {"GMServer", "GmServer"},
        {"CacheServer", "CacheServer"}, {"LoginServer", "LoginServer"}, {"ChargeServer", "ChargeSvr"}};
    if (chat) servers.emplace_back("ChatServer", "ChatServer");
    for (const auto& [section, key] : servers)
        ini += "[" + section + "]\n" + key + "Ip=127.0.0.1\n" + key + "Port=" +
               std::to_string(vokplat::FindFreeLoopbackPort()) + "\n";
    return ini;
}

class NetLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A game id without a zero byte up front, so that the version text
        // the links log in with is not empty.
        std::string d = voktest::InstGame().Description();
        const std::string id = "00112233445566778899aabbccddeeff";
        // The id must occur in the description, since std::string::replace throws
        // std::out_of_range for a position of npos. Both ids have 32 characters, so the text keeps
        // its length.
        d.replace(d.find(id), id.size(), "a1b2c3d4e5f60718293a4b5c6d7e8f90");
        ASSERT_TRUE(voktest::MakeGameData(dir.path(), d));
    }
    // Reading a server ini turns the program log's file off and names its
    // file; the tests after these expect the log as they found it.
    void TearDown() override {
        // The runtime goes first, so anything it logs while being destroyed comes before the log
        // settings are put back.
        rt.reset();
        VokD3D::PLog(0)->CloseFile();
        VokD3D::PLog(0)->SetPrjName("", false);
        VokD3D::PLog(0)->SetLogOutOK(true);
    }
    // A runtime of `mode` that read `ini` as its server ini, with the
    // network layer installed.
    void Start(VokD3D::ENetType mode, const std::string& ini) {
        // The assignment builds the new runtime before it destroys the previous one. A test that
        // needs the old one gone earlier resets `rt` itself at the end of its round.
        rt = std::make_unique<VokD3D::CVokEvent>();
        rt->SetNetType(mode);
        rt->SetProgramFolder((dir.path() + "/").c_str());
        // Only these three modes read an ini; for the client modes `ini` is ignored, which is why
        // some callers pass an empty text.
        if (mode == VokD3D::NET_ZONE_SERVER || mode == VokD3D::NET_ENTRY_SERVER || mode == VokD3D::NET_DB_LINK) {
            // The stream is a temporary, closed at the end of this statement, so the whole text is
            // on disk before InitSvrWord opens the file.
            std::ofstream(dir.file("server.ini")) << ini;
            rt->InitSvrWord(dir.file("server.ini").c_str());
        }
        net = &VokNet::InstallNetData(*rt);
    }

    voktest::TempDir dir;
    std::unique_ptr<VokD3D::CVokEvent> rt;
    // The fixture does not delete this; each Start points it at the network layer of the new
    // runtime.
    VokNet::CVokNetData* net = nullptr;
};

// The values expected of one link. An empty title means that the link must not have been made, and
// a negative timeout means that reconnect and timeout are not compared.
struct LinkRow {
    const char* title;
    int stream, interval, reconnect, timeout;
    uint32_t queue;
    bool emptyVersion;
};

// Compares a made link with its row; `data` is the data version read from the game file. One queue
// figure stands for both directions, and the packet size is 8000 for every row.
void ExpectLink(const SLinkInfo& got, const LinkRow& want, const std::string& data) {
    SCOPED_TRACE(want.title);
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.streamType, want.stream);
    EXPECT_EQ(got.sendInterval, want.interval);
    EXPECT_EQ(got.packetSize, 8000);
    EXPECT_EQ(got.writeQueue, want.queue);
    EXPECT_EQ(got.readQueue, want.queue);
    // The listener rows carry a timeout of -1 and skip both checks; the client rows, with -1 and
    // 9000, go through them.
    if (want.timeout >= 0) {
        EXPECT_EQ(got.reconnect, want.reconnect);
        EXPECT_EQ(got.timeout, want.timeout);
    }
    // The chat link is the one row that expects the literal text "Empty" here instead of the
    // game's data version.
    EXPECT_EQ(got.dataVersion, want.emptyVersion ? "Empty" : data);
}

TEST_F(NetLinksTest, EachRunModeMakesItsLinks) {
    char id[17];
    VokNet::ReadDataVersionFile(dir.file("g/main.ugd").c_str(), id);
    // Must not be empty, or the version checks below would also accept links that carry no version
    // at all; SetUp changes the game id for this reason.
    const std::string data = id;
    ASSERT_FALSE(data.empty());
    struct Case {
        const char* name;
        VokD3D::ENetType mode;
        bool chat, completeIni;
        std::vector<LinkRow> clients;  // main, cache, chat, login in this order, where made
        LinkRow listener;
    };
    const LinkRow mainLink{"GV-MV客户端", 2, 50, -1, 9000, 100000, false};
    const LinkRow cache{"GV-Cache客户端", 2, 200, -1, 9000, 1000000, false};
    const LinkRow chat{"GV-Chat客户端", 2, 200, -1, 9000, 1000000, true};
    const LinkRow login{"GV-Login客户端", 2, 200, -1, 9000, 1000000, false};
    const LinkRow zoneListener{"RH-GV服务器端", 1, 200, 0, -1, 3200000, false};
    const LinkRow entryListener{"RH|GV-MV服务器端", 1, 200, 0, -1, 100000, false};
    // Placeholder for a link that must not exist; only its empty title is looked at.
    const LinkRow none{"", 0, 0, 0, 0, 0, false};
    const std::vector<Case> cases = {
        {"zone server", VokD3D::NET_ZONE_SERVER, true, true, {mainLink, cache, chat, login}, zoneListener},
        {"zone server without a chat address", VokD3D::NET_ZONE_SERVER, false, true, {mainLink, cache, none, login},
         zoneListener},
        {"zone server with an incomplete ini", VokD3D::NET_ZONE_SERVER, true, false, {none, none, none, none}, none},
        {"entry server", VokD3D::NET_ENTRY_SERVER, true, true, {none, none, none, none}, entryListener},
        {"database only", VokD3D::NET_DB_LINK, true, true, {none, none, none, none}, none},
        {"client", VokD3D::NET_CLIENT, true, true, {none, none, none, none}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ini = ServerIni(vokplat::FindFreeLoopbackPort(), c.chat, false);
        // Leaves [Gorvane], [MainServer], [DBServer] and [GMServer]. The main server's address is
        // still there, yet the row expects no link at all, so a zone server must not make some of
        // its links and then fail.
        if (!c.completeIni) ini = ini.substr(0, ini.find("[CacheServer]"));
        Start(c.mode, ini);
        // False is expected only for a zone server with the cut ini; for the other rows the
        // condition comes out true.
        EXPECT_EQ(net->InitNetData(), c.completeIni || !(c.mode == VokD3D::NET_ZONE_SERVER)) << rt->Status();
        // Same order as the `clients` column, because the loop pairs the two by index.
        VokNet::CMsgClient* links[] = {&net->MainLink(), &net->CacheLink(), &net->ChatLink(), &net->LoginLink()};
        for (size_t i = 0; i < 4; ++i) {
            const SLinkInfo got = VokNet::LinkInfo(*links[i]);
            if (c.clients[i].title[0]) ExpectLink(got, c.clients[i], data);
            else EXPECT_EQ(got.title, "") << i;
        }
        const SLinkInfo listener = VokNet::LinkInfo(net->Listener());
        if (c.listener.title[0]) {
            ExpectLink(listener, c.listener, data);
            EXPECT_EQ(listener.maxConnections, 1000);
        } else {
            EXPECT_EQ(listener.title, "");
        }
        EXPECT_EQ(net->GetNetState(), c.mode == VokD3D::NET_CLIENT ? VokNet::kNetStateReady : 0);
        // The main link's address is the main server's.
        if (c.clients[0].title[0]) {
            EXPECT_EQ(VokNet::LinkInfo(net->MainLink()).ip, 0x7F000001u);
        }
    }
    // Mode 4 is a client that names its game's path.
    Start(VokD3D::NET_CLIENT_DATA_PATH, "");
    net->InitNetData();
    EXPECT_EQ(rt->NetType(), VokD3D::NET_CLIENT);
}

// Scripted answers of the database link's step.
class ScriptedDB : public VokNet::IDBStep {
public:
    // Hands out the scripted answers from the front and then 1 for good. In the cases below 0
    // makes the step ask again, 1 means no message is left and 2 means the link is not working.
    int ProcessDBMsg() override {
        ++calls;
        if (answers.empty()) return 1;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::vector<int> answers;
    // Counts calls with an empty script too, so it has to be cleared before the tick that is
    // measured.
    int calls = 0;
};

// Queues one question at the listener, runs a single server tick against the scripted answers, and
// checks how often the database was asked and whether the question was taken. Further ticks must
// then bring the answer.
TEST_F(NetLinksTest, TheDatabaseStepAndOnlyStartGateTheServerStep) {
    struct Case {
        const char* name;
        bool onlyStart;
        std::vector<int> db;  // answers in the first tick
        int dbCalls;          // calls in the first tick
        bool answeredFirstTick;  // the question was taken in the first tick
    };
    // With {0, 0, 1} the step asks three times and goes on to the listener; with {0, 2} it asks
    // twice and leaves the question queued. The OnlyStart row would be stopped by its 2 if the
    // database were asked, so 0 calls and a taken question show that it was not.
    const Case cases[] = {
        {"the database link not working ends the step", false, {2}, 1, false},
        {"more database messages are taken until none is left", false, {0, 0, 1}, 3, true},
        {"a step that turns to not working ends the step", false, {0, 2}, 2, false},
        {"OnlyStart reads only the listener", true, {2}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = vokplat::FindFreeLoopbackPort();
        Start(VokD3D::NET_ZONE_SERVER, ServerIni(port, true, c.onlyStart));
        ASSERT_TRUE(net->InitNetData()) << rt->Status();
        ScriptedDB db;
        // Set before the login with an empty script: it answers 1, so the ticks below get past the
        // database and reach the listener.
        net->SetDBStep(&db);
        // A client logs in and asks for the game time, while the database
        // link has nothing to say.
        char id[17];
        VokNet::ReadDataVersionFile(dir.file("g/main.ugd").c_str(), id);
        VokNet::CMsgClient client;
        ASSERT_TRUE(client.Init(0, "127.0.0.1", uint32_t(port), 10, 8000, -1, 9000, 100000, 100000, "asker",
                                VokNet::kProgramVersion, id));
        // Server and client run in turn on this thread until the client reports a working link.
        ASSERT_TRUE(PollUntil(
            [&] {
                net->ProcessUGDMsg();
                return client.Timer() == VokNet::NL_WORKING;
            },
            10000));
        VokNet::CVokNetMsg msg;
        msg.BNetAddMsgBegin(VokNet::EMT_SERVER_TIME);
        client.MsgIn(msg);
        // The listener takes the question off its socket without the step.
        ASSERT_TRUE(PollUntil(
            [&] {
                // ProcessUGDMsg is left out on purpose, as it would take the question. Waiting
                // until it is queued keeps the measured tick independent of socket timing.
                client.Timer();
                net->Listener().RecvTimer();
                return net->Listener().Head() && !net->Listener().Head()->m_read.queue.IsEmpty();
            },
            10000));
        // Filled and cleared only now, because the login ticks have already called the step.
        db.answers = c.db;
        db.calls = 0;
        net->ProcessUGDMsg();
        EXPECT_EQ(db.calls, c.dbCalls);
        // Whether the listener was read: its answer leaves with the next
        // tick's sending.
        EXPECT_EQ(net->Listener().Head()->m_read.queue.IsEmpty(), c.answeredFirstTick);
        bool answered = false;
        // Once the database link works again the question is answered.
        PollUntil(
            [&] {
                // In the first three rows the first tick used up the script, so the database now
                // answers 1 and the step can reach the listener.
                net->ProcessUGDMsg();
                client.Timer();
                while (client.GetMsg(msg)) answered = answered || msg.m_head.id == VokNet::EMT_SERVER_TIME;
                // Once set, the flag stays set while the loop above drains other messages, so the
                // order of arrival does not matter.
                return answered;
            },
            10000);
        EXPECT_TRUE(answered);
        client.Release();
        // The network layer holds a pointer to `db`, a local of this round, so the runtime has to
        // go before the round ends.
        rt.reset();
    }
}

// Checks the transitions as a pure function of state, event and flag, without any link.
TEST(NetState, LinkEventsMoveTheClientsState) {
    using VokNet::ENetEvent;
    // The flag can decide the result: a failed link takes 36 to 25 without it and leaves 36 alone
    // with it. Rows such as 37 with LinkFailed and 6 with LinkIdle pin states that the event must
    // not move.
    struct {
        int32_t from;
        ENetEvent event;
        bool disOverTime;
        int32_t to;
    } cases[] = {
        {36, ENetEvent::LinkFailed, false, 25}, {36, ENetEvent::LinkFailed, true, 36},
        {37, ENetEvent::LinkFailed, false, 37}, {11, ENetEvent::LinkFailed, false, 13},
        {12, ENetEvent::LinkFailed, false, 23}, {8, ENetEvent::LinkFailed, true, 23},
        {8, ENetEvent::LinkIdle, false, 28},    {6, ENetEvent::LinkIdle, false, 6},
        {8, ENetEvent::ConnectionLost, false, 27}, {24, ENetEvent::ConnectionLost, false, 28},
        {24, ENetEvent::OwnActor, false, 8},    {38, ENetEvent::ActorCreated, false, 9},
        {12, ENetEvent::ActorList, false, 33},  {33, ENetEvent::ActorDeleted, false, 35},
        {8, ENetEvent::SameAccount, false, 40}, {8, ENetEvent::AccountRefused, false, 10},
        {8, ENetEvent::Kicked, false, 41},      {11, ENetEvent::VersionProgram, false, 31},
        {11, ENetEvent::VersionData, false, 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VokNet::NextNetState(c.from, c.event, c.disOverTime), c.to)
            << c.from << " event " << int(c.event) << " " << c.disOverTime;
}

// Runs a peer process per case, points the pipe at one attribute of a live instance and ticks the
// client until the attribute shows the expected value.
TEST_F(NetLinksTest, ThePipeWritesTheWatchedAttribute) {
    struct Case {
        const char* name;
        const char* attribute;
        std::string values;
        std::string want;  // the attribute's value as text after the values
    };
    const Case cases[] = {
        {"an integer, after a message of another id", "hp", R"([{"int": 5}, {"int": -7}])", "-7"},
        {"a text; an empty one leaves it", "label", R"([{"text": "hi"}, {"text": ""}])", "hi"},
        {"an integer item under 4 bytes is refused", "hp", R"([{"int": 3}, {"raw": "0102"}])", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name must differ per case, or a port left by an earlier peer would be read.
        // Attribute and length of `want` give pipehp2, pipelabel2 and pipehp1; a new row needs a
        // pair of its own.
        const std::string portFile = dir.file(std::string("pipe") + c.attribute + std::to_string(c.want.size()));
        const std::string config = R"({"other_first": true, "values": )" + c.values + "}";
        const int peer = vokplat::SpawnProcess(
            {"python3", voktest::SourcePath("tools/vokpeers"), "pipe", "--port-file", portFile, "--config", config},
            portFile + ".out", portFile + ".err");
        ASSERT_GT(peer, 0);
        int port = 0;
        // The peer writes its port to the file once it has one. Reading a number that ends the
        // file sets eofbit, so good() is false even on success; the test for port > 0 covers that.
        ASSERT_TRUE(PollUntil([&] { return (std::ifstream(portFile) >> port).good() || port > 0; }, 120000));

        Start(VokD3D::NET_CLIENT, "");
        ASSERT_TRUE(rt->LoadUGD(dir.file("g/main.ugd").c_str(), false));
        net->InitNetData();
        VokD3D::SInstance* watched = rt->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
        ASSERT_NE(watched, nullptr);
        rt->FiniAddInstance(watched);
        const uint32_t slot = voktest::SlotOf(c.attribute);
        ASSERT_TRUE(net->SetPipe(watched, slot, ("127.0.0.1:" + std::to_string(port)).c_str()));
        // Reads the slot afresh on each call, since ticks change it. The slot's type picks the
        // union member, and a null text becomes "(null)" because std::string must not be built
        // from a null pointer.
        auto value = [&] {
            const VokD3D::UVokData& v = watched->uData[slot];
            if (watched->pndType[slot] == VokD3D::EDT_STRING) return std::string(v.pcData ? v.pcData : "(null)");
            return std::to_string(v.nData);
        };
        // Starts before the first tick, so that the refusal message is caught whenever it comes.
        voktest::InstanceLogCapture log;
        EXPECT_TRUE(PollUntil(
            [&] {
                net->ProcessUGDMsg();
                return value() == c.want;
            },
            15000));
        // Later ticks change nothing more.
        for (int i = 0; i < 20; ++i) {
            // In the second and third rows the wanted value can be there before the last item
            // arrives. These 20 rounds of 10 ms give the empty text or the short item time to come
            // in and be ignored.
            net->ProcessUGDMsg();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(value(), c.want);
        // The row is picked by its name, so renaming it without the word "refused" would drop this
        // check silently.
        if (std::string(c.name).find("refused") != std::string::npos) {
            EXPECT_NE(log.Take().find("refused"), std::string::npos);
        }
        // A text without ":" stops the pipe.
        EXPECT_FALSE(net->SetPipe(nullptr, 0, "nowhere"));
        EXPECT_EQ(net->WatchInstance(), nullptr);
        // The client side goes before its peer is stopped, so the peer's end is not seen as a lost
        // link.
        rt.reset();
        vokplat::SignalProcess(peer, true);
        // Waits up to ten seconds for the process to end before the next case starts its own.
        vokplat::WaitProcess(peer, 10000);
    }
}

}  // namespace
