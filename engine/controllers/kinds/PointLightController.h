// A point light that follows its object, for a while or for good. The light
// belongs to the scene manager, which may delete it at any time (a scene
// reset, RemoveAllLights); the controller sees that through its LightRef and
// makes the light again while it is still wanted.
#pragma once
#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/Color4.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/scene/Light.h"

namespace VokD3D {

class SceneManager;
class TNode;

class PointLightController : public IPointLightController {
public:
    PointLightController() = default;
    ~PointLightController() override;

    // Binds an entity (the node the light follows); nothing is created yet.
    // The file is not used.
    void SetControlObject(IObject* object, const char* file) override;
    // Takes effect at the next Enable (true).
    void SetParam(const Vector3& offset, const Color4& ambient, const Color4& diffuse, const Color4& specular,
                  float range, float attenuation0, float attenuation1, float attenuation2, float lifetime,
                  float extra) override;
    void CopyParam(IPointLightController& other) const;
    // True creates the light when there is none, pushes the parameters and
    // starts the lifetime; false lets a light with a lifetime expire at the
    // next update and leaves an endless one on. The enabled flag stays, so
    // the update keeps running either way.
    void Enable(bool on) override;
    void PreUpdate(float dt) override;
    const char* GetName() const override { return "PointLight"; }

    Light* GetLight() const { return m_light.Get(); }
    bool IsWanted() const { return m_wanted; }
    float GetElapsed() const { return m_elapsed; }
    TNode* GetNode() const { return m_node; }

private:
    void RemoveLight();

    TNode* m_node = nullptr;
    SceneManager* m_scene = nullptr;
    LightRef m_light;
    Vector3 m_offset;
    Color4 m_ambient{0, 0, 0, 0}, m_diffuse{0, 0, 0, 0}, m_specular{0, 0, 0, 0};
    float m_range = 0.0f;
    float m_attenuation[3] = {0, 0, 0};
    float m_lifetime = 0.0f;
    float m_extra = 0.0f;
    float m_elapsed = 0.0f;
    bool m_wanted = false;
};

}  // namespace VokD3D
