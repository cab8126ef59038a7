// The scene manager object: construction defaults, flag texts, fog,
// viewports, terrain queries through the seam, skeletons and animations,
// the order in which Release lets go of things, and the factories and
// loaders each scene has installed.
#include <gtest/gtest.h>

#include <memory>

#include "engine/root/Engine.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "tests/support/RecordingController.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::RecordingDriver;

TEST(SceneManagerObject, ConstructionDefaultsTouchNoDriver) {
    RecordingDriver driver;
    SceneManager scene(nullptr);
    scene.SetMultiMediaDriver(&driver);
    EXPECT_EQ(scene.GetFogMode(), 0);
    EXPECT_EQ(scene.GetFogColor(), Color4(1, 1, 1, 0));
    EXPECT_FLOAT_EQ(scene.GetFogDensity(), 0.001f);
    EXPECT_FLOAT_EQ(scene.GetFogStart(), 0.0f);
    EXPECT_FLOAT_EQ(scene.GetFogEnd(), 1.0f);
    EXPECT_FALSE(scene.IsShowBoundingBox());
    EXPECT_FALSE(scene.IsWebMode());
    EXPECT_FLOAT_EQ(scene.GetAdapt(), 1.0f);
    int w = 0, h = 0;
    scene.GetPickTerrainRect(w, h);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    // The environment state starts with the type's defaults.
    const SEnvironmentState& env = scene.GetEnvironmentState();
    EXPECT_EQ(env.LightCount(), 0);
    EXPECT_FLOAT_EQ(env.fogDensity, 0.1f);
    EXPECT_FLOAT_EQ(env.fogEnd, 20.0f);
    EXPECT_FLOAT_EQ(env.lastValue, 1.0f);
    EXPECT_EQ(scene.Initialize(), -1);  // no engine
    EXPECT_TRUE(driver.calls.empty());
}

TEST(SceneManagerObject, FlagTextsOnlyForValidGroupsAndText) {
    SceneManager scene(nullptr);
    scene.AddRenderObjectFlagString(21, "roof");
    scene.AddRenderObjectFlagString(-1, "roof");
    scene.AddRenderObjectFlagString(4, nullptr);
    scene.AddRenderObjectFlagString(4, "");
    scene.AddRenderObjectFlagString(4, "roof");
    EXPECT_EQ(scene.GetRenderObjectFlagStrings(4), (std::vector<std::string>{"roof"}));
    EXPECT_TRUE(scene.GetRenderObjectFlagStrings(21).empty());
    scene.Reset();
    EXPECT_TRUE(scene.GetRenderObjectFlagStrings(4).empty());
}

TEST(SceneManagerObject, ViewportRegistry) {
    RecordingDriver driver;
    SceneManager scene(nullptr);
    scene.SetMultiMediaDriver(&driver);
    Viewport* first = scene.CreateViewport(3, 0, 0, 100, 100, 0);
    ASSERT_NE(first, nullptr);
    Viewport* second = scene.CreateViewport(3, 10, 20, 30, 40, 7);
    EXPECT_EQ(scene.GetViewport(3), second);
    EXPECT_FLOAT_EQ(second->GetY(), 20);
    EXPECT_EQ(scene.GetViewport(20), nullptr);
    EXPECT_EQ(scene.CreateViewport(20, 0, 0, 1, 1, 0), nullptr);

    // UpdateViewport on an empty slot still reaches the driver.
    EXPECT_TRUE(scene.UpdateViewport(5, 1, 2, 3, 4));
    EXPECT_FALSE(scene.UpdateViewport(20, 1, 2, 3, 4));
    ASSERT_GE(driver.calls.size(), 2u);
    EXPECT_EQ(driver.calls[driver.calls.size() - 2].op, "Clear");
    EXPECT_EQ(driver.calls.back().op, "Viewport");

    EXPECT_FALSE(scene.SetPickTerrainRect(5, 640, 480));
    int w, h;
    scene.GetPickTerrainRect(w, h);
    EXPECT_EQ(w, -1);
    EXPECT_TRUE(scene.SetPickTerrainRect(3, 640, 480));
    scene.GetPickTerrainRect(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_FLOAT_EQ(second->GetWidth(), 640);
    EXPECT_FLOAT_EQ(second->GetX(), 0);
}

TEST(SceneManagerObject, FogReachesDriverAndTerrainsOnlyThroughFog) {
    RecordingDriver driver;
    SceneManager scene(nullptr);
    scene.SetMultiMediaDriver(&driver);
    scene.SetFog(1, Color4(0.5f, 0.5f, 0.5f, 1), 0.2f, 5, 50);
    EXPECT_TRUE(driver.calls.empty());
    EXPECT_EQ(scene.GetFogMode(), 1);
    auto* terrain = new FlatTerrain(&scene, "t", 16, 4);
    scene.SetTerrain(terrain);
    scene.Fog(1, Color4(0.5f, 0.5f, 0.5f, 1), 0.2f, 5, 50);
    EXPECT_FLOAT_EQ(terrain->GetFogEnd(), 50);
    EXPECT_EQ(driver.fog.set, true);
    EXPECT_FLOAT_EQ(driver.fog.end, 50);
    EXPECT_FLOAT_EQ(driver.fog.density, 0.2f);
}

TEST(SceneManagerTerrain, QueriesGoToTheEditableTerrainThenTheClayOne) {
    SceneManager scene(nullptr);
    float y = 42;
    EXPECT_FALSE(scene.GetTerrainY(0, 0, y));
    EXPECT_FLOAT_EQ(y, 42);  // untouched
    EXPECT_FALSE(scene.IsTerrain());
    EXPECT_FLOAT_EQ(scene.GetShadowAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(scene.GetTerrainW(), 0);
    EXPECT_FALSE(scene.IfSplitClay(1000000, -5));

    scene.SetClayTerrain(new FlatTerrain(&scene, "clay", 10, 2));
    EXPECT_TRUE(scene.IsTerrain());
    EXPECT_FLOAT_EQ(scene.GetShadowAlpha(), 0.5f);  // only a clay terrain
    EXPECT_FLOAT_EQ(scene.GetTerrainW(), 20);
    EXPECT_TRUE(scene.GetTerrainY(1, 1, y));
    EXPECT_FLOAT_EQ(y, 0);
    EXPECT_FALSE(scene.GetTerrainY(11, 0, y));

    scene.SetTerrain(new FlatTerrain(&scene, "ter", 40, 2));
    EXPECT_TRUE(scene.GetTerrainY(30, 0, y));  // the editable terrain is larger
    int width, height;
    float value, cx, cy, cz;
    ASSERT_TRUE(scene.GetTerrainParam(width, height, value, cx, cy, cz));
    EXPECT_EQ(width, 40);

    scene.Reset();  // the editable terrain goes, the clay one stays
    EXPECT_EQ(scene.GetTerrain(), nullptr);
    EXPECT_NE(scene.GetClayTerrain(), nullptr);
    scene.DestroyTerrain();
    EXPECT_EQ(scene.GetClayTerrain(), nullptr);
}

TEST(EnvironmentState, CopiesOwnTheirLightsAndBlend) {
    SEnvironmentState a;
    a.lights.resize(2);
    a.lights[1].range = 100;
    a.ambient.r = 0.2f;
    a.fogMode = 3;
    SEnvironmentState b = a;
    a.lights[1].range = 0;
    EXPECT_FLOAT_EQ(b.lights[1].range, 100) << "a copy owns its lights";
    b = SEnvironmentState();
    EXPECT_EQ(b.LightCount(), 0);

    SEnvironmentState c = a;
    c.lights[1].range = 50;
    c.fogEnd = 40;
    c.fogMode = 9;
    SEnvironmentState d = BlendEnvironmentStates(a, c, 0.5f);
    EXPECT_FLOAT_EQ(d.lights[1].range, 25);
    EXPECT_FLOAT_EQ(d.fogEnd, 30);
    EXPECT_EQ(d.fogMode, 3);  // the mode is not blended
}

TEST(FlatTerrainSeam, FrustumPolygonHoldsTheGroundFootprintOfTheView) {
    SceneManager scene(nullptr);
    FlatTerrain terrain(&scene, "t", 64, 8);
    terrain.SetSpaceId(2);
    Vector3 p[6];
    bool fourOnly = false;
    EXPECT_FALSE(terrain.GetFrustumCorners(p, fourOnly));  // no camera of its space
    Camera* cam = scene.CreateCamera(0, "c");
    cam->SetSpaceId(2);
    cam->SetPosition(0, 30, 0);
    cam->LookAt(0, 0, -50);
    ASSERT_TRUE(terrain.GetFrustumCorners(p, fourOnly));
    // Every world corner of the frustum lies inside the convex polygon.
    std::vector<Vector3> poly(p, p + (fourOnly ? 4 : 6));
    for (int k = 0; k < 8; ++k) {
        const Vector3 q = cam->GetWorldCorners()[k];
        for (size_t i = 0; i < poly.size(); ++i) {
            const Vector3 a = poly[i], b = poly[(i + 1) % poly.size()];
            const float cross = (b.x - a.x) * (q.z - a.z) - (b.z - a.z) * (q.x - a.x);
            EXPECT_GE(cross, -1e-2f) << k << " " << i;
        }
    }
}

TEST(FlatTerrainSeam, HeightGridAndSplitFlagsAsTheSceneReportsThem) {
    SceneManager scene(nullptr);
    auto* terrain = new FlatTerrain(&scene, "t", 4, 2);
    scene.SetTerrain(terrain);
    // Flat: a grid of zeros, (4 + 1) x (4 + 1).
    short* flat = scene.GetVertexGrads();
    ASSERT_NE(flat, nullptr);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(flat[i], 0) << i;

    std::vector<int16_t> heights(25);
    for (int i = 0; i < 25; ++i) heights[size_t(i)] = int16_t(i * 3 - 20);
    terrain->Data().SetRelief(heights, 0.5f);
    short* grads = scene.GetVertexGrads();
    for (int i = 0; i < 25; ++i) EXPECT_EQ(grads[i], heights[size_t(i)]) << i;
    int w = 0, h = 0;
    float scale = 0, cx = 0, cy = 0, cz = 0;
    ASSERT_TRUE(scene.GetTerrainParam(w, h, scale, cx, cy, cz));
    EXPECT_EQ(scale, 0.5f);
    // Entry (row, column) stands where the grid puts it.
    Vector3 at;
    ASSERT_TRUE(terrain->Data().GetVertexPosition(1 - 2, 3 - 2, at));
    EXPECT_EQ(at.y, grads[3 * 5 + 1] * 0.5f);

    std::vector<uint8_t> flags(25, 0);
    flags[2 * 5 + 3] = 0x40;
    flags[4 * 5 + 4] = 0x41;
    for (bool honoured : {false, true}) {
        terrain->Data().SetSplitFlags(flags, honoured);
        EXPECT_EQ(scene.IfSplitClay(2, 3), honoured);
        EXPECT_EQ(scene.IfSplitClay(4, 4), honoured);
        EXPECT_FALSE(scene.IfSplitClay(3, 2));
        EXPECT_FALSE(scene.IfSplitClay(5, 0));
        EXPECT_FALSE(scene.IfSplitClay(-1, 3));
    }
}

TEST(SceneSkeletons, WebModePendingObjectsAndRemovalRules) {
    SceneManager scene(nullptr);
    EXPECT_EQ(scene.CreateSkeleton("s", "missing.skl"), nullptr);  // no resources, not web mode
    scene.SetWebMode(true);
    Skeleton* s = scene.CreateSkeleton("s", "Missing.skl");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_bPending, 1);
    EXPECT_EQ(s->GetNameList(), (std::vector<String>{"[list2]Missing.skl"}));
    EXPECT_EQ(scene.GetSkeletons().size(), 1u);

    SkeletonAnimation* a = scene.CreateSkeletonAnimation("a", "walk.ani");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_bPending, 1);
    EXPECT_TRUE(scene.GetSkeletonAnimations().empty());  // the caller owns it
    scene.RemoveSkeletonAnimation(a);                    // not in the list: not deleted
    delete a;

    Skeleton stranger(nullptr, "x", nullptr);
    scene.RemoveSkeleton(&stranger);  // not in the list: nothing
    scene.RemoveSkeleton(s);
    EXPECT_TRUE(scene.GetSkeletons().empty());
}

TEST(SceneSkeletons, AnimationEffectControllersThroughTheSeam) {
    SceneManager scene(nullptr);
    EXPECT_EQ(scene.CreateAnimationEffController("fx.eff", 1, 2, 0, nullptr), nullptr);  // no factory
    voktest::RecordingControllerFactory factory(scene);
    factory.effectsLoad = false;
    EXPECT_EQ(scene.CreateAnimationEffController("fx.eff", 1, 2, 0, nullptr), nullptr);
    EXPECT_EQ(factory.journal.Count("12 destroy"), 1);
    factory.effectsLoad = true;
    IController* c = scene.CreateAnimationEffController("fx.eff", 1.5f, 2, 3, nullptr);
    ASSERT_NE(c, nullptr);
    // Time and speed swap places on the way in.
    EXPECT_EQ(factory.journal.With("12 speed"), (std::vector<std::string>{"12 speed 2 1.5 3"}));
    EXPECT_EQ(factory.journal.With("12 bind"), (std::vector<std::string>{"12 bind fx.eff", "12 bind fx.eff"}));
    scene.RemoveAllSkeletonAnimations();
    EXPECT_EQ(factory.journal.Count("12 destroy"), 2);
    EXPECT_TRUE(scene.GetAnimationEffControllers().empty());
}

TEST(SceneSkeletons, AnAnimationEffectControllerStaysOutOfItsNodesTable) {
    // Its id is a slot index, but its owner runs it: were it in the node's
    // table too, the node would run it a second time and release it under
    // its owner.
    IObject node;
    SceneManager scene(nullptr);
    voktest::RecordingControllerFactory factory(scene);
    IController* c = scene.CreateAnimationEffController("fx.eff", 1, 1, 0, &node);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetType(), CONTROLLER_ANIMATION_EFFECT);
    EXPECT_EQ(c->GetControlObject(), &node);
    EXPECT_EQ(node.GetHostController(CONTROLLER_ANIMATION_EFFECT), nullptr);
    scene.RemoveAnimationEffController(c);  // while its factory's journal lives
    EXPECT_EQ(factory.journal.Count("12 destroy"), 1);
}

TEST(SceneRelease, ControllersThatUseASkeletonGoBeforeIt) {
    // A controller that reads its skeleton while it is destroyed: under ASan
    // any release order that frees the skeleton first fails here.
    voktest::RecordingControllerFactory factory;
    std::vector<std::string> order;
    {
        SceneManager scene(nullptr);
        scene.Seams().SetControllerFactory(&factory);
        scene.SetWebMode(true);
        Skeleton* skeleton = scene.CreateSkeleton("s", "body.skl");
        ASSERT_NE(skeleton, nullptr);
        factory.onCreate = [&](IController*, voktest::RecordingState* state) {
            state->onDestroy = [&, skeleton] { order.push_back("controller sees " + skeleton->GetName()); };
        };
        ASSERT_NE(scene.CreateAnimationEffController("fx.eff", 1, 1, 0, nullptr), nullptr);
        scene.Reset();
        order.push_back("after reset");
        EXPECT_TRUE(scene.GetSkeletons().empty());
        // A second reset of an empty scene is harmless, and the scene works on.
        scene.Reset();
        EXPECT_NE(scene.CreateSkeleton("t", "t.skl"), nullptr);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"controller sees s", "after reset"}));
}

TEST(SceneManagerObject, EngineRootCreatesAndReleasesIt) {
    CEngine engine;
    voktest::TempDir dir;
    ASSERT_EQ(engine.Initialize(false), 0);
    SceneManager* scene = engine.GetSceneManager();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetEngine(), &engine);
    EXPECT_EQ(scene->GetResourceManager(), engine.GetResourceManager());
    EXPECT_NE(scene->CreateCamera(0, "main"), nullptr);
}

// ---- what each scene has installed ------------------------------------------------

namespace {
// The scenes the installed model-script loader was called for, in order.
std::vector<const SceneManager*> g_scriptScenes;
bool RecordScriptScene(const String&, Entity*, SceneManager* scene, bool) {
    g_scriptScenes.push_back(scene);
    return false;
}
}  // namespace

// Two scenes of one process: one with a recording controller factory, a
// terrain factory and a script loader, one with none. Each answers from its
// own, and whichever goes first leaves the other answering as before.
TEST(SceneSeams, TwoScenesAnswerFromTheirOwnAndOutliveEachOther) {
    for (const bool equippedGoesFirst : {true, false}) {
        SCOPED_TRACE(equippedGoesFirst);
        voktest::RecordingControllerFactory factory;
        FlatTerrainFactory flat(16, 2);
        auto equipped = std::make_unique<SceneManager>(nullptr);
        auto bare = std::make_unique<SceneManager>(nullptr);
        equipped->Seams().SetControllerFactory(&factory);
        equipped->Seams().SetTerrainFactory(&flat);
        equipped->Seams().SetModelScriptLoader(RecordScriptScene);
        g_scriptScenes.clear();

        // What each scene makes through its seams, and whether it should.
        auto check = [&](SceneManager& scene, bool answers) {
            const size_t made = factory.made.size(), scripts = g_scriptScenes.size();
            EXPECT_EQ(scene.CreateAnimationEffController("fx.eff", 1, 1, 0, nullptr) != nullptr, answers);
            Entity* e = scene.CreateEntity("hero.tms", 0, 7, 0);
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE(scene.SetShadow(e));
            EXPECT_EQ(e->GetHostController(CONTROLLER_SHADOW) != nullptr, answers);
            e->LoadModelScripts(true);
            EXPECT_EQ(factory.made.size() - made, answers ? 2u : 0u);
            EXPECT_EQ(g_scriptScenes.size() - scripts, answers ? 2u : 0u);  // its CCE and VCE
            for (size_t i = scripts; i < g_scriptScenes.size(); ++i) EXPECT_EQ(g_scriptScenes[i], &scene);
            EXPECT_EQ(scene.CreateTerrain("ground", "a.ter", 0) != nullptr, answers);
        };
        check(*equipped, true);
        check(*bare, false);
        if (equippedGoesFirst) {
            equipped.reset();
            check(*bare, false);
        } else {
            bare.reset();
            check(*equipped, true);
        }
        // The controllers go with their scene, while the factory lives.
        equipped.reset();
        bare.reset();
    }
}

TEST(SceneSeams, AScopedRecordingFactoryPutsTheScenesPreviousBack) {
    SceneManager scene(nullptr);
    voktest::RecordingControllerFactory outer;
    scene.Seams().SetControllerFactory(&outer);
    {
        voktest::RecordingControllerFactory inner(scene);
        EXPECT_EQ(scene.Seams().GetControllerFactory(), &inner);
        EXPECT_NE(scene.CreateAnimationEffController("fx.eff", 1, 1, 0, nullptr), nullptr);
        scene.RemoveAllSkeletonAnimations();
        EXPECT_EQ(inner.made.size(), 1u);
    }
    EXPECT_EQ(scene.Seams().GetControllerFactory(), &outer);
    EXPECT_TRUE(outer.made.empty());
}

// Each engine root installs the effect loaders into its own scene only, and
// one engine going leaves the other's scene working.
TEST(SceneSeams, EachEngineRootEquipsItsOwnScene) {
    voktest::RecordingControllerFactory factory;
    auto first = std::make_unique<CEngine>();
    CEngine second;
    ASSERT_EQ(first->Initialize(false), 0);
    ASSERT_EQ(second.Initialize(false), 0);
    SceneManager* kept = second.GetSceneManager();
    ASSERT_NE(kept, first->GetSceneManager());
    for (SceneManager* scene : {first->GetSceneManager(), kept}) {
        EXPECT_NE(scene->Seams().GetModelScriptLoader(), nullptr);
        EXPECT_NE(scene->Seams().GetSpecialPartBuilder(), nullptr);
        EXPECT_NE(scene->Seams().GetControllerFactory(), nullptr);
    }
    IControllerFactory* engines = kept->Seams().GetControllerFactory();
    first->GetSceneManager()->Seams().SetControllerFactory(&factory);
    EXPECT_EQ(kept->Seams().GetControllerFactory(), engines);
    SceneManager bare(nullptr);
    EXPECT_EQ(bare.Seams().GetModelScriptLoader(), nullptr) << "a scene no engine made has none";
    EXPECT_EQ(bare.Seams().GetControllerFactory(), nullptr);
    first.reset();
    EXPECT_NE(kept->CreateCamera(0, "main"), nullptr);
    EXPECT_NE(kept->CreateEntity("hero.tms", 0, 7, 0), nullptr);
    EXPECT_EQ(kept->CreateAnimationEffController("fx.eff", 1, 1, 0, nullptr), nullptr);
    EXPECT_TRUE(factory.made.empty());
}
