// The overlay page drawn over a running game window: a real page engine, a
// real display and a page served on loopback. Which addresses may show in
// the overlay is checked on its own first.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/render/MultiMediaDriver.h"
#include "game/display/D3DScense.h"
#include "game/display/DisplayHost.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "platform/KeyInput.h"
#include "shell/VokGameApp.h"
#include "shell/WebPageOverlay.h"
#include "tests/shell/ShellGameFixture.h"
#include "tests/support/HttpServers.h"
#include "tests/support/RecordingRuntimeSeams.h"

namespace {

using vokshell::COverlayPagePolicy;

TEST(OverlayPagePolicy, OriginsOfAddresses) {
    struct Case {
        const char* url;
        const char* origin;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/a/b?c#d", "http://127.0.0.1:8080"},
        {"HTTPS://Games.Example.COM/x", "https://games.example.com"},
        {"http://a.test:80/", "http://a.test"},
        {"https://a.test:443", "https://a.test"},
        {"https://a.test:80/", "https://a.test:80"},
        {"http://[::1]:9000/p", "http://[::1]:9000"},
        {"http://a.test?q", "http://a.test"},
        // The user part would let the named host stand for another.
        {"http://a.test@evil.test/", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"http:///path", ""},
        {"http://a.test:8x/", ""},
        {"http://a b/", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(COverlayPagePolicy::OriginOf(c.url), c.origin) << c.url;
}

TEST(OverlayPagePolicy, OnlyNamedOriginsLoad) {
    const COverlayPagePolicy policy = COverlayPagePolicy::FromList(
        "http://127.0.0.1:8080, https://games.example.com  not-an-origin,"
        "http://pages.test/only/this/page,file:///tmp");
    EXPECT_EQ(policy.Origins(), (std::vector<std::string>{"http://127.0.0.1:8080", "https://games.example.com"}));
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/shop.html", true},
        {"https://games.example.com/", true},
        {"https://GAMES.example.com:443/x", true},
        {"http://games.example.com/", false},  // another scheme
        {"http://127.0.0.1:8081/", false},     // another port
        {"http://localhost:8080/", false},     // another host name
        {"https://games.example.com.evil.test/", false},
        {"http://127.0.0.1:8080@evil.test/", false},
        {"http://pages.test/only/this/page", false},
        {"file:///tmp/x.html", false},
    };
    for (const Case& c : cases) EXPECT_EQ(policy.Allows(c.url), c.allowed) << c.url;
    EXPECT_FALSE(COverlayPagePolicy().Allows("http://127.0.0.1:8080/")) << "no setting: nothing loads";
}

// The page: a form filling the overlay whose submit, through a script,
// turns the page from blue to orange, and in its top right corner the
// page's own close control.
constexpr const char* kPage =
    "<!DOCTYPE html><html><head><style>html,body{margin:0;height:100%;background:#0080ff}</style></head><body>"
    "<a id=\"hidewnd\" href=\"#\" style=\"position:absolute;right:0;top:0;width:30px;height:30px;z-index:2\"></a>"
    "<form id=\"f\" style=\"margin:0\"><input type=\"submit\" id=\"send\" value=\"\" style=\"position:absolute;"
    "left:0;top:0;width:100%;height:100%;border:0;background:transparent\"></form>"
    "<script>document.getElementById('f').addEventListener('submit', function (e) { e.preventDefault();"
    " document.body.style.background = '#ff4000'; });</script></body></html>";

struct SRgb {
    int r, g, b;
};

class WebPageOverlayTest : public ::testing::Test {
protected:
    // The player's folders are the suite's own, set before the toolkit reads
    // them once for the process: home, its download folder (as the setting
    // and as the user-dirs file names it) and the configuration folder.
    static void SetUpTestSuite() {
        s_home = new voktest::TempDir;
        const std::string downloads = s_home->file("Downloads");
        mkdir(downloads.c_str(), 0700);
        mkdir(s_home->file("config").c_str(), 0700);
        s_home->write("config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + downloads + "\"\n");
        setenv("HOME", s_home->path().c_str(), 1);
        setenv("XDG_DOWNLOAD_DIR", downloads.c_str(), 1);
        setenv("XDG_CONFIG_HOME", s_home->file("config").c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete s_home;
        s_home = nullptr;
    }
    static voktest::TempDir* s_home;

    void SetUp() override {
        VOK_NEED_DISPLAY();
        if (!vokshell::WebPageOverlayBuilt()) {
            if (voktest::DisplayRequired()) FAIL() << "built without the page engine";
            GTEST_SKIP() << "built without the page engine";
        }
        ASSERT_TRUE(game.made);
        ASSERT_TRUE(server.ok()) << server.error();
        WriteServed("page.html", kPage);
        const std::string elsewhere = "http://localhost:" + std::to_string(server.port()) + "/page.html";
        WriteServed("link.html",
                    "<!DOCTYPE html><html><body style=\"margin:0;background:#0080ff\"><a id=\"out\" href=\"" +
                        elsewhere +
                        "\" style=\"position:absolute;left:0;top:0;width:100%;height:100%\"></a>"
                        "</body></html>");
        // The game draws through its real display.
        VokD3D::SetDisplayMaker(nullptr);
        // A port nothing listens on: a page there fails to load.
        closedPort = ClosedPort();
        ASSERT_GT(closedPort, 0);
        game.AddIni("\n[Overlay]\nPages=" + server.url("") + ",http://127.0.0.1:" + std::to_string(closedPort) + "\n");
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        m_oldRuntime = old ? old : "";
        m_hadRuntime = old != nullptr;
        setenv("XDG_RUNTIME_DIR", game.dir.path().c_str(), 1);

        app = std::make_unique<vokshell::CVokGameApp>();
        app->hiddenWindow = true;
        // Pages refused over the game go to a browser that does nothing.
        app->browserOpener = "true";
        app->Browser().SetHandOverNames(game.names);
        app->Browser().SetUI(std::make_unique<voktest::RecordingUI>(journal));
        ASSERT_TRUE(app->InitInstance({"d-" + game.Ini()}));
        display = dynamic_cast<VokD3D::CD3DScense*>(app->Browser().Display());
        ASSERT_NE(display, nullptr);
        vokplat::GameWindowClientSize(app->Window(), &width, &height);
        ASSERT_GT(width, kRight);
        ASSERT_GT(height, kBottom);
        ReadFrames();
    }
    // The port of a server started and stopped again.
    static int ClosedPort() {
        voktest::NginxServer gone;
        if (!gone.ok()) return -1;
        const int port = gone.port();
        gone.stop();
        return port;
    }
    void WriteServed(const std::string& name, const std::string& text) {
        FILE* f = std::fopen((server.docroot() + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    void TearDown() override {
        app.reset();
        if (m_hadRuntime) setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
    }

    // Each frame is read back after the overlay drew, before it is
    // presented.
    void ReadFrames() {
        std::function<void(VokD3D::IMultiMediaDriver&)> under = display->drawOverFrame;
        display->drawOverFrame = [this, under](VokD3D::IMultiMediaDriver& d) {
            if (under) under(d);
            if (vokplat::ReadBackBuffer(width, height, frame)) ++frames;
        };
    }
    SRgb At(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        if (frame.size() < i + 4) return {-1, -1, -1};
        return {frame[i], frame[i + 1], frame[i + 2]};
    }
    static bool Near(SRgb a, SRgb b) {
        return std::abs(a.r - b.r) <= 24 && std::abs(a.g - b.g) <= 24 && std::abs(a.b - b.b) <= 24;
    }
    // Turns the game until `done` holds after a frame, for at most 30 s.
    bool TurnUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            const int before = frames;
            if (!app->RunTurn()) return false;
            if (frames != before && done()) return true;
        }
        return false;
    }
    void Show(const std::string& url) {
        VokD3D::SHtmlRequest r;
        std::snprintf(r.url, sizeof r.url, "%s", url.c_str());
        r.left = kLeft, r.top = kTop, r.right = kRight, r.bottom = kBottom;
        app->Browser().ShellHooks().showHtml(app->Window(), r);
    }
    // Input messages the game's UI was handed.
    size_t GameInput() const {
        size_t n = 0;
        for (const std::string& e : *journal) n += e == "ui.ProcInputMessage";
        return n;
    }
    SRgb PagePixel() const { return At((kLeft + kRight) / 2, (kTop + kBottom) / 2 + 10); }

    static constexpr int kLeft = 40, kTop = 30, kRight = 240, kBottom = 130;
    static constexpr SRgb kBlue{0, 128, 255}, kOrange{255, 64, 0};

    voktest::ShellGame game;
    voktest::NginxServer server;
    voktest::Journal journal = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<vokshell::CVokGameApp> app;
    VokD3D::CD3DScense* display = nullptr;
    int width = 0, height = 0;
    int closedPort = 0;
    std::vector<uint8_t> frame;
    int frames = 0;

private:
    std::string m_oldRuntime;
    bool m_hadRuntime = false;
};

voktest::TempDir* WebPageOverlayTest::s_home = nullptr;

// The names in a folder that are not hidden (the toolkit may keep its own
// dot-folders in a home).
std::vector<std::string> Shown(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name[0] != '.') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A page cannot write or delete the player's files: an answer the overlay
// cannot show, reached by a page's own script, is not downloaded, nor is
// what a page asks to download; a file of that name in the player's home
// and download folder stays as it was, and nothing new is written.
TEST_F(WebPageOverlayTest, PagesWriteNothingIntoThePlayersFolders) {
    const std::string own = "the player's own file\n";
    s_home->write("victim.txt", own);
    s_home->write("Downloads/victim.txt", own);
    WriteServed("victim.txt", std::string("\x00\x01\x02\x03\xff\xfe binary", 13));
    const std::string blue = "<!DOCTYPE html><html><body style=\"margin:0;background:#0080ff\">";
    WriteServed("go.html", blue + "<script>location.href = '/victim.txt';</script></body></html>");
    WriteServed("save.html", blue +
                                 "<script>var a = document.createElement('a'); a.href = '/page.html';"
                                 " a.download = 'victim.txt'; document.body.appendChild(a); a.click();</script>"
                                 "</body></html>");
    ASSERT_TRUE(TurnUntil([] { return true; }));
    Show(server.url("/go.html"));
    vokshell::IWebPageProbe* probe = vokshell::WebPageProbe(app->Overlay());
    ASSERT_NE(probe, nullptr);
    ReadFrames();
    EXPECT_TRUE(TurnUntil([&] { return probe->DownloadsRefused() >= 1; })) << "the binary answer was not refused";
    Show(server.url("/save.html"));
    EXPECT_TRUE(TurnUntil([&] { return probe->DownloadsRefused() >= 2; })) << "the page's download was not refused";
    // The page that asked for it is still the one shown.
    EXPECT_TRUE(TurnUntil([&] { return Near(PagePixel(), kBlue); }));
    EXPECT_EQ(voktest::ReadWholeFile(s_home->file("victim.txt")), own);
    EXPECT_EQ(voktest::ReadWholeFile(s_home->file("Downloads/victim.txt")), own);
    EXPECT_EQ(Shown(s_home->path()), (std::vector<std::string>{"Downloads", "config", "victim.txt"}));
    EXPECT_EQ(Shown(s_home->file("Downloads")), std::vector<std::string>{"victim.txt"});
}

// Shown over the game, the page takes the click that submits its form;
// closed by its own control, the game's own picture is back and the game
// has the mouse and the keys again.
TEST_F(WebPageOverlayTest, PageOverTheGameTakesTheClickAndGoes) {
    ASSERT_TRUE(TurnUntil([] { return true; }));
    const SRgb game = PagePixel();
    ASSERT_FALSE(Near(game, kBlue));
    ASSERT_FALSE(Near(game, kOrange));

    Show(server.url("/page.html"));
    auto* overlay = app->Overlay();
    vokshell::IWebPageProbe* probe = vokshell::WebPageProbe(overlay);
    ASSERT_NE(probe, nullptr) << "the page engine did not start";
    ReadFrames();
    ASSERT_TRUE(TurnUntil([&] { return Near(PagePixel(), kBlue); }))
        << "page not drawn; loads " << probe->LoadsFinished() << ", pictures " << probe->PicturesTaken();
    // Only the request's rectangle holds the page.
    EXPECT_TRUE(Near(At(kLeft + 2, kTop + 2), kBlue));
    EXPECT_TRUE(Near(At(kRight - 3, kBottom - 3), kBlue));
    EXPECT_TRUE(Near(At(kLeft - 3, kTop + 10), At(kRight + 3, kTop + 10)));
    EXPECT_FALSE(Near(At(kRight + 3, kBottom + 3), kBlue));

    const int x = (kLeft + kRight) / 2, y = (kTop + kBottom) / 2;
    const size_t gameInput = GameInput();
    ASSERT_TRUE(vokplat::PostGameWindowButton(app->Window(), 1, true, 1, x, y));
    ASSERT_TRUE(vokplat::PostGameWindowButton(app->Window(), 1, false, 1, x, y));
    ASSERT_TRUE(vokplat::PostGameWindowKey(app->Window(), 'A', true));
    EXPECT_TRUE(TurnUntil([&] { return Near(PagePixel(), kOrange); })) << "the form's script did not run";
    EXPECT_EQ(GameInput(), gameInput) << "the page's click and key reached the game too";
    // Beside the page the mouse is the game's.
    ASSERT_TRUE(vokplat::PostGameWindowButton(app->Window(), 1, true, 1, kRight + 5, y));
    ASSERT_TRUE(app->RunTurn());
    EXPECT_EQ(GameInput(), gameInput + 1);

    ASSERT_TRUE(vokplat::PostGameWindowButton(app->Window(), 1, true, 1, kRight - 15, kTop + 15));
    ASSERT_TRUE(vokplat::PostGameWindowButton(app->Window(), 1, false, 1, kRight - 15, kTop + 15));
    EXPECT_TRUE(TurnUntil([&] { return Near(PagePixel(), game); })) << "the page's close control did not close it";
    EXPECT_FALSE(probe->Drawing());
    // Closed, the page gives the mouse and the keys back.
    ASSERT_TRUE(vokplat::PostGameWindowButton(app->Window(), 1, true, 1, x, y));
    ASSERT_TRUE(vokplat::PostGameWindowKey(app->Window(), 'A', true));
    ASSERT_TRUE(app->RunTurn());
    EXPECT_EQ(GameInput(), gameInput + 3);
}

// A page from an address the settings do not name is not loaded over the
// game, whether the game asks for it or the player follows a link to it;
// a named page that fails to load leaves the error page (white, with its
// "refresh" and close links) under the failed address.
TEST_F(WebPageOverlayTest, OtherAddressesAreNotLoadedAndFailedLoadsShowTheErrorPage) {
    ASSERT_TRUE(TurnUntil([] { return true; }));
    const SRgb game = PagePixel();
    Show("http://localhost:" + std::to_string(server.port()) + "/page.html");
    vokshell::IWebPageProbe* probe = vokshell::WebPageProbe(app->Overlay());
    ASSERT_NE(probe, nullptr);
    ReadFrames();
    EXPECT_EQ(probe->RequestsRefused(), 1);
    EXPECT_EQ(probe->CurrentUrl(), "");
    ASSERT_TRUE(TurnUntil([] { return true; }));
    EXPECT_FALSE(probe->Drawing());
    EXPECT_TRUE(Near(PagePixel(), game));

    const std::string named = server.url("/link.html");
    Show(named);
    ASSERT_TRUE(TurnUntil([&] { return Near(PagePixel(), kBlue); }));
    const int x = (kLeft + kRight) / 2, y = (kTop + kBottom) / 2;
    ASSERT_TRUE(vokplat::PostGameWindowButton(app->Window(), 1, true, 1, x, y));
    ASSERT_TRUE(vokplat::PostGameWindowButton(app->Window(), 1, false, 1, x, y));
    EXPECT_TRUE(TurnUntil([&] { return probe->NavigationsRefused() == 1; }));
    EXPECT_EQ(probe->CurrentUrl(), named);
    EXPECT_EQ(probe->LoadsFinished(), 1);

    const std::string failing = "http://127.0.0.1:" + std::to_string(closedPort) + "/page.html";
    Show(failing);
    const SRgb white{255, 255, 255};
    EXPECT_TRUE(TurnUntil([&] { return probe->LoadsFinished() >= 2 && Near(At(kRight - 4, kBottom - 4), white); }));
    EXPECT_EQ(probe->CurrentUrl(), failing);
    EXPECT_TRUE(probe->Drawing());
}

}  // namespace
