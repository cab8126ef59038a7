// The runtime from construction to a running game and back: each run mode's
// start-up, a game assembled by tools/make_gamedata.py loaded and its rule
// spaces ordered, the display made through the factory, the UI, the initial
// stories, the shell's hooks, and the teardown, against recording doubles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/runtime/zone/VokZone.h"
#include "platform/Platform.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/support/FakeDisplay.h"
#include "tests/support/FakeHost.h"
#include "tests/support/RecordingRuntimeSeams.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// A zone whose events are journalled as "event <space>.<index>".
class JournalZone : public CVokZone {
public:
    explicit JournalZone(voktest::Journal journal) : m_journal(std::move(journal)) {}
    // Records the call and reports success without running the base class's event, so the journal
    // shows which events ran and in what order while their commands have no effect. The index is
    // the event's position in its rule space: "event 1.2" is the third event of one.obj.
    bool DoEvent(uint32_t eventIndex) override {
        m_journal->push_back("event " + std::to_string(CurRuleSpace()) + "." + std::to_string(eventIndex));
        return true;
    }

private:
    // A shared handle rather than a private list: the fixture goes on reading the same entries
    // after this zone has been destroyed.
    voktest::Journal m_journal;
};

// The game: rule space 0 with an initial story of its own (which never
// runs), rule space 1 with two initial stories, rule space 2 with `extraInits`
// initial stories more.
std::string GameFiles(int extraInits = 0) {
    std::string inits;
    // The comma goes before each story but the first, so the joined text stays valid JSON. With a
    // count of 0 the text is empty and two.obj gets an empty story list.
    for (int i = 0; i < extraInits; ++i)
        inits += std::string(i ? "," : "") + R"({"trigger": "init", "place": "client", "events": [0]})";
    // The conditions of one.obj are out of level order (3, 5, 1, 5) and differ in place, and its
    // third story hangs on condition 2, so both the ordering and the filtering by place show in
    // the loaded levels. Its first story lists events 0, 2, 1, which run from the back as 1, 2, 0.
    // Its second story belongs to the server and adds one more event 1 there.
    return R"({"files": [
        {"type": "ugd", "name": "g/main.ugd", "id": "00112233445566778899aabbccddeeff",
         "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi", "one.obj", "two.obj"]},
        {"type": "ugr", "name": "g/main.ugr", "id": "0f0e0d0c0b0a09080706050403020100",
         "attributes": [{"type": 29}], "actor": [0, 0, 0],
         "rules": {"conditions": [{"level": 3, "place": "svrcli"}],
                   "events": [{"command": 210}],
                   "stories": [{"trigger": "init", "place": "svrcli", "events": [0]}]}},
        {"type": "obj", "name": "g/one.obj",
         "rules": {"conditions": [{"level": 3, "place": "svrcli"}, {"level": 5, "place": "client"},
                                  {"level": 1, "place": "client"}, {"level": 5, "place": "server"}],
                   "events": [{"command": 210}, {"command": 210}, {"command": 210}],
                   "stories": [{"trigger": "init", "place": "svrcli", "events": [0, 2, 1]},
                               {"trigger": "init", "place": "server", "events": [1]},
                               {"trigger": "condition", "place": "client", "condition": 2, "events": [0]}]}},
        {"type": "obj", "name": "g/two.obj",
         "rules": {"events": [{"command": 210}], "stories": [)" + inits + R"(]}},
        {"type": "ugs", "name": "g/main.ugs", "id": "0f0e0d0c0b0a090807060504030201ff",
         "renderer": {"width": 800, "height": 600}, "views": [{"width": 800, "height": 600}],
         "key_sets": [{"keys": [{"key": 1}]}], "fonts": [{"name": "f"}], "ui": [{"kind": 1}, {"kind": 2}],
         "cursors": ["a.cur", "b.cur", "c.cur"]},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["one"]}]})";
}

class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(voktest::MakeGameData(dir.path(), GameFiles()));
        WriteIni("client.ini", Ugd());
    }

    std::string Ugd() const { return dir.file("g/main.ugd"); }
    std::string Ini(const char* name) const { return dir.file(name); }
    // `more` lands inside the same [Zone] section, so it has to be whole "key=value" lines, each
    // with its own line ending.
    void WriteIni(const char* name, const std::string& ugd, const std::string& more = "") {
        dir.write(name, "[Zone]\r\nUGDFile=" + ugd + "\r\nDebugFile=log/run\r\n" + more);
    }
    std::string Folder() const { return dir.path() + "/"; }
    // Has to come before RunInit, which already makes the display and installs the crash reporter
    // through these hooks.
    void Install(CVokZone& zone) { host.Install(zone); }
    std::vector<std::string> Only(const std::string& prefix) const { return host.Only(prefix); }

    voktest::TempDir dir;
    // Declared ahead of `journal` and `crash`, which are references to its members: members are
    // constructed in declaration order, so the host exists when they bind.
    voktest::FakeHost host;
    voktest::Journal& journal = host.journal;
    std::vector<SCrashReportSetup>& crash = host.crashReports;
};

}  // namespace

TEST_F(StartUp, EachRunModeSetsUpWhatItNeeds) {
    struct Case {
        const char* what;
        ENetType mode;
        const char* ini;
        // With 2 the runtime makes a display in the client modes, though not in the server ones;
        // with 0 the display is left to the host; with 1 the game, the display and the crash
        // reporter are all skipped.
        int displayMode;
        bool result;
        ENetType netType;
        bool web;
        // 0 means the status is not compared. Otherwise the whole value has to match: a missing
        // ini adds its bit to the 1 and makes RunInit fail, while a missing manifest leaves its
        // own bit without the 1 and RunInit still returns true.
        uint32_t status;
        // -1 leaves the read state unchecked. 0 cannot serve for that, because it is the value
        // expected where no game was loaded.
        int readState;
        bool display;
        size_t crashReports;
    } cases[] = {
        {"display mode 1 sets up only the pick pool", NET_CLIENT, "client.ini", 1, true, NET_CLIENT, false, 1, 0,
         false, 0},
        {"client", NET_CLIENT, "client.ini", 2, true, NET_CLIENT, false, 1, READSTATE_LOCAL_LOADED, true, 1},
        {"client, the host's display", NET_CLIENT, "client.ini", 0, true, NET_CLIENT, false, 1,
         READSTATE_LOCAL_LOADED, false, 1},
        // The web load itself comes with the web start-up.
        {"web client runs as a client", NET_WEB_CLIENT, "client.ini", 2, true, NET_CLIENT, true, 0, -1, true, 1},
        {"client without its ini", NET_CLIENT, "none.ini", 2, false, NET_CLIENT, false, 1 | VOKSTATUS_INI_UNREADABLE,
         0, true, 0},
        {"client whose manifest is missing", NET_CLIENT, "lost.ini", 2, true, NET_CLIENT, false,
         VOKSTATUS_UGD_UNREADABLE, 0, true, 1},
        {"stored data path reads nothing", NET_CLIENT_DATA_PATH, "client.ini", 2, true, NET_CLIENT_DATA_PATH, false,
         1, 0, true, 0},
        {"zone server: no display, the game is the host's to load", NET_ZONE_SERVER, "server.ini", 2, true,
         NET_ZONE_SERVER, false, 0, 0, false, 1},
        {"entry server", NET_ENTRY_SERVER, "server.ini", 2, true, NET_ENTRY_SERVER, false, 0, 0, false, 1},
        {"database link", NET_DB_LINK, "server.ini", 2, true, NET_DB_LINK, false, 0, 0, false, 1},
    };
    WriteIni("lost.ini", dir.file("g/gone.ugd"));
    // The server modes are given their settings in a [Gorvane] section, where the client's ini has
    // [Zone].
    dir.write("server.ini", "[Gorvane]\r\nUGDFile=" + Ugd() + "\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The host outlives the zones of all the rows, so reports from the row before would be
        // counted again without this.
        crash.clear();
        {
            CVokZone zone;
            Install(zone);
            EXPECT_EQ(zone.RunInit(c.mode, Ini(c.ini).c_str(), Folder().c_str(), c.displayMode), c.result);
            EXPECT_EQ(zone.NetType(), c.displayMode == 1 ? NET_CLIENT : c.netType);
            EXPECT_EQ(zone.WebMode(), c.web);
            // Servers report what their ini lacks in the status bits.
            if (c.status) EXPECT_EQ(zone.GetStatus(), c.status);
            if (c.readState >= 0) EXPECT_EQ(zone.GetReadState(), c.readState);
            EXPECT_EQ(zone.GetSenceDisplay() != nullptr, c.display);
            // The global lookup and the zone have to agree in every row, also when neither has a
            // display and both give null.
            EXPECT_EQ(GetVokDisplay(0), zone.GetSenceDisplay());
            EXPECT_EQ(crash.size(), c.crashReports);
        }
        // The display the runtime made goes with it.
        EXPECT_EQ(GetVokDisplay(0), nullptr);
    }
}

TEST_F(StartUp, AClientStartsItsGameAndGoesDown) {
    {
        JournalZone zone(journal);
        Install(zone);
        // A fixed clock during the start makes the frame's start time exact: 777 is expected from
        // FrameStart below. The source is taken out again right after the start, and the recorded
        // value has to stay.
        vokplat::SetTickSource([] { return 777u; });
        ASSERT_TRUE(host.Start(zone, NET_CLIENT, Ini("client.ini"), Folder()));
        vokplat::SetTickSource(nullptr);
        EXPECT_TRUE(zone.m_bInitialised);
        EXPECT_STREQ(zone.StartManifest(), Ugd().c_str());
        EXPECT_STREQ(zone.LastManifest(), Ugd().c_str());
        ASSERT_EQ(zone.RuleSpaceCount(), 3);
        HWND window = host.window;

        // The client's rule spaces are ordered: rule space 1's client
        // conditions, levels 1 then 5; the server's stays out, and its
        // condition 0 is rule space 0's.
        const auto& levels = zone.RuleSpace(1).Levels();
        // Fatal on a mismatch, because front() and back() on an empty list are undefined.
        ASSERT_EQ(levels.size(), 2u);
        EXPECT_EQ(levels.front().level, 1);
        // The story is the one bound to condition 2, the client condition at level 1.
        EXPECT_EQ(levels.front().stories.size(), 1u);
        EXPECT_EQ(levels.back().level, 5);
        // Conditions 1 and 3 both have level 5, but 3 belongs to the server, so one pick is left
        // on the client.
        EXPECT_EQ(levels.back().picks.size(), 1u);
        EXPECT_EQ(zone.RuleSpace(0).Levels().size(), 1u);

        // The cast is unchecked. It holds because the display came from the host's factory, which
        // makes FakeDisplay objects.
        auto* display = static_cast<voktest::FakeDisplay*>(zone.GetSenceDisplay());
        ASSERT_NE(display, nullptr);
        // The ini file, the memory and the base size are handed over before Init, and the view is
        // created after it. The first three belong to RunInit; Init waits for the stories to
        // start, as the test with a bad status shows.
        EXPECT_EQ(display->OpNames(), (std::vector<std::string>{"SetIniFile", "SetMem", "SetBaseSizeForView", "Init",
                                                                "CreateView"}));
        const voktest::DisplayCall* init = display->Last("Init");
        ASSERT_NE(init, nullptr);
        EXPECT_EQ(init->handles.front(), static_cast<const void*>(window));
        // Only the initial story of the client's place runs, its events last
        // to first; rule space 0's never runs.
        EXPECT_EQ(Only("event"), (std::vector<std::string>{"event 1.1", "event 1.2", "event 1.0"}));
        EXPECT_EQ(Only("ui."), std::vector<std::string>{"ui.CreateUI"});
        EXPECT_EQ(Only("net.InitNetData").size(), 1u);
        EXPECT_EQ(Only("net.ProcessDBMsg").size(), 0u);
        // Sensing and movement start with the game's tables.
        EXPECT_EQ(zone.CursorCount(), 3);
        EXPECT_EQ(zone.Input().Window(), window);
        EXPECT_EQ(zone.Input().Width(), 800);
        EXPECT_EQ(zone.Input().KeySetCount(), 1);
        EXPECT_TRUE(zone.Move().Initialised());
        EXPECT_EQ(zone.Move().NetType(), NET_CLIENT);
        // One mark for each attribute number the game can use, so an attribute's number can index
        // the table.
        EXPECT_EQ(zone.AttribMarks().size(), static_cast<size_t>(zone.GetMaxAttribNum()));
        EXPECT_EQ(zone.FrameStart(), 777u);
        ASSERT_EQ(crash.size(), 1u);
        EXPECT_EQ(crash[0].logPath, zone.LogPath());
        // Drops the start-up entries, so what is compared after the block is the teardown alone.
        journal->clear();
    }
    // The UI's objects are deleted and the link is released while both seams still exist; the
    // seams themselves are destroyed last, the link before the UI.
    EXPECT_EQ(*journal, (std::vector<std::string>{"ui.DeleteAllObj", "net.NetRelease", "shell.removeCrashReport",
                                                  "net.destroyed", "ui.destroyed"}));
    EXPECT_EQ(GetVokDisplay(0), nullptr);
}

// RunInit does not load a game for a server, so each row plays the host's part: it loads the
// manifest with InitZone and then calls StartStory and InitStory. Over those two calls the
// database is polled once, or not at all when OnlyStart is true, and then its state does not
// matter.
TEST_F(StartUp, ServersStartTheirStoriesOnceTheDatabaseIsReady) {
    struct Case {
        const char* what;
        ENetType mode;
        bool onlyStart;
        int32_t dbState;
        bool runs;
        size_t dbPolls;
    } cases[] = {
        {"zone server, database ready", NET_ZONE_SERVER, false, kDBLinkReady, true, 1},
        {"zone server, database not ready", NET_ZONE_SERVER, false, 2, false, 1},
        {"zone server that starts alone", NET_ZONE_SERVER, true, 2, true, 0},
        {"entry server, database not ready", NET_ENTRY_SERVER, false, 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        journal->clear();
        dir.write("server.ini", std::string("[Gorvane]\r\nOnlyStart=") + (c.onlyStart ? "true" : "false") + "\r\n");
        JournalZone zone(journal);
        Install(zone);
        // Takes the place of the link that Install set. Its database state has to be set before
        // the move, which leaves `link` empty.
        auto link = std::make_unique<voktest::RecordingNetLink>(journal);
        link->dbState = c.dbState;
        zone.SetNetLink(std::move(link));
        ASSERT_TRUE(zone.RunInit(c.mode, Ini("server.ini").c_str(), Folder().c_str(), 2));
        // This ini lacks settings, which RunInit reports in the status bits, and InitZone refuses
        // to load on a bad status. Without the reset the next line would fail.
        zone.SetStatus(VOKSTATUS_OK);
        ASSERT_TRUE(zone.InitZone(Ugd().c_str(), false));
        zone.StartStory();
        zone.InitStory();
        EXPECT_EQ(zone.m_bInitialised, c.runs);
        EXPECT_EQ(Only("net.ProcessDBMsg").size(), c.dbPolls);
        // Servers build no UI.
        EXPECT_TRUE(Only("ui.CreateUI").empty());
        // The story for both places gives 1, 2, 0 from its list 0, 2, 1, and then the server's own
        // story gives 1 again. A client would stop after the first three.
        if (c.runs && c.mode == NET_ZONE_SERVER)
            EXPECT_EQ(Only("event"), (std::vector<std::string>{"event 1.1", "event 1.2", "event 1.0", "event 1.1"}));
        if (!c.runs) EXPECT_TRUE(Only("event").empty());
    }
}

// A rule space keeps seven initial stories. The eighth makes the runtime ask the shell to quit,
// and twelve still give one request, not five. The host just records the request, so the run can
// go on and show that the seven kept stories work.
TEST_F(StartUp, StoriesPastTheSlotsEndTheRun) {
    struct Case {
        int stories;
        size_t quits;
    } cases[] = {{7, 0}, {8, 1}, {12, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stories);
        journal->clear();
        ASSERT_TRUE(voktest::MakeGameData(dir.path(), GameFiles(c.stories)));
        JournalZone zone(journal);
        Install(zone);
        ASSERT_TRUE(zone.RunInit(NET_CLIENT, Ini("client.ini").c_str(), Folder().c_str(), 2));
        // A client loads its game inside RunInit, so the request is already there before any story
        // starts, and RunInit still returns true.
        EXPECT_EQ(Only("shell.quit").size(), c.quits);
        EXPECT_EQ(zone.RuleSpace(2).InitStoryCount(), 7);
        zone.StartStory();
        zone.InitStory();
        // Each added story has one event, so seven entries mean seven stories ran. The prefix
        // keeps out the events of rule space 1.
        EXPECT_EQ(Only("event 2.").size(), 7u);
    }
}

TEST_F(StartUp, NothingStartsOnABadStatus) {
    JournalZone zone(journal);
    Install(zone);
    ASSERT_TRUE(zone.RunInit(NET_CLIENT, Ini("client.ini").c_str(), Folder().c_str(), 2));
    // The OK bit is still set here, next to an error bit. That bit alone is not enough to start:
    // StartStory and InitStory both have to do nothing.
    zone.SetStatus(VOKSTATUS_OK | VOKSTATUS_NO_SERVER_IP);
    zone.StartStory();
    zone.InitStory();
    EXPECT_FALSE(zone.m_bInitialised);
    EXPECT_TRUE(Only("event").empty());
    EXPECT_TRUE(Only("ui.CreateUI").empty());
    EXPECT_EQ(static_cast<voktest::FakeDisplay*>(zone.GetSenceDisplay())->CountOf("Init"), 0);
    // A second manifest can only come once the status is good again.
    EXPECT_FALSE(zone.InitZone(Ugd().c_str(), false));
}

// The text gets one line for each error bit that has a message, each line ending in a line break:
// 12 is 4 + 8 and gives two lines, 2 + 16 + 32 gives three. 1 and 512 add nothing. No start-up is
// needed, so the zone is used bare.
TEST(StartUpText, ThePromptNamesEachErrorBit) {
    struct Case {
        uint32_t status;
        std::string text;
    } cases[] = {
        {1, ""},
        {12, "找不到配置文件！\n没有定义服务器IP！\n"},
        {2 | 16 | 32, "无法初始化UGD文件！\n没有定义服务器Port！\n没有指定义UGD文件！\n"},
        {512, ""},
    };
    for (const Case& c : cases) {
        CVokZone zone;
        zone.SetStatus(c.status);
        // The old content has to be replaced, not added to, even when the result is empty. The
        // call returns true in that case too.
        std::string text = "old";
        EXPECT_TRUE(zone.GetPromptStr(text));
        EXPECT_EQ(text, c.text) << c.status;
    }
}

TEST_F(StartUp, TheShellsHooksCarryWhatTheRuntimeAsks) {
    struct Case {
        const char* what;
        std::string mail;  // the ini's [Zone] mail settings
        // The mail settings count as a set: with the address missing, the server and the subject
        // given in the ini are dropped as well and the subject falls back to "CrashReport".
        std::string server, address, subject;
    } cases[] = {
        {"all three set", "CrashMailSvr=mail.test\r\nCrashMailAddr=a@mail.test\r\nCrashMailSubject=Oops\r\n",
         "mail.test", "a@mail.test", "Oops"},
        {"one missing keeps the report here", "CrashMailSvr=mail.test\r\nCrashMailSubject=Oops\r\n", "", "",
         "CrashReport"},
        {"none set", "", "", "", "CrashReport"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        crash.clear();
        WriteIni("mail.ini", Ugd(), c.mail);
        CVokZone zone;
        Install(zone);
        ASSERT_TRUE(zone.RunInit(NET_CLIENT, Ini("mail.ini").c_str(), Folder().c_str(), 2));
        ASSERT_EQ(crash.size(), 1u);
        EXPECT_EQ(crash[0].mailServer, c.server);
        EXPECT_EQ(crash[0].mailAddress, c.address);
        EXPECT_EQ(crash[0].subject, c.subject);
        EXPECT_TRUE(zone.CrashReportInstalled());
    }

    // A reporter the shell could not install is not removed; the window
    // hooks reach the shell only with a window, and carry it.
    journal->clear();
    // Makes the host's install hook report failure. RunInit has to succeed all the same, and the
    // journal below has to end without a "shell.removeCrashReport" although the zone is destroyed
    // in the block.
    host.crashReportInstalls = false;
    {
        CVokZone zone;
        Install(zone);
        ASSERT_TRUE(zone.RunInit(NET_CLIENT, Ini("client.ini").c_str(), Folder().c_str(), 2));
        EXPECT_FALSE(zone.CrashReportInstalled());
        // With no window set yet this leaves no entry, while the cursor call after it does reach
        // the shell, marked as being for another window.
        zone.ShowMainWindow(true);
        zone.SetRHCursor(1);
        ASSERT_TRUE(zone.SetMainWindow(host.window));
        zone.ShowMainWindow(true);
        zone.ShowMainWindow(false);
        zone.SetRHCursor(2);
        // The game has three cursors, 0 to 2. An index past them does not reach the shell: it is
        // handed 2 a second time.
        zone.SetRHCursor(7);
    }
    EXPECT_EQ(Only("shell."), (std::vector<std::string>{"shell.installCrashReport", "shell.cursor 1 (other window)",
                                                        "shell.show", "shell.hide", "shell.cursor 2",
                                                        "shell.cursor 2"}));
}

TEST_F(StartUp, SensingFollowsTheViewAndTheFrame) {
    CVokZone zone;
    Install(zone);
    ASSERT_TRUE(host.Start(zone, NET_CLIENT, Ini("client.ini"), Folder()));
    voktest::FakeDisplay* display = voktest::FakeHost::Display(zone);
    ASSERT_NE(display, nullptr);
    struct Case {
        const char* what;
        bool full;
        unsigned width, height;
        bool resizes;
    } cases[] = {
        {"the current size and mode", false, 800, 600, false},
        {"another width", false, 1024, 600, true},
        {"full screen", true, 800, 600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row has a zone of its own, because ViewResized would otherwise still be set from
        // the row before. Display mode 0 makes it keep the display lent by `zone`, and the data
        // path mode reads no game, so the renderer record is filled in by hand.
        CVokZone fresh;
        fresh.SetDisplay(display);
        ASSERT_TRUE(fresh.RunInit(NET_CLIENT_DATA_PATH, "", Folder().c_str(), 0));
        // The renderer record the game gave.
        fresh.MutableResData().m_renderer.width = 800;
        fresh.MutableResData().m_renderer.height = 600;
        // The same 32 that ResizeView is passed below, so that in the first row nothing differs
        // from the record.
        fresh.MutableResData().m_renderer.value5 = 32;
        // The display is shared by all rows and its calls add up, so each row compares the
        // difference.
        const int before = display->CountOf("ResizeView");
        fresh.ResizeView(c.full, true, c.width, c.height, 32);
        EXPECT_EQ(display->CountOf("ResizeView") - before, c.resizes ? 1 : 0);
        EXPECT_EQ(fresh.ViewResized(), c.resizes);
        // The display belongs to `zone`, which goes on using it, so it is taken back before
        // `fresh` is destroyed.
        fresh.SetDisplay(nullptr);
    }
    const voktest::DisplayCall* resize = display->Last("ResizeView");
    ASSERT_NE(resize, nullptr);
    // The call left by the last row, full screen: both flags as 1, then 800, 600 and 32.
    EXPECT_EQ(resize->args, (std::vector<double>{1, 1, 800, 600, 32}));

    // Every frame reads the display's statistics; without a display nothing
    // is asked.
    zone.UpdateFuncInfo();
    EXPECT_EQ(display->CountOf("GetRenderInfo"), 1);
    CVokZone headless;
    headless.UpdateFuncInfo();
    headless.ResizeView(true, true, 640, 480, 32);
    // The resize is noted even though there is no display to pass it to.
    EXPECT_TRUE(headless.ViewResized());
    // The cursor table is the game's; a reload starts at cursor 0 again.
    EXPECT_EQ(zone.CursorCount(), 3);
    zone.SetRHCursor(2);
    zone.LoadAllCursor();
    EXPECT_EQ(zone.CurrentCursor(), 0);
    // Clears the cursors and the ordered rule spaces while the zone object itself lives on and can
    // still be asked; its destructor runs later, at the end of the test.
    zone.DestroyZone();
    EXPECT_EQ(zone.CursorCount(), 0);
    EXPECT_TRUE(zone.RuleSpace(1).Levels().empty());
}

// Install is not called, so the zone keeps the seams it was constructed with. Display mode 0 adds
// no display either, and the teardown at the end of each pass has to work in that state.
TEST_F(StartUp, AGameRunsUpAndDownOnTheNullSeams) {
    // No link, no UI, no shell hooks and no display: a headless client.
    for (ENetType mode : {NET_CLIENT, NET_ZONE_SERVER}) {
        SCOPED_TRACE(mode);
        // OnlyStart is false, so the server does not skip the database, and it still has to come
        // up with no link installed.
        dir.write("server.ini", "[Gorvane]\r\nOnlyStart=false\r\n");
        CVokZone zone;
        ASSERT_TRUE(zone.RunInit(mode, Ini(mode == NET_CLIENT ? "client.ini" : "server.ini").c_str(),
                                 Folder().c_str(), 0));
        if (mode != NET_CLIENT) {
            // As with the recorded servers, the bits for the missing settings have to be cleared
            // before InitZone will load.
            zone.SetStatus(VOKSTATUS_OK);
            ASSERT_TRUE(zone.InitZone(Ugd().c_str(), false));
        }
        ASSERT_EQ(zone.RuleSpaceCount(), 3);
        zone.StartStory();
        zone.InitStory();
        EXPECT_TRUE(zone.m_bInitialised);
        EXPECT_EQ(zone.GetSenceDisplay(), nullptr);
        EXPECT_FALSE(zone.CrashReportInstalled());
        EXPECT_FALSE(zone.RuleSpace(1).Levels().empty());
    }
}
