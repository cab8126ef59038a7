// The scene's frame through the Irrlicht driver into a real window (Xvfb in
// CI): an entity's colour shows at the pixel its world position projects
// to, and nowhere near its mirror image; a panel of the two-dimensional
// pass shows at its window pixels, upright; the same pass draws the scene's
// texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/assets/VokFont.h"
#include "engine/foundation/driver_irr/IrrlichtDriver.h"
#include "engine/foundation/render/TextInfo.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "tests/engine/scene/DriverWindow.h"
#include "tests/engine/scene/PanelCamera.h"
#include "tests/engine/scene/SceneMeshes.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// The pixel a world point projects to: the camera's projection after its
// view, divided by w, mapped onto the window (y down) as the scene's own
// screen queries do.
void Project(Camera& camera, const Vector3& p, int& sx, int& sy) {
    const Matrix4 m = camera.GetProjectionMatrix() * camera.GetViewMatrix();
    float clip[4];
    for (int r = 0; r < 4; ++r) clip[r] = m[r][0] * p.x + m[r][1] * p.y + m[r][2] * p.z + m[r][3];
    const float x = clip[0] / clip[3], y = clip[1] / clip[3];
    sx = static_cast<int>(kWidth - kWidth * (x + 1) / 2);
    sy = static_cast<int>(kHeight - kHeight * (1 - y) / 2);
}

}  // namespace

TEST(FrameDisplay, AnEntityShowsWhereItsPositionProjects) {
    VOK_NEED_DISPLAY();
    voktest::DriverWindow w;
    std::string error;
    ASSERT_TRUE(w.Open("scene test", kWidth, kHeight, error)) << error;
    IMultiMediaDriver* driver = w.driver;
    driver->ClearColor(0, 0, 0, 1);

    FlatTerrainFactory flat(64, 8.0f);
    // A red cube: its vertex colours carry the colour, its material is unlit.
    voktest::PartRecipe cube;
    cube.name = "cube";
    for (int i = 0; i < 8; ++i)
        cube.vertices.push_back(Vector3((i & 1) ? 0.6f : -0.6f, (i & 2) ? 0.6f : -0.6f, (i & 4) ? 0.6f : -0.6f));
    cube.faces = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                  {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    cube.colours = true;
    std::unique_ptr<Mesh> mesh = voktest::BuildMesh({"m"}, {cube});
    for (int v = 0; v < 8; ++v) mesh->GetSubMesh(0)->m_geometry.colours[v] = 0xFFFF0000u;
    std::vector<uint8_t> px;
    int sx = 0, sy = 0;
    {
        SceneManager scene(nullptr);
        scene.Seams().SetTerrainFactory(&flat);
        scene.SetDriver(driver);
        scene.ToggleRendering(true);
        Viewport* viewport = nullptr;
        Camera* camera = voktest::EyeOverFlatGround(scene, kWidth, kHeight, viewport);
        ASSERT_NE(camera, nullptr);
        auto* e = new Entity(&scene, "cube", mesh.get(), 0, 0, 7, 7, true);
        e->SetObjectSet(7);
        e->GetMaterialAt(0)->lighting = 1;
        e->GetMaterialAt(0)->cullMode = 1;
        e->GetMaterialAt(0)->fog = 1;
        const Vector3 at(2.5f, 1.5f, 0);
        e->Translate(at);
        const_cast<std::list<Entity*>&>(scene.GetSpaceList(0)).push_back(e);
        scene.RegisterAddtion(e);

        ASSERT_TRUE(driver->BeginScene());
        scene.RenderPerspectiveScene(camera, viewport, false, 0.0f);
        EXPECT_TRUE(vokplat::ReadBackBuffer(kWidth, kHeight, px));
        EXPECT_TRUE(driver->EndScene());
        EXPECT_EQ(scene.GetDrawnObjects(), 1u);
        Project(*camera, at, sx, sy);
        scene.Reset();
    }

    ASSERT_EQ(px.size(), size_t(kWidth) * kHeight * 4);
    auto red = [&](int x, int y) {
        const uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 4];
        return p[0] > 200 && p[1] < 60 && p[2] < 60;
    };
    ASSERT_GT(sx, 0);
    ASSERT_LT(sx, kWidth);
    ASSERT_GT(sy, 0);
    ASSERT_LT(sy, kHeight);
    EXPECT_GT(sx, kWidth / 2) << "right of the centre";
    EXPECT_LT(sy, kHeight / 2) << "above the centre";
    EXPECT_TRUE(red(sx, sy)) << sx << "," << sy;
    // The mirror images and the centre stay black.
    EXPECT_FALSE(red(kWidth - sx, sy));
    EXPECT_FALSE(red(sx, kHeight - sy));
    EXPECT_FALSE(red(kWidth / 2, kHeight / 2));
}

namespace {

// A window, the Irrlicht driver in it and a scene over the fixture images
// (the quadrant picture as "opaque.png" and as the text placeholder), with
// the two-dimensional camera of space 1 over the whole window.
class OrthographicDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        VOK_NEED_DISPLAY();
        ASSERT_TRUE(voktest::MakeImages(dir.path()));
        std::filesystem::create_directories(dir.path() + "/ui");
        std::filesystem::copy_file(dir.file("opaque.png"), dir.file("ui/def_text.png"));
        vokplat::GameWindowOptions options;
        options.width = kWidth;
        options.height = kHeight;
        window = vokplat::CreateGameWindow("orthographic test", options);
        ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
        RegisterIrrlichtDriver();
        driver = CreateMultiMediaDriver(kWidth, kHeight);
        ASSERT_NE(driver, nullptr);
        ASSERT_TRUE(driver->Initialize(window));
        driver->ClearColor(0, 0, 0, 1);
        resources.SetResourceRoot(dir.path().c_str());
        resources.SetMultiMediaDriver(driver);
        scene = std::make_unique<SceneManager>(nullptr);
        scene->SetDriver(driver);
        scene->SetResourceManager(&resources);
        scene->SetDisplaySettings(kWidth, kHeight, 32, false);
        scene->ToggleRendering(true);
        camera = voktest::PanelCamera(*scene, kWidth, kHeight, viewport);
        ASSERT_NE(camera, nullptr);
    }
    void TearDown() override {
        if (scene) scene->Reset();
        scene.reset();
        resources.UnloadAllResources(RESPOOL_FONT, true);
        resources.UnloadAllResources(RESPOOL_TEXTURE, true);
        resources.UnloadAllResources(RESPOOL_MESH, true);
        if (driver) {
            driver->Release();
            ReleaseMultiMediaDriver(driver);
        }
        if (window) vokplat::DestroyGameWindow(window);
    }

    // One display frame of the split-screen pass, read back before it is
    // presented; the texts handed in are kept for the next frame's check.
    std::vector<uint8_t> Frame() {
        std::vector<uint8_t> px;
        EXPECT_TRUE(driver->BeginScene());
        EXPECT_TRUE(scene->Render2DSplitScreen(camera, viewport, false, 0.0f));
        EXPECT_TRUE(vokplat::ReadBackBuffer(kWidth, kHeight, px));
        EXPECT_TRUE(driver->EndScene());
        driver->EndDrawText();
        scene->ResetText();
        EXPECT_EQ(px.size(), size_t(kWidth) * kHeight * 4);
        return px;
    }

    static uint32_t Rgb(const std::vector<uint8_t>& px, int x, int y) {
        const uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4];
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }

    voktest::TempDir dir;
    vokplat::GameWindow* window = nullptr;
    IMultiMediaDriver* driver = nullptr;
    voktest::StockResourceManager resources;
    std::unique_ptr<SceneManager> scene;
    Viewport* viewport = nullptr;
    Camera* camera = nullptr;
};

}  // namespace

TEST_F(OrthographicDisplay, APanelShowsUprightAtItsWindowPixels) {
    // The 8 x 8 quadrant picture (red, green over blue, white) scaled to
    // 40 x 40 pixels, centred 40 from the left and 60 up from the bottom
    // edge: rows 40..80 from the top, columns 20..60.
    Entity* panel = scene->CreatePanelEntity("panel", "opaque.png", 1, 0, 0, 0, 0, nullptr, false);
    ASSERT_NE(panel, nullptr);
    panel->Scale(5.0f, 5.0f, 1.0f);
    panel->Translate(40.0f, 60.0f, 5.0f);
    const auto px = Frame();
    EXPECT_EQ(scene->GetDrawnObjects(), 1u);
    const struct {
        int x, y;
        uint32_t rgb;
    } probes[] = {
        {30, 50, 0xFF0000}, {50, 50, 0x00FF00}, {30, 70, 0x0000FF}, {50, 70, 0xFFFFFF},  // the four quadrants
        {15, 60, 0},        {65, 60, 0},        {40, 35, 0},        {40, 85, 0},         // just outside
        {130, 60, 0},       {40, 20, 0},                                                 // the mirror images
    };
    for (const auto& p : probes) EXPECT_EQ(Rgb(px, p.x, p.y), p.rgb) << p.x << "," << p.y;
}

TEST_F(OrthographicDisplay, PanelsOutsideTheCameraDepthsOrGroupsAreNotDrawn) {
    // Depth below the near plane, beyond the far plane, and a group the pass
    // queues but does not draw (4): nothing shows; the one at depth 30 does.
    const struct {
        float z;
        E_OBJ_SET group;
        bool shows;
    } cases[] = {{0.1f, E_OBJ_SET(7), false},
                 {70.0f, E_OBJ_SET(7), false},
                 {5.0f, E_OBJ_SET(4), false},
                 {30.0f, E_OBJ_SET(7), true}};
    for (const auto& c : cases) {
        Entity* panel = scene->CreatePanelEntity("panel", "opaque.png", 1, 0, 0, 0, 0, nullptr, false);
        ASSERT_NE(panel, nullptr);
        panel->SetObjectSet(c.group);
        panel->Scale(5.0f, 5.0f, 1.0f);
        panel->Translate(40.0f, 60.0f, c.z);
        const auto px = Frame();
        EXPECT_EQ(Rgb(px, 30, 50) == 0xFF0000, c.shows) << c.z << " group " << int(c.group);
        scene->RemoveEntityNow(panel);
    }
}

TEST_F(OrthographicDisplay, ThePassDrawsTheTextsHandedIn) {
    scene->AddFont(0, "SimHei", 16, 0, 0);
    ASSERT_NE(scene->GetVokFont(0), nullptr);
    STextInfo t;
    t.SetText("\\cFF0000;\xA1\xF6\xA1\xF6");  // two full cells of ink, red
    t.rect.left = 20;
    t.rect.top = 10;
    t.rect.right = kWidth;
    t.rect.bottom = kHeight;
    t.z = 1.0f;
    // Red pixels in the band of the text's first line (inside) and anywhere
    // else in the window (outside: no second copy of the glyphs, mirrored
    // or shifted).
    auto red = [](const std::vector<uint8_t>& px, bool inside) {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool band = x >= 20 && x < 20 + 32 && y >= 10 && y < 10 + 20;
                if (band == inside) n += Rgb(px, x, y) == 0xFF0000;
            }
        return n;
    };
    scene->RenderText(&t);
    const auto shown = Frame();
    EXPECT_GT(red(shown, true), 50);
    EXPECT_EQ(red(shown, false), 0);
    EXPECT_EQ(scene->GetActiveTextCount(), 1);
    // Not handed in again: the next pass retires it and draws nothing.
    const auto gone = Frame();
    EXPECT_EQ(red(gone, true), 0);
    EXPECT_EQ(scene->GetActiveTextCount(), 0);
}
