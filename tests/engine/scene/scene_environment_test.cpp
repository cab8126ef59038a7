// Lights and environment states: the light table and its hardware slots,
// the set-up of a terrain's lighting and fog, switching and blending states,
// and the restore after a device reset.
#include <gtest/gtest.h>

#include "engine/scene/Light.h"
#include "tests/engine/scene/PickScene.h"

using namespace VokD3D;
using voktest::PickScene;

namespace {

EnvironmentLight Directional(float x, float y, float z, float shade) {
    EnvironmentLight l;
    l.position[0] = x, l.position[1] = y, l.position[2] = z, l.position[3] = 0;
    for (int i = 0; i < 3; ++i) l.ambient[i] = shade / 2, l.diffuse[i] = shade, l.specular[i] = shade / 4;
    return l;
}

EnvironmentLight Point(float x, float y, float z, float range) {
    EnvironmentLight l = Directional(x, y, z, 0.5f);
    l.position[3] = 1;
    l.range = range;
    l.attenuation[0] = 1, l.attenuation[1] = 0.1f, l.attenuation[2] = 0.01f;
    return l;
}

SEnvironmentState State(float ambient, std::vector<EnvironmentLight> lights, int fogMode = 1) {
    SEnvironmentState s;
    s.ambient = Color4(ambient, ambient, ambient, 1);
    s.lights = std::move(lights);
    s.fogMode = fogMode;
    s.fogColour = Color4(ambient, 0.5f, 0.25f, 1);
    s.fogDensity = 0.01f;
    s.fogStart = 10 * ambient;
    s.fogEnd = 100 * ambient;
    return s;
}

struct EnvironmentScene : PickScene {
    explicit EnvironmentScene(std::vector<SEnvironmentState> states) {
        MakeTerrain(8, 1.0f);
        terrain->Data().m_states = std::move(states);
    }
    std::vector<int> Slots() {
        std::vector<int> out;
        for (int i = 0; i < scene.GetLightCount(); ++i) out.push_back(scene.GetLight(i)->GetSlot());
        return out;
    }
};

}  // namespace

TEST(LightTable, CreateRemoveAndApply) {
    PickScene s;
    Light* lights[3];
    for (Light*& l : lights) l = s.scene.CreateLight("l");
    EXPECT_EQ(lights[2]->GetTableIndex(), 2);
    // No slot: Apply sends nothing.
    lights[0]->Apply();
    EXPECT_EQ(s.driver.CountOf("SetLight"), 0);
    lights[0]->SetSlot(3);
    lights[0]->SetDiffuse(1, 0.5f, 0.25f);
    lights[0]->Apply();
    ASSERT_EQ(s.driver.CountOf("SetLight"), 1);
    EXPECT_EQ(s.driver.lights[3].diffuse, Color4(1, 0.5f, 0.25f, 0));

    // Removing index 0: the others move down and take their new places as
    // their table indices, so the next light made shares none.
    s.scene.RemoveLight(lights[0]);
    ASSERT_EQ(s.scene.GetLightCount(), 2);
    EXPECT_EQ(s.scene.GetLight(0), lights[1]);
    EXPECT_EQ(s.scene.GetLight(1), lights[2]);
    EXPECT_EQ(s.scene.GetLight(2), nullptr);
    EXPECT_EQ(lights[1]->GetTableIndex(), 0);
    EXPECT_EQ(lights[2]->GetTableIndex(), 1);
    // A light the table does not hold: only the engine-library light goes.
    Light stranger(&s.scene);
    stranger.SetTableIndex(9);
    s.driver.ClearLog();
    s.scene.RemoveLight(&stranger);
    EXPECT_EQ(s.driver.OpNames(), (std::vector<std::string>{"RemoveIrrLight"}));
    EXPECT_EQ(s.driver.Last("RemoveIrrLight")->args[0], 9);

    while (s.scene.GetLightCount() < SceneManager::kLights) ASSERT_NE(s.scene.CreateLight("x"), nullptr);
    EXPECT_EQ(s.scene.CreateLight("one too many"), nullptr);
    s.scene.Reset();
    EXPECT_EQ(s.scene.GetLightCount(), 0);
}

TEST(LightTable, EightHardwareLightsGoToPointLightsInView) {
    PickScene s;
    Camera* camera = s.MakeCamera(0, Vector3(0, 0, 0), Vector3(0, 0, -10));
    s.scene.SetCurrentCamera(camera);
    Light* lights[9];
    for (int i = 0; i < 9; ++i) {
        lights[i] = s.scene.CreateLight("p");
        lights[i]->SetPosition(float(i) - 4, 0, -20);
        lights[i]->SetAttenuation(1, 1, 0, 0);
    }
    Light* sun = s.scene.CreateLight("sun");
    sun->SetType(LIGHT_DIRECTIONAL);
    sun->SetPosition(0, 0, 500);  // out of view, yet never touched
    s.scene.UpdateLights();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(lights[i]->GetSlot(), i);
    EXPECT_EQ(lights[8]->GetSlot(), -1);
    EXPECT_EQ(sun->GetSlot(), -1);

    lights[2]->SetPosition(0, 0, 50);  // behind the camera
    s.driver.ClearLog();
    s.scene.UpdateLights();
    EXPECT_EQ(lights[2]->GetSlot(), -1);
    EXPECT_EQ(s.driver.Last("DisableLight")->args[0], 2);
    // Freed, then handed on in table order to the light that waited.
    EXPECT_EQ(lights[8]->GetSlot(), 2);
    EXPECT_EQ(s.driver.lights[2].position, Vector3(4, 0, -20));
    s.scene.UpdateLights();
    EXPECT_EQ(lights[8]->GetSlot(), 2);
    EXPECT_EQ(lights[2]->GetSlot(), -1);
}

TEST(EnvironmentSetUp, TerrainStateZeroLightsAndFog) {
    EnvironmentScene s(
        {State(0.2f, {Directional(0, -1, 0, 0.8f), Point(5, 2, 5, 30), Directional(1, -1, 0, 0.4f)}), State(0.6f, {})});
    EXPECT_TRUE(s.scene.DoTerrainSetting());
    ASSERT_EQ(s.scene.GetLightCount(), 3);
    EXPECT_EQ(s.scene.GetLight(0)->GetType(), uint32_t(LIGHT_DIRECTIONAL));
    EXPECT_EQ(s.scene.GetLight(1)->GetType(), uint32_t(LIGHT_POINT));
    EXPECT_EQ(s.Slots(), (std::vector<int>{0, -1, 1}));
    EXPECT_EQ(s.scene.GetLight(1)->GetDescription().range, 30);
    EXPECT_EQ(s.scene.GetLight(1)->GetBoundingSphere().GetRadius(), 30);
    EXPECT_EQ(s.scene.GetLight(2)->GetDescription().direction, Vector3(1, -1, 0));
    EXPECT_EQ(s.driver.lights[0].diffuse, Color4(0.8f, 0.8f, 0.8f, 0));
    // Exactly one shadow light, from the first directional light.
    ASSERT_EQ(s.scene.GetShadowLights().size(), 1u);
    EXPECT_EQ(s.scene.GetShadowLights()[0].position, Vector3(0, -1, 0));
    EXPECT_EQ(s.scene.GetShadowLights()[0].colour, Color4(100, 100, 100, 0.3f));
    EXPECT_TRUE(s.driver.fog.set);
    EXPECT_FLOAT_EQ(s.driver.fog.end, 20.0f);
    EXPECT_FLOAT_EQ(s.scene.GetFogStart(), 2.0f);
    EXPECT_EQ(s.terrain->GetFogEnd(), 20.0f);
    EXPECT_GE(s.driver.CountOf("Enable"), 2);

    // Fog mode 0: fog off, white background, the quiet fog values stored.
    EnvironmentScene clear({State(0.2f, {}, 0)});
    EXPECT_TRUE(clear.scene.DoTerrainSetting());
    EXPECT_EQ(clear.driver.Last("Disable")->args[0], 5);
    EXPECT_EQ(clear.driver.Last("ClearColor")->args, (std::vector<double>{1, 1, 1, 0}));
    EXPECT_FLOAT_EQ(clear.scene.GetFogDensity(), 0.001f);
    EXPECT_FLOAT_EQ(clear.scene.GetFogEnd(), 1.0f);

    // No environment: nothing to do; no terrain: false.
    EnvironmentScene none({});
    none.driver.ClearLog();
    EXPECT_TRUE(none.scene.DoTerrainSetting());
    EXPECT_TRUE(none.driver.calls.empty());
    PickScene bare;
    EXPECT_FALSE(bare.scene.DoTerrainSetting());
    EXPECT_FALSE(bare.scene.DoClayTerrainSetting());
}

TEST(EnvironmentStates, SelectionBlendClampAndRefusals) {
    EnvironmentScene s({State(0.2f, {}), State(0.6f, {}), State(1.0f, {})});
    struct Case {
        int first, second;
        float factor;
        int answer;
        float ambient;  // of the applied state afterwards
    } cases[] = {
        {0, 1, 0.5f, 0, 0.4f},   // the average
        {0, 1, 0.5f, -1, 0.4f},  // the same again
        {0, 1, 1.7f, 0, 0.6f},   // clamped to 1: state 1
        {2, 0, -3, 0, 1.0f},     // clamped to 0: state 2
        {-1, 0, 0, -1, 1.0f},   {0, 5, 0, -1, 1.0f}, {3, 0, 0, -1, 1.0f}, {0, -1, 0.5f, -1, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << ", " << c.second << ", " << c.factor);
        EXPECT_EQ(s.scene.SetEnvironmentState(c.first, c.second, c.factor), c.answer);
        EXPECT_FLOAT_EQ(s.scene.GetEnvironmentState().ambient.r, c.ambient);
    }
    EXPECT_FLOAT_EQ(s.driver.ambient.r, 1.0f);
    PickScene bare;
    EXPECT_EQ(bare.scene.SetEnvironmentState(0, 0, 0.5f), -1);
    EXPECT_EQ(bare.scene.ResetEnvironmentState(), -1);
}

TEST(EnvironmentStates, ResetReappliesAndCopesWithAChangedTerrain) {
    EnvironmentScene s({State(0.2f, {}), State(0.6f, {}), State(1.0f, {})});
    ASSERT_EQ(s.scene.SetEnvironmentState(1, 2, 0.25f), 0);
    s.driver.ambient = Color4(0, 0, 0, 0);
    EXPECT_EQ(s.scene.ResetEnvironmentState(), 0);
    EXPECT_NEAR(s.scene.GetEnvironmentState().ambient.r, 0.7f, 1e-6f);
    EXPECT_NEAR(s.driver.ambient.r, 0.7f, 1.0f / 255);

    // The data changes under the scene: the applied copy stays until reset.
    SEnvironmentState changed = State(0.9f, {});
    ASSERT_TRUE(s.scene.SetEnvironmentStateInfo(2, &changed));
    EXPECT_EQ(s.scene.SetEnvironmentState(1, 2, 0.25f), -1);
    EXPECT_NEAR(s.scene.GetEnvironmentState().ambient.r, 0.7f, 1e-6f);
    EXPECT_EQ(s.scene.ResetEnvironmentState(), 0);
    EXPECT_NEAR(s.scene.GetEnvironmentState().ambient.r, 0.675f, 1e-6f);

    // A new terrain with fewer states: the old selection names none of them.
    s.MakeTerrain(8, 1.0f);
    s.terrain->Data().m_states = {State(0.3f, {}), State(0.5f, {})};
    EXPECT_EQ(s.scene.ResetEnvironmentState(), 0);
    EXPECT_FLOAT_EQ(s.scene.GetEnvironmentState().ambient.r, 0.3f);
    int first = -1, second = -1;
    float factor = -1;
    s.scene.GetEnvironmentSelection(first, second, factor);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(factor, 0.0f);

    // One state: applied whatever the selection.
    EnvironmentScene one({State(0.45f, {})});
    EXPECT_EQ(one.scene.ResetEnvironmentState(), 0);
    EXPECT_FLOAT_EQ(one.scene.GetEnvironmentState().ambient.r, 0.45f);
    one.scene.GetEnvironmentSelection(first, second, factor);
    EXPECT_EQ(factor, 1.0f);
}

TEST(EnvironmentStates, LightTableIsCutAndRebuiltInSlotOrder) {
    EnvironmentScene s(
        {State(0.2f, {}), State(0.4f, {Directional(0, -1, 0, 1), Directional(1, -1, 0, 0.5f), Point(3, 4, 5, 12)})});
    for (int i = 0; i < 5; ++i) s.scene.CreateLight("other");
    s.driver.ClearLog();
    ASSERT_EQ(s.scene.SetEnvironmentState(1, 1, 0), 0);
    ASSERT_EQ(s.scene.GetLightCount(), 3);
    EXPECT_EQ(s.Slots(), (std::vector<int>{0, 1, 2}));
    std::vector<double> disabled;
    for (const voktest::DriverCall& c : s.driver.calls)
        if (c.op == "DisableLight" && c.args[0] < 8) disabled.push_back(c.args[0]);
    // Each removal switches off the slot numbered by the new count.
    EXPECT_EQ(disabled, (std::vector<double>{4, 3, 2, 1}));
    // Lights made again take their record's kind: directional lights stay
    // directional, the point light is placed.
    EXPECT_EQ(s.scene.GetLight(1)->GetType(), uint32_t(LIGHT_DIRECTIONAL));
    EXPECT_EQ(s.scene.GetLight(1)->GetDescription().direction, Vector3(1, -1, 0));
    EXPECT_EQ(s.scene.GetLight(2)->GetType(), uint32_t(LIGHT_POINT));
    EXPECT_EQ(s.scene.GetLight(2)->GetDescription().position, Vector3(3, 4, 5));
    EXPECT_EQ(s.driver.lights[2].range, 12);
    // Light 0 keeps the kind it had (a point light here): placed, not aimed.
    EXPECT_EQ(s.scene.GetLight(0)->GetDescription().position, Vector3(0, -1, 0));
    // The first directional light met adds the one shadow light.
    ASSERT_EQ(s.scene.GetShadowLights().size(), 1u);
    EXPECT_EQ(s.scene.GetShadowLights()[0].position, Vector3(1, -1, 0));
}

TEST(EnvironmentStates, MoreLightsThanTheTableHoldsStopsAtItsSize) {
    std::vector<EnvironmentLight> many;
    for (int i = 0; i < 200; ++i) many.push_back(Directional(0, -1, float(i), 0.1f));
    EnvironmentScene s({State(0.2f, {}), State(0.4f, many)});
    EXPECT_EQ(s.scene.SetEnvironmentState(1, 1, 1), 0);
    EXPECT_EQ(s.scene.GetLightCount(), SceneManager::kLights);
    EXPECT_TRUE(s.scene.DoTerrainSetting());  // adds none past the table either
    EXPECT_EQ(s.scene.GetLightCount(), SceneManager::kLights);
}

TEST(SceneReload, AfterADeviceResetLightsFogAndTexturesComeBack) {
    EnvironmentScene s({State(0.2f, {Directional(0, -1, 0, 1), Point(3, 4, 5, 12)})});
    ASSERT_TRUE(s.scene.DoTerrainSetting());
    s.scene.GetLight(1)->SetSlot(6);
    s.driver.ClearLog();
    s.scene.Reload();
    EXPECT_EQ(s.terrain->Data().GetTextureReloads(), 1);
    EXPECT_EQ(s.driver.Last("Enable")->args[0], 8);
    EXPECT_NEAR(s.driver.ambient.r, 0.2f, 1.0f / 255);
    EXPECT_EQ(s.driver.Last("ClearColor")->args[0], double(0.2f));
    EXPECT_EQ(s.Slots(), (std::vector<int>{0, 1}));
    EXPECT_EQ(s.driver.CountOf("SetLight"), 2);
    EXPECT_TRUE(s.driver.lightInUse[1]);

    // Without terrain nothing is restored.
    PickScene bare;
    bare.scene.CreateLight("l")->SetSlot(0);
    bare.driver.ClearLog();
    bare.scene.Reload();
    EXPECT_TRUE(bare.driver.calls.empty());
}
