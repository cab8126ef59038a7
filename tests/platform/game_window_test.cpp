// The game window with its device child, and the driver's one sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "platform/LoadedModules.h"
#include "platform/Platform.h"
#include "platform/Sound.h"
#include "tests/support/TestSupport.h"

namespace {

// Exercises the game window's life from creation to destruction, and the playing of a wave file.
// Handles are checked with IsGameWindow, and the other calls must turn down one that is not a live
// window. A real window gets one device child on request, and asking for that child is also what
// brings in the GL driver that the module test follows through shutdown.
TEST(GameWindow, HandlesFromElsewhereAreRefused) {
    int notAWindow = 0;
    EXPECT_FALSE(vokplat::IsGameWindow(&notAWindow));
    EXPECT_FALSE(vokplat::IsGameWindow(nullptr));
    // This points at a plain int, so a call that read window fields through it before checking the
    // handle would run past the variable.
    auto* bogus = reinterpret_cast<vokplat::GameWindow*>(&notAWindow);
    EXPECT_EQ(vokplat::RenderChildWindow(bogus, 24), 0u);
    EXPECT_FALSE(vokplat::PumpGameWindow(bogus));
    // Starts from 5 so that the zero below shows the size was written and not merely left alone.
    int w = 5, h = 5;
    vokplat::GameWindowClientSize(bogus, &w, &h);
    EXPECT_EQ(w, 0);
    vokplat::DestroyGameWindow(bogus);  // ignored
    vokplat::ResizeGameWindow(bogus, 10, 10);
    EXPECT_FALSE(vokplat::HasCurrentGlContext());
    std::vector<uint8_t> px;
    EXPECT_FALSE(vokplat::ReadBackBuffer(4, 4, px)) << "no context: nothing to read";
}

TEST(GameWindow, WindowAndItsDeviceChild) {
    VOK_NEED_DISPLAY();
    vokplat::GameWindowOptions options;
    options.width = 200;
    options.height = 100;
    // The title literal is GBK in this build, so it is converted before it goes to the window.
    vokplat::GameWindow* window = vokplat::CreateGameWindow(vokplat::GbkToUtf8("窗口 test"), options);
    ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
    EXPECT_TRUE(vokplat::IsGameWindow(window));
    int w = 0, h = 0;
    vokplat::GameWindowClientSize(window, &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    const unsigned long child = vokplat::RenderChildWindow(window, 24);
    EXPECT_NE(child, 0u);
    EXPECT_EQ(vokplat::RenderChildWindow(window, 24), child) << "one child per window";
    EXPECT_TRUE(vokplat::PumpGameWindow(window));
    EXPECT_FALSE(vokplat::GameWindowCloseRequested(window));
    vokplat::ResizeGameWindow(window, 300, 150);
    vokplat::GameWindowClientSize(window, &w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(vokplat::GameWindowCaptionOffset(window), 0);
    EXPECT_FLOAT_EQ(vokplat::GameWindowViewportScale(window), 1.0f);
    vokplat::DestroyGameWindow(window);
    // The pointer is dangling by now; it is passed only to be looked up.
    EXPECT_FALSE(vokplat::IsGameWindow(window));
}

// Closing the last display unloads Mesa's driver unless it is kept: the leak
// check at exit then met its blocks with no module to name them by, and
// failed the program on the driver's allocations.
TEST(GameWindow, TheGlDriverStaysMappedAfterEveryDisplayCloses) {
    VOK_NEED_DISPLAY();
    vokplat::GameWindowOptions options;
    options.hidden = true;
    vokplat::GameWindow* window = vokplat::CreateGameWindow("driver", options);
    ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
    // The child must be asked for before KeptModules is read, as the driver's modules are loaded
    // by the GLX queries behind it.
    ASSERT_NE(vokplat::RenderChildWindow(window, 24), 0u);
    // The names are taken while the window lives, then looked for again after the window and SDL's
    // display are gone.
    const std::vector<std::string> kept = vokplat::KeptModules();
    ASSERT_FALSE(kept.empty()) << "the GLX queries loaded no module of the driver";
    vokplat::DestroyGameWindow(window);
    vokplat::ShutdownMedia();  // SDL's display, the driver's last, closes here
    const std::vector<std::string> loaded = vokplat::LoadedModules();
    for (const std::string& module : kept)
        EXPECT_NE(std::find(loaded.begin(), loaded.end(), module), loaded.end()) << module << " was unmapped";
}

// A mono 8-bit wave of a few samples.
std::string Wave() {
    // Wave headers are little-endian, so the low byte goes first: 836 is 0x0344 and becomes 44 03
    // 00 00.
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // 0x80 is the middle of unsigned 8-bit samples, so this is silence: 800 samples at 8000 a
    // second last a tenth of a second.
    const std::string samples(800, '\x80');
    // The RIFF size leaves out its own 8 byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36, plus 800 samples gives 836.
    return "RIFF" + u32(36 + static_cast<uint32_t>(samples.size())) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) +
           u32(8000) + u32(8000) + u16(1) + u16(8) + "data" + u32(static_cast<uint32_t>(samples.size())) + samples;
}

TEST(Sound, PlaysAWaveFileAndRefusesWhatIsNotOne) {
    // SDL reads this when it opens audio, so it is set before the first sound; the dummy driver
    // needs no sound card.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    voktest::TempDir dir;
    dir.write("ok.wav", Wave());
    // Begins with the right tag, so matching RIFF alone is not enough to accept a file.
    dir.write("bad.wav", "RIFF....not a wave");
    EXPECT_TRUE(vokplat::PlayWaveFile(dir.file("ok.wav").c_str()));
    EXPECT_TRUE(vokplat::PlayWaveFile(dir.file("ok.wav").c_str())) << "a new sound replaces the last";
    EXPECT_FALSE(vokplat::PlayWaveFile(dir.file("bad.wav").c_str()));
    EXPECT_FALSE(vokplat::PlayWaveFile(dir.file("missing.wav").c_str()));
    EXPECT_FALSE(vokplat::PlayWaveFile(nullptr));
    vokplat::StopWave();
}

}  // namespace
