// The texture animation and flip-book controllers through the Irrlicht
// driver into a real window (Xvfb in CI): a scrolled panel shows the texel
// its offset moves under a pixel, a flip-book panel the colour of the frame
// its scene time selects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/controllers/kinds/FlashController.h"
#include "engine/controllers/kinds/TextureAnimationController.h"
#include "engine/foundation/driver_irr/IrrlichtDriver.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "platform/Platform.h"
#include "tests/engine/scene/PanelCamera.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

constexpr int kKindsWidth = 160;
constexpr int kKindsHeight = 120;

// An 8 x 8 picture of one colour as a 24-bit BMP, from the format's
// published layout.
std::string SolidBmp(uint32_t rgb) {
    std::string out;
    auto u16 = [&out](uint32_t v) { out.append({char(v & 0xFF), char((v >> 8) & 0xFF)}); };
    auto u32 = [&u16](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const uint32_t rowBytes = 8 * 3, pixels = rowBytes * 8;
    out += "BM";
    u32(54 + pixels);
    u32(0);
    u32(54);
    u32(40);
    u32(8);
    u32(8);
    u16(1);
    u16(24);
    u32(0);
    u32(pixels);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int i = 0; i < 64; ++i) out.append({char(rgb & 0xFF), char((rgb >> 8) & 0xFF), char((rgb >> 16) & 0xFF)});
    return out;
}

// A window, the Irrlicht driver and a scene over the fixture images, with
// the two-dimensional camera over the whole window and one panel showing
// the quadrant picture (red, green over blue, white) as 40 x 40 pixels at
// columns 20..60, rows 40..80.
class ControllerDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        VOK_NEED_DISPLAY();
        ASSERT_TRUE(voktest::MakeImages(dir.path()));
        vokplat::GameWindowOptions options;
        options.width = kKindsWidth;
        options.height = kKindsHeight;
        window = vokplat::CreateGameWindow("controller test", options);
        ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
        RegisterIrrlichtDriver();
        driver = CreateMultiMediaDriver(kKindsWidth, kKindsHeight);
        ASSERT_NE(driver, nullptr);
        ASSERT_TRUE(driver->Initialize(window));
        driver->ClearColor(0, 0, 0, 1);
        resources.SetResourceRoot(dir.path().c_str());
        resources.SetMultiMediaDriver(driver);
        scene = std::make_unique<SceneManager>(nullptr);
        scene->SetDriver(driver);
        scene->SetResourceManager(&resources);
        scene->SetDisplaySettings(kKindsWidth, kKindsHeight, 32, false);
        scene->ToggleRendering(true);
        camera = voktest::PanelCamera(*scene, kKindsWidth, kKindsHeight, viewport);
        ASSERT_NE(camera, nullptr);
        panel = scene->CreatePanelEntity("panel", "opaque.png", 1, 0, 0, 0, 0, nullptr, false);
        ASSERT_NE(panel, nullptr);
        panel->Scale(5.0f, 5.0f, 1.0f);
        panel->Translate(40.0f, 60.0f, 5.0f);
    }
    void TearDown() override {
        vokplat::SetTickSource({});
        if (scene) scene->Reset();
        scene.reset();
        resources.UnloadAllResources(RESPOOL_TEXTURE, true);
        resources.UnloadAllResources(RESPOOL_MESH, true);
        if (driver) {
            driver->Release();
            ReleaseMultiMediaDriver(driver);
        }
        if (window) vokplat::DestroyGameWindow(window);
    }

    std::vector<uint8_t> Frame() {
        std::vector<uint8_t> px;
        EXPECT_TRUE(driver->BeginScene());
        EXPECT_TRUE(scene->Render2DSplitScreen(camera, viewport, false, 0.0f));
        EXPECT_TRUE(vokplat::ReadBackBuffer(kKindsWidth, kKindsHeight, px));
        EXPECT_TRUE(driver->EndScene());
        EXPECT_EQ(px.size(), size_t(kKindsWidth) * kKindsHeight * 4);
        return px;
    }
    static uint32_t Rgb(const std::vector<uint8_t>& px, int x, int y) {
        const uint8_t* p = &px[(static_cast<size_t>(y) * kKindsWidth + static_cast<size_t>(x)) * 4];
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }

    voktest::TempDir dir;
    vokplat::GameWindow* window = nullptr;
    IMultiMediaDriver* driver = nullptr;
    voktest::StockResourceManager resources;
    std::unique_ptr<SceneManager> scene;
    Viewport* viewport = nullptr;
    Camera* camera = nullptr;
    Entity* panel = nullptr;
};

}  // namespace

TEST_F(ControllerDisplay, AScrolledPanelShowsTheTexelItsOffsetMovesUnderAPixel) {
    // One texture width per 10 s along U: after 5 s the picture has moved by
    // half its width, so the texel under the red quadrant's centre is the
    // green one and under the green one's the red one (the texture repeats).
    // After 10 s it is back.
    auto* c = new TextureAnimationController(1);
    c->SetControlObject(panel, nullptr);
    c->SetEntryWord(0, 3, 1.0f);
    ASSERT_TRUE(panel->SetController(c));
    uint32_t tick = 0;
    vokplat::SetTickSource([&tick] { return tick; });
    const struct {
        uint32_t tick;
        uint32_t left, right;  // at (30, 50) and (50, 50)
    } cases[] = {{0, 0xFF0000, 0x00FF00}, {5000, 0x00FF00, 0xFF0000}, {10000, 0xFF0000, 0x00FF00}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.tick);
        tick = k.tick;
        panel->PreUpdate(0.0f);
        const auto px = Frame();
        EXPECT_EQ(Rgb(px, 30, 50), k.left);
        EXPECT_EQ(Rgb(px, 50, 50), k.right);
        // The blue quadrant below moves the same way.
        EXPECT_EQ(Rgb(px, 30, 70), k.tick == 5000 ? 0xFFFFFFu : 0x0000FFu);
    }
}

TEST_F(ControllerDisplay, AFlipBookPanelShowsTheFrameOfItsSceneTime) {
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    auto* c = new FlashController;
    c->SetResourceManager(&resources);
    c->SetControlObject(panel, nullptr);
    for (int i = 0; i < 4; ++i) {
        const std::string name = "frame" + std::to_string(i) + ".bmp";
        dir.write(name, SolidBmp(colours[i]));
        ASSERT_EQ(c->AddFlipFrame(name.c_str()), i + 1);
    }
    ASSERT_TRUE(panel->SetController(c));
    const int32_t start = 5000;
    scene->SetSceneClock(start);
    panel->PreUpdate(0.0f);
    // 24 frames a second: frame k at k / 24 s, round the four frames.
    for (int k : {1, 2, 3, 4, 6, 0}) {
        SCOPED_TRACE(k);
        const int at = k == 0 ? 1000 * 8 / 24 + 1 : (1000 * k + 23) / 24;
        scene->SetSceneClock(start + at);
        // The frame is chosen by one update and shown by the next.
        panel->PreUpdate(0.0f);
        panel->PreUpdate(0.0f);
        const auto px = Frame();
        EXPECT_EQ(Rgb(px, 40, 60), colours[k % 4]);
        EXPECT_EQ(Rgb(px, 10, 60), 0u);
    }
}
