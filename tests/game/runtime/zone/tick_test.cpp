// The zone tick and what the hosts call around it: each step in its order
// with its timings on a stepped clock, the ticks that only start the game or
// only retry a level change, the reload itself, the browser host's pacing,
// input routing, the view's size, the host-only client messages and the
// application texts written into the ini.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/config/ConfigFile.h"
#include "game/runtime/zone/VokZone.h"
#include "game/runtime/sensing/VokGameUI.h"
#include "platform/KeyboardLayout.h"
#include "platform/Platform.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/support/FakeDisplay.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/RecordingRuntimeSeams.h"
#include "tests/support/TestSupport.h"
#include "tests/game/runtime/instances/InstanceFixture.h"

using namespace VokD3D;

namespace {

// A link whose network-in step takes `inMs` and network-out `outMs` on the
// test's clock, and which hands out one scripted client message.
class TickLink : public voktest::RecordingNetLink {
public:
    TickLink(voktest::Journal journal, uint32_t* now) : RecordingNetLink(journal), m_journal(journal), m_now(now) {}
    uint32_t inMs = 0, outMs = 0;
    int handled = 0;
    int32_t msgId = -1;
    uint32_t msgInstance = 0, msgClass = 0;
    std::deque<std::string> texts;
    std::deque<float> floats;
    std::deque<int32_t> ints;

    void ProcessUGDMsg() override {
        RecordingNetLink::ProcessUGDMsg();
        *m_now += inMs;
    }
    void ActorInstanceSend(SInstance* i) override {
        RecordingNetLink::ActorInstanceSend(i);
        *m_now += outMs;
    }
    int ClientMsg() override { return handled; }
    int32_t CurrentMsgId() override { return msgId; }
    uint32_t CurrentMsgInstanceId() override { return msgInstance; }
    uint32_t CurrentMsgClass() override { return msgClass; }
    bool ReadMsgInt(int32_t& v) override { return Take(ints, v); }
    bool ReadMsgFloat(float& v) override { return Take(floats, v); }
    bool ReadMsgText(std::string& v) override { return Take(texts, v); }
    void ReleaseGameLink() override { m_journal->push_back("net.ReleaseGameLink"); }
    void LocalChat(const char* text) override { m_journal->push_back(std::string("net.LocalChat ") + text); }
    void ResolveWaitingRefs() override { m_journal->push_back("net.ResolveWaitingRefs"); }

private:
    template <class T>
    static bool Take(std::deque<T>& q, T& v) {
        if (q.empty()) return false;
        v = q.front();
        q.pop_front();
        return true;
    }
    voktest::Journal m_journal;
    uint32_t* m_now;
};

// A zone whose events are journalled as "event <space>.<index>" and whose
// rule pass is journalled as "rules" (the pass's own steps follow).
class TickZone : public CVokZone {
public:
    explicit TickZone(voktest::Journal journal) : m_journal(std::move(journal)) {}
    bool DoEvent(uint32_t eventIndex) override {
        if (runEvents) return CVokZone::DoEvent(eventIndex);
        m_journal->push_back("event " + std::to_string(CurRuleSpace()) + "." + std::to_string(eventIndex));
        return true;
    }
    bool runEvents = false;
    void UpdateRuleData() override {
        m_journal->push_back("rules");
        CVokZone::UpdateRuleData();
    }

private:
    voktest::Journal m_journal;
};

// Rule space 1 has an initial story (event 0) and a reload story (event 1);
// rule space 0's events 1-6 are level changes.
std::string TickGame() {
    return R"({"files": [
        {"type": "ugd", "name": "g/main.ugd", "id": "00112233445566778899aabbccddeeff",
         "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi", "one.obj"]},
        {"type": "ugd", "name": "g/next.ugd", "id": "00112233445566778899aabbccddeeff",
         "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi", "one.obj"]},
        {"type": "ugr", "name": "g/main.ugr", "id": "0f0e0d0c0b0a09080706050403020100",
         "attributes": [{"type": 29}], "actor": [0, 0, 0],
         "rules": {"events": [{"command": 210},
                              {"command": 273, "argument": 0, "text": "\"g/next.ugd\""},
                              {"command": 273, "argument": 0, "text": "\"\""},
                              {"command": 273, "argument": 0, "text": "\"g/../../x.ugd\""},
                              {"command": 273, "argument": 0, "text": "\"/etc/x.ugd\""},
                              {"command": 273, "argument": 1, "text": "\"g/next.ugd\""},
                              {"command": 273, "argument": 2, "text": "\"g/next.ugd\""}],
                   "stories": [{"trigger": "init", "place": "svrcli", "events": [0]}]}},
        {"type": "obj", "name": "g/one.obj",
         "rules": {"events": [{"command": 210}, {"command": 210}],
                   "stories": [{"trigger": "init", "place": "svrcli", "events": [0]},
                               {"trigger": "reloaded", "place": "svrcli", "events": [1]}]}},
        {"type": "ugs", "name": "g/main.ugs", "id": "0f0e0d0c0b0a090807060504030201ff",
         "renderer": {"width": 800, "height": 600}, "views": [{"width": 800, "height": 600}],
         "cursors": ["a.cur", "b.cur"], "fonts": [{"name": "f", "height": 12}],
         "ui": [{"kind": 307, "left": 10, "top": 10, "right": 200, "bottom": 30, "lines": 1, "line_length": 20}]},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["one"]}]})";
}

class Tick : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(voktest::MakeGameData(dir.path(), TickGame()));
        dir.write("client.ini", "[Zone]\r\nUGDFile=" + dir.file("g/main.ugd") + "\r\nDebugFile=log/run\r\n");
        dir.write("server.ini", "[Gorvane]\r\nOnlyStart=false\r\n");
        vokplat::SetTickSource([this] { return now; });
    }
    void TearDown() override { vokplat::SetTickSource(nullptr); }

    // A zone in `mode` with the recording seams, its link on our clock.
    std::unique_ptr<TickZone> Make(ENetType mode, bool start = true) {
        auto zone = std::make_unique<TickZone>(journal);
        host.Install(*zone);
        auto l = std::make_unique<TickLink>(journal, &now);
        link = l.get();
        zone->SetNetLink(std::move(l));
        if (!start) return zone;
        if (mode == NET_CLIENT) {
            EXPECT_TRUE(host.Start(*zone, mode, dir.file("client.ini"), dir.path() + "/"));
        } else {
            EXPECT_TRUE(zone->RunInit(mode, dir.file("server.ini").c_str(), (dir.path() + "/").c_str(), 2));
            zone->SetStatus(VOKSTATUS_OK);
            EXPECT_TRUE(zone->InitZone(dir.file("g/main.ugd").c_str(), false));
            zone->StartStory();
        }
        journal->clear();
        return zone;
    }
    std::vector<std::string> Only(const std::string& prefix) const { return host.Only(prefix); }
    static voktest::FakeDisplay* Display(CVokZone& zone) { return voktest::FakeHost::Display(zone); }

    uint32_t now = 1000;
    voktest::TempDir dir;
    voktest::FakeHost host;
    voktest::Journal& journal = host.journal;
    TickLink* link = nullptr;
};

}  // namespace

// The client's own UI over a display of the test's with two layouts, the
// player on the second: a reload rebuilds the controls, which gives the
// player's layout back, and then makes the plain one active again.
TEST_F(Tick, AReloadLeavesThePlainKeyboardLayoutActive) {
    VOK_NEED_DISPLAY();
    voktest::PrivateXServer server;
    ASSERT_TRUE(server.Started()) << "Xvfb did not start";
    ASSERT_TRUE(server.UseTwoLayouts()) << "setxkbmap (x11-xkb-utils) on the display";
    ASSERT_TRUE(voktest::PrivateXServer::LockGroup(1));
    vokplat::SetGameKeyboardFocus(true);  // the game's window holds the focus
    auto zone = Make(NET_CLIENT, false);
    zone->SetUI(std::make_unique<CVokGameUI>());
    ASSERT_TRUE(host.Start(*zone, NET_CLIENT, dir.file("client.ini"), dir.path() + "/"));
    EXPECT_EQ(voktest::PrivateXServer::DisplayGroup(), 0) << "the plain layout once the UI stands";
    ASSERT_TRUE(voktest::PrivateXServer::LockGroup(1));  // the player switches in the game's window
    zone->RequestReload(dir.file("g/next.ugd").c_str());
    zone->UpdateData(true);
    ASSERT_FALSE(zone->ReloadPending());
    EXPECT_EQ(voktest::PrivateXServer::DisplayGroup(), 0);
    zone.reset();
}

// One tick of a client that renders: the steps in order, each phase's
// duration and the frame's, on a clock that only the steps move.
TEST_F(Tick, AClientTickRunsItsStepsInOrderAndTimesThem) {
    auto zone = Make(NET_CLIENT);
    ASSERT_TRUE(zone->m_bInitialised);
    link->inMs = 5;
    link->outMs = 7;
    now = 1100;  // the frame started at 1000 (StartStory)
    zone->UpdateData(true);
    EXPECT_EQ(*journal, (std::vector<std::string>{"net.ProcessUGDMsg", "rules", "net.ResolveWaitingRefs",
                                                  "net.ActorInstanceSend", "ui.RenderUI"}));
    EXPECT_EQ(Display(*zone)->CountOf("Render"), 1);
    const CVokZone::SFrameStats& s = zone->FrameStats();
    EXPECT_EQ(s.netIn, 5u);
    EXPECT_EQ(s.netOut, 7u);
    EXPECT_EQ(s.work, 12u);
    EXPECT_EQ(s.frame, 1112u - 1000u);
    EXPECT_EQ(zone->FrameStart(), 1112u);
    EXPECT_TRUE(zone->TickDone());
    EXPECT_TRUE(zone->m_bTickIdle);
    // The next frame counts from the end of this one.
    now += 20;
    zone->UpdateData(true);
    EXPECT_EQ(zone->FrameStats().frame, 32u);
}

// The tick's edge cases, one row each on a fresh zone.
TEST_F(Tick, TheTicksEdgeCases) {
    struct Case {
        const char* what;
        ENetType mode;
        std::function<void(TickZone&)> before;
        bool render;
        std::vector<std::string> journal;
        int renders;
        bool done;
    } cases[] = {
        {"tick disabled: nothing at all", NET_CLIENT, [](TickZone& z) { z.SetTickEnabled(false); }, true, {}, 0, true},
        {"uninitialised: only the start-up is tried, nothing drawn",
         NET_ZONE_SERVER,
         [this](TickZone&) { link->dbState = 2; },
         true,
         {"net.ProcessDBMsg", "net.GetDBState"},
         0,
         false},
        {"a server renders nothing even when asked",
         NET_ZONE_SERVER,
         [](TickZone& z) { z.InitStory(); },
         true,
         {"net.ProcessUGDMsg", "rules", "net.ResolveWaitingRefs", "net.ModifyInstanceCast", "net.CheckHeartBeat"},
         0,
         true},
        {"a client with render false runs the rules and the links, draws nothing",
         NET_CLIENT,
         nullptr,
         false,
         {"net.ProcessUGDMsg", "rules", "net.ResolveWaitingRefs", "net.ActorInstanceSend"},
         0,
         true},
        {"a failing reload stays pending and runs no rules",
         NET_CLIENT,
         [this](TickZone& z) { z.RequestReload(dir.file("g/missing.ugd").c_str()); },
         true,
         {},
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto zone = Make(c.mode);
        if (c.before) c.before(*zone);
        journal->clear();
        if (Display(*zone)) Display(*zone)->calls.clear();
        zone->UpdateData(c.render);
        std::vector<std::string> got;
        for (const std::string& e : *journal)
            if (e.rfind("net.", 0) == 0 || e == "rules" || e.rfind("ui.", 0) == 0 || e.rfind("event", 0) == 0)
                got.push_back(e);
        EXPECT_EQ(got, c.journal);
        EXPECT_EQ(Display(*zone) ? Display(*zone)->CountOf("Render") : 0, c.renders);
        EXPECT_EQ(zone->TickDone(), c.done);
        EXPECT_TRUE(zone->m_bTickIdle);
    }
}

// Instances marked changed are listed for the client's sending step; a
// server has no such step, so its tick empties the list, while a client's
// stays for the step it hands it to.
TEST_F(Tick, OnlyAClientKeepsItsChangedInstancesListedAcrossTicks) {
    const struct {
        ENetType mode;
        bool kept;
    } cases[] = {{NET_CLIENT, true}, {NET_ZONE_SERVER, false}};
    // A game with classes in place of the tick's own.
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), voktest::InstGame().Description()));
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        auto zone = Make(c.mode);
        if (c.mode != NET_CLIENT) zone->InitStory();
        ASSERT_FALSE(zone->Substances().empty());
        std::vector<SInstance*> made;
        for (int n = 0; n < 50; ++n) {
            SInstance* i = zone->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
            ASSERT_NE(i, nullptr);
            zone->FiniAddInstance(i);
            MarkModified(i, 0);
            made.push_back(i);
        }
        ASSERT_EQ(zone->ChangedInstances().Size(), made.size());
        zone->UpdateData(false);
        EXPECT_EQ(zone->ChangedInstances().Size(), c.kept ? made.size() : 0u);
        // A drained instance is listed again by its next mark.
        MarkModified(made[0], 0);
        EXPECT_TRUE(zone->ChangedInstances().Listed(made[0]));
    }
}

TEST_F(Tick, AFailedReloadIsTriedAgainEachTickUntilItLoads) {
    auto zone = Make(NET_CLIENT);
    zone->RequestReload(dir.file("g/missing.ugd").c_str());
    for (int i = 0; i < 3; ++i) {
        zone->UpdateData(true);
        EXPECT_TRUE(zone->ReloadPending());
    }
    EXPECT_TRUE(Only("rules").empty());
    EXPECT_EQ(zone->GetReadState(), READSTATE_NONE);
    zone->RequestReload(dir.file("g/next.ugd").c_str());
    zone->UpdateData(true);
    EXPECT_FALSE(zone->ReloadPending());
    EXPECT_EQ(zone->GetReadState(), READSTATE_LOCAL_LOADED);
    EXPECT_TRUE(Only("rules").empty());
    zone->UpdateData(true);
    EXPECT_EQ(Only("rules").size(), 1u);
}

// A level change: the game data is made again, the initial stories run again
// and then the reload stories, and the link follows the manifest.
TEST_F(Tick, AReloadRebuildsTheGameAndFollowsTheManifest) {
    struct Case {
        const char* what;
        std::string manifest;
        int32_t netState;
        size_t opens;
    } cases[] = {
        {"another level opens the zone link", "g/next.ugd", 36, 1},
        {"the start manifest only readies the link", "g/main.ugd", 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto zone = Make(NET_CLIENT);
        zone->RequestReload(dir.file(c.manifest).c_str());
        Display(*zone)->calls.clear();
        zone->UpdateData(true);
        ASSERT_FALSE(zone->ReloadPending());
        EXPECT_EQ(Only("event"), (std::vector<std::string>{"event 1.0", "event 1.1"}));
        EXPECT_EQ(link->GetNetState(), c.netState);
        EXPECT_EQ(Only("net.OpenZoneLink").size(), c.opens);
        EXPECT_EQ(zone->CurrentLevel(), 128);
        EXPECT_EQ(Only("ui.CreateUI").size(), 1u);
        EXPECT_EQ(Only("ui.GetNoneImmKL").size(), 1u);
        // The old level's display objects go with its instances.
        EXPECT_EQ(Display(*zone)->OpNames(), (std::vector<std::string>{"AutoDestroyEntityNoneInstance", "Init",
                                                                       "CreateView", "Reset", "AdjustPickView"}));
        EXPECT_EQ(zone->CursorCount(), 2);
        // The window keeps its size across the level change.
        EXPECT_EQ(zone->ResData().m_renderer.width, 800);
    }
}

TEST_F(Tick, TheBrowserHostPacesItsFrames) {
    struct Case {
        int timer;
        uint32_t frame;
        std::vector<uint32_t> sleeps;
    } cases[] = {{20, 35, {30}}, {20, 10, {20}}, {0, 35, {}}, {0, 10, {}}, {-5, 10, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.timer) + " ms timer, " + std::to_string(c.frame) + " ms frame");
        auto zone = Make(NET_CLIENT);
        zone->m_nUpdateTimer = c.timer;
        std::vector<uint32_t> sleeps;
        zone->SetSleeper([&](uint32_t ms) { sleeps.push_back(ms); });
        zone->SetCountdowns(100, 5);
        link->inMs = c.frame;
        now = zone->FrameStart();
        EXPECT_TRUE(zone->UpdateBrowserData());
        EXPECT_EQ(zone->FrameStats().frame, c.frame);
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(zone->MuteCountdown(), 100 - int32_t(c.frame));
        EXPECT_EQ(zone->MoveBanCountdown(), 5 - int32_t(c.frame));
    }
    auto zone = Make(NET_CLIENT);
    zone->NotifyQuitResult(true);
    EXPECT_FALSE(zone->UpdateBrowserData());
    EXPECT_EQ(Only("shell.removeCrashReport").size(), 1u);
    EXPECT_TRUE(Only("rules").empty());
}

TEST_F(Tick, InputReachesTheUIAndThenTheKeysOnlyInAPlayingGame) {
    constexpr unsigned kKeyDown = 0x0100, kSysKeyDown = 0x0104, kReturn = 0x0D;
    struct Case {
        const char* what;
        std::function<void(TickZone&)> before;
        unsigned msg, key;
        size_t toUI;
        bool taken;  // false: the input was dropped
    } cases[] = {
        {"a key in a playing game", nullptr, kKeyDown, 'A', 1, true},
        {"Alt+Enter never", nullptr, kSysKeyDown, kReturn, 0, true},
        {"Alt+A does", nullptr, kSysKeyDown, 'A', 1, true},
        {"not while the data is not read", [](TickZone& z) { z.SetReadState(READSTATE_WEB_LOADED); }, kKeyDown, 'A', 0,
         false},
        {"not while a reload waits", [](TickZone& z) { z.RequestReload("x.ugd"); }, kKeyDown, 'A', 0, false},
        {"not once the game ends", [](TickZone& z) { z.NotifyQuitResult(true); }, kKeyDown, 'A', 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto zone = Make(NET_CLIENT);
        if (c.before) c.before(*zone);
        EXPECT_EQ(zone->ProcInputMsg(host.window, c.msg, c.key, 0), c.taken);
        EXPECT_EQ(Only("ui.ProcInputMessage").size(), c.toUI);
    }
}

TEST_F(Tick, TheViewIsResizedOnlyBetweenTicks) {
    auto zone = Make(NET_CLIENT);
    zone->m_bTickIdle = false;
    EXPECT_FALSE(zone->ResetViewSize(1024, 768, false));
    EXPECT_TRUE(zone->StartWorkThread());
    EXPECT_EQ(Display(*zone)->CountOf("ResizeView"), 0);
    EXPECT_EQ(zone->ResData().m_renderer.width, 800);
    zone->m_bTickIdle = true;
    EXPECT_TRUE(zone->ResetViewSize(1024, 768, false));
    EXPECT_EQ(Display(*zone)->CountOf("ResizeView"), 1);
    EXPECT_EQ(zone->ResData().m_renderer.width, 1024);
    EXPECT_EQ(zone->ResData().m_renderer.height, 768);
    // Keep: the record stays as the display left it.
    EXPECT_TRUE(zone->ResetViewSize(640, 480, true));
    EXPECT_EQ(zone->ResData().m_renderer.width, 1024);
    zone->SetReadState(READSTATE_NONE);
    EXPECT_FALSE(zone->ResetViewSize(640, 480, false));
}

TEST_F(Tick, HostOnlyClientMessages) {
    struct Case {
        const char* what;
        std::function<void(TickLink&)> message;
        std::vector<std::string> journal;
        int32_t mute, moveBan;
        bool unknown;
    } cases[] = {
        {"the link's own message stops there", [](TickLink& l) { l.handled = 3, l.msgId = 87; }, {}, 0, 0, false},
        {"87 is not a client message", [](TickLink& l) { l.msgId = 87; }, {}, 0, 0, true},
        {"mute",
         [](TickLink& l) { l.msgId = 89, l.ints = {61500}; },
         {"net.LocalChat \\cff0000你将被禁言61秒！"},
         61500,
         0,
         false},
        {"move ban",
         [](TickLink& l) { l.msgId = 88, l.ints = {2000}; },
         {"net.LocalChat \\cff0000;你将被禁行2秒！"},
         0,
         2000,
         false},
        {"a mute without its time changes nothing", [](TickLink& l) { l.msgId = 89; }, {}, 0, 0, false},
        {"kick", [](TickLink& l) { l.msgId = 90; }, {"net.ReleaseGameLink", "net.SetNetState"}, 0, 0, false},
        {"server stop",
         [](TickLink& l) { l.msgId = 91, l.ints = {30}; },
         {"net.LocalChat \\cff0000;服务器30秒后即将关闭！"},
         0,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto zone = Make(NET_CLIENT);
        c.message(*link);
        auto log = std::make_unique<voktest::InstanceLogCapture>();
        const int answer = zone->ProcBrowserMsg();
        const std::string said = log->Take();
        log.reset();
        EXPECT_EQ(answer, link->handled);
        std::vector<std::string> got;
        for (const std::string& e : *journal)
            if (e != "net.GetNetState") got.push_back(e);
        EXPECT_EQ(got, c.journal);
        EXPECT_EQ(zone->MuteCountdown(), c.mute);
        EXPECT_EQ(zone->MoveBanCountdown(), c.moveBan);
        EXPECT_EQ(said.find(voktest::U8(u8"客户端不识别的消息ID[87]")) != std::string::npos, c.unknown);
    }
}

// A client's placement message (86) writes positions it chose, whatever
// numbers they are: a walker already judged is judged again before its next
// step, so a position that is no number stops it with its one line.
TEST_F(Tick, APlacementMessageHasTheWalkersValuesJudgedAgain) {
    // Class 0 with the fifteen slots the message writes among, numbers all
    // but the id.
    std::string game = TickGame(), attributes, members;
    for (uint32_t slot = 0; slot < 15; ++slot) {
        const std::string type = std::to_string(slot == 0 ? uint32_t(EDT_INT) : uint32_t(EDT_FLOAT));
        attributes += std::string(slot ? ", " : "") + "{\"type\": " + type + "}";
        members += std::string(slot ? ", " : "") + "{\"index\": " + std::to_string(slot) + ", \"type\": " + type + "}";
    }
    const std::string one = "\"attributes\": [{\"type\": 29}],";
    const size_t at = game.find(one);
    ASSERT_NE(at, std::string::npos);
    game.replace(at, one.size(),
                 "\"attributes\": [" + attributes + "], \"classes\": [{\"attributes\": [" + members + "]}],");
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), game));
    auto zone = Make(NET_CLIENT);
    SInstance* walker = zone->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
    ASSERT_NE(walker, nullptr);
    zone->FiniAddInstance(walker);
    ASSERT_GT(walker->nwSlotCount, 14u);
    walker->uData[0].ndData = 4242;
    walker->motion.ucMotionChecked = 1;  // judged, and walking
    link->msgId = 86;
    link->msgInstance = 4242;
    link->msgClass = 0;
    link->texts = {""};
    link->floats = {0.0f, 5.0f, NAN};
    zone->ProcBrowserMsg();
    EXPECT_TRUE(std::isnan(walker->uData[7].fData)) << "the message was not taken";
    EXPECT_EQ(walker->motion.ucMotionChecked, 0) << "the next step would walk on a position that is no number";
}

TEST_F(Tick, ApplicationTextsGoIntoTheIniWholeOrStayQueued) {
    auto zone = Make(NET_CLIENT);
    const std::string ini = dir.file("client.ini");
    zone->AddAppInfo("first");
    zone->AddAppInfo("second");
    EXPECT_TRUE(zone->WriteAppInfoToFile());
    EXPECT_TRUE(zone->AppInfo().empty());
    EXPECT_EQ(zone->AppInfoWritten(), 2);
    zone->AddAppInfo("third");
    zone->UpdateData(false);  // every tick writes what is queued
    ConfigFile read;
    ASSERT_EQ(read.ReadFile(ini.c_str()), 0);
    char out[256];
    const char* want[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(read.GetString("AppInfo", ("AppName_" + std::to_string(i + 1)).c_str(), out, ""), 0);
        EXPECT_STREQ(out, want[i]);
    }
    // The other settings stay.
    ASSERT_EQ(read.GetString("Zone", "DebugFile", out, ""), 0);
    EXPECT_STREQ(out, "log/run");

    // A folder that takes no new file: the ini stays as it was, the text
    // stays queued for the next tick and the counter does not move.
    const std::string before = voktest::ReadWholeFile(ini);
    zone->AddAppInfo("fourth");
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    const bool wrote = zone->WriteAppInfoToFile();
    chmod(dir.path().c_str(), 0700);
    if (geteuid() != 0) {
        EXPECT_FALSE(wrote);
        EXPECT_EQ(voktest::ReadWholeFile(ini), before);
        EXPECT_EQ(zone->AppInfo(), std::list<std::string>{"fourth"});
        EXPECT_EQ(zone->AppInfoWritten(), 3);
    }
    EXPECT_TRUE(zone->WriteAppInfoToFile());
    EXPECT_EQ(zone->AppInfoWritten(), 4);
    // An ini that cannot be read keeps the texts too.
    std::remove(ini.c_str());
    zone->AddAppInfo("fifth");
    EXPECT_FALSE(zone->WriteAppInfoToFile());
    EXPECT_EQ(zone->AppInfo().size(), 1u);
    // Another write in progress: false, nothing taken.
    zone->SetExclusivebyIni(true);
    EXPECT_FALSE(zone->WriteAppInfoToFile());
    EXPECT_EQ(zone->AppInfo().size(), 1u);
}

// "reload" with argument 0 names the next level under the program folder;
// the next tick loads it.
TEST_F(Tick, TheReloadCommandAsksForTheNextLevel) {
    struct Case {
        const char* what;
        ENetType mode;
        uint32_t event;
        bool pending;
    } cases[] = {
        {"a level under the program folder", NET_CLIENT, 1, true},
        {"an empty name does nothing", NET_CLIENT, 2, false},
        {"a name that climbs out is refused", NET_CLIENT, 3, false},
        {"an absolute name is refused", NET_CLIENT, 4, false},
        {"argument 1 (reconnect) waits for the network layer", NET_CLIENT, 5, false},
        {"other arguments do nothing", NET_CLIENT, 6, false},
        {"servers never change level so", NET_ZONE_SERVER, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto zone = Make(c.mode);
        zone->runEvents = true;
        zone->SetCurRuleSpace(0);
        EXPECT_TRUE(zone->DoEvent(c.event));
        EXPECT_EQ(zone->ReloadPending(), c.pending);
        if (!c.pending) continue;
        EXPECT_EQ(std::string(zone->NextManifest()), dir.path() + "/g/next.ugd");
        zone->runEvents = false;
        zone->UpdateData(true);
        EXPECT_FALSE(zone->ReloadPending());
        EXPECT_STREQ(zone->LastManifest(), (dir.path() + "/g/next.ugd").c_str());
    }
}

TEST_F(Tick, TheGameCursorIsSetOnlyOnceTheCursorsAreLoaded) {
    auto fresh = Make(NET_CLIENT, false);
    EXPECT_FALSE(fresh->SetGameCursor());
    auto zone = Make(NET_CLIENT);
    EXPECT_TRUE(zone->SetGameCursor());
    EXPECT_EQ(Only("shell.cursor"), std::vector<std::string>{"shell.cursor 0"});
}
