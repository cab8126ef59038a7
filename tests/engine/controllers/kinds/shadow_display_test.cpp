// Shadows on the real driver in a window (Xvfb in CI): the baked projected
// shadow of a crate darkens the ground under it and not beside it; the
// stencil shadow of a crate darkens the ground on the side away from the
// light, and its volume never shows as geometry.
#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/controllers/kinds/Controllers.h"
#include "engine/controllers/kinds/ShadowController.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "platform/GlState.h"
#include "tests/engine/scene/DriverWindow.h"
#include "tests/engine/scene/SceneMeshes.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// Each test draws the ground without a shadow, adds one, draws again and compares the brightness
// of the same ground points in both frames. A scene wrapper sets up terrain, camera and white
// ambient light, and a frame is read back while it is still being drawn. World points are turned
// into pixels by the scene itself, so the checks follow the camera. The driver window, resources
// and mesh are created outside the block that holds the scene, because the scene uses them until
// it is reset.
constexpr int kShadowWidth = 160;
constexpr int kShadowHeight = 120;

// A cube around the origin with the corner numbering that the face table expects: bit 0 of the
// index for x, bit 1 for y, bit 2 for z.
voktest::PartRecipe Crate(float half) {
    voktest::PartRecipe r;
    r.name = "crate";
    for (int i = 0; i < 8; ++i)
        r.vertices.push_back(Vector3(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half));
    r.faces = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
               {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    r.colours = true;
    return r;
}

// Pixels are stored row by row with four bytes each, so (80, 60) starts at byte (60 * 160 + 80) *
// 4 = 38720. The sum runs from 0 to 765. Read a frame first: the index is not checked against an
// empty buffer.
struct ShadowFrame {
    std::vector<uint8_t> rgba;
    int Brightness(int x, int y) const {
        const uint8_t* p = &rgba[(size_t(y) * kShadowWidth + size_t(x)) * 4];
        return p[0] + p[1] + p[2];
    }
};

// The scene over a flat ground of 1 x 1 checker squares, seen from above.
struct ShadowScene {
    // The scene keeps a pointer to this factory, so it is declared first and destroyed after the
    // scene.
    FlatTerrainFactory flat{32, 1.0f};
    SceneManager scene{nullptr};
    FlatTerrain* ground = nullptr;
    Camera* camera = nullptr;
    Viewport* viewport = nullptr;

    ShadowScene(IMultiMediaDriver* driver, ResourceManager* resources) {
        InstallControllers(scene);
        scene.SetDriver(driver);
        scene.SetResourceManager(resources);
        scene.ToggleRendering(true);
        viewport = scene.CreateViewport(0, 0, 0, kShadowWidth, kShadowHeight, 0);
        camera = scene.CreateCamera(0, "eye");
        camera->SetSpaceId(0);
        camera->SetViewportIndex(0);
        camera->SetAspect(float(kShadowWidth) / float(kShadowHeight));
        // The camera stands 0.1 off its target in z. Looking exactly straight down would leave the
        // view without a defined up direction.
        camera->SetPosition(Vector3(0.5f, 14, 0.4f));
        camera->LookAt(Vector3(0.5f, 0, 0.5f));
        scene.Seams().SetTerrainFactory(&flat);
        ground = static_cast<FlatTerrain*>(scene.CreateTerrain("ground", "flat", 0));
        if (ground) ground->SetSpaceId(0);
        driver->AmbientLight(1, 1, 1, 1);
    }
    ~ShadowScene() { scene.Reset(); }
    bool Draw(IMultiMediaDriver* driver, ShadowFrame& frame) {
        driver->ClearColor(0, 0, 0, 1);
        if (!driver->BeginScene()) return false;
        scene.RenderPerspectiveScene(camera, viewport, false, 0.0f);
        // The pixels are read before EndScene closes the frame. EndScene stands first in the
        // return expression so that it also runs when reading has failed.
        const bool read = vokplat::ReadBackBuffer(kShadowWidth, kShadowHeight, frame.rgba);
        return driver->EndScene() && read;
    }
    // Returns through references because the ASSERT macros can only be used in a function
    // returning void.
    void Screen(float x, float z, int& sx, int& sy) { ASSERT_TRUE(scene.WorldToScreen(x, 0, z, sx, sy)); }
};

TEST(ShadowDisplay, ABakedShadowDarkensTheGroundUnderTheCrateOnly) {
    VOK_NEED_DISPLAY();
    voktest::DriverWindow w;
    std::string error;
    ASSERT_TRUE(w.Open("shadow test", kShadowWidth, kShadowHeight, error)) << error;
    voktest::TempDir dir;
    voktest::StockResourceManager resources;
    resources.SetResourceRoot(dir.path().c_str());
    resources.SetMultiMediaDriver(w.driver);
    std::unique_ptr<Mesh> mesh = voktest::BuildMesh({"m"}, {Crate(0.6f)}, "crate.tms");
    ShadowFrame before, after;
    int under[2], beside[2];
    {
        ShadowScene s(w.driver, &resources);
        s.scene.AddShadowLight(Vector3(0, 1, 0), Color4(0.4f, 0.4f, 0.4f, 0.3f), true);
        ASSERT_TRUE(s.Draw(w.driver, before));
        // The crate itself is not in the scene: only its shadow is drawn.
        auto crate = std::make_unique<Entity>(&s.scene, "crate.tms", mesh.get(), 0, 0, 1, 0, true);
        // The crate hangs over the centre of a checker square and covers x and z from -0.1 to 1.1.
        // The sample point at 0.5, 0.5 is thus well inside the shadow, and the one at 4.5 is far
        // outside it.
        crate->Translate(0.5f, 3.0f, 0.5f);
        crate->UpdateBoundingBox();
        // This one call attaches the controller, projects and bakes the shadow, writes the image
        // to the temporary folder and loads it as the decal's texture, as the checks below confirm
        // step by step.
        ASSERT_TRUE(s.scene.SetShadow(crate.get()));
        auto* shadow = dynamic_cast<ShadowController*>(crate->GetController(CONTROLLER_SHADOW, false));
        ASSERT_NE(shadow, nullptr);
        EXPECT_TRUE(shadow->IsReady());
        EXPECT_TRUE(std::filesystem::exists(dir.file("crate.bmp")));
        ASSERT_NE(shadow->GetShadowEntity()->GetMaterialAt(0)->textureHandles[0], nullptr);
        ASSERT_TRUE(s.Draw(w.driver, after));
        s.Screen(0.5f, 0.5f, under[0], under[1]);
        s.Screen(4.5f, 0.5f, beside[0], beside[1]);

        // The alpha changes through the file.
        EXPECT_TRUE(s.scene.UpdataShadowAlpha(crate.get(), 0.25f));
        EXPECT_FLOAT_EQ(shadow->GetShadowAlpha(), 0.25f);
        ShadowFrame lighter;
        ASSERT_TRUE(s.Draw(w.driver, lighter));
        // A lower alpha must leave the same pixel brighter than it was in the previous frame.
        EXPECT_GT(lighter.Brightness(under[0], under[1]), after.Brightness(under[0], under[1]));
        EXPECT_TRUE(s.scene.DeleteShadowTexture(crate.get()));
        EXPECT_FALSE(std::filesystem::exists(dir.file("crate.bmp")));
    }
    const int u0 = before.Brightness(under[0], under[1]), u1 = after.Brightness(under[0], under[1]);
    const int b0 = before.Brightness(beside[0], beside[1]), b1 = after.Brightness(beside[0], beside[1]);
    EXPECT_GT(u0, 60) << "the ground shows";
    // With u0 = 400, for example, the shadowed pixel has to be below 300. The point beside the
    // crate must match exactly, since nothing there may change.
    EXPECT_LT(u1, u0 * 3 / 4) << "darker under the crate";
    EXPECT_EQ(b1, b0) << "unchanged beside it";
}

TEST(ShadowDisplay, AStencilShadowFallsAwayFromTheLightAndTheVolumeIsNotDrawn) {
    VOK_NEED_DISPLAY();
    voktest::DriverWindow w;
    std::string error;
    ASSERT_TRUE(w.Open("stencil test", kShadowWidth, kShadowHeight, error)) << error;
    // The shadow is counted in the stencil buffer, so the test makes no sense on a driver without
    // one.
    ASSERT_EQ(w.driver->QueryFeature(EVDF_ENGINE_STENCIL_BUFFER), 1ul);
    voktest::StockResourceManager resources;
    resources.SetMultiMediaDriver(w.driver);
    std::unique_ptr<Mesh> mesh = voktest::BuildMesh({"m"}, {Crate(0.5f)}, "crate.tms");
    for (int v = 0; v < 8; ++v) mesh->GetSubMesh(0)->m_geometry.colours[v] = 0xFFFF0000u;
    ShadowFrame before, after;
    int away[2], towards[2], far[2];
    {
        ShadowScene s(w.driver, &resources);
        // The setting and the light are in place before the first frame, so the two frames differ
        // only by the crate and its shadow.
        s.scene.FrameSettings().shadow = 2;
        Vector3 L(1, 1, 0);
        L.Normalize();
        s.scene.AddShadowLight(L, Color4(0.4f, 0.4f, 0.4f, 0.3f), true);
        ASSERT_TRUE(s.Draw(w.driver, before));
        auto* crate = new Entity(&s.scene, "crate.tms", mesh.get(), 0, 0, 7, 7, true);
        crate->SetObjectSet(7);
        crate->GetMaterialAt(0)->lighting = 1;
        crate->GetMaterialAt(0)->cullMode = 1;
        crate->Translate(0.5f, 1.5f, 0.5f);
        // The list is handed out as const, hence the cast. The crate is in the scene's hands from
        // here on, and the test does not delete it.
        const_cast<std::list<Entity*>&>(s.scene.GetSpaceList(0)).push_back(crate);
        s.scene.RegisterAddtion(crate);
        // This call gives the crate its shadow controller, which the next line looks up.
        crate->SetEffectMethod(5, 0, 0, 0, 0.2f, 0, nullptr);
        auto* shadow = dynamic_cast<ShadowController*>(crate->GetController(CONTROLLER_SHADOW, false));
        ASSERT_NE(shadow, nullptr);
        EXPECT_FALSE(shadow->IsEnabled());
        ASSERT_TRUE(s.Draw(w.driver, after));
        // The controller reports itself as disabled, yet the volume has vertices after Draw:
        // drawing the frame builds it.
        EXPECT_GT(shadow->GetShadowEntity()->GetOwnGeometry().vertexCount, 0);
        // On the ground, the crate hides x from -2 to 0 from the light.
        s.Screen(-1.25f, 0.5f, away[0], away[1]);
        s.Screen(2.75f, 0.5f, towards[0], towards[1]);
        // This point lies on the side to which the volume is extruded, but past the end of the
        // shadow at -2. Any change here would come from the volume itself.
        s.Screen(-5.25f, 0.5f, far[0], far[1]);
    }
    EXPECT_LT(after.Brightness(away[0], away[1]), before.Brightness(away[0], away[1]) * 3 / 4) << "in the shadow";
    EXPECT_EQ(after.Brightness(towards[0], towards[1]), before.Brightness(towards[0], towards[1]));
    EXPECT_EQ(after.Brightness(far[0], far[1]), before.Brightness(far[0], far[1])) << "no volume drawn as geometry";
}

}  // namespace
