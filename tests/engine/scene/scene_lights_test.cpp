// The light table, fog and environment selection on their own: a lighting
// object beside a bare scene that only lends the driver, camera and terrain,
// so the table's packing and the hardware-light hand-out are seen without the
// scene's own table in the way.
#include <gtest/gtest.h>

#include "engine/scene/FlatTerrain.h"
#include "engine/scene/Light.h"
#include "engine/scene/SceneLights.h"
#include "tests/engine/scene/PickScene.h"

using namespace VokD3D;
using voktest::PickScene;

namespace {

std::vector<int> Indices(const SceneLights& lights) {
    std::vector<int> out;
    for (int i = 0; i < lights.GetLightCount(); ++i) out.push_back(lights.GetLight(i)->GetTableIndex());
    return out;
}

}  // namespace

TEST(SceneLightsAlone, TheTableStaysPackedAndHoldsSixtyFour) {
    PickScene s;
    SceneLights lights(s.scene);
    Light* made[SceneLights::kLights];
    for (Light*& l : made) ASSERT_NE(l = lights.CreateLight("l"), nullptr);
    EXPECT_EQ(lights.CreateLight("one too many"), nullptr);
    EXPECT_EQ(lights.GetLightCount(), 64);
    EXPECT_EQ(s.scene.GetLightCount(), 0) << "the scene's own table is another one";
    EXPECT_EQ(lights.GetLight(-1), nullptr);
    EXPECT_EQ(lights.GetLight(64), nullptr);

    // Removing from the front, the middle and the end: the rest move down in
    // order, the freed place at the end is empty, and room is made again.
    lights.RemoveLight(made[0]);
    lights.RemoveLight(made[30]);
    lights.RemoveLight(made[63]);
    ASSERT_EQ(lights.GetLightCount(), 61);
    EXPECT_EQ(lights.GetLight(0), made[1]);
    EXPECT_EQ(lights.GetLight(29), made[31]);
    EXPECT_EQ(lights.GetLight(60), made[62]);
    EXPECT_EQ(lights.GetLight(61), nullptr);
    Light* again = lights.CreateLight("again");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetTableIndex(), 61);
    EXPECT_EQ(lights.GetLight(61), again);

    // Forgetting deletes without a word to the driver; removing all switches
    // every slot off first.
    s.driver.ClearLog();
    lights.ForgetAllLights();
    EXPECT_EQ(lights.GetLightCount(), 0);
    EXPECT_TRUE(s.driver.calls.empty());
    for (int i = 0; i < 3; ++i) lights.CreateLight("l")->SetSlot(i);
    EXPECT_EQ(Indices(lights), (std::vector<int>{0, 1, 2}));
    lights.RemoveAllLights();
    EXPECT_EQ(lights.GetLightCount(), 0);
    EXPECT_EQ(s.driver.CountOf("DisableLight"), 3);
    // Lights left in the table go with the object (the leak checker sees it).
    lights.CreateLight("kept");
}

// Every light's index is its place in the table after a removal: a light
// made afterwards shares none, and removing it frees its own driver slot
// only.
TEST(SceneLightsAlone, IndicesFollowThePlacesAfterARemoval) {
    PickScene s;
    SceneLights lights(s.scene);
    Light* a = lights.CreateLight("a");
    lights.CreateLight("b");
    lights.CreateLight("c");
    lights.RemoveLight(a);
    EXPECT_EQ(Indices(lights), (std::vector<int>{0, 1}));
    Light* d = lights.CreateLight("d");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Indices(lights), (std::vector<int>{0, 1, 2}));
    s.driver.ClearLog();
    lights.RemoveLight(d);
    ASSERT_EQ(s.driver.CountOf("RemoveIrrLight"), 1);
    EXPECT_EQ(s.driver.Last("RemoveIrrLight")->args, (std::vector<double>{2}));
    EXPECT_EQ(Indices(lights), (std::vector<int>{0, 1}));
}

TEST(SceneLightsAlone, EightHardwareLightsGoFirstComeFirstServed) {
    PickScene s;
    SceneLights lights(s.scene);
    // Without a current camera nothing is handed out.
    Light* early = lights.CreateLight("p");
    early->SetPosition(0, 0, -20);
    lights.UpdateLights();
    EXPECT_EQ(early->GetSlot(), -1);
    lights.RemoveLight(early);

    s.scene.SetCurrentCamera(s.MakeCamera(0, Vector3(0, 0, 0), Vector3(0, 0, -10)));
    Light* points[12];
    for (int i = 0; i < 12; ++i) {
        points[i] = lights.CreateLight("p");
        points[i]->SetPosition(float(i) - 6, 0, -20);
        points[i]->SetAttenuation(1, 1, 0, 0);
    }
    s.driver.ClearLog();
    lights.UpdateLights();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(points[i]->GetSlot(), i);
    for (int i = 8; i < 12; ++i) EXPECT_EQ(points[i]->GetSlot(), -1) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.driver.lights[i].position, Vector3(float(i) - 6, 0, -20)) << i;

    // Two leave the view: both slots come back and go, in table order, to
    // the first two that waited.
    points[1]->SetPosition(0, 0, 50);
    points[5]->SetPosition(0, 0, 50);
    lights.UpdateLights();
    EXPECT_EQ(points[1]->GetSlot(), -1);
    EXPECT_EQ(points[5]->GetSlot(), -1);
    EXPECT_EQ(points[8]->GetSlot(), 1);
    EXPECT_EQ(points[9]->GetSlot(), 5);
    EXPECT_EQ(points[10]->GetSlot(), -1);
    // A frame with nothing changed hands out nothing.
    s.driver.ClearLog();
    lights.UpdateLights();
    EXPECT_EQ(s.driver.CountOf("SetLight"), 0);
    EXPECT_EQ(s.driver.CountOf("DisableLight"), 0);
}

TEST(SceneLightsAlone, FogIsStoredApartFromWhatTheDriverIsTold) {
    PickScene s;
    SceneLights lights(s.scene);
    EXPECT_EQ(lights.GetFogMode(), 0);
    EXPECT_EQ(lights.GetFogEnd(), 1.0f);
    lights.SetFog(3, Color4(0.5f, 0.25f, 1, 1), 0.02f, 5, 50);
    EXPECT_EQ(s.driver.CountOf("Fog"), 0);
    EXPECT_EQ(lights.GetFogMode(), 3);
    EXPECT_EQ(lights.GetFogColor(), Color4(0.5f, 0.25f, 1, 1));
    EXPECT_EQ(lights.GetFogDensity(), 0.02f);
    EXPECT_EQ(lights.GetFogStart(), 5.0f);
    EXPECT_EQ(lights.GetFogEnd(), 50.0f);

    FlatTerrain* terrain = s.MakeTerrain(4, 1.0f);
    lights.Fog(1, Color4(1, 1, 1, 1), 0.5f, 2, 77);
    EXPECT_EQ(s.driver.CountOf("Fog"), 1);
    EXPECT_EQ(terrain->GetFogEnd(), 77.0f);
    EXPECT_EQ(lights.GetFogEnd(), 50.0f) << "Fog stores nothing";
    EXPECT_EQ(s.scene.GetFogEnd(), 1.0f) << "the scene's own fog is another one";
}

TEST(SceneLightsAlone, EnvironmentSelectionNeedsTheEditableTerrain) {
    PickScene s;
    SceneLights lights(s.scene);
    EXPECT_EQ(lights.SetEnvironmentState(0, 0, 0.5f), -1);
    EXPECT_EQ(lights.ResetEnvironmentState(), -1);
    EXPECT_TRUE(lights.SetUpEnvironment(nullptr));

    s.MakeTerrain(4, 1.0f);
    SEnvironmentState a, b;
    a.ambient = Color4(0.2f, 0.2f, 0.2f, 1);
    b.ambient = Color4(0.6f, 0.6f, 0.6f, 1);
    s.terrain->Data().m_states = {a, b};
    EXPECT_EQ(lights.SetEnvironmentState(0, 1, 0.5f), 0);
    int first = -1, second = -1;
    float factor = -1;
    lights.GetEnvironmentSelection(first, second, factor);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(factor, 0.5f);
    EXPECT_NEAR(lights.GetEnvironmentState().ambient.r, 0.4f, 1e-6f);
    EXPECT_EQ(lights.SetEnvironmentState(0, 1, 0.5f), -1) << "nothing new";
    EXPECT_EQ(lights.SetEnvironmentState(0, 2, 0.5f), -1) << "no such state";
    lights.ResetSelection();
    lights.GetEnvironmentSelection(first, second, factor);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(factor, 0.0f);
}
