/*
 * Keeps one scene light at the bound entity's position plus an offset. SetControlObject and
 * SetParam only store values; Enable (true) makes the light and pushes them, and PreUpdate then
 * moves it, counts its lifetime and removes it at the end. m_wanted tells PreUpdate whether a
 * missing light should be made again.
 */
#include "engine/controllers/kinds/PointLightController.h"

#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"

namespace VokD3D {

PointLightController::~PointLightController() { RemoveLight(); }

void PointLightController::SetControlObject(IObject* object, const char* file) {
    (void)file;
    IController::SetControlObject(object, nullptr);
    if (!object) return;
    if (auto* entity = dynamic_cast<Entity*>(object)) {
        m_node = entity;
        m_scene = entity->GetSceneManager();
    }
}

void PointLightController::SetParam(const Vector3& offset, const Color4& ambient, const Color4& diffuse,
                                    const Color4& specular, float range, float attenuation0, float attenuation1,
                                    float attenuation2, float lifetime, float extra) {
    m_offset = offset;
    m_ambient = ambient;
    m_diffuse = diffuse;
    m_specular = specular;
    m_range = range;
    m_attenuation[0] = attenuation0;
    m_attenuation[1] = attenuation1;
    m_attenuation[2] = attenuation2;
    m_lifetime = lifetime;
    m_extra = extra;
}

void PointLightController::CopyParam(IPointLightController& other) const {
    other.SetParam(m_offset, m_ambient, m_diffuse, m_specular, m_range, m_attenuation[0], m_attenuation[1],
                   m_attenuation[2], m_lifetime, m_extra);
}

void PointLightController::Enable(bool on) {
    if (!on) {
        m_wanted = false;
        // Makes the lifetime test in the next PreUpdate succeed at once. With a lifetime of 0 that
        // test is skipped, so the light stays, but it is not made again if the scene deletes it.
        m_elapsed = m_lifetime;
        return;
    }
    if (!m_node) return;
    // Wanted from here on, also when the table is full now: the update
    // tries again every frame.
    m_wanted = true;
    Light* light = m_light.Get();
    if (!light && m_scene) {
        light = m_scene->CreateLight(m_node->GetNameRef());
        if (!light) return;
        m_light = LightRef(light);
        if (light->GetType() != LIGHT_POINT) light->SetType(LIGHT_POINT);
        m_scene->UpdateLights();
    }
    if (!light) return;
    light->SetPosition(m_node->GetTranslate() + m_offset);
    light->SetAmbient(m_ambient.r, m_ambient.g, m_ambient.b);
    light->SetDiffuse(m_diffuse.r, m_diffuse.g, m_diffuse.b);
    light->SetSpecular(m_specular.r, m_specular.g, m_specular.b);
    light->SetAttenuation(m_range, m_attenuation[0], m_attenuation[1], m_attenuation[2]);
    light->Apply();
    // Reached only with a light in hand, so a light made late or made again gets its full
    // lifetime.
    m_elapsed = 0.0f;
}

void PointLightController::PreUpdate(float dt) {
    m_elapsed += dt;
    Light* light = m_light.Get();
    if (!light) {
        if (m_wanted) Enable(true);
        return;
    }
    // With a lifetime of 2 and a dt of 0.5, the fourth update after Enable (true) reaches 2.0 and
    // removes the light.
    if (m_lifetime > 0.0f && m_elapsed >= m_lifetime) {
        // Clears m_wanted first; otherwise the next update would find no light and create a new
        // one.
        Enable(false);
        RemoveLight();
        return;
    }
    if (!m_node) return;
    light->SetPosition(m_node->GetTranslate() + m_offset);
    light->Apply();
}

void PointLightController::RemoveLight() {
    // The reference gives null for a light the scene has already deleted, so that one is not
    // removed a second time.
    if (Light* light = m_light.Get())
        if (m_scene) m_scene->RemoveLight(light);
    m_light.Reset();
}

}  // namespace VokD3D
