/*
 * Lights the surroundings of one crate in two ways: a light-map controller on the middle crate
 * draws a patch, and a small lantern crate carries a point light. Build creates both and ends with
 * an Update at time 0, so the lantern has its place before its light is enabled. Update keeps no
 * state between calls: the lantern's place follows from the time and the middle crate's current
 * position.
 */
#include "apps/vokdemo/LitCrates.h"

#include <cmath>

#include "engine/controllers/ControllerFactory.h"
#include "engine/controllers/ControllerKinds.h"
#include "engine/controllers/kinds/LightMapController.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"

using namespace VokD3D;

namespace {

constexpr float kOrbit = 3.2f;

// Where the terrain gives no height, the ground counts as 0.
float GroundAt(SceneManager* scene, float x, float z) {
    float y = 0.0f;
    return scene->GetTerrainY(x, z, y) ? y : 0.0f;
}

}  // namespace

bool LitCrates::Build(SceneManager* scene, Entity* middle, bool still) {
    if (!scene || !middle) return false;
    m_middle = middle;
    // The patch as an entity's effect method makes it from a texture, then
    // given the demo's look: wide enough to reach the crates beside, warm,
    // turning slowly, with no pulse.
    middle->SetEffectMethod(4, 0, 0, 0, 0, 0, "models\\crate.png");
    auto* map = ControllerCast<ILightMapController>(middle->GetHostController(CONTROLLER_LIGHT_MAP));
    if (!map) return false;
    map->SetSettings(6.0f, 4.5f, 10);
    // The five first values go to parameters 1 to 5 and the four last values to 6 to 9. Still
    // writes the first four into both ranges, so the two colours are equal and nothing fades
    // between them.
    const float first[5] = {1.0f, 0.75f, 0.3f, 0.55f, 0.5f}, last[4] = {1.0f, 0.45f, 0.15f, 0.3f};
    for (int i = 0; i < 5; ++i) map->SetEnvironmentValue(1 + i, first[i]);
    for (int i = 0; i < 4; ++i) map->SetEnvironmentValue(6 + i, still ? first[i] : last[i]);
    // Rotating and pulsing, with a pulse type that keeps the scale: turns.
    const float steps[4] = {still ? 0.0f : 0.6f, 1.0f, 1.0f, 0.0f};
    map->SetRemaining(10, 3, true, steps, 9);

    lantern = scene->CreateEntity("lantern", "models\\crate.tms", 0, 7, 0, false);
    if (!lantern) return false;
    lantern->Scale(0.6f);
    auto* light = CreateControllerAs<IPointLightController>(scene, CONTROLLER_POINT_LIGHT);
    if (!light) return false;
    light->SetControlObject(lantern, nullptr);
    if (!lantern->SetController(light)) {
        delete light;
        return false;
    }
    light->SetParam(Vector3(0, 1.2f, 0), Color4(0.1f, 0.08f, 0.02f, 1), Color4(1.0f, 0.8f, 0.35f, 1),
                    Color4(0.4f, 0.4f, 0.3f, 1), 9.0f, 0.6f, 0.15f, 0.0f, 0.0f, 0.0f);
    Update(scene, 0.0f);
    light->Enable(true);
    return true;
}

void LitCrates::Update(SceneManager* scene, float t) {
    if (!lantern || !m_middle) return;
    const Vector3 centre = m_middle->GetTranslate();
    // The angle is in radians, so one circle takes 2π / 1.5, about 4.19 units of t. At t = 0 the
    // lantern stands 3.2 along x from the centre.
    const float a = t * 1.5f;
    const float x = centre.x + kOrbit * std::cos(a), z = centre.z + kOrbit * std::sin(a);
    lantern->Translate(x, GroundAt(scene, x, z) + 0.35f, z);
    lantern->RegisterUpdate();
}

int LitCrates::PatchTriangles() const {
    auto* map =
        m_middle ? dynamic_cast<LightMapController*>(m_middle->GetHostController(CONTROLLER_LIGHT_MAP)) : nullptr;
    return map ? map->GetTriangleCount() : 0;
}
