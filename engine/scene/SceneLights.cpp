/*
 * Holds the scene's lights, fog and current environment state and passes them to the driver.
 * SetUpEnvironment builds the lights from the terrain's state 0. SetEnvironmentState and
 * ResetEnvironmentState choose or blend two states into m_environment, which
 * UpdateEnvironmentState then applies, and Reload sends that same state again. UpdateLights gives
 * point lights a driver slot while they are in view. A light therefore carries two separate
 * numbers: its index in the table here and its slot in the driver.
 */
#include "engine/scene/SceneLights.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/SceneManager.h"

namespace VokD3D {

namespace {

String EnvironmentLightName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "DirectionLight%d", i);
    return String(name);
}

const Color4 kShadowLightColour(100, 100, 100, 0.3f);

}  // namespace

SceneLights::SceneLights(SceneManager& scene) : m_scene(scene) {}

// The table owns its lights, so they are deleted with it.
SceneLights::~SceneLights() { ForgetAllLights(); }

IMultiMediaDriver* SceneLights::Driver() const { return m_scene.GetDriver(); }

// ---- the light table -----------------------------------------------------------------

Light* SceneLights::CreateLight(const String&) {
    // Entries below m_lightCount are in use and the next light goes right behind them. A full
    // table or a failed allocation gives null, which callers have to check.
    if (m_lightCount < 0 || m_lightCount >= kLights) return nullptr;
    Light* light = new (std::nothrow) Light(&m_scene);
    if (!light) return nullptr;
    light->SetTableIndex(m_lightCount);
    m_lights[m_lightCount++] = light;
    return light;
}

// Takes one light out and closes the gap, so the used entries stay contiguous. The driver call
// comes first because it needs the table index, which is gone once the light is deleted.
void SceneLights::RemoveLight(Light* light) {
    if (!light) return;
    if (Driver() && light->GetTableIndex() >= 0) Driver()->RemoveIrrLight(unsigned(light->GetTableIndex()));
    const auto end = std::begin(m_lights) + m_lightCount;
    const auto it = std::find(std::begin(m_lights), end, light);
    if (it == end) return;
    light->Remove();
    delete light;
    // Removing entry 1 of 4 moves entries 2 and 3 down to 1 and 2.
    std::move(it + 1, end, it);
    --m_lightCount;
    // After the move the last pointer stands in the table twice. RemoveAllLights and
    // ForgetAllLights walk the whole array, so a leftover copy would be deleted a second time.
    m_lights[m_lightCount] = nullptr;
    // The lights that moved down take their new place as their index, or the
    // next light made would share an index with one of them and its removal
    // would free the other's driver slot.
    for (int i = int(it - std::begin(m_lights)); i < m_lightCount; ++i)
        if (m_lights[i]) m_lights[i]->SetTableIndex(i);
}

void SceneLights::RemoveAllLights() {
    for (Light*& light : m_lights) {
        if (!light) continue;
        light->Remove();
        delete light;
        light = nullptr;
    }
    m_lightCount = 0;
}

// Shares the driver's eight lights among the point lights by visibility. A light whose bounding
// sphere is in view gets a free slot, and one that has left the view gives its slot back. Slots
// freed late in the loop can serve lights further down the table in the same call, while earlier
// ones wait for the next.
void SceneLights::UpdateLights() {
    Camera* camera = m_scene.GetCurrentCamera();
    if (!camera || !Driver()) return;
    for (int i = 0; i < m_lightCount; ++i) {
        Light* light = m_lights[i];
        // Directional and spot lights keep the slot the set-up gave them.
        if (!light || light->GetType() != LIGHT_POINT) continue;
        const Sphere sphere = light->GetBoundingSphere();
        if (camera->IsSphereVisible(sphere.GetRadius(), sphere.GetCenter())) {
            // Already has a valid slot, so it is not sent again.
            if (light->GetSlot() >= 0 && light->GetSlot() < 8) continue;
            const int free = Driver()->GetFreeLight();
            if (free < 0) continue;  // all eight taken: next frame
            S_LIGHT description = light->GetDescription();
            Driver()->SetLight(unsigned(free), description);
            light->SetSlot(free);
            light->Apply();
        } else if (light->GetSlot() >= 0) {
            // The driver needs the old slot number, so the light is disabled before -1 marks it as
            // having none.
            Driver()->DisableLight(unsigned(light->GetSlot()));
            light->SetSlot(-1);
        }
    }
}

// Deletes the lights without calling Remove on them first, unlike RemoveAllLights.
void SceneLights::ForgetAllLights() {
    for (Light*& light : m_lights) {
        delete light;
        light = nullptr;
    }
    m_lightCount = 0;
}

// The flag takes no part in the comparison: adding the same position and colour again keeps the
// first flag.
void SceneLights::AddShadowLight(const Vector3& position, const Color4& colour, bool flag) {
    for (const SShadowLight& s : m_shadowLights)
        if (s.position == position && s.colour == colour) return;
    m_shadowLights.push_back(SShadowLight{position, colour, flag});
}

// ---- environment set-up ---------------------------------------------------------------

bool SceneLights::SetUpEnvironment(ITerrainData* data) {
    // Having no environment to set up counts as success. When the data has one but lists no
    // states, m_environment is used as it stands.
    if (!data || !data->HasEnvironment()) return true;
    if (data->GetEnvironmentStateCount() >= 1) data->GetEnvironmentStateInfo(0, &m_environment);
    const SEnvironmentState& state = m_environment;
    if (Driver()) {
        Driver()->Enable(8);
        Driver()->AmbientLight(state.ambient.r, state.ambient.g, state.ambient.b, state.ambient.a);
    }
    int directionalSlot = 0;
    for (size_t i = 0; i < state.lights.size(); ++i) {
        const EnvironmentLight& record = state.lights[i];
        Light* light = CreateLight(EnvironmentLightName(int(i)));
        if (!light) continue;
        light->SetAmbient(record.ambient[0], record.ambient[1], record.ambient[2]);
        light->SetDiffuse(record.diffuse[0], record.diffuse[1], record.diffuse[2]);
        light->SetSpecular(record.specular[0], record.specular[1], record.specular[2]);
        if (record.IsDirectional()) {
            light->SetType(LIGHT_DIRECTIONAL);
            // For a directional light the record's position holds the direction.
            light->SetDirection(record.position[0], record.position[1], record.position[2]);
            light->SetSlot(directionalSlot++);
            light->Apply();
            // The list is empty for the first directional light only, so that one alone becomes
            // the shadow light here.
            if (m_shadowLights.empty())
                AddShadowLight(Vector3(record.position[0], record.position[1], record.position[2]), kShadowLightColour,
                               true);
        } else {
            // A point light gets its hardware light from UpdateLights once
            // it is in view.
            light->SetType(LIGHT_POINT);
            light->SetPosition(record.position[0], record.position[1], record.position[2]);
            light->SetAttenuation(record.range, record.attenuation[0], record.attenuation[1], record.attenuation[2]);
        }
    }
    if (state.fogMode != 0) {
        if (Driver()) Driver()->Enable(5);
        SetFog(state.fogMode, state.fogColour, state.fogDensity, state.fogStart, state.fogEnd);
        // SetFog only stores the values; this call sends them to the driver and the terrains.
        Fog(m_fogMode, m_fogColour, m_fogDensity, m_fogStart, m_fogEnd);
        if (Driver()) Driver()->ClearColor(state.fogColour.r, state.fogColour.g, state.fogColour.b, state.fogColour.a);
    } else {
        if (Driver()) {
            Driver()->Disable(5);
            Driver()->ClearColor(1, 1, 1, 0);
        }
        SetFog(0, Color4(1, 1, 1, 0), 0.001f, 0.0f, 1.0f);
    }
    return true;
}

// ---- fog ----------------------------------------------------------------------------------

void SceneLights::SetFog(int mode, Color4 colour, float density, float start, float end) {
    // Stores only. Callers follow with Fog when the driver has to know.
    m_fogMode = mode;
    m_fogColour = colour;
    m_fogDensity = density;
    m_fogStart = start;
    m_fogEnd = end;
}

// Sends fog to the driver and the far distance to both terrains. Without a driver the terrains are
// not told either.
void SceneLights::Fog(int mode, Color4 colour, float density, float start, float end) {
    IMultiMediaDriver* driver = Driver();
    if (!driver) return;
    const float c[4] = {colour.r, colour.g, colour.b, colour.a};
    driver->Fog(static_cast<unsigned>(mode), c, start, end, density);
    if (ITerrain* terrain = m_scene.GetTerrain()) terrain->UpdateFog(end);
    if (ITerrain* clay = m_scene.GetClayTerrain()) clay->UpdateFog(end);
}

// ---- switching states ------------------------------------------------------------------

int SceneLights::SetEnvironmentState(int first, int second, float factor) {
    // Returns 0 when a selection was taken and -1 when nothing changed, so -1 also covers asking
    // for the selection already in force.
    ITerrainData* data = m_scene.GetTerrainData();
    if (!m_scene.GetTerrain() || !data) return -1;
    if (!(factor >= 0.0f)) factor = 0.0f;  // NaN too
    if (factor > 1.0f) factor = 1.0f;
    // Compared after clamping: a factor of 1.7 following 1.0 with the same states is no change.
    if ((first == m_envFirst && second == m_envSecond && factor == m_envFactor) || first < 0) return -1;
    const int count = data->GetEnvironmentStateCount();
    if (first >= count || second < 0 || second >= count) return -1;
    SEnvironmentState a, b;
    // Both states are read into locals first, so a failed read leaves m_environment as it was.
    if (!data->GetEnvironmentStateInfo(first, &a) || !data->GetEnvironmentStateInfo(second, &b)) return -1;
    // At either end of the range the state is copied whole; blending is for factors strictly
    // between 0 and 1.
    if (factor == 0.0f) m_environment = a;
    else if (factor == 1.0f) m_environment = b;
    else m_environment = BlendEnvironmentStates(a, b, factor);
    UpdateEnvironmentState();
    m_envFirst = first;
    m_envSecond = second;
    m_envFactor = factor;
    return 0;
}

// Applies the remembered selection to the terrain now loaded. With only a clay terrain that has
// data, the present m_environment is applied again.
int SceneLights::ResetEnvironmentState() {
    if (ITerrainData* data = m_scene.GetTerrainData()) {
        const int count = data->GetEnvironmentStateCount();
        if (count == 1) {
            m_envFirst = m_envSecond = 0;
            m_envFactor = 1.0f;
        }
        // A selection made on an earlier terrain may name states this one
        // does not have.
        if (m_envFirst < 0 || m_envFirst >= count || m_envSecond < 0 || m_envSecond >= count) {
            // A selection of states 3 and 4 on a terrain with two states falls back to state 0
            // alone.
            m_envFirst = m_envSecond = 0;
            m_envFactor = 0.0f;
        }
        SEnvironmentState a, b;
        // With no states, or when a read fails, m_environment keeps its contents and is still
        // applied below.
        if (count > 0 && data->GetEnvironmentStateInfo(m_envFirst, &a) &&
            data->GetEnvironmentStateInfo(m_envSecond, &b)) {
            if (m_envFactor == 0.0f) m_environment = a;
            else if (m_envFactor == 1.0f) m_environment = b;
            else m_environment = BlendEnvironmentStates(a, b, m_envFactor);
        }
        UpdateEnvironmentState();
        return 0;
    }
    if (m_scene.GetClayTerrain() && m_scene.GetClayTerrain()->GetData()) {
        UpdateEnvironmentState();
        return 0;
    }
    return -1;
}

// Branches on the light's own type, not the record's, so the type has to be set before this is
// called.
void SceneLights::ApplyLightRecord(Light* light, const EnvironmentLight& record) {
    light->SetAmbient(record.ambient[0], record.ambient[1], record.ambient[2]);
    light->SetDiffuse(record.diffuse[0], record.diffuse[1], record.diffuse[2]);
    light->SetSpecular(record.specular[0], record.specular[1], record.specular[2]);
    const Vector3 p(record.position[0], record.position[1], record.position[2]);
    if (light->GetType() == LIGHT_DIRECTIONAL) {
        light->SetDirection(p.x, p.y, p.z);
        if (m_shadowLights.empty()) AddShadowLight(p, kShadowLightColour, true);
    } else if (light->GetType() == LIGHT_POINT) {
        light->SetPosition(p);
        light->SetAttenuation(record.range, record.attenuation[0], record.attenuation[1], record.attenuation[2]);
    }
}

// Brings driver, fog and light table into line with m_environment. The table is cut back to one
// light, refilled to the number of records, and then each light is loaded from the record at its
// own index.
int SceneLights::UpdateEnvironmentState() {
    if (!Driver()) return -1;
    const SEnvironmentState& state = m_environment;
    SetFog(state.fogMode, state.fogColour, state.fogDensity, state.fogStart, state.fogEnd);
    Driver()->AmbientLight(state.ambient.r, state.ambient.g, state.ambient.b, state.ambient.a);
    Fog(m_fogMode, m_fogColour, m_fogDensity, m_fogStart, m_fogEnd);
    Driver()->ClearColor(m_fogColour.r, m_fogColour.g, m_fogColour.b, m_fogColour.a);
    // Emptied before the records are applied, so that ApplyLightRecord can take the new state's
    // first directional light as the shadow light.
    m_shadowLights.clear();
    while (m_lightCount > 1) {
        // RemoveLight lowers the count, so the next line names the index just vacated: of three
        // lights, 2 is removed and disabled, then 1, and light 0 stays. The loop ends only because
        // no entry below m_lightCount is null.
        RemoveLight(m_lights[m_lightCount - 1]);
        Driver()->DisableLight(unsigned(m_lightCount));
    }
    // The table holds 64 lights and a state may name up to 255: stop when
    // the table is full instead of asking for ever.
    const int firstNew = m_lightCount;
    while (m_lightCount < int(state.lights.size()))
        if (!CreateLight(EnvironmentLightName(m_lightCount))) break;
    // A light made again here is an environment light of its record's kind.
    for (int i = firstNew; i < m_lightCount && i < int(state.lights.size()); ++i)
        if (m_lights[i])
            m_lights[i]->SetType(state.lights[size_t(i)].IsDirectional() ? LIGHT_DIRECTIONAL : LIGHT_POINT);
    int slot = 0;
    for (size_t i = 0; i < state.lights.size(); ++i) {
        // Records beyond a full table have no light and are skipped.
        if (int(i) >= m_lightCount || !m_lights[i]) continue;
        ApplyLightRecord(m_lights[i], state.lights[i]);
        // The slot is given before Apply, as elsewhere in this code.
        m_lights[i]->SetSlot(slot++);
        m_lights[i]->Apply();
    }
    return 0;
}

// ---- after a device reset ----------------------------------------------------------------

void SceneLights::Reload() {
    // Without a terrain nothing is restored. Otherwise the stored environment is sent to the
    // driver again; no lights are created or deleted.
    if (!m_scene.GetTerrain()) return;
    if (ITerrainData* data = m_scene.GetTerrainData()) data->ReloadMaterialTextures();
    if (!Driver()) return;
    const SEnvironmentState& state = m_environment;
    Driver()->Enable(8);
    Driver()->AmbientLight(state.ambient.r, state.ambient.g, state.ambient.b, state.ambient.a);
    Driver()->ClearColor(state.fogColour.r, state.fogColour.g, state.fogColour.b, state.fogColour.a);
    SetFog(state.fogMode, state.fogColour, state.fogDensity, state.fogStart, state.fogEnd);
    // Slots are dealt out afresh from 0 in table order, replacing those UpdateLights had assigned.
    int slot = 0;
    for (int i = 0; i < m_lightCount; ++i) {
        if (!m_lights[i]) continue;
        m_lights[i]->SetSlot(slot++);
        m_lights[i]->Apply();
    }
}

}  // namespace VokD3D
