// The scene's lighting: a packed table of up to 64 lights, the eight
// hardware lights handed to the point lights in view, the fog values, the
// shadow lights and the terrain's environment state (chosen or blended)
// with what it sets up on the driver. The scene manager owns one and
// forwards to it; the scene lends the driver, the current camera and the
// terrains, and the lights made here belong to it.
#pragma once
#include <vector>

#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/math/Color4.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/scene/TerrainSeam.h"

namespace VokD3D {

class IMultiMediaDriver;
class Light;
class SceneManager;

class SceneLights {
public:
    static constexpr int kLights = 64;
    struct SShadowLight {
        Vector3 position;
        Color4 colour;
        bool flag = false;
    };

    // Reads nothing from the scene until it is used.
    explicit SceneLights(SceneManager& scene);
    // Lights still in the table are deleted without a driver call.
    ~SceneLights();
    SceneLights(const SceneLights&) = delete;
    SceneLights& operator=(const SceneLights&) = delete;

    // ---- the light table ----------------------------------------------------
    // Null when the table already holds 64 lights; the name is not kept.
    Light* CreateLight(const String& name);
    void RemoveLight(Light* light);
    // Switches each light's hardware slot off, then deletes it.
    void RemoveAllLights();
    // Deletes every light without a driver call (a fresh start).
    void ForgetAllLights();
    // Hands the free hardware lights to the point lights in the current
    // camera's view, first come first served, and takes them back from those
    // out of view.
    void UpdateLights();
    int GetLightCount() const { return m_lightCount; }
    Light* GetLight(int i) const { return i >= 0 && i < kLights ? m_lights[i] : nullptr; }

    // ---- shadow lights --------------------------------------------------------
    // Appended unless one with the same position and colour is listed.
    void AddShadowLight(const Vector3& position, const Color4& colour, bool flag);
    const std::vector<SShadowLight>& GetShadowLights() const { return m_shadowLights; }
    void ClearShadowLights() { m_shadowLights.clear(); }

    // ---- fog -------------------------------------------------------------------
    // Stores the fog values (no driver call).
    void SetFog(int mode, Color4 colour, float density, float start, float end);
    // Hands the fog to the driver and the terrains; stores nothing.
    void Fog(int mode, Color4 colour, float density, float start, float end);
    int GetFogMode() const { return m_fogMode; }
    Color4 GetFogColor() const { return m_fogColour; }
    float GetFogDensity() const { return m_fogDensity; }
    float GetFogStart() const { return m_fogStart; }
    float GetFogEnd() const { return m_fogEnd; }

    // ---- environment states -------------------------------------------------------
    // First set-up of a terrain's environment: state 0, its lights and fog.
    // Nothing (and true) for data without an environment.
    bool SetUpEnvironment(ITerrainData* data);
    // Applies state first, second or their blend (factor clamped to 0..1) of
    // the editable terrain; -1 when refused (no terrain data, indices out of
    // range, nothing new).
    int SetEnvironmentState(int first, int second, float factor);
    // Applies the current selection again (after a device reset); a
    // selection the current terrain no longer has falls back to state 0.
    int ResetEnvironmentState();
    // After a lost device: terrain textures, ambient light, clear colour, fog
    // and the lights again.
    void Reload();
    // Back to state 0 with no blend (between scenes).
    void ResetSelection() {
        m_envFirst = m_envSecond = 0;
        m_envFactor = 0.0f;
    }
    const SEnvironmentState& GetEnvironmentState() const { return m_environment; }
    void GetEnvironmentSelection(int& first, int& second, float& factor) const {
        first = m_envFirst;
        second = m_envSecond;
        factor = m_envFactor;
    }

private:
    IMultiMediaDriver* Driver() const;
    // Pushes the environment state to the driver, the fog and the lights;
    // -1 without a driver.
    int UpdateEnvironmentState();
    // The light settings of a record: colours, then direction (type 1) or
    // position and attenuation (type 0).
    void ApplyLightRecord(Light* light, const EnvironmentLight& record);

    SceneManager& m_scene;
    Light* m_lights[kLights] = {};
    int m_lightCount = 0;
    std::vector<SShadowLight> m_shadowLights;
    int m_fogMode = 0;
    Color4 m_fogColour{1, 1, 1, 0};
    float m_fogStart = 0.0f, m_fogEnd = 1.0f, m_fogDensity = 0.001f;
    SEnvironmentState m_environment;
    int m_envFirst = 0, m_envSecond = 0;
    float m_envFactor = 0.0f;
};

}  // namespace VokD3D
