// Keyboard layouts around the UI's focus on the X display, with two layouts
// (XKB groups us and ru) configured on it: each edit box gets back the
// layout its user left it with, and the plain layout stands while no box
// has the focus.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/KeyboardLayout.h"
#include "tests/game/display/UIFixture.h"

using namespace VokD3D;
using namespace voktest;

namespace {

constexpr int kUs = 0, kRu = 1;

// Two layouts on an X display of the test's own (a Xvfb started for it):
// every UI made elsewhere on the shared display sets the plain layout there,
// which must not reach this test's steps.
class TwoLayouts : public UIFixture {
protected:
    void SetUp() override {
        VOK_NEED_DISPLAY();
        // The server's pid first, then its display number once it accepts
        // connections.
        FILE* p = popen("Xvfb -displayfd 3 -nolisten tcp -screen 0 320x240x24 3>&1 >/dev/null 2>&1 & echo $!", "r");
        ASSERT_NE(p, nullptr);
        int display = -1;
        const bool read = std::fscanf(p, "%d %d", &xvfb, &display) == 2;
        pclose(p);
        ASSERT_TRUE(read && xvfb > 0) << "Xvfb did not start";
        const char* shared = std::getenv("DISPLAY");
        sharedDisplay = shared ? shared : "";
        setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
        vokplat::CloseKeyboardDisplay();
        // A fresh Xvfb keeps its first keymap through the first setxkbmap
        // now and then, which still reports success: the count decides.
        for (int attempt = 0; attempt < 3 && vokplat::KeyboardLayoutCount() != 2; ++attempt)
            ASSERT_EQ(std::system("setxkbmap -layout us,ru"), 0) << "setxkbmap (x11-xkb-utils) on the display";
        ASSERT_EQ(vokplat::KeyboardLayoutCount(), 2);
    }
    void TearDown() override {
        if (xvfb <= 0) return;
        ui.reset();
        vokplat::CloseKeyboardDisplay();
        setenv("DISPLAY", sharedDisplay.c_str(), 1);
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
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
    int xvfb = -1;
    std::string sharedDisplay;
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
