// The scene manager's frame on the recording driver: culling through the
// searcher against a brute-force frustum test, detail by distance, fading
// of blockers, the parents-first frame list and its capacity, the bucket
// order, shadows and outlines once per entity, and the orthographic and
// split-screen passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "engine/controllers/ControllerKinds.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/ParticleEntity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "tests/engine/scene/SceneMeshes.h"
#include "tests/support/RecordingController.h"
#include "tests/support/RecordingDriver.h"

using namespace VokD3D;
using voktest::PartRecipe;

namespace {

// One cube part of side 1 around the origin; `parts` cubes side by side.
std::unique_ptr<Mesh> Cubes(int parts) {
    std::vector<PartRecipe> recipes;
    for (int p = 0; p < parts; ++p) {
        PartRecipe r;
        r.name = "cube" + std::to_string(p);
        const float x = float(p);
        for (int i = 0; i < 8; ++i)
            r.vertices.push_back(Vector3(x + ((i & 1) ? 0.5f : -0.5f), (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f));
        r.faces = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                   {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
        recipes.push_back(r);
    }
    return voktest::BuildMesh({"m"}, recipes);
}

// A scene over the flat test terrain with one perspective camera of space 0
// at eye looking at target, and a viewport of 800 x 600.
struct FrameScene {
    voktest::RecordingDriver driver;
    FlatTerrainFactory flat{256, 8.0f};
    std::unique_ptr<Mesh> cube = Cubes(1);
    std::unique_ptr<Mesh> threeCubes = Cubes(3);
    SceneManager scene{nullptr};
    Camera* camera = nullptr;
    Viewport* viewport = nullptr;

    FrameScene(Vector3 eye = Vector3(0, 2, 10), Vector3 target = Vector3(0, 2, 0)) {
        scene.Seams().SetTerrainFactory(&flat);
        scene.SetDriver(&driver);
        scene.ToggleRendering(true);
        viewport = scene.CreateViewport(0, 0, 0, 800, 600, 0);
        camera = scene.CreateCamera(0, "eye");
        camera->SetSpaceId(0);
        camera->SetViewportIndex(0);
        camera->SetPosition(eye);
        camera->LookAt(target);
        ITerrain* terrain = scene.CreateTerrain("ground", "flat", 0);
        EXPECT_NE(terrain, nullptr);
        if (terrain) terrain->SetSpaceId(0);  // the camera whose frustum it outlines
    }
    ~FrameScene() { scene.Reset(); }

    Entity* Add(Vector3 at, int group, Mesh* mesh = nullptr, int space = 0) {
        auto* e = new Entity(&scene, "box", mesh ? mesh : cube.get(), space, 0, group, group, true);
        e->SetObjectSet(group);
        e->Translate(at);
        e->UpdateBoundingBox();
        const_cast<std::list<Entity*>&>(scene.GetSpaceList(space)).push_back(e);
        scene.RegisterAddtion(e);
        return e;
    }
    void Frame(float elapsed = 0.1f) {
        driver.ClearLog();
        driver.draws.clear();
        scene.RenderPerspectiveScene(camera, viewport, false, elapsed);
    }
    // The draws of the cubes (the terrain draws its ground too).
    std::vector<const voktest::DrawnRecord*> CubeDraws() const {
        std::vector<const voktest::DrawnRecord*> out;
        for (const auto& d : driver.draws)
            if (d.vertexCount == 8) out.push_back(&d);
        return out;
    }
    // The x translation of each drawn cube's world matrix, in draw order.
    std::vector<float> DrawnX() const {
        std::vector<float> xs;
        for (const auto* d : CubeDraws()) xs.push_back(d->world[3]);
        return xs;
    }
    std::set<RenderObject*> FrameObjects() const {
        const auto list = scene.GetFrameObjects();
        return std::set<RenderObject*>(list.begin(), list.end());
    }
};

}  // namespace

TEST(FrameCulling, NeverLosesAnObjectTheFrustumSees) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> ground(-400, 400), height(0, 30), unit(-1, 1);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const Vector3 eye(ground(random) * 0.5f, 5 + height(random), ground(random) * 0.5f);
        Vector3 look(unit(random), -0.4f * std::fabs(unit(random)), unit(random));
        FrameScene f(eye, eye + look * 50.0f);
        f.camera->SetZFar(150 + height(random) * 5);
        std::vector<Entity*> all;
        for (int i = 0; i < 400; ++i) {
            Entity* e = f.Add(Vector3(ground(random), height(random), ground(random)), 7);
            e->Scale(0.5f + height(random) * 0.2f);
            all.push_back(e);
        }
        f.Frame();
        // Brute force: every object whose box the camera sees.
        std::set<RenderObject*> expected;
        for (Entity* e : all)
            if (f.camera->IsVisible(e->GetBox())) expected.insert(e);
        EXPECT_EQ(f.FrameObjects(), expected);
        EXPECT_EQ(f.CubeDraws().size(), expected.size());
        EXPECT_LT(f.scene.GetVisitedCount(), all.size()) << "the ground polygon leaves most objects unvisited";
    }
}

TEST(FrameCulling, CutDistancesPickWhatShows) {
    struct Case {
        float z, cutDistance;
        bool shown;
    };
    // Eye at z 10, target at z 0: an object at z 3 is 7 from the eye and 3
    // from the target; one at z 5 is 5 from the eye, 5 from the target.
    for (const Case c : {Case{3, 8, true}, Case{3, 6, false}, Case{5, 100, false}, Case{0, 11, true}}) {
        SCOPED_TRACE(testing::Message() << c.z << " " << c.cutDistance);
        FrameScene f;
        Entity* e = f.Add(Vector3(0, 2, c.z), 7);
        e->SetCutType(2);
        e->SetCutDistance(c.cutDistance);
        f.Frame();
        EXPECT_EQ(f.FrameObjects().count(e), c.shown ? 1u : 0u);
        EXPECT_EQ(e->IsVisible(), c.shown);
    }
}

TEST(FrameFading, BlockersFadeByATenthAndStopHalfway) {
    FrameScene f;
    f.scene.FrameSettings().objectMode = 2;
    // The blockers' search walks group 1 (indexed part by part).
    Entity* blocker = f.Add(Vector3(0, 2, 5), 1);
    Entity* glass = f.Add(Vector3(0, 2, 6), 1);
    glass->SetMaterialType(10);
    blocker->SetTransparency(0.55f);
    f.Frame();
    EXPECT_TRUE(blocker->m_fadeFlag);
    EXPECT_FLOAT_EQ(blocker->GetTransparency(), 0.45f);
    EXPECT_FLOAT_EQ(glass->GetTransparency(), 1.0f) << "a blending material does not fade";
    f.Frame();
    EXPECT_FLOAT_EQ(blocker->GetTransparency(), 0.45f);
    // Looking elsewhere: it recovers a tenth per pass.
    f.camera->LookAt(Vector3(3, 2, 0));
    f.Frame();
    EXPECT_FALSE(blocker->m_fadeFlag);
    EXPECT_NEAR(blocker->GetTransparency(), 0.55f, 1e-5);
}

TEST(FrameList, ParentsFirstAndCappedAtTheRing) {
    FrameScene f;
    Entity* parent = f.Add(Vector3(1, 2, 0), 7);
    Entity* child = f.Add(Vector3(-1, 2, 0), 7);
    // Attached after both were indexed: the child is found first (it was
    // indexed first in its cell), the frame still puts the parent first.
    f.Frame();
    ASSERT_TRUE(f.scene.Attach(parent, child, "", 0, false));
    child->Translate(-1, 2, 0);
    f.scene.AddEntitiesForSearching();
    f.Frame();
    auto order = f.scene.GetFrameObjects();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], parent);
    EXPECT_EQ(order[1], child);

    FrameScene crowd(Vector3(0, 60, 30), Vector3(0, 0, 0));
    for (int i = 0; i < 2100; ++i) crowd.Add(Vector3(float(i % 50) - 25, 0.5f, float(i / 50) - 21), 7);
    crowd.Frame();
    EXPECT_EQ(crowd.scene.GetFrameObjects().size(), size_t(SceneManager::kFrameRecords));
    EXPECT_EQ(crowd.scene.GetFrameDropped(), 2100 - SceneManager::kFrameRecords);
}

TEST(FrameBuckets, DrawOrderOfOneFrame) {
    FrameScene f;
    // x tells them apart in the draws: opaque group 1 (bucket 9), opaque
    // group 5 (8), transparent groups 12 (5), 2 (6), 20 (7), 3 (10), the
    // never-drawn transparent 4 (3), and the background group 9.
    struct Item {
        float x;
        int group;
        bool transparent;
    };
    const std::vector<Item> items = {{-3, 20, true}, {-2, 5, false}, {-1, 12, true}, {0, 1, false},
                                     {1, 2, true},   {2, 3, true},   {3, 4, true},   {4, 9, false}};
    for (const Item& it : items) {
        Entity* e = f.Add(Vector3(it.x, 2, 0), it.group);
        if (it.transparent) e->SetTransparency(0.5f);
    }
    f.Frame();
    // First the background object of group 9, moved to the eye and drawn
    // before the terrain; then the buckets in their order.
    EXPECT_EQ(f.DrawnX(), (std::vector<float>{0, 0, -2, -1, 1, -3, 2}));
    ASSERT_FALSE(f.CubeDraws().empty());
    EXPECT_FLOAT_EQ(f.CubeDraws()[0]->world[11], 10.0f) << "the background travels with the camera";
}

TEST(FrameControllers, UpdatesShadowsAndOutlinesOncePerEntity) {
    voktest::RecordingControllerFactory factory;
    FrameScene f;
    f.scene.Seams().SetControllerFactory(&factory);
    f.scene.FrameSettings().shadow = 2;
    // Group 1 is indexed part by part: three visible parts, one entity.
    Entity* e = f.Add(Vector3(0, 2, 0), 1, f.threeCubes.get());
    e->SetController(CreateController(&f.scene, CONTROLLER_TEXTURE_ANIMATION));
    e->SetEffectMethod(5, 0, 0, 0, 0, 0, nullptr);
    e->SetEffectMethod(6, 1, 0, 0, 1, 0, nullptr);
    f.Frame(0.25f);
    EXPECT_EQ(f.scene.GetFrameObjects().size(), 3u);
    EXPECT_EQ(factory.journal.Count("3 pre 0.25"), 1);
    EXPECT_EQ(f.scene.GetShadowList(), (std::vector<Entity*>{e}));
    EXPECT_EQ(f.scene.GetOutlineList(), (std::vector<Entity*>{e}));
    EXPECT_EQ(factory.journal.Count("14 shadow render"), 2) << "two stencil passes, once each";
    EXPECT_EQ(factory.journal.Count("23 outline render"), 1);
    EXPECT_EQ(f.driver.CountOf("BeginStencilShadow"), 1);
}

TEST(FrameGuards, ThrottleModulusZeroAndNoViewport) {
    FrameScene f;
    f.Add(Vector3(0, 2, 0), 7);
    SceneManager::SFrameSettings& s = f.scene.FrameSettings();
    s.renderControl = true;
    s.renderControlValues[0] = 0;  // counts as 1: every frame draws
    s.renderControlValues[1] = 10;
    s.frameCounter = 7;
    f.Frame();
    EXPECT_EQ(f.CubeDraws().size(), 1u);
    s.renderControlValues[0] = 2;  // frame 7 of every second: nothing queued
    f.Frame();
    EXPECT_EQ(f.CubeDraws().size(), 0u);
    s.renderControl = false;
    f.driver.ClearLog();
    f.scene.RenderPerspectiveScene(f.camera, nullptr, false, 0.1f);
    EXPECT_EQ(f.driver.CountOf("PickRay"), 0) << "no viewport, no pick ray";
    // With the rendering switch off the camera still becomes current.
    f.scene.ToggleRendering(false);
    f.scene.SetCurrentCamera(nullptr);
    f.Frame();
    EXPECT_EQ(f.scene.GetCurrentCamera(), f.camera);
    EXPECT_TRUE(f.CubeDraws().empty());
}

TEST(OrthographicPass, TwoDimensionalCamerasDrawTheirPanelsByDepth) {
    FrameScene f;
    Camera* flat = f.scene.CreateCamera(1, "2d");
    flat->SetMode(Camera::MODE_2D);
    flat->SetSpaceId(1);
    flat->SetViewportIndex(1);
    flat->SetPosition(Vector3(0, 0, 0));
    f.scene.CreateViewport(1, 0, 0, 800, 600, 0);
    Entity* far = f.Add(Vector3(100, 100, 5), 6, nullptr, 1);
    Entity* near = f.Add(Vector3(200, 100, 2), 6, nullptr, 1);
    Entity* hidden = f.Add(Vector3(300, 100, 3), 4, nullptr, 1);
    (void)far;
    (void)near;
    (void)hidden;

    // Only perspective cameras: nothing drawn, true.
    f.scene.CreateCamera(1, "again");
    EXPECT_TRUE(f.scene.Render2DSplitScreen(f.camera, f.viewport, false, 0.1f));
    EXPECT_FALSE(f.scene.Render2DSplitScreen(nullptr, f.viewport, false, 0.1f));
    flat = f.scene.CreateCamera(1, "2d");
    flat->SetMode(Camera::MODE_2D);
    flat->SetSpaceId(1);
    flat->SetViewportIndex(1);
    flat->SetPosition(Vector3(0, 0, 0));
    f.driver.draws.clear();
    EXPECT_TRUE(f.scene.Render2DSplitScreen(f.camera, f.viewport, false, 0.1f));
    // The nearer z first; group 4 is queued but never drawn.
    EXPECT_EQ(f.DrawnX(), (std::vector<float>{200, 100}));
    EXPECT_EQ(f.driver.CountOf("Ortho"), 1);
}

TEST(FrameParticles, ThePassStepsThemOnceAndDrawsTheirQuadsColouredAndBlended) {
    FrameScene f;
    Entity* cube = f.Add(Vector3(2, 2, 0), 7);
    ParticleEntity* p = f.scene.CreateParticleEntity("fx", 0, 3, 0);
    ASSERT_NE(p, nullptr);
    ParticleDefinition d;
    d.particleCount = 8;
    d.flags = PARTICLE_COLOUR;
    d.lifetime = 100.0f;
    d.rate = 10.0f;  // one particle per pass of 0.1 s, and one primed by Reset
    for (ParticleParamBlock* b : {&d.startBlock, &d.endBlock}) {
        b->colour[1] = b->colour[2] = 0.0f;
        b->colour[3] = 0.5f;
    }
    d.startBlock.duration = 1.0f;
    d.lighting = 1;
    p->CreateFromDefinition(d, nullptr, "fx");
    p->Translate(Vector3(-1, 2, 0));
    p->Reset();
    const uint32_t halfRed = Color4(1, 0, 0, 0.5f).GetAsARGB();
    for (int pass = 1; pass <= 4; ++pass) {
        SCOPED_TRACE(pass);
        f.Frame(0.1f);
        EXPECT_EQ(p->GetParticlesUpdated(), pass + 1) << "one step of 0.1 s per pass";
        if (pass == 1) continue;  // the quads are found from the next pass on
        const voktest::DrawnRecord* quads = nullptr;
        size_t quadsAt = 0, cubeAt = 0;
        for (size_t i = 0; i < f.driver.draws.size(); ++i) {
            const auto& r = f.driver.draws[i];
            if (r.vertexCount == 8) cubeAt = i;
            if (!r.colours.empty() && r.vertexCount % 6 == 0 && r.vertexCount < 100) {
                quads = &r;
                quadsAt = i;
            }
        }
        ASSERT_NE(quads, nullptr);
        EXPECT_TRUE(quads->accepted);
        EXPECT_EQ(quads->vertexCount, 6u * (pass + 1));
        EXPECT_GT(quadsAt, cubeAt) << "blended after the opaque objects";
        // Indexed vertex by vertex: the driver keeps the colours only then.
        ASSERT_EQ(quads->indices.size(), quads->vertexCount);
        for (size_t i = 0; i < quads->indices.size(); ++i) EXPECT_EQ(quads->indices[i], i);
        for (uint32_t c : quads->colours) EXPECT_EQ(c, halfRed);
        EXPECT_EQ(quads->material.type, 10) << "vertex colours with their alpha";
        EXPECT_EQ(quads->material.depthWrite, 1);
        EXPECT_EQ(quads->material.cullMode, 1);
        // Facing the camera: every normal points back along the view.
        const Vector3 back = -f.camera->GetDirection();
        for (uint32_t v = 0; v < quads->vertexCount; ++v) {
            EXPECT_NEAR(quads->normals[3 * v], back.x, 1e-5);
            EXPECT_NEAR(quads->normals[3 * v + 1], back.y, 1e-5);
            EXPECT_NEAR(quads->normals[3 * v + 2], back.z, 1e-5);
        }
    }
    (void)cube;
}
