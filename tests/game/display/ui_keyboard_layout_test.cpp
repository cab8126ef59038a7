// Keyboard layouts around the UI's focus on the X display, with two layouts
// (XKB groups us and ru) configured on it: each edit box gets back the
// layout its user left it with, and the plain layout stands while no box
// has the focus.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/CrashSignals.h"
#include "platform/KeyboardLayout.h"
#include "tests/game/display/UIFixture.h"
#include "tests/support/PrivateXServer.h"

using namespace VokD3D;
using namespace voktest;

namespace {

constexpr int kUs = 0, kRu = 1;

// Two layouts on an X display of the test's own, whose game window holds
// the input focus: the layout is shared by every program on a display, so
// no test changes that of a display it did not start.
class TwoLayouts : public UIFixture {
protected:
    void SetUp() override {
        VOK_NEED_DISPLAY();
        server = std::make_unique<PrivateXServer>();
        ASSERT_TRUE(server->Started()) << "Xvfb did not start";
        ASSERT_TRUE(server->UseTwoLayouts()) << "setxkbmap (x11-xkb-utils) on the display";
        vokplat::SetGameKeyboardFocus(true);
    }
    void TearDown() override {
        ui.reset();
        server.reset();
    }
    // The UI over the platform's real layouts.
    void BuildOnTheDisplay() {
        controls = {Control(kGuiEditNormal, 10, 10, 300, 30, 1, 40), Control(kGuiEditNormal, 10, 40, 300, 60, 1, 40),
                    Control(kGuiList, 10, 100, 210, 200, 3, 2)};
        ui = std::make_unique<CVokUI>();
        ui->SetPlatform(nullptr);
        ui->Init(Window(), uint16_t(controls.size()), controls.data(), uint16_t(fonts.size()), fonts.data());
        for (uint32_t i = 0; i < controls.size(); ++i) ui->Display(i, true);
    }
    std::unique_ptr<PrivateXServer> server;
};

}  // namespace

TEST_F(TwoLayouts, EachBoxGetsItsLayoutBackAndThePlainOneStandsElsewhere) {
    // The player had ru on when the game made its UI: the plain layout
    // replaces it, and comes back when the controls go.
    ASSERT_TRUE(vokplat::ActivateKeyboardLayout(kRu));
    BuildOnTheDisplay();
    EXPECT_EQ(vokplat::ActiveKeyboardLayout(), kUs);

    struct Step {
        const char* what;
        int chosen;  // the layout the player switches to first (-1: none)
        uint32_t focus;
        int active;  // the layout active afterwards
    };
    const Step steps[] = {
        {"box 0 remembers nothing yet", -1, 0, kUs},
        {"ru chosen in box 0; box 1 remembers nothing", kRu, 1, kRu},
        {"us chosen in box 1; box 0 gets ru back", kUs, 0, kRu},
        {"box 1 gets us back", -1, 1, kUs},
        {"box 0 again", -1, 0, kRu},
        {"the list: the plain layout", -1, 2, kUs},
        {"box 0 still has ru", -1, 0, kRu},
        {"no control: the plain layout", -1, 99, kUs},
        {"box 1 still has us", -1, 1, kUs},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.chosen >= 0) ASSERT_TRUE(vokplat::ActivateKeyboardLayout(s.chosen));
        ui->SetFocus(s.focus, 0, 0);
        EXPECT_EQ(vokplat::ActiveKeyboardLayout(), s.active);
    }
    ui->DeleteAllObj();
    EXPECT_EQ(vokplat::ActiveKeyboardLayout(), kRu) << "the layout active when the UI was made";
}

// Without an input method naming itself, a layout other than the plain one
// is an unnamed one; the plain layout is none.
TEST_F(TwoLayouts, TheInputMethodsNameIsUnknowOnTheSecondLayout) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string savedBus = bus ? bus : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XMODIFIERS", "@im=none", 1);
    BuildOnTheDisplay();
    char name[32] = "x";
    ASSERT_TRUE(vokplat::ActivateKeyboardLayout(kUs));
    EXPECT_FALSE(ui->GetIMEName(name, sizeof name));
    EXPECT_STREQ(name, "");
    ASSERT_TRUE(vokplat::ActivateKeyboardLayout(kRu));
    EXPECT_TRUE(ui->GetIMEName(name, sizeof name));
    EXPECT_STREQ(name, "Unknow");
    CVokUI windowless;
    windowless.SetPlatform(nullptr);
    EXPECT_FALSE(windowless.GetIMEName(name, sizeof name)) << "no window";
    unsetenv("XMODIFIERS");
    if (bus) setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
}

// The plain layout is worked out and made active on demand, also when the
// controls were rebuilt under the player's layout as a reload does.
TEST_F(TwoLayouts, ThePlainLayoutIsActiveAfterGetNoneImmKLAndAfterAReload) {
    ASSERT_TRUE(vokplat::ActivateKeyboardLayout(kRu));
    BuildOnTheDisplay();
    ASSERT_TRUE(vokplat::ActivateKeyboardLayout(kRu));
    EXPECT_EQ(ui->GetNoneImmKL(), kUs);
    EXPECT_EQ(vokplat::ActiveKeyboardLayout(), kUs);
    // A reload: the old controls give the player's layout back, the new
    // ones come, then the plain layout.
    ASSERT_TRUE(ui->CreateUI());
    EXPECT_EQ(vokplat::ActiveKeyboardLayout(), kRu) << "the layout active when the UI was made";
    EXPECT_EQ(ui->GetNoneImmKL(), kUs);
    EXPECT_EQ(vokplat::ActiveKeyboardLayout(), kUs);
}

// What the game does to the layout stays in its window: the player's own
// comes back when the focus leaves, the one the player left in the game's
// window when it returns, and the player's again at exit; a UI over a
// double, or a program whose window never held the focus, changes nothing.
TEST_F(TwoLayouts, TheGamesLayoutHoldsOnlyWhileItsWindowHasTheFocus) {
    vokplat::SetGameKeyboardFocus(false);
    PrivateXServer::LockGroup(kRu);
    {
        SCOPED_TRACE("a UI over a double, with the focus");
        vokplat::SetGameKeyboardFocus(true);
        struct NoLayouts : IGuiPlatform {
            bool PutText(const std::string&) override { return true; }
            bool TakeText(std::string&) override { return false; }
            void SetTextInput(bool) override {}
        } none;
        CVokUI doubled;
        doubled.SetPlatform(&none);
        doubled.Init(Window(), uint16_t(controls.size()), controls.data(), uint16_t(fonts.size()), fonts.data());
        EXPECT_EQ(doubled.GetNoneImmKL(), -1);
        doubled.DeleteAllObj();
        EXPECT_EQ(PrivateXServer::DisplayGroup(), kRu);
        vokplat::SetGameKeyboardFocus(false);
    }
    {
        SCOPED_TRACE("no focus");
        BuildOnTheDisplay();
        EXPECT_EQ(vokplat::ActiveKeyboardLayout(), kUs) << "the game's window keeps the plain layout";
        EXPECT_EQ(PrivateXServer::DisplayGroup(), kRu);
    }
    struct Step {
        const char* what;
        bool focus;
        int playerLocks;  // -1: the player switches nothing first
        int display;      // the display's layout afterwards
    } steps[] = {
        {"the window gets the focus: the game's layout", true, -1, kUs},
        {"the player picks ru in the game's window", true, kRu, kRu},
        {"the focus leaves: the player's own", false, -1, kRu},
        {"the player picks us elsewhere", false, kUs, kUs},
        {"back in the window: what the player left there", true, -1, kRu},
        {"the focus leaves again", false, -1, kUs},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.playerLocks >= 0) PrivateXServer::LockGroup(s.playerLocks);
        vokplat::SetGameKeyboardFocus(s.focus);
        EXPECT_EQ(PrivateXServer::DisplayGroup(), s.display);
    }
    vokplat::SetGameKeyboardFocus(true);
    ui->SetFocus(99, 0, 0);
    ASSERT_EQ(PrivateXServer::DisplayGroup(), kUs);
    PrivateXServer::LockGroup(kRu);
    vokplat::SetGameKeyboardFocus(false);
    PrivateXServer::LockGroup(kUs);
    vokplat::SetGameKeyboardFocus(true);
    ASSERT_EQ(PrivateXServer::DisplayGroup(), kRu);
    vokplat::RestorePlayerKeyboardLayout();  // as at exit
    EXPECT_EQ(PrivateXServer::DisplayGroup(), kUs) << "the player's layout at exit";
}

// A crash ends the game with the focus in its window: the fault handler
// gives the player's layout back.
TEST_F(TwoLayouts, ACrashGivesThePlayersLayoutBack) {
    vokplat::SetGameKeyboardFocus(false);
    ASSERT_TRUE(PrivateXServer::LockGroup(kUs));
    // The child opens a connection of its own: none is shared across fork.
    vokplat::CloseKeyboardDisplay();
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        vokplat::SetGameKeyboardFocus(true);
        const char locked = vokplat::ActivateKeyboardLayout(kRu) ? 'y' : 'n';
        vokplat::InstallFaultHandlers([](const vokplat::FaultInfo&) {});
        char c = 0;
        if (write(ready[1], &locked, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
        std::abort();
    }
    char locked = 0;
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    EXPECT_EQ(locked, 'y');
    EXPECT_EQ(PrivateXServer::DisplayGroup(), kRu) << "the game's layout while it runs";
    ASSERT_EQ(write(go[1], "g", 1), 1);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGABRT);
    // The server may read the child's last request after our first look;
    // the bound is only a net.
    int group = -1;
    for (int i = 0; i < 1000 && (group = PrivateXServer::DisplayGroup()) != kUs; ++i) usleep(10000);
    EXPECT_EQ(group, kUs) << "the player's layout after the game's crash";
}
