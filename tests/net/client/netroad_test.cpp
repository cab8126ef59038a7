// The client's road against the Python login, gate and zone peers: each
// run is a table of steps, each step an operation or an answer awaited,
// with the net state that must follow it and the lines the peers must have
// said by then (the peers decode every message from the message tables,
// independently of the client's code).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "game/functions/ex/ExFuncTable.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/zone/VokZone.h"
#include "net/data/VokNetData.h"
#include "platform/Process.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace {

using VokD3D::SInstance;

std::string Slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// How long a test waits for a peer's answer or state: only a bound, since
// every wait ends at the event; a loaded machine (two cores running the
// whole suite under the sanitizers) may take many seconds to start Python.
constexpr std::chrono::seconds kPeerWait{60};

// One background peer of tools/vokpeers, stopped by its pid.
class RoadPeer {
public:
    RoadPeer(const voktest::TempDir& dir, const std::string& role, const std::string& config) {
        m_portFile = dir.file(role + ".port");
        m_out = dir.file(role + ".out");
        std::remove(m_portFile.c_str());
        m_pid = vokplat::SpawnProcess(
            {"python3", voktest::SourcePath("tools/vokpeers"), role, "--port-file", m_portFile, "--config", config},
            m_out, dir.file(role + ".err"));
    }
    // The port, once the peer listens (0 when it never does: it ended, or
    // the generous bound passed).
    int Wait() {
        const auto end = std::chrono::steady_clock::now() + kPeerWait;
        while (m_pid > 0 && m_port == 0 && std::chrono::steady_clock::now() < end) {
            std::ifstream f(m_portFile);
            if (f >> m_port) break;
            if (vokplat::WaitProcess(m_pid, 0) >= 0) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_port;
    }
    ~RoadPeer() {
        if (m_pid <= 0) return;
        vokplat::SignalProcess(m_pid, true);
        vokplat::WaitProcess(m_pid, 10000);
    }
    int Port() const { return m_port; }
    std::string Said() const { return Slurp(m_out); }

private:
    std::string m_portFile, m_out;
    int m_pid = -1;
    int m_port = 0;
};

std::string Hash(const std::string& salt, const std::string& password) {
    // The login peer keeps sha256(salt + password); the test asks Python
    // for the same digest rather than carry a hash of its own, once per
    // process (an interpreter's start is most of a second on a loaded
    // machine).
    static std::map<std::string, std::string> known;
    const auto at = known.find(salt + password);
    if (at != known.end()) return at->second;
    std::string cmd = "python3 -c \"import hashlib,sys;print(hashlib.sha256(sys.argv[1].encode()).hexdigest())\" '" +
                      salt + password + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[128] = {};
    if (p) {
        if (!fgets(buf, sizeof buf, p)) buf[0] = 0;
        pclose(p);
    }
    std::string h = buf;
    while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
    if (!h.empty()) known[salt + password] = h;
    return h;
}

// A step of a run: what the client does (may be empty), the net state it
// must reach, and what each peer must have said by then.
struct Step {
    const char* what;
    std::function<void()> act;
    int32_t state;
    std::vector<std::string> loginSaid, gateSaid, zoneSaid;
};

class ClientRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string d = voktest::InstGame().Description();
        const std::string actor = "\"actor\": [0, 0, " + std::to_string(voktest::SlotOf("aid")) + "]";
        const size_t at = d.find(actor);
        ASSERT_NE(at, std::string::npos);
        d.replace(at, actor.size(),
                  "\"actor\": [0, " + std::to_string(voktest::SlotOf("label")) + ", " +
                      std::to_string(voktest::SlotOf("aid")) + "], \"gates\": [\"lvl0\", \"lvl1\", \"../out\"]");
        // The hit points are kept by the database: the actor list carries
        // them beside the name.
        const std::string hp = "{\"index\": \"hp\", \"type\": 29, \"length\": 1";
        const size_t h = d.find(hp);
        ASSERT_NE(h, std::string::npos);
        d.insert(h + hp.size(), ", \"store\": 170, \"place\": \"clitosvr\"");
        // What the client may send: the hit points (above), the array and
        // the label; "secret" stays the server's.
        for (const char* sendable : {"arr", "label"}) {
            const std::string rec = std::string("{\"index\": \"") + sendable + "\"";
            size_t r = d.find(rec);
            while (r != std::string::npos) {
                d.insert(r + rec.size(), ", \"place\": \"svrorcli\"");
                r = d.find(rec, r + rec.size());
            }
        }
        // The marker class is the player's own business.
        const std::string classes = "\"classes\": [{\"attributes\": [";
        const size_t second = d.find("]}, {\"attributes\": [", d.find(classes));
        ASSERT_NE(second, std::string::npos);
        const size_t end = d.find("]}", second + 3);
        ASSERT_NE(end, std::string::npos);
        d.insert(end + 1, ", \"scope\": 160");
        ASSERT_TRUE(voktest::MakeGameData(dir.path(), d));
        std::ofstream(dir.file("client.ini")) << "[Zone]\nServerIP=127.0.0.1\nServerPort=0\n";
    }
    void TearDown() override {
        rt.reset();
        clock.reset();
    }

    // Peers for a run, on ports the system picked (a port chosen here and
    // bound later could be taken meanwhile by another test of a parallel
    // run). The three start together: each takes the port of the one it
    // names from that one's port file, and writes its own once it has it.
    void StartPeers(const std::string& loginExtra, const std::string& gateExtra, const std::string& zoneExtra) {
        const std::string label = std::to_string(voktest::SlotOf("label"));
        const std::string hash = Hash("s4lt", "pw");
        ASSERT_FALSE(hash.empty()) << "no digest from Python";
        auto portOf = [&](const char* role) { return R"({"port_of": ")" + dir.file(std::string(role) + ".port") + R"("})"; };
        zone = std::make_unique<RoadPeer>(dir, "zone",
                                          R"({"actor": {"sub": 0, "net_id": 4242, "texts": {")" + label +
                                              R"(": "ann"}, "pairs": [[)" + std::to_string(voktest::SlotOf("hp")) +
                                              R"(, 77]]})" + zoneExtra + "}");
        gate = std::make_unique<RoadPeer>(
            dir, "main",
            R"({"zone": {"ip": "127.0.0.1", "port": )" + portOf("zone") +
                R"(}, "actors": {"acc": [{"name": "ann", "fields": [{"int": 31}, {"text": "ann"}], "state": 0, "unit": 2, "map": 1},
                                      {"name": "bob", "fields": [{"int": 32}, {"text": "bob"}], "state": -5, "unit": 2, "map": 1},
                                      {"name": "cid", "fields": [{"int": 33}, {"text": "cid"}], "state": -9, "unit": 2, "map": 1},
                                      {"name": "dan", "fields": [{"int": 34}, {"text": "dan"}], "state": -12, "unit": 2, "map": 1}]})" +
                gateExtra + "}");
        login = std::make_unique<RoadPeer>(dir, "login",
                                           R"({"salt": "s4lt", "accounts": {"acc": ")" + hash +
                                               R"("}, "gate_ip": "127.0.0.1", "gate_port": )" + portOf("main") +
                                               loginExtra + "}");
        ASSERT_GT(zone->Wait(), 0) << "the zone peer did not listen";
        ASSERT_GT(gate->Wait(), 0) << "the main peer did not listen";
        const int loginPort = login->Wait();
        ASSERT_GT(loginPort, 0) << "the login peer did not listen";
        std::ofstream(dir.file("client.ini")) << "[Zone]\nServerIP=127.0.0.1\nServerPort=" << loginPort << "\n";
    }

    // `zone`: the whole runtime object, as a host embeds it.
    void StartClient(bool zone = false) {
        if (zone) rt = std::make_unique<VokD3D::CVokZone>();
        else rt = std::make_unique<VokD3D::CVokEvent>();
        rt->SetNetType(VokD3D::NET_CLIENT);
        rt->SetProgramFolder((dir.path() + "/").c_str());
        rt->InitClientWord(dir.file("client.ini").c_str());
        ASSERT_TRUE(rt->LoadUGD(dir.file("g/main.ugd").c_str(), false));
        rt->CreateVariableInstance();
        net = &VokNet::InstallNetData(*rt);
        net->InitNetData();
    }

    // Ticks the network until the state is reached (or the bound passes).
    bool Reach(int32_t state) {
        const auto end = std::chrono::steady_clock::now() + kPeerWait;
        while (std::chrono::steady_clock::now() < end) {
            Tick();
            if (net->GetNetState() == state) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return net->GetNetState() == state;
    }
    // Ticks until a peer has said every line, in order, after the first
    // `from` bytes of what it said.
    bool Said(const RoadPeer* peer, const std::vector<std::string>& lines, size_t from = 0) {
        if (lines.empty()) return true;
        const auto end = std::chrono::steady_clock::now() + kPeerWait;
        for (;;) {
            const std::string out = peer->Said();
            size_t at = from;
            bool all = true;
            for (const std::string& l : lines) {
                const size_t f = out.find(l, at);
                if (f == std::string::npos) {
                    all = false;
                    break;
                }
                at = f + l.size();
            }
            if (all) return true;
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "peer said:\n" << out;
                return false;
            }
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Runs the steps; stops at the first that does not come out as it
    // should.
    void Run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            if (s.act) s.act();
            const bool reached = Reach(s.state);
            EXPECT_TRUE(reached) << "net state " << net->GetNetState() << ", wanted " << s.state;
            const bool said = Said(login.get(), s.loginSaid) && Said(gate.get(), s.gateSaid) &&
                              Said(zone.get(), s.zoneSaid);
            EXPECT_TRUE(said);
            if (!reached || !said) return;
        }
    }
    // Ticks until `done` holds (or the bound passes).
    bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kPeerWait;
        while (std::chrono::steady_clock::now() < end) {
            Tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // One network step; a stepped clock moves 5 ms with it.
    void Tick() {
        if (clock) clock->Advance(5);
        net->ProcessUGDMsg();
    }
    // Ticks for a while, for what must not happen.
    void Idle(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The road up to the actor list.
    void ToList() {
        Run({{"account check", [&] { Check("acc", "pw"); }, 14, {}, {}, {}},
             {"actor list", [&] { net->RequestActor(0, 0); }, 33, {}, {"sent 44"}, {}}});
    }
    // The road into the game with the named actor.
    void IntoGame(const char* name) {
        ToList();
        Run({{"zone", [&] { Choose(name); }, 36, {}, {"got 19"}, {}},
             {"entry", [&] { Reloaded(); }, 8, {}, {}, {"got 34"}}});
    }
    SInstance* Listed(const char* name) {
        for (int i = 0; i < net->m_nActorCount; ++i)
            if (std::string(net->m_sActorInfo[i].szName) == name) return net->m_sActorInfo[i].psInstance;
        return nullptr;
    }
    // What the event "restore_actor" does before it asks for the zone.
    void Choose(const char* name) {
        net->ChangeSelActor(Listed(name));
        std::snprintf(net->m_sSelActor.szName, sizeof net->m_sSelActor.szName, "%s", name);
        net->EnterMsgToMainSvr(0, 0);
    }
    // What the level reload does once the new level is loaded.
    void Reloaded() {
        net->SetNetState(36);
        net->OpenZoneLink();
    }
    void Check(const char* account, const char* password) {
        std::snprintf(net->m_szCheckAccount, sizeof net->m_szCheckAccount, "%s", account);
        std::snprintf(net->m_szCheckPassword, sizeof net->m_szCheckPassword, "%s", password);
        ASSERT_EQ(net->OpenLoginLink(true), 1);
    }
    void Register(const char* account, const char* password) {
        std::snprintf(net->m_szAccount, sizeof net->m_szAccount, "%s", account);
        std::snprintf(net->m_szPassword, sizeof net->m_szPassword, "%s", password);
        ASSERT_EQ(net->OpenLoginLink(false), 1);
    }

    voktest::TempDir dir;
    std::unique_ptr<voktest::ManualClock> clock;
    std::unique_ptr<RoadPeer> login, gate, zone;
    std::unique_ptr<VokD3D::CVokEvent> rt;
    VokNet::CVokNetData* net = nullptr;
};

TEST_F(ClientRoadTest, FromTheAccountCheckIntoTheGameAndOut) {
    StartPeers("", "", "");
    StartClient();
    const std::string hpSlot = std::to_string(voktest::SlotOf("hp"));
    Run({
        {"account check accepted", [&] { Check("acc", "pw"); }, 14, {"got 172 acc ** -> 1"}, {}, {}},
        {"actor list", [&] { net->RequestActor(0, 0); }, 33, {}, {"got 42 acc ** class 0", "sent 44 4"}, {}},
    });
    ASSERT_EQ(net->m_nActorCount, 4);
    EXPECT_STREQ(net->m_sActorInfo[0].szName, "ann");
    EXPECT_EQ(net->m_sActorInfo[0].psInstance->uData[voktest::SlotOf("hp")].nData, 31);
    EXPECT_EQ(net->m_sActorInfo[3].ndState, -12);
    EXPECT_EQ(net->m_nSelActor, 0);
    // Selecting the actor of state -12 makes its map -1.
    net->ChangeSelActor(Listed("dan"));
    EXPECT_EQ(net->m_nSelActor, 3);
    EXPECT_EQ(net->MapID(), -1);

    SInstance* made = rt->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
    ASSERT_NE(made, nullptr);
    rt->FiniAddInstance(made);
    made->uData[voktest::SlotOf("label")].pcData = VokD3D::DupText("eve", 3);
    Run({
        {"new actor",
         [&] {
             rt->SetTargetInstance(made);
             ASSERT_TRUE(net->NewMsgToActorSvr("eve"));
         },
         9, {}, {"got 16 acc eve inst 0"}, {}},
        {"delete the new actor",
         [&] {
             net->ChangeSelActor(Listed("eve"));
             net->DelActorMsgToActorSvr("eve");
         },
         35, {}, {"got 40 eve"}, {}},
    });
    EXPECT_EQ(net->m_nActorCount, 4);
    EXPECT_EQ(Listed("eve"), nullptr);
    EXPECT_EQ(net->m_nSelActor, 0);

    Run({
        {"zone of the chosen actor", [&] { Choose("ann"); }, 36, {}, {"got 19 unit 2 map 1"}, {}},
    });
    EXPECT_EQ(net->ReloadFile(), std::string(rt->DataDir()) + "lvl1.ugd");
    EXPECT_EQ(net->m_nActorCount, 0);
    Run({
        {"entry by 15, own actor, then the cache and chat logins and the time", [&] { Reloaded(); }, 8, {}, {},
         {"got 15 class 0 acc ann **", "got 64 acc ann unit 2 map 1 attr " + std::to_string(voktest::SlotOf("aid")),
          "got 168 acc ann 0", "got 34"}},
    });
    ASSERT_NE(net->m_psActorInstance, nullptr);
    EXPECT_EQ(net->m_ndActorNetID, 4242u);
    EXPECT_EQ(rt->OwnActor(), net->m_psActorInstance);
    EXPECT_EQ(net->m_psActorInstance->uData[1].nData, 57);
    EXPECT_EQ(net->m_psActorInstance->uData[voktest::SlotOf("hp")].nData, 77);

    // A plain logout (quit flag 0) is answered by 6, which ends the client;
    // a non-zero quit flag asks for no answer (ALogoutSendsTheChangesHeldBackFirst).
    Run({{"logout in game", [&] { net->ClientLogout(0); }, 8, {}, {}, {"got 6 0 0"}}});
    const auto end = std::chrono::steady_clock::now() + kPeerWait;
    while (!rt->ExitFlag() && std::chrono::steady_clock::now() < end) {
        net->ProcessUGDMsg();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(rt->ExitFlag());
}

// A host's login answer is the network layer's: the fields read back from
// the real network object, and the road asks the gate the answer named for
// the actor list of the account it gave.
TEST_F(ClientRoadTest, AHostsLoginAnswerIsTheRoadsAccountAndGate) {
    StartPeers("", "", "");
    StartClient(true);
    auto& z = static_cast<VokD3D::CVokZone&>(*rt);
    const std::string longText(100, 'n');
    struct Row {
        const char* what;
        std::function<void()> call;
        const char *account, *password, *loginText;
        uint32_t loginIp, gateIp, gatePort;
        int32_t state;
    } rows[] = {
        {"no login server: the gate from its text",
         [&] { z.NotifyLoginBack(1, "fileacc", "pw", "ext", "acc", "10.0.0.2", 8000, ""); }, "acc", "pw", "ext", 0,
         0x0A000002u, 8000, 14},
        {"a login server is the gate too, and a refusal is 15",
         [&] { z.NotifyLoginBack(0, "f", "p", "e", "a", "10.0.0.2", 1, "192.168.1.9"); }, "a", "p", "e",
         0xC0A80109u, 0xC0A80109u, 1, 15},
        {"texts are cut to their fields, null is empty",
         [&] { z.NotifyLoginBack(1, "f", longText.c_str(), nullptr, longText.c_str(), "x", 2, nullptr); },
         longText.c_str(), longText.c_str(), "", 0, 0, 2, 14},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.call();
        EXPECT_EQ(std::string(net->m_szAccount), std::string(r.account).substr(0, 63));
        EXPECT_EQ(std::string(net->m_szPassword), std::string(r.password).substr(0, 63));
        EXPECT_EQ(std::string(net->m_szLoginExt), r.loginText);
        EXPECT_EQ(net->m_ndLoginSvrIp, r.loginIp);
        EXPECT_EQ(net->m_ndGateIp, r.gateIp);
        EXPECT_EQ(net->m_ndGatePort, r.gatePort);
        EXPECT_EQ(net->GetNetState(), r.state);
    }
    // A purchase answer's login text is the network layer's too.
    z.NotifyBuyBack(1, "a", "b", "ext2", "order", 1);
    EXPECT_EQ(net->LoginText(), "ext2");
    EXPECT_EQ(z.HostState().purchaseState, 19);

    // The gate the answer names is the one the road connects to.
    z.NotifyLoginBack(1, "acc", "pw", "ext", "acc", "127.0.0.1", gate->Port(), "");
    Run({{"actor list from the gate the host named", [&] { net->RequestActor(0, 0); }, 33, {},
          {"got 42 acc ** class 0", "sent 44 4"}, {}}});
}

TEST_F(ClientRoadTest, LoginAnswersAndTransportRefusals) {
    struct Case {
        const char* name;
        std::string loginExtra;
        bool check;
        const char* account;
        const char* password;
        int32_t state;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"check refused", "", true, "acc", "wrong", 15, "got 172 acc ***** -> 2"},
        {"registration of a new account", "", false, "new", "pw2", 16, "got 173 new *** -> 1"},
        {"registration of an account that exists", "", false, "acc", "pw", 18, "got 173 acc ** -> 0"},
        {"registration without password", "", false, "nop", "", 17, "got 173 nop  -> 2"},
        {"transport answer 2", R"(, "then": {"login": [{"id": 2}]})", true, "acc", "pw", 31, ""},
        {"transport answer 3", R"(, "then": {"login": [{"id": 3}]})", true, "acc", "pw", 30, ""},
        {"transport answer 4", R"(, "then": {"login": [{"id": 4}]})", true, "acc", "pw", 25, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartPeers(c.loginExtra, "", "");
        StartClient();
        if (c.check) Check(c.account, c.password);
        else Register(c.account, c.password);
        EXPECT_TRUE(Reach(c.state)) << net->GetNetState();
        if (c.said[0]) EXPECT_TRUE(Said(login.get(), {c.said}));
        rt.reset();
        login.reset();
        gate.reset();
        zone.reset();
    }
}


TEST_F(ClientRoadTest, EntryByActorStateAndBy171) {
    struct Case {
        const char* name;
        const char* actor;
        bool withActor;
        int32_t state;
        const char* zoneSaid;  // empty: the zone hears nothing
    };
    const std::vector<Case> cases = {
        {"state 0 enters with 15", "ann", true, 8, "got 15 class 0 acc ann **"},
        {"state -9 enters with 15", "cid", true, 8, "got 15 class 0 acc cid **"},
        {"state -5 sends nothing", "bob", true, 24, ""},
        {"entry by 171", "ann", false, 8, "got 171 class 0 attr "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartPeers("", "", "");
        StartClient();
        ToList();
        Run({{"zone", [&] { Choose(c.actor); }, 36, {}, {"got 19 unit 2 map 1"}, {}}});
        net->m_bEnterWithActor = c.withActor;
        Run({{"entry", [&] { Reloaded(); }, c.state, {}, {}, {}}});
        if (c.zoneSaid[0]) {
            EXPECT_TRUE(Said(zone.get(), {c.zoneSaid, "got 64", "got 168", "got 34"}));
        } else {
            Idle(300);
            EXPECT_EQ(zone->Said().find("got 15"), std::string::npos);
            EXPECT_EQ(net->GetNetState(), 24);
        }
        rt.reset();
        login.reset();
        gate.reset();
        zone.reset();
    }
}

TEST_F(ClientRoadTest, ReconnectAcceptedAndRefused) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "accepted");
        StartPeers("", "", refuse ? R"(, "reconnect": "refuse")" : "");
        StartClient();
        IntoGame("ann");
        const size_t before = zone->Said().size();
        net->ReconnectZoneLink();
        EXPECT_EQ(net->GetNetState(), 37);
        EXPECT_TRUE(Said(zone.get(), {refuse ? "got 175 acc ** -> 177" : "got 175 acc ** -> 176"}, before));
        if (refuse) {
            EXPECT_TRUE(Reach(36));
            EXPECT_EQ(net->ReloadFile(), std::string(rt->DataDir()) + "lvl1.ugd");
        } else {
            EXPECT_TRUE(Reach(8));
            EXPECT_TRUE(Said(zone.get(), {"got 175", "got 64 acc ann", "got 168 acc ann 0"}, before));
        }
        rt.reset();
        login.reset();
        gate.reset();
        zone.reset();
    }
}

TEST_F(ClientRoadTest, JumpsAndTheStartingServer) {
    struct Case {
        const char* name;
        std::string zoneExtra;
        int32_t masterId;
        int32_t state;
        int32_t jumpState;
        std::vector<std::string> said;
        const char* log;
    };
    const std::vector<Case> cases = {
        {"no server, not started", R"(, "jump": {"ip": "0.0.0.0", "flag": 0})", 0, 26, -1,
         {"got 20 unit 5 map 6 bytes [0, 0, 0]"}, "新关服务器未启动"},
        {"no server, full", R"(, "jump": {"ip": "0.0.0.0", "flag": 1})", 0, 26, -1,
         {"got 20 unit 5 map 6 bytes [0, 0, 0]"}, "新关服务器人数已满"},
        {"a server for the space", R"(, "jump": {"ip": "127.0.0.9", "port": 7001, "unit": 5, "map": 6})", 3, 8, 6,
         {"got 21 unit 5 map 6 actor 0 master 3"}, "跳关成功"},
        {"the starting server asks again",
         R"(, "jump": {"ip": "127.0.0.9", "unit": 5, "map": 6}, "then": {"20": [{"id": 161, "once": true, "items": [{"int": 1}, {"int": 2}, {"int": 5}, {"int": 6}, {"byte": 7}, {"byte": 9}]}]})",
         0, 8, 6, {"got 20 unit 5 map 6 bytes [0, 0, 0]", "got 20 unit 5 map 6 bytes [7, 0, 9]"}, "跳关成功"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartPeers("", "", c.zoneExtra);
        StartClient();
        IntoGame("ann");
        voktest::LogCapture log{dir};
        ASSERT_TRUE(net->JumpMsgToGVSvr(net->m_psActorInstance, 5, 6, c.masterId));
        // A second jump while the first is pending is refused.
        EXPECT_FALSE(net->JumpMsgToGVSvr(net->m_psActorInstance, 7, 8, 0));
        EXPECT_TRUE(Said(zone.get(), c.said));
        EXPECT_TRUE(Until([&] { return net->GetJumpState() == c.jumpState && net->m_nJumpUnitID == 0; }));
        EXPECT_EQ(net->GetNetState(), c.state);
        EXPECT_TRUE(log.contains(c.log)) << log.text();
        // Answered, the next jump may go.
        EXPECT_TRUE(net->JumpMsgToGVSvr(net->m_psActorInstance, 7, 8, 0));
        rt.reset();
        login.reset();
        gate.reset();
        zone.reset();
    }
}

TEST_F(ClientRoadTest, GateTableColumnAndNetStateFromTheGate) {
    StartPeers("", R"(, "gate_table": {"a": 11, "b": 12, "rows": [[1, 2, 3], [4, 5, 6]]}, "column": [70, 80],
                    "then": {"42": [{"id": 39, "items": [{"int": 9}]}]})",
               "");
    StartClient();
    Run({{"account check", [&] { Check("acc", "pw"); }, 14, {}, {}, {}},
         {"list, then 39", [&] { net->RequestActor(0, 0); }, 9, {}, {"got 42", "sent 44 4"}, {}}});
    EXPECT_EQ(net->m_ndGateRows, 2);
    EXPECT_EQ(net->m_ndGateCols, 3);
    EXPECT_EQ(net->m_ndGateTable[1][2], 6);
    EXPECT_EQ(net->m_nSelActor, 0);
    EXPECT_FALSE(net->UpdateLineUserInfo(0));
    EXPECT_FALSE(net->UpdateLineUserInfo(129));
    ASSERT_TRUE(net->UpdateLineUserInfo(2));
    EXPECT_TRUE(Said(gate.get(), {"got 25 column 2"}));
    EXPECT_TRUE(Until([&] { return net->m_ndGateTable[0][1] == 70 && net->m_ndGateTable[1][1] == 80; }));
    EXPECT_EQ(net->m_ndGateTable[0][0], 1);
    EXPECT_EQ(net->m_ndGateTable[1][2], 6);
}

// Answers that do not hold what their id promises are refused, logged,
// and their link closed; nothing is written outside the tables.
TEST_F(ClientRoadTest, HostileAnswersAreRefused) {
    struct Case {
        const char* name;
        std::string gateExtra, zoneExtra;
        bool inGame;
        const char* log;
    };
    const std::string i = R"({"int": )";
    const std::vector<Case> cases = {
        {"44 whose offsets do not match its count",
         R"(, "then": {"42": [{"id": 44, "items": [{"int": 2}, {"hex": "00000000"}, {"hex": "0000000000000000"}]}]})", "",
         false, "actor offsets do not match the count"},
        {"44 whose offset lies past its data",
         R"(, "then": {"42": [{"id": 44, "items": [{"int": 1}, {"hex": "ff000000"}, {"hex": "0000000000000000"}]}]})", "",
         false, "actor data past the message"},
        {"44 whose text runs past its data",
         R"(, "then": {"42": [{"id": 44, "items": [{"int": 1}, {"hex": "00000000"}, {"hex": "01000000616e6e"}]}]})", "",
         false, "actor data past the message"},
        {"43 larger than 16 x 128",
         R"(, "then": {"42": [{"id": 43, "items": [{"int": 0}, {"int": 0}, {"int": 17}, {"int": 1}]}]})", "", false,
         "gate table larger than 16 x 128"},
        {"43 with fewer cells than it says",
         R"(, "then": {"42": [{"id": 43, "items": [{"int": 0}, {"int": 0}, {"int": 2}, {"int": 2}, {"int": 5}]}]})", "",
         false, "do not match its rows and columns"},
        {"39 with a state outside 6-63", R"(, "then": {"42": [{"id": 39, "items": [{"int": 99}]}]})", "", false,
         "net state outside 6-63"},
        {"26 before a column was asked", R"(, "then": {"42": [{"id": 26, "items": [{"int": 1}]}]})", "", false,
         "gate-table column not asked"},
        {"20 without its items", "", R"(, "then": {"34": [{"id": 20, "items": [{"int": 1}]}]})", true,
         "jump answer without its five items"},
        {"11 naming a slot outside its class", "",
         R"(, "then": {"34": [{"id": 11, "items": [{"int": 9}, {"key": 8000, "hex": "ffff000001000000"}]}]})", true,
         "pair for a slot outside the class"},
        {"11 naming no class", "", R"(, "then": {"34": [{"id": 11, "sub": 7, "items": [{"int": 9}]}]})", true,
         "sub id names no class"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartPeers("", c.gateExtra, c.zoneExtra);
        StartClient();
        voktest::LogCapture log{dir};
        if (c.inGame) IntoGame("ann");
        else ToList();
        const size_t instances = rt->LiveInstanceCount();
        // The link was closed: the peer saw its connection end.
        EXPECT_TRUE(Said(c.inGame ? zone.get() : gate.get(), {"connection "}));
        EXPECT_TRUE(log.contains(c.log)) << log.text();
        EXPECT_EQ(rt->LiveInstanceCount(), instances);
        if (!c.inGame) EXPECT_EQ(net->m_nActorCount, 4);
        rt.reset();
        login.reset();
        gate.reset();
        zone.reset();
    }
}

// A listed actor's stored text arrives as the database wrote it: an empty
// text is an empty text, not none.
TEST_F(ClientRoadTest, AnEmptyTextInTheActorListStaysAText) {
    // One actor: hit points 1, an empty name, state 0, unit 1, map 1.
    StartPeers("", R"(, "then": {"42": [{"id": 44, "items": [{"int": 1}, {"hex": "00000000"},
                   {"hex": "01000000000000000001000100"}]}]})",
               "");
    StartClient();
    ToList();
    ASSERT_TRUE(Until([&] { return net->m_nActorCount == 1; }));
    const SInstance* listed = net->m_sActorInfo[0].psInstance;
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->uData[voktest::SlotOf("hp")].nData, 1);
    const char* name = listed->uData[voktest::SlotOf("label")].pcData;
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(net->m_sActorInfo[0].szName, "");
}

TEST_F(ClientRoadTest, ALevelOutsideTheTableIsNotEntered) {
    StartPeers("", "", "");
    StartClient();
    ToList();
    for (int32_t map : {2, 3}) {
        SCOPED_TRACE(map);
        net->ChangeSelActor(Listed("ann"));
        net->EnterMsgToMainSvr(0, map);
        EXPECT_TRUE(Said(gate.get(), {"got 19 unit 2 map " + std::to_string(map)}));
        EXPECT_TRUE(Reach(25));
        EXPECT_EQ(net->ReloadFile(), "");
        // The gate link was let go: the road starts at the gate again.
        net->RequestActor(0, 0);
        EXPECT_TRUE(Reach(33));
    }
}

TEST_F(ClientRoadTest, LogoutOutsideTheGameExitsAtOnce) {
    StartPeers("", "", "");
    StartClient();
    ToList();
    net->ClientLogout(0);
    EXPECT_TRUE(rt->ExitFlag());
    Idle(200);
    EXPECT_EQ(gate->Said().find("got 6"), std::string::npos);
}

// A logout in game takes what the rules changed before it, also a change
// that its send-unite set would hold back: the zone keeps the actor as the
// player left it.
TEST_F(ClientRoadTest, ALogoutSendsTheChangesHeldBackFirst) {
    clock = std::make_unique<voktest::ManualClock>();
    StartPeers("", "", R"(, "echo": false)");
    StartClient();
    IntoGame("ann");
    SInstance* own = net->m_psActorInstance;
    ASSERT_NE(own, nullptr);
    const uint32_t hp = voktest::SlotOf("hp"), label = voktest::SlotOf("label");
    std::vector<uint8_t> unite(rt->Substances()[0].nwAttribNum + 4u, 0);
    unite[hp] = 1;
    net->ClientSendUnite(own, unite.data(), unite.size());
    VokD3D::MarkModified(own, label);
    net->ActorInstanceSend();
    // Within the set's wait: an ordinary send holds it.
    VokD3D::MarkModified(own, hp);
    clock->Advance(10);
    net->ActorInstanceSend();
    EXPECT_EQ(own->pcModify[hp], 1);
    net->ClientLogout(1);
    EXPECT_EQ(own->pcModify[hp], 0);
    EXPECT_FALSE(rt->ExitFlag());
    EXPECT_TRUE(Said(zone.get(), {"got 14 inst 0 4242 t:" + std::to_string(label) + ":ann",
                                  "got 14 inst 0 4242 p:" + std::to_string(hp) + ":77", "got 6 0 1"}));
}

TEST_F(ClientRoadTest, TheHeartbeatIsAnsweredInAnyState) {
    StartPeers("", R"(, "then": {"42": [{"id": 166}]})", "");
    StartClient();
    ToList();
    // The gate peer says nothing of 166 (not its message); the reply only
    // has to leave without closing the link.
    EXPECT_TRUE(Said(gate.get(), {"dropped 166"}));
}

// The client's changes as message 14, over a stepped clock: each row
// modifies slots, moves the clock and says which slots the next send must
// carry (none: nothing is sent).
TEST_F(ClientRoadTest, ChangesGoOutByNetKindAndSendUniteSet) {
    clock = std::make_unique<voktest::ManualClock>();
    StartPeers("", "", R"(, "echo": false)");
    StartClient();
    IntoGame("ann");
    SInstance* own = net->m_psActorInstance;
    ASSERT_NE(own, nullptr);
    const uint32_t hp = voktest::SlotOf("hp"), arr = voktest::SlotOf("arr"), secret = voktest::SlotOf("secret"),
                   label = voktest::SlotOf("label");
    // The hit points and the array's second element wait together.
    std::vector<uint8_t> unite(rt->Substances()[0].nwAttribNum + 4u, 0);
    unite[hp] = unite[arr + 1] = 1;
    net->ClientSendUnite(own, unite.data(), unite.size());
    std::vector<std::vector<uint32_t>> sent;
    net->SetSendRecorder([&](const VokNet::CVokNetMsg& m) {
        std::vector<uint32_t> slots;
        const uint8_t* items = m.Items();
        for (uint32_t at = 0, n = 0; n < m.m_head.itemCount; ++n) {
            const uint32_t key = VokD3D::ByteCursor::U16At(items + at), len = VokD3D::ByteCursor::U16At(items + at + 2);
            if (key == 8000)
                for (uint32_t p = 0; p < len; p += 8) slots.push_back(VokD3D::ByteCursor::U32At(items + at + 4 + p));
            else if (key != 0) slots.push_back(key);
            at += 4 + len;
        }
        std::sort(slots.begin(), slots.end());
        sent.push_back(slots);
    });
    struct Row {
        const char* name;
        std::vector<uint32_t> modify;
        uint32_t advance;  // ms since the instance's last send
        std::vector<uint32_t> want;  // empty: nothing sent
    };
    const std::vector<Row> rows = {
        {"first change outside the set goes at once", {label}, 0, {label}},
        {"in the set 200 ms after: held", {hp}, 200, {}},
        {"still held at 500 ms", {}, 300, {}},
        {"sent past 500 ms", {}, 100, {hp}},
        {"outside the set carries what waits in it", {arr + 1}, 10, {}},
        {"  ... then a change outside the set", {arr}, 10, {arr, arr + 1}},
        {"the server's attribute is never sent", {secret}, 600, {}},
        {"  ... and its flag goes with the next send", {label}, 0, {label}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (uint32_t slot : r.modify) VokD3D::MarkModified(own, slot);
        clock->Advance(r.advance);
        sent.clear();
        net->ActorInstanceSend();
        if (r.want.empty()) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], r.want);
        }
    }
    EXPECT_EQ(own->pcModify[secret], 0);
    // The zone peer read each of them against the instance-message layout.
    EXPECT_TRUE(Said(zone.get(), {"got 14 inst 0 4242 t:" + std::to_string(label) + ":ann", "got 14 inst 0 4242 p:" +
                                                                                          std::to_string(hp) + ":77"}));

    // A self-scoped class and other players' actors send nothing.
    SInstance* marker = rt->CreateInstance(1, 0, nullptr, nullptr, -1, 0);
    SInstance* other = rt->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
    SInstance* mine = rt->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
    ASSERT_TRUE(marker && other && mine);
    for (SInstance* i : {marker, other, mine}) rt->FiniAddInstance(i);
    other->uData[4].nData = 9999;
    mine->uData[4].nData = int32_t(net->m_ndActorNetID);
    const uint32_t markerHp = 41;  // the marker class's first game slot
    for (SInstance* i : {other, mine}) VokD3D::MarkModified(i, label);
    VokD3D::MarkModified(marker, markerHp);
    sent.clear();
    net->ActorInstanceSend();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::vector<uint32_t>{label});
    EXPECT_EQ(other->pcModify[label], 1);

    // What the server sends is applied, not sent back.
    {
        VokNet::CVokNetMsg& m = net->Msg();
        m.BNetAddMsgBegin(VokNet::EMT_MODIFY_ATTRIB);
        m.m_head.subId = 0;
        m.BNetAddMsgIntData(0, int32_t(net->m_ndActorNetID), 0);
        const int32_t pair[2] = {int32_t(hp), 5};
        m.BNetAddMsgData(8000, 8, pair, 0);
        ASSERT_TRUE(net->NetModifyAttrib());
        EXPECT_EQ(own->uData[hp].nData, 5);
        sent.clear();
        clock->Advance(1000);
        net->ActorInstanceSend();
        EXPECT_TRUE(sent.empty());
    }

    // With the link down the changes wait, flags and send time kept, and
    // go with the first send after it works again.
    net->ReconnectZoneLink();
    VokD3D::MarkModified(own, label);
    sent.clear();
    net->ActorInstanceSend();  // not in game while reconnecting
    net->SetNetState(8);
    net->MainLink().Release();
    net->ActorInstanceSend();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(own->pcModify[label], 1);
    net->ReconnectZoneLink();
    ASSERT_TRUE(Reach(8));
    sent.clear();
    net->ActorInstanceSend();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::vector<uint32_t>{label});
}

// A game's own login screen: the library's account functions (95, 96) store
// what was typed in the real network object and open the login link, and
// with a host's hand-over (login kind 3) only store it.
TEST_F(ClientRoadTest, TheLoginScreensFunctionsReachTheLoginServer) {
    StartPeers("", "", "");
    StartClient();
    VokD3D::CVokExFunc lib;
    lib.SetGameEngine(rt.get());
    auto call = [&](int32_t n, const char* account, const char* password) {
        VokD3D::SFuncCallParam b;
        b.funcId = n;
        b.returnType = uint32_t(VokD3D::ExFuncTable()[n].returnType);
        char a[64], p[64];
        std::snprintf(a, sizeof a, "%s", account);
        std::snprintf(p, sizeof p, "%s", password);
        b.values[0].pcData = a;
        b.values[1].pcData = p;
        EXPECT_TRUE(lib.Call(&b));
        return (b.result.raw & 0xFF) != 0;
    };
    EXPECT_EQ(net->LoginKind(), 0);
    Run({{"CheckAccount with the typed account", [&] { EXPECT_TRUE(call(95, "acc", "pw")); }, 14,
          {"got 172 acc ** -> 1"}, {}, {}}});
    EXPECT_STREQ(net->m_szAccount, "acc");
    EXPECT_STREQ(net->m_szPassword, "pw");
    Run({{"CheckAccount with a wrong password", [&] { EXPECT_TRUE(call(95, "acc", "nope")); }, 15,
          {"got 172 acc **** -> 2"}, {}, {}}});
    EXPECT_STREQ(net->m_szAccount, "acc") << "a refused check keeps the account the road has";
    Run({{"RegisterAccount", [&] { EXPECT_TRUE(call(96, "neo", "pw2")); }, 16, {"got 173 neo"}, {}, {}}});
    EXPECT_STREQ(net->m_szAccount, "neo");
    Run({{"the registered account checks", [&] { EXPECT_TRUE(call(95, "neo", "pw2")); }, 14,
          {"got 172 neo *** -> 1"}, {}, {}}});

    // Handed over by the host: the account is stored, no login link opens.
    net->m_nLoginKind = 3;
    net->SetNetState(6);
    const size_t said = login->Said().size();
    EXPECT_TRUE(call(95, "host", "ticket"));
    EXPECT_STREQ(net->m_szAccount, "host");
    EXPECT_STREQ(net->m_szPassword, "ticket");
    Idle(300);
    EXPECT_EQ(net->GetNetState(), 6);
    EXPECT_EQ(login->Said().size(), said);

    // A text that does not fit is not cut into another account.
    const std::string longName(64, 'x');
    EXPECT_FALSE(net->SetLoginAccount(longName.c_str(), "pw", false));
    EXPECT_STREQ(net->m_szAccount, "host");
}

// After a real zone entry the library's gate and actor functions (88-91,
// 79, 83) read what the road received.
TEST_F(ClientRoadTest, GateAndActorFunctionsAfterTheZoneEntry) {
    StartPeers("", R"(, "gate_table": {"a": 11, "b": 12, "rows": [[1, 2, 3], [4, 5, 6]]})", "");
    StartClient();
    ToList();
    Run({{"zone", [&] { Choose("cid"); }, 36, {}, {"got 19"}, {}},
         {"entry", [&] { Reloaded(); }, 8, {}, {}, {"got 34"}}});
    VokD3D::CVokExFunc lib;
    lib.SetGameEngine(rt.get());
    auto call = [&](int32_t n, int32_t a0 = 0, int32_t a1 = 0) {
        VokD3D::SFuncCallParam b;
        b.funcId = n;
        b.returnType = uint32_t(VokD3D::ExFuncTable()[n].returnType);
        b.values[0].nData = a0;
        b.values[1].nData = a1;
        EXPECT_TRUE(lib.Call(&b));
        return b.result.nData;
    };
    struct Row {
        const char* name;
        int32_t function, a0, a1, expected;
    };
    const Row rows[] = {
        {"GetUnitNum: the gate table's rows", 88, 0, 0, 2},
        {"GetUnitID: the zone's unit", 89, 0, 0, net->UnitID()},
        {"GetMapID: the zone's map", 90, 0, 0, net->MapID()},
        {"LineUserCount: a cell", 91, 1, 2, 6},
        {"LineUserCount: past the table", 91, 16, 0, 0},
        {"GetGMGrade: the selected actor's state", 79, 0, 0, -9},
        {"GetActorNetID: the own actor's net id", 83, 0, 0, 4242},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(call(r.function, r.a0, r.a1), r.expected);
    }
    EXPECT_EQ(net->UnitID(), 2);
    EXPECT_EQ(net->MapID(), 1);

    // SaveRobotAttr (60) keeps its four slots.
    VokD3D::SFuncCallParam b;
    b.funcId = 60;
    b.returnType = uint32_t(VokD3D::ExFuncTable()[60].returnType);
    for (uint32_t i = 0; i < 4; ++i) b.refAttribs[i] = 40 + i;
    ASSERT_TRUE(lib.Call(&b));
    EXPECT_EQ(b.result.raw & 0xFF, 1u);
    EXPECT_EQ(net->RobotAttrs()[0], 40u);
    EXPECT_EQ(net->RobotAttrs()[3], 43u);
}

}  // namespace
