// The frame's culling over the editable terrain's own ground polygon: the
// search that the polygon narrows never loses an object the camera sees,
// whichever way the camera looks.
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <memory>
#include <random>
#include <set>

#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/Terrain.h"
#include "tests/engine/scene/SceneMeshes.h"
#include "tests/support/RecordingDriver.h"

using namespace VokD3D;

namespace {

// Checks the frame's culling against a plain one-by-one test. Cube builds one box mesh that 400
// entities share in each round; they are scattered over the terrain, one perspective frame goes to
// a recording driver, and the scene's frame object list is compared with the entities whose boxes
// the camera itself reports visible. The mesh and the terrain data are made once, outside the
// rounds, and lent as raw pointers, so they must outlive each round's scene.
std::unique_ptr<Mesh> Cube() {
    voktest::PartRecipe r;
    r.name = "cube";
    // The bits of i choose the corner's signs: i = 5 (binary 101) gives (0.5, -0.5, 0.5). The face
    // list relies on this numbering; corners 0 to 3 form the side at z = -0.5.
    for (int i = 0; i < 8; ++i)
        r.vertices.push_back(Vector3((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f));
    r.faces = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
               {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    return voktest::BuildMesh({"m"}, {r});
}

}  // namespace

TEST(TerrainCulling, NeverLosesAnObjectTheCameraSees) {
    struct Look {
        const char* name;
        float dy;  // the look direction's height, with a random level part
        bool straightDown;
    } looks[] = {{"level", 0.0f, false}, {"down", -0.5f, false}, {"up", 0.4f, false}, {"straight down", -1, true}};
    auto data = std::make_unique<CTerrainData>(nullptr, "", ".ter");
    ASSERT_TRUE(data->NewData("g.jpg", 128, 128, 0, 0, 0, 256, 8.0f, 64.0f));
    std::unique_ptr<Mesh> cube = Cube();
    std::mt19937 random(17);
    std::uniform_real_distribution<float> ground(-400, 400), height(0, 30), unit(-1, 1);
    for (const Look& look : looks)
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(testing::Message() << look.name << " " << round);
            voktest::RecordingDriver driver;
            SceneManager scene(nullptr);
            scene.SetDriver(&driver);
            scene.ToggleRendering(true);
            Viewport* viewport = scene.CreateViewport(0, 0, 0, 800, 600, 0);
            Camera* camera = scene.CreateCamera(0, "eye");
            camera->SetSpaceId(0);
            camera->SetViewportIndex(0);
            const Vector3 eye(ground(random) * 0.5f, 5 + height(random), ground(random) * 0.5f);
            // The small x part keeps the downward look from being exactly parallel to the vertical
            // axis, where a view has no defined sideways direction.
            Vector3 dir = look.straightDown ? Vector3(0.001f, -1, 0) : Vector3(unit(random), look.dy, unit(random));
            camera->SetPosition(eye);
            camera->LookAt(eye + dir * 50.0f);
            camera->SetZFar(150 + height(random) * 5);
            auto* terrain = new CTerrain(&scene, data.get(), "t");
            terrain->SetTileLimit(64);
            scene.SetTerrain(terrain);
            ASSERT_TRUE(terrain->Create());
            // 128 cells of 8 units make 1024, so the search area runs from -512 to 512 and holds
            // the cubes' centres, which reach 400 either way.
            scene.GetSearcher().Initialize(-512, -512, 1024, 1024);
            std::vector<Entity*> all;
            for (int i = 0; i < 400; ++i) {
                auto* e = new Entity(&scene, "box", cube.get(), 0, 0, 7, 7, true);
                e->SetObjectSet(7);
                e->Translate(Vector3(ground(random), height(random), ground(random)));
                e->Scale(0.5f + height(random) * 0.2f);
                // Must follow the move and the scale, because the expected set below is worked out
                // from this box.
                e->UpdateBoundingBox();
                const_cast<std::list<Entity*>&>(scene.GetSpaceList(0)).push_back(e);
                scene.RegisterAddtion(e);
                all.push_back(e);
            }
            scene.RenderPerspectiveScene(camera, viewport, false, 0.1f);
            std::set<RenderObject*> expected;
            for (Entity* e : all)
                if (camera->IsVisible(e->GetBox())) expected.insert(e);
            const auto list = scene.GetFrameObjects();
            // Equality checks both directions: a visible cube that was culled fails, and so does a
            // hidden one that was kept.
            EXPECT_EQ(std::set<RenderObject*>(list.begin(), list.end()), expected);
            scene.SetTerrain(nullptr);
            scene.Reset();
        }
}
