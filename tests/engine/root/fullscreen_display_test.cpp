#include <gtest/gtest.h>

#include "engine/foundation/driver_irr/IrrlichtDriver.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/root/Engine.h"
#include "platform/GameWindow.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// A hidden captioned game window with the engine's driver drawing in it, as
// a game's display opens it before its first frame.
struct FullScreenWindow {
    vokplat::GameWindow* window = nullptr;
    std::unique_ptr<CEngine> engine;

    ~FullScreenWindow() {
        engine.reset();  // the driver goes with it
        if (window) vokplat::DestroyGameWindow(window);
    }

    bool Open(int width, int height, std::string& error) {
        vokplat::GameWindowOptions options;
        options.width = width;
        options.height = height;
        options.hidden = true;
        window = vokplat::CreateGameWindow("full screen test", options);
        if (!window) {
            error = vokplat::LastWindowError();
            return false;
        }
        engine = std::make_unique<CEngine>();
        engine->m_bClient = true;
        RegisterIrrlichtDriver();
        IMultiMediaDriver* driver = CreateMultiMediaDriver(width, height);
        if (!driver || !driver->Initialize(window)) {
            error = "the driver did not open in the window";
            if (driver) ReleaseMultiMediaDriver(driver);
            return false;
        }
        engine->SetMultiMediaDriver(driver);
        if (engine->SetDisplay(window, unsigned(width), unsigned(height), 32, false) != 0) {
            error = "SetDisplay failed";
            return false;
        }
        return true;
    }

    vokplat::WindowServerState State() const {
        vokplat::WindowServerState s;
        EXPECT_TRUE(vokplat::GameWindowServerState(window, &s));
        return s;
    }
};

}  // namespace

// Full screen makes the captioned window a shown pop-up over the screen's
// client area; the second call gives back the caption and the driver's size,
// and the window stays shown. The engine's own size never changes.
TEST(FullScreenDisplay, TheWindowLosesItsCaptionFillsTheScreenAndComesBack) {
    VOK_NEED_DISPLAY();
    FullScreenWindow w;
    std::string error;
    ASSERT_TRUE(w.Open(320, 240, error)) << error;
    CEngine& e = *w.engine;
    vokplat::ScreenMetrics screen;
    ASSERT_TRUE(vokplat::GameWindowScreenMetrics(w.window, &screen));
    ASSERT_GT(screen.fullClientWidth, 320);

    vokplat::WindowServerState before = w.State();
    EXPECT_FALSE(before.mapped);
    EXPECT_TRUE(before.decorated);
    EXPECT_EQ(before.width, 320);
    EXPECT_EQ(before.height, 240);

    struct Step {
        bool fullScreen;
        int width, height;
        bool decorated;
    };
    const Step steps[] = {
        {true, screen.fullClientWidth, screen.fullClientHeight, false},
        {false, 320, 240, true},
        {true, screen.fullClientWidth, screen.fullClientHeight, false},
        {false, 320, 240, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.fullScreen ? "to full screen" : "back to the window");
        ASSERT_TRUE(e.ToggleFullScreen(s.fullScreen));
        EXPECT_TRUE(e.m_bReady);
        EXPECT_EQ(e.m_bFullScreenState, s.fullScreen);
        vokplat::WindowServerState now = w.State();
        EXPECT_TRUE(now.mapped);
        EXPECT_EQ(now.decorated, s.decorated);
        EXPECT_EQ(now.width, s.width);
        EXPECT_EQ(now.height, s.height);
        int cw = 0, ch = 0;
        vokplat::GameWindowClientSize(w.window, &cw, &ch);
        EXPECT_EQ(cw, s.width);
        EXPECT_EQ(ch, s.height);
        EXPECT_EQ(e.m_nWidth, 320u);
        EXPECT_EQ(e.m_nHeight, 240u);
        // The device draws over the whole new client area.
        IMultiMediaDriver* d = e.GetMultiMediaDriver();
        ASSERT_TRUE(d->BeginScene());
        d->SetViewPort(0, 0, float(s.width), float(s.height));
        ASSERT_TRUE(d->EndScene());
    }
}
