// A scene light: the hardware light description the driver takes, the
// bounding sphere the frame tests against the view, and the hardware slot
// it holds. The scene manager keeps up to 64 in its table; the driver has
// eight hardware lights. Setters only mark the light for the next Apply when
// a value really changes.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/foundation/math/Sphere.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/foundation/render/RenderRecords.h"

namespace VokD3D {

class SceneManager;

class Light {
public:
    explicit Light(SceneManager* scene) : m_scene(scene), m_lifeToken(std::make_shared<Light*>(this)) {
        m_light.range = 1.0f;
    }
    // The scene deletes its lights (RemoveLight, RemoveAllLights, Release)
    // whoever else still points at them: holders keep a LightRef.
    ~Light() { *m_lifeToken = nullptr; }
    Light(const Light&) = delete;
    Light& operator=(const Light&) = delete;

    void SetAmbient(const Vector3& c) { SetAmbient(c.x, c.y, c.z); }
    void SetAmbient(float r, float g, float b) { SetColour(m_light.ambient, r, g, b); }
    void SetDiffuse(const Vector3& c) { SetDiffuse(c.x, c.y, c.z); }
    void SetDiffuse(float r, float g, float b) { SetColour(m_light.diffuse, r, g, b); }
    void SetSpecular(const Vector3& c) { SetSpecular(c.x, c.y, c.z); }
    void SetSpecular(float r, float g, float b) { SetColour(m_light.specular, r, g, b); }
    // Also the centre of the bounding sphere.
    void SetPosition(const Vector3& p) { SetPosition(p.x, p.y, p.z); }
    void SetPosition(float x, float y, float z);
    void SetDirection(float x, float y, float z);
    // A new range is also the radius of the bounding sphere.
    void SetAttenuation(float range, float a0, float a1, float a2);
    // 0 point, 1 directional, 2 spot.
    void SetType(uint32_t type);

    // Pushes the description to the light's hardware slot while the light
    // is marked and holds a slot.
    void Apply();
    // Switches the hardware slot off (also with no slot: the driver ignores
    // it).
    void Remove();

    const S_LIGHT& GetDescription() const { return m_light; }
    uint32_t GetType() const { return m_light.type; }
    bool IsUpdated() const { return m_updated; }
    int32_t GetSlot() const { return m_slot; }
    void SetSlot(int32_t slot) { m_slot = slot; }
    int32_t GetTableIndex() const { return m_tableIndex; }
    void SetTableIndex(int32_t index) { m_tableIndex = index; }
    Sphere GetBoundingSphere() const { return Sphere(m_basePosition, m_baseRange); }
    const std::shared_ptr<Light*>& GetLifeToken() const { return m_lifeToken; }

private:
    void SetColour(Color4& colour, float r, float g, float b);

    bool m_updated = true;
    S_LIGHT m_light;
    float m_baseRange = 1.0f;
    Vector3 m_basePosition;
    int32_t m_slot = -1;
    int32_t m_tableIndex = -1;
    SceneManager* m_scene;
    std::shared_ptr<Light*> m_lifeToken;
};

// A light the scene manager owns, as seen by someone who made it: null once
// the scene has deleted it.
class LightRef {
public:
    LightRef() = default;
    explicit LightRef(Light* light) : m_token(light ? light->GetLifeToken() : nullptr) {}
    Light* Get() const { return m_token ? *m_token : nullptr; }
    explicit operator bool() const { return Get() != nullptr; }
    void Reset() { m_token.reset(); }

private:
    std::shared_ptr<Light*> m_token;
};

}  // namespace VokD3D
