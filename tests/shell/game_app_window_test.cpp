// The application's loop under a real window system: events posted as the
// window system would send them, one turn at a time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppSession.h"
#include "platform/GameWindow.h"
#include "platform/KeyInput.h"
#include "platform/Platform.h"
#include "game/display/FileChooser.h"
#include "shell/HtmlOverlay.h"
#include "shell/VokGameApp.h"
#include "tests/shell/RecordingOverlayHost.h"
#include "tests/shell/ShellGameFixture.h"
#include "tests/support/RecordingRuntimeSeams.h"

namespace {

using vokshell::CVokGameApp;

// Records what the application asks of the overlay.
class RecordingOverlay : public vokshell::IGameOverlay {
public:
    explicit RecordingOverlay(voktest::Journal j) : m_journal(std::move(j)) {}
    void ShowRequest(const VokD3D::SHtmlRequest* r) override {
        m_journal->push_back(std::string("overlay.show ") + (r ? r->url : "(held)"));
    }
    void HideRequest() override { m_journal->push_back("overlay.hide"); }
    void FollowParent(int x, int y) override {
        m_journal->push_back("overlay.follow " + std::to_string(x) + "," + std::to_string(y));
    }
    void OnParentActivate(bool a) override { m_journal->push_back(a ? "overlay.active" : "overlay.inactive"); }

private:
    voktest::Journal m_journal;
};

class GameAppWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        VOK_NEED_DISPLAY();
        ASSERT_TRUE(game.made);
        // The one-copy lock of these tests lives in the test's folder.
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        m_oldRuntime = old ? old : "";
        m_hadRuntime = old != nullptr;
        setenv("XDG_RUNTIME_DIR", game.dir.path().c_str(), 1);
    }
    void TearDown() override {
        apps.clear();
        vokplat::SetTickSource(nullptr);
        vokplat::SetStopSignalled(false);
        if (m_hadRuntime) setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
    }
    // A started application with a hidden window, recording UI and overlay.
    CVokGameApp* Start(bool expectStart = true) {
        auto app = std::make_unique<CVokGameApp>();
        app->hiddenWindow = true;
        app->Browser().SetHandOverNames(game.names);
        app->Browser().SetUI(std::make_unique<voktest::RecordingUI>(journal));
        app->Browser().SetPacing([this](uint32_t ms) { journal->push_back("sleep " + std::to_string(ms)); });
        app->SetOverlayMaker([this](VokD3D::HWND) { return std::make_unique<RecordingOverlay>(journal); });
        app->messageWatch = [this](uint32_t m, uint32_t w, int32_t) {
            char line[48];
            std::snprintf(line, sizeof line, "window 0x%x %u", m, w);
            journal->push_back(line);
        };
        const bool started = app->InitInstance({"d-" + game.Ini()});
        EXPECT_EQ(started, expectStart);
        apps.push_back(std::move(app));
        return apps.back().get();
    }
    std::vector<std::string> Entries(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& s : *journal)
            if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
        return out;
    }
    // The index of the first entry equal to `what`; -1 when none.
    int Find(const std::string& what) const {
        for (size_t i = 0; i < journal->size(); ++i)
            if ((*journal)[i] == what) return int(i);
        return -1;
    }

    voktest::ShellGame game;
    voktest::Journal journal = std::make_shared<std::vector<std::string>>();
    std::vector<std::unique_ptr<CVokGameApp>> apps;

private:
    std::string m_oldRuntime;
    bool m_hadRuntime = false;
};

// A process has one display 0, so the running copy is this test holding
// the lock, as another process would.
TEST_F(GameAppWindowTest, OneCopyUnlessPaced) {
    voktest::MessageBoxCapture boxes;
    vokplat::InstanceLock running;
    ASSERT_TRUE(running.Acquire("VokGame.lock"));
    CVokGameApp* second = Start(false);
    EXPECT_EQ(second->Window(), nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "检测到有一个相同的程序正在运行，\r\n无法启动新程序！");
    EXPECT_EQ(boxes.boxes[0].caption, second->Browser().ResData().m_title);
    apps.clear();
    // A copy that ended lets the next one start, which then holds the lock.
    running.Release();
    Start();
    EXPECT_FALSE(running.Acquire("VokGame.lock"));
    apps.clear();
    // With a frame timer set, copies run side by side.
    ASSERT_TRUE(running.Acquire("VokGame.lock"));
    game.AddIni("[Debug]\r\nUpdateTimer=5\r\n");
    Start();
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST(InstanceLockTest, OneHolderAtATime) {
    voktest::TempDir dir;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    {
        vokplat::InstanceLock a, b, c;
        std::string why;
        EXPECT_TRUE(a.Acquire("x.lock"));
        EXPECT_EQ(a.Path(), dir.file("x.lock"));
        EXPECT_FALSE(b.Acquire("x.lock", &why));
        EXPECT_NE(why.find("running copy"), std::string::npos) << why;
        EXPECT_TRUE(c.Acquire("y.lock"));
        a.Release();
        EXPECT_TRUE(b.Acquire("x.lock"));
        for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(a.Acquire(bad)) << bad;
    }
    if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(GameAppWindowTest, CloseAsksTheGame) {
    CVokGameApp* app = Start();
    uint32_t now = 1000;
    vokplat::SetTickSource([&now] { return now; });
    EXPECT_EQ(app->Browser().SysRequest(), 50);
    ASSERT_TRUE(vokplat::PostGameWindowSystemEvent(app->Window(), vokplat::kMsgClose, 0, 0));
    EXPECT_TRUE(app->RunTurn());
    EXPECT_EQ(app->Browser().SysRequest(), vokshell::kRequestClose);
    EXPECT_TRUE(vokplat::IsGameWindow(app->Window()));
    // Closing again within the grace time still only asks.
    now += 9999;
    ASSERT_TRUE(vokplat::PostGameWindowSystemEvent(app->Window(), vokplat::kMsgClose, 0, 0));
    EXPECT_TRUE(app->RunTurn());
    // After it, a game that never answered is ended.
    now += 1;
    ASSERT_TRUE(vokplat::PostGameWindowSystemEvent(app->Window(), vokplat::kMsgClose, 0, 0));
    EXPECT_FALSE(app->RunTurn());
}

TEST_F(GameAppWindowTest, CloseGraceFromTheIni) {
    struct Case {
        const char* ini;
        int grace;
    } cases[] = {{"[Other]\r\nCloseGraceMs=2000\r\n", 2000}, {"[Other]\r\nCloseGraceMs=-5\r\n", 10000}};
    for (const Case& c : cases) {
        voktest::ShellGame other;
        ASSERT_TRUE(other.made);
        other.AddIni(c.ini);
        CVokGameApp app;
        app.hiddenWindow = true;
        app.Browser().SetHandOverNames(other.names);
        ASSERT_TRUE(app.InitInstance({"d-" + other.Ini()}));
        EXPECT_EQ(app.CloseGraceMs(), c.grace) << c.ini;
    }
}

TEST_F(GameAppWindowTest, StopSignalEndsTheLoop) {
    CVokGameApp* app = Start();
    EXPECT_TRUE(app->RunTurn());
    vokplat::SetStopSignalled(true);
    EXPECT_FALSE(app->RunTurn());
}

TEST_F(GameAppWindowTest, InputReachesTheRuntimeAfterTheWindow) {
    CVokGameApp* app = Start();
    journal->clear();
    ASSERT_TRUE(vokplat::PostGameWindowKey(app->Window(), 'A', true));
    ASSERT_TRUE(vokplat::PostGameWindowButton(app->Window(), 1, true, 1, 10, 20));
    // Motion and window messages are the window's alone.
    ASSERT_TRUE(vokplat::PostGameWindowSystemEvent(app->Window(), vokplat::kMsgMouseMove, 5, 6));
    EXPECT_TRUE(app->RunTurn());
    const int key = Find("window 0x100 65");
    const int button = Find("window 0x201 0");
    ASSERT_GE(key, 0);
    ASSERT_GE(button, 0);
    ASSERT_EQ(Entries("ui.ProcInputMessage").size(), 2u);
    EXPECT_EQ((*journal)[size_t(key) + 1], "ui.ProcInputMessage");
    EXPECT_EQ((*journal)[size_t(button) + 1], "ui.ProcInputMessage");
    EXPECT_GE(Find("window 0x200 0"), 0);
}

TEST_F(GameAppWindowTest, QuitEndsOnlyTheDraining) {
    CVokGameApp* app = Start();
    journal->clear();
    ASSERT_TRUE(vokplat::PostGameWindowKey(app->Window(), 'A', true));
    ASSERT_TRUE(vokplat::PostGameWindowSystemEvent(app->Window(), vokplat::kMsgQuit, 0, 0));
    ASSERT_TRUE(vokplat::PostGameWindowKey(app->Window(), 'B', true));
    EXPECT_TRUE(app->RunTurn());
    EXPECT_GE(Find("window 0x100 65"), 0);
    EXPECT_LT(Find("window 0x100 66"), 0);
    EXPECT_TRUE(app->RunTurn());
    EXPECT_GE(Find("window 0x100 66"), 0);
    // The runtime's own quit request does the same.
    journal->clear();
    ASSERT_TRUE(vokplat::PostGameWindowKey(app->Window(), 'C', true));
    ASSERT_TRUE(vokplat::PostGameWindowKey(app->Window(), 'D', true));
    app->Browser().ShellHooks().quit();
    EXPECT_TRUE(app->RunTurn());
    EXPECT_GE(Find("window 0x100 67"), 0);
    EXPECT_LT(Find("window 0x100 68"), 0);
    EXPECT_TRUE(app->RunTurn());
    EXPECT_GE(Find("window 0x100 68"), 0);
}

TEST_F(GameAppWindowTest, OverlayMessages) {
    CVokGameApp* app = Start();
    journal->clear();
    // Hiding before any show does nothing: no overlay is made.
    ASSERT_TRUE(vokplat::PostGameWindowMessage(app->Window(), vokshell::kMsgHideOverlay, 0, 0));
    ASSERT_TRUE(vokplat::PostGameWindowSystemEvent(app->Window(), vokplat::kMsgMove, 30, 40));
    EXPECT_TRUE(app->RunTurn());
    EXPECT_EQ(app->Overlay(), nullptr);
    EXPECT_TRUE(Entries("overlay.").empty());
    // The runtime's show request makes it; then it follows the window.
    VokD3D::SHtmlRequest r;
    std::snprintf(r.url, sizeof r.url, "https://example.org/page");
    app->Browser().ShellHooks().showHtml(app->Window(), r);
    ASSERT_NE(app->Overlay(), nullptr);
    ASSERT_TRUE(vokplat::PostGameWindowSystemEvent(app->Window(), vokplat::kMsgMove, -5, 40));
    ASSERT_TRUE(vokplat::PostGameWindowSystemEvent(app->Window(), vokplat::kMsgActivate, 0, 0));
    ASSERT_TRUE(vokplat::PostGameWindowMessage(app->Window(), vokshell::kMsgHideOverlay, 0, 0));
    EXPECT_TRUE(app->RunTurn());
    EXPECT_FALSE(app->Browser().Active());
    // An inactive window sleeps more each turn.
    EXPECT_GE(Find("sleep 60"), 0);
    ASSERT_TRUE(vokplat::PostGameWindowSystemEvent(app->Window(), vokplat::kMsgActivate, 1, 0));
    EXPECT_TRUE(app->RunTurn());
    EXPECT_TRUE(app->Browser().Active());
    const std::vector<std::string> want = {"overlay.show https://example.org/page", "overlay.follow -5,40",
                                           "overlay.inactive", "overlay.hide", "overlay.active"};
    EXPECT_EQ(Entries("overlay."), want);
}

// The game's request through the application's own overlay: the dialog
// takes it and acts on a recording host; a page for the user's browser goes
// to the browser instead; a URL that is not a web page goes nowhere.
TEST_F(GameAppWindowTest, GameRequestsReachTheOverlayHost) {
    struct Case {
        const char* name;
        const char* url;
        bool systemBrowser;
        const char* host;    // the host's journal
        const char* opened;  // pages handed to the browser
        bool shown;
    };
    const Case cases[] = {
        {"page over the game", "https://a.test/p", false,
         "move 110,220 100x50 | navigate https://a.test/p | show | activate game | marker null/3 60,45,2000 | focus -1",
         "", true},
        {"local file refused", "file:///etc/passwd", false, "", "", false},
        {"other scheme refused", "vokgame://10.0.0.1:7000", false, "", "", false},
        {"page in the browser", "http://a.test/b", true, "", "http://a.test/b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voktest::RecordingOverlayHost host;
        std::string opened;
        const vokshell::CHtmlOverlay* made = nullptr;
        CVokGameApp* app = Start();
        app->SetOverlayMaker([&](VokD3D::HWND) {
            auto overlay = std::make_unique<vokshell::CHtmlOverlay>(host, [&opened](const char* url) {
                opened += url;
                return true;
            });
            made = overlay.get();
            return overlay;
        });
        VokD3D::SHtmlRequest r;
        std::snprintf(r.url, sizeof r.url, "%s", c.url);
        r.left = 10, r.top = 20, r.right = 110, r.bottom = 70;
        r.attribute = 3;
        r.systemBrowser = c.systemBrowser;
        app->Browser().ShellHooks().showHtml(app->Window(), r);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(host.Take(), c.host);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(made->Dialog().Shown(), c.shown);
        apps.clear();
    }
}

// The loop runs the overlay's timer: the game window deactivated, the
// overlay hides on the first tick a period later.
TEST_F(GameAppWindowTest, LoopRunsTheOverlayTimer) {
    uint32_t now = 1000;
    vokplat::SetTickSource([&now] { return now; });
    voktest::RecordingOverlayHost host;
    CVokGameApp* app = Start();
    app->SetOverlayMaker([&](VokD3D::HWND) {
        return std::make_unique<vokshell::CHtmlOverlay>(host, vokshell::CHtmlOverlay::BrowserOpener());
    });
    VokD3D::SHtmlRequest r;
    std::snprintf(r.url, sizeof r.url, "https://a.test/p");
    app->Browser().ShellHooks().showHtml(app->Window(), r);
    host.Take();
    ASSERT_TRUE(vokplat::PostGameWindowSystemEvent(app->Window(), vokplat::kMsgActivate, 0, 0));
    EXPECT_TRUE(app->RunTurn());
    now += VokD3D::CDlgHTML::kTimerMs - 1;
    EXPECT_TRUE(app->RunTurn());
    EXPECT_EQ(host.Take(), "");
    now += 1;
    EXPECT_TRUE(app->RunTurn());
    EXPECT_EQ(host.Take(), "hide");
    apps.clear();  // the overlay goes before its host
}

// A game as tall as the screen turns full screen at the screen's size.
TEST_F(GameAppWindowTest, WindowAtTheScreensHeight) {
    vokplat::GameWindowOptions o;
    o.hidden = true;
    vokplat::GameWindow* probe = vokplat::CreateGameWindow("probe", o);
    ASSERT_NE(probe, nullptr);
    vokplat::ScreenMetrics screen;
    ASSERT_TRUE(vokplat::GameWindowScreenMetrics(probe, &screen));
    vokplat::DestroyGameWindow(probe);
    struct Case {
        int height;
        bool full;
    } cases[] = {{screen.height, true}, {screen.height - 100, false}};
    for (const Case& c : cases) {
        vokshell::CVokBrowser browser;
        browser.SetHandOverNames(game.names);
        ASSERT_TRUE(browser.StartUp({"d-" + game.Ini()}));
        VokD3D::SRenderer& r = browser.MutableResData().m_renderer;
        r.width = 640;
        r.height = uint16_t(c.height);
        vokplat::GameWindow* w = browser.CreateMainWindow(true);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(r.fullScreen != 0, c.full) << c.height;
        int cw = 0, ch = 0;
        vokplat::GameWindowClientSize(w, &cw, &ch);
        EXPECT_EQ(cw, c.full ? screen.fullClientWidth : 640) << c.height;
        browser.SetDisplay(nullptr);
        vokplat::DestroyGameWindow(w);
    }
}

// A lost device is reset between turns; a waiting view change goes first.
TEST_F(GameAppWindowTest, DeviceCheck) {
    CVokGameApp* app = Start();
    auto* display = static_cast<voktest::FakeDisplay*>(app->Browser().Display());
    ASSERT_NE(display, nullptr);
    display->intAnswers["CheckD3D"] = 1;
    app->Browser().CheckDevice();
    EXPECT_EQ(display->CountOf("ResetD3D"), 0);
    display->intAnswers["CheckD3D"] = 2;
    app->Browser().CheckDevice();
    EXPECT_EQ(display->CountOf("ResetD3D"), 1);
}

TEST_F(GameAppWindowTest, GameQuitEndsTheLoop) {
    CVokGameApp* app = Start();
    EXPECT_TRUE(app->RunTurn());
    app->Browser().SetExitFlag(true);
    EXPECT_FALSE(app->RunTurn());
    EXPECT_EQ(app->Run(), 0);
    EXPECT_EQ(app->Window(), nullptr);
}

// The rules show the window once a pass has run with the renderer's show
// flag set; the window the test made hidden is then mapped.
TEST_F(GameAppWindowTest, TheFirstRulePassShowsTheWindow) {
    CVokGameApp* app = Start();
    ASSERT_NE(app->Window(), nullptr);
    ASSERT_TRUE(app->RunTurn());
    EXPECT_FALSE(vokplat::GameWindowShown(app->Window()));
    app->Browser().MutableResData().m_renderer.value10 = 1;
    for (int turn = 0; turn < 50 && !vokplat::GameWindowShown(app->Window()); ++turn) ASSERT_TRUE(app->RunTurn());
    EXPECT_TRUE(vokplat::GameWindowShown(app->Window()));
    EXPECT_EQ(app->Browser().ResData().m_renderer.value10, 0);
}

}  // namespace

// The runtime's file chooser: while it is up it takes the window's messages
// (the keys that pick a row), then the game's input comes back; a close
// while it is up cancels it and is the game's to answer.
TEST_F(GameAppWindowTest, TheChooserTakesTheWindowUntilAChoice) {
    CVokGameApp* app = Start();
    const VokD3D::SVokShellHooks& hooks = app->Browser().ShellHooks();
    ASSERT_TRUE(hooks.chooseFile);
    VokD3D::SFileChoice choice;
    choice.kind = 3;
    choice.root = app->Browser().DataDir();
    {
        std::FILE* f = std::fopen((choice.root + "/pick.sh").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // The row the file is on (folders come first).
    size_t row = 0;
    {
        VokD3D::CFileChooser probe;
        VokD3D::SFileChooserSetup setup;
        setup.root = choice.root;
        ASSERT_TRUE(probe.Open(setup));
        const std::vector<std::string> rows = probe.Rows();
        while (row < rows.size() && rows[row] != "pick.sh") ++row;
        ASSERT_LT(row, rows.size());
    }
    journal->clear();
    for (size_t i = 0; i < row; ++i) ASSERT_TRUE(vokplat::PostGameWindowKey(app->Window(), vokplat::kVkDown, true));
    ASSERT_TRUE(vokplat::PostGameWindowKey(app->Window(), vokplat::kVkReturn, true));
    // Left for the game once the choice is made; ends a chooser that missed it.
    ASSERT_TRUE(vokplat::PostGameWindowKey(app->Window(), vokplat::kVkEscape, true));
    std::string chosen;
    EXPECT_TRUE(hooks.chooseFile(app->Window(), choice, chosen));
    EXPECT_EQ(chosen, "pick.sh");
    EXPECT_EQ(Entries("ui.ProcInputMessage").size(), 0u) << "the game saw none of the chooser's input";

    ASSERT_TRUE(vokplat::PostGameWindowKey(app->Window(), 'A', true));
    for (int turn = 0; turn < 5 && Find("window 0x100 65") < 0; ++turn) EXPECT_TRUE(app->RunTurn());
    EXPECT_GE(Find("window 0x100 27"), 0) << "the key after the choice is the game's";
    EXPECT_GE(Find("window 0x100 65"), 0) << "the game's input came back";

    ASSERT_TRUE(vokplat::PostGameWindowSystemEvent(app->Window(), vokplat::kMsgClose, 0, 0));
    EXPECT_FALSE(hooks.chooseFile(app->Window(), choice, chosen));
    EXPECT_EQ(app->Browser().SysRequest(), vokshell::kRequestClose);
}
