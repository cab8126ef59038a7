// The scene's frame through the Irrlicht driver into a real window (Xvfb in
// CI): an entity's colour shows at the pixel its world position projects
// to, and nowhere near its mirror image.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/foundation/driver_irr/IrrlichtDriver.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "tests/engine/scene/SceneMeshes.h"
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
    vokplat::GameWindowOptions options;
    options.width = kWidth;
    options.height = kHeight;
    vokplat::GameWindow* window = vokplat::CreateGameWindow("scene test", options);
    ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
    RegisterIrrlichtDriver();
    IMultiMediaDriver* driver = CreateMultiMediaDriver(kWidth, kHeight);
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->Initialize(window));
    driver->ClearColor(0, 0, 0, 1);

    FlatTerrainFactory flat(64, 8.0f);
    ITerrainFactory* previous = SetTerrainFactory(&flat);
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
        scene.SetDriver(driver);
        scene.ToggleRendering(true);
        Viewport* viewport = scene.CreateViewport(0, 0, 0, kWidth, kHeight, 0);
        Camera* camera = scene.CreateCamera(0, "eye");
        camera->SetSpaceId(0);
        camera->SetViewportIndex(0);
        camera->SetAspect(float(kWidth) / kHeight);
        camera->SetPosition(Vector3(0, 0, 10));
        camera->LookAt(Vector3(0, 0, 0));
        ITerrain* terrain = scene.CreateTerrain("ground", "flat", 0);
        ASSERT_NE(terrain, nullptr);
        terrain->SetSpaceId(0);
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
    SetTerrainFactory(previous);
    driver->Release();
    ReleaseMultiMediaDriver(driver);
    vokplat::DestroyGameWindow(window);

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
