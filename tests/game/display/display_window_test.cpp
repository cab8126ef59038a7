// The display's frame through the Irrlicht driver into a real window (Xvfb in
// CI), started as the runtime starts it: it equals the frame the scene
// manager draws with the same calls, and a view of half the window draws the
// terrain in that half only.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/Camera.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "game/data/ResData.h"
#include "game/display/D3DScense.h"
#include "game/display/DisplayHost.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "tests/support/TestSupport.h"
#include "tests/game/display/EyeFixture.h"

using namespace VokD3D;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr uint32_t kBlue = 0x00FF0000;  // a game colour: blue in the third byte

// A game of one view with a perspective camera over the ground.
CResData Game(uint16_t viewWidth) {
    CResData game;
    game.m_renderer.width = kWidth;
    game.m_renderer.height = kHeight;
    game.m_renderer.value5 = 32;
    SDIView view;
    view.kind = 2;
    view.value = 1;
    view.width = viewWidth;
    game.m_views.push_back(view);
    game.m_spaces.resize(2);
    SCamera eye = voktest::PerspectiveEye(6.0f, -12.0f, 200.0f);
    eye.target[2] = 10.0f;
    game.m_cameras.push_back(eye);
    return game;
}

struct Window {
    vokplat::GameWindow* window = nullptr;
    Window() {
        vokplat::GameWindowOptions options;
        options.width = kWidth;
        options.height = kHeight;
        window = vokplat::CreateGameWindow("display test", options);
    }
    ~Window() {
        if (window) vokplat::DestroyGameWindow(window);
    }
};

bool IsBlue(const std::vector<uint8_t>& px, int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 4];
    return p[0] < 10 && p[1] < 10 && p[2] > 245;
}

// Starts the game's display in the window with the flat ground in space 0.
CD3DScense* StartOnGround(DisplayHost& host, Window& w, CResData& game, FlatTerrainFactory& flat,
                          const std::string& ini) {
    if (!host.Start(w.window, ini.c_str(), static_cast<ENetType>(0), game, "")) return nullptr;
    auto* d = dynamic_cast<CD3DScense*>(host.Display());
    if (!d) return nullptr;
    d->GetSceneManager()->Seams().SetTerrainFactory(&flat);
    ITerrain* ground = d->CreateTerrain("ground", "flat", 0);
    if (!ground) return nullptr;
    ground->SetSpaceId(0);
    d->ToggleRendering(true);
    d->SetBackgroundColor(kBlue);
    host.BondView(0, 0);
    return d;
}

}  // namespace

TEST(DisplayWindow, TheDisplaysFrameIsTheScenesFrame) {
    VOK_NEED_DISPLAY();
    voktest::TempDir dir;
    dir.write("client.ini", "[Video]\nbloom = 0\n");
    Window w;
    ASSERT_NE(w.window, nullptr) << vokplat::LastWindowError();
    CResData game = Game(0);
    FlatTerrainFactory flat(64, 8.0f);
    std::vector<uint8_t> byDisplay, byScene;
    {
        DisplayHost host;
        CD3DScense* d = StartOnGround(host, w, game, flat, dir.file("client.ini"));
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(host.Frame(), 0);
        ASSERT_TRUE(vokplat::ReadBackBuffer(kWidth, kHeight, byDisplay));

        // The same frame, called on the scene manager directly.
        SceneManager* scene = d->GetSceneManager();
        IMultiMediaDriver* driver = d->GetMultiMediaDriver();
        Camera* camera = scene->GetCamera(0);
        ASSERT_NE(camera, nullptr);
        scene->FinalProcess();
        ASSERT_TRUE(driver->BeginScene());
        driver->Clear(256);
        scene->RenderPerspectiveScene(camera, scene->GetViewport(0), false, d->GetElspedTime());
        scene->ResetText();
        driver->EndScene();
        ASSERT_TRUE(vokplat::ReadBackBuffer(kWidth, kHeight, byScene));
        host.Stop();
    }
    ASSERT_EQ(byDisplay.size(), byScene.size());
    EXPECT_TRUE(byDisplay == byScene);
    // And the frame shows the ground below the horizon, the clear colour above.
    EXPECT_TRUE(IsBlue(byDisplay, kWidth / 2, 2));
    EXPECT_FALSE(IsBlue(byDisplay, kWidth / 2, kHeight - 3));
}

TEST(DisplayWindow, AViewOfHalfTheWindowDrawsInThatHalf) {
    VOK_NEED_DISPLAY();
    voktest::TempDir dir;
    dir.write("client.ini", "[Video]\nbloom = 0\n");
    Window w;
    ASSERT_NE(w.window, nullptr) << vokplat::LastWindowError();
    CResData game = Game(9999);  // the left half
    FlatTerrainFactory flat(64, 8.0f);
    std::vector<uint8_t> px;
    {
        DisplayHost host;
        CD3DScense* d = StartOnGround(host, w, game, flat, dir.file("client.ini"));
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->m_psViewRect[0].x2, kWidth / 2);
        ASSERT_EQ(host.Frame(), 0);
        ASSERT_TRUE(vokplat::ReadBackBuffer(kWidth, kHeight, px));
        host.Stop();
    }
    int groundLeft = 0, groundRight = 0;
    for (int y = kHeight / 2; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (!IsBlue(px, x, y)) ++(x < kWidth / 2 ? groundLeft : groundRight);
    EXPECT_GT(groundLeft, kWidth / 2 * kHeight / 8) << "the ground fills the lower left";
    EXPECT_EQ(groundRight, 0) << "nothing drawn right of the view";
}

// A resize applied to the window centres it on the screen; full screen fills
// the screen from its corner, and the views and the renderer follow.
TEST(DisplayWindow, ResizeViewPlacesTheWindowOnTheScreen) {
    VOK_NEED_DISPLAY();
    voktest::TempDir dir;
    dir.write("client.ini", "[Video]\nbloom = 0\n");
    Window w;
    ASSERT_NE(w.window, nullptr) << vokplat::LastWindowError();
    vokplat::ScreenMetrics screen;
    ASSERT_TRUE(vokplat::GameWindowScreenMetrics(w.window, &screen));
    ASSERT_GT(screen.width, 240);
    ASSERT_GT(screen.height, 180);
    CResData game = Game(0);
    FlatTerrainFactory flat(64, 8.0f);
    DisplayHost host;
    CD3DScense* d = StartOnGround(host, w, game, flat, dir.file("client.ini"));
    ASSERT_NE(d, nullptr);

    ASSERT_TRUE(d->ResizeView(false, true, 240, 180, 32));
    vokplat::PumpGameWindow(w.window);
    int x = -1, y = -1, width = 0, height = 0;
    vokplat::GameWindowPosition(w.window, &x, &y);
    vokplat::GameWindowClientSize(w.window, &width, &height);
    EXPECT_EQ(x, screen.width / 2 - 120);
    EXPECT_EQ(y, screen.height / 2 - 90);
    EXPECT_EQ(width, 240);
    EXPECT_EQ(height, 180);
    EXPECT_EQ(d->m_psViewRect[0].x2, 240);
    EXPECT_EQ(host.Frame(), 0);

    ASSERT_TRUE(d->ResizeView(true, true, 240, 180, 32));
    vokplat::PumpGameWindow(w.window);
    const int fullWidth = screen.fullClientWidth == screen.width ? screen.width : screen.fullClientWidth;
    const int fullHeight =
        screen.fullClientWidth == screen.width ? screen.fullClientHeight + screen.captionHeight : screen.height;
    vokplat::GameWindowPosition(w.window, &x, &y);
    vokplat::GameWindowClientSize(w.window, &width, &height);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, fullWidth);
    EXPECT_EQ(height, fullHeight);
    EXPECT_EQ(game.m_renderer.width, fullWidth);
    EXPECT_EQ(game.m_renderer.height, fullHeight);
    EXPECT_EQ(d->m_psViewRect[0].y2, fullHeight);
    EXPECT_EQ(host.Frame(), 0);
    host.Stop();
}
