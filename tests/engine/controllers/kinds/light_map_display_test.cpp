// The light-map patch through the scene's frame and the Irrlicht driver into
// a real window (Xvfb in CI): the patch colours the ground at the crate's
// feet and the top of the crate beside it, and leaves a wall steeper than 80
// degrees as it was.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/controllers/kinds/LightMapController.h"
#include "engine/scene/Camera.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "platform/GlState.h"
#include "tests/engine/scene/DriverWindow.h"
#include "tests/engine/scene/PickScene.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

constexpr int kLightMapWidth = 200;
constexpr int kLightMapHeight = 150;

struct Pixel {
    int r, g, b;
};

// Renders the scene once with the patch and once with it hidden; the
// points' pixels of both.
struct Shot {
    std::vector<Pixel> lit, dark;
};

TEST(LightMapDisplay, PatchOnTheGroundAndTheNeighboursTopNotOnASteepWall) {
    VOK_NEED_DISPLAY();
    voktest::DriverWindow w;
    std::string error;
    ASSERT_TRUE(w.Open("light map test", kLightMapWidth, kLightMapHeight, error)) << error;
    IMultiMediaDriver* driver = w.driver;
    driver->ClearColor(0, 0, 0.3f, 1);
    FlatTerrainFactory flat(64, 1.0f);
    std::vector<std::unique_ptr<Mesh>> meshes;
    // World points to look at: the ground at the crate's feet, the
    // neighbour's top, the face of the steep wall.
    const std::array<Vector3, 3> points = {Vector3(0.45f, 0.0f, 0.55f), Vector3(1.3f, 0.5f, 0.1f),
                                           Vector3(-1.3f, 0.9f, 0.3f)};
    Shot shot;
    {
        SceneManager scene(nullptr);
        scene.Seams().SetTerrainFactory(&flat);
        scene.SetDriver(driver);
        scene.ToggleRendering(true);
        Viewport* viewport = scene.CreateViewport(0, 0, 0, kLightMapWidth, kLightMapHeight, 0);
        Camera* camera = scene.CreateCamera(0, "eye");
        ASSERT_NE(camera, nullptr);
        camera->SetSpaceId(0);
        camera->SetViewportIndex(0);
        camera->SetAspect(float(kLightMapWidth) / float(kLightMapHeight));
        camera->SetPosition(Vector3(3.5f, 4.5f, 5.0f));
        camera->LookAt(Vector3(0, 0, 0));
        ITerrain* terrain = scene.CreateTerrain("ground", "flat", 0);
        ASSERT_NE(terrain, nullptr);
        terrain->SetSpaceId(0);
        auto model = [&](const char* name, const voktest::PartRecipe& part, const Vector3& at) {
            meshes.push_back(voktest::BuildMesh({"m"}, {part}, (std::string(name) + ".tms").c_str()));
            Entity* e = scene.CreateEntity(name, 0u, 1, 0);
            e->AddMeshParts(meshes.back().get(), part.name.c_str(), 1);
            e->Translate(at);
            e->UpdateBoundingBox();
            scene.GetSearcher().AddObject(e);
            return e;
        };
        Entity* crate =
            model("crate", voktest::Box("a", Vector3(-0.2f, 0, -0.2f), Vector3(0.2f, 0.4f, 0.2f)), Vector3(0, 0, 0));
        model("neighbour", voktest::Box("b", Vector3(-0.35f, 0, -0.35f), Vector3(0.35f, 0.5f, 0.35f)),
              Vector3(1.3f, 0, 0));
        model("wall", voktest::Box("c", Vector3(-0.1f, 0, -1.0f), Vector3(0.0f, 2.0f, 1.0f)), Vector3(-1.3f, 0, 0));
        auto* ctl = new LightMapController;
        ctl->SetControlObject(crate, nullptr);
        ASSERT_NE(ctl->GetLightMapEntity(), nullptr);
        // A constant strong red over a cycle longer than the test.
        ctl->SetSettings(100.0f, 1.8f, 10);
        for (int i = 1; i <= 9; ++i) ctl->SetEnvironmentValue(i, i == 1 || i == 4 || i == 6 || i == 9 ? 1.0f : 0.0f);
        ctl->SetEnvironmentValue(5, 1.0f);
        ctl->SetRemaining(10, 0, true, std::array<float, 4>{1, 1, 0.5f, 0.01f}.data(), 0);
        ctl->SetRadius(1.8f);

        for (bool lit : {true, false}) {
            ctl->Enable(lit);
            std::vector<uint8_t> px;
            for (int frame = 0; frame < 3; ++frame) {
                ASSERT_TRUE(driver->BeginScene());
                scene.RenderPerspectiveScene(camera, viewport, false, 0.05f);
                if (frame == 2) {
                    EXPECT_TRUE(vokplat::ReadBackBuffer(kLightMapWidth, kLightMapHeight, px));
                }
                EXPECT_TRUE(driver->EndScene());
            }
            ASSERT_EQ(px.size(), size_t(kLightMapWidth) * kLightMapHeight * 4);
            for (const Vector3& p : points) {
                int sx = -1, sy = -1;
                ASSERT_TRUE(scene.WorldToScreen(p.x, p.y, p.z, sx, sy));
                ASSERT_TRUE(sx > 0 && sx < kLightMapWidth && sy > 0 && sy < kLightMapHeight) << sx << "," << sy;
                const uint8_t* q = &px[(size_t(sy) * kLightMapWidth + size_t(sx)) * 4];
                (lit ? shot.lit : shot.dark).push_back(Pixel{q[0], q[1], q[2]});
            }
        }
        EXPECT_GT(ctl->GetTriangleCount(), 0);
        scene.Reset();
    }
    ASSERT_EQ(shot.lit.size(), 3u);
    ASSERT_EQ(shot.dark.size(), 3u);
    const char* names[3] = {"ground at the crate's feet", "neighbour's top", "steep wall"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const Pixel a = shot.lit[size_t(i)], b = shot.dark[size_t(i)];
        const std::string seen = std::to_string(a.r) + "," + std::to_string(a.g) + "," + std::to_string(a.b) +
                                 " over " + std::to_string(b.r) + "," + std::to_string(b.g) + "," + std::to_string(b.b);
        if (i < 2) {
            // Red laid over what was there.
            EXPECT_GT(a.r, b.r + 40) << seen;
            EXPECT_GT(a.r, a.g) << seen;
        } else {
            // The wall is drawn there (not the clear colour), unchanged.
            EXPECT_FALSE(a.b > 60 && a.r < 10 && a.g < 10) << seen;
            EXPECT_NEAR(a.r, b.r, 4) << seen;
            EXPECT_NEAR(a.g, b.g, 4) << seen;
            EXPECT_NEAR(a.b, b.b, 4) << seen;
        }
    }
}

}  // namespace
