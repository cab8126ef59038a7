/*
 * Keeps a light's description in step with its bounding sphere and carries it to the driver.
 * Setters compare first and raise m_updated only for a real change; Apply needs a driver, that
 * mark and a slot of 0 or more.
 */
#include "engine/scene/Light.h"

#include "engine/scene/SceneManager.h"

namespace VokD3D {

void Light::SetColour(Color4& colour, float r, float g, float b) {
    const Color4 value(r, g, b, 0.0f);
    if (colour == value) return;
    colour = value;
    m_updated = true;
}

// Both copies are compared, since the sphere's centre is stored apart from the position the driver
// gets.
void Light::SetPosition(float x, float y, float z) {
    const Vector3 p(x, y, z);
    if (m_light.position == p && m_basePosition == p) return;
    m_light.position = p;
    m_basePosition = p;
    m_updated = true;
}

void Light::SetDirection(float x, float y, float z) {
    const Vector3 d(x, y, z);
    if (m_light.direction == d) return;
    m_light.direction = d;
    m_updated = true;
}

// Range and factors are compared one by one, so repeating the present values does not raise the
// mark.
void Light::SetAttenuation(float range, float a0, float a1, float a2) {
    if (m_light.range != range) {
        m_light.range = range;
        m_baseRange = range;
        m_updated = true;
    }
    float* const values[3] = {&m_light.attenuation0, &m_light.attenuation1, &m_light.attenuation2};
    const float given[3] = {a0, a1, a2};
    for (int i = 0; i < 3; ++i)
        if (*values[i] != given[i]) {
            *values[i] = given[i];
            m_updated = true;
        }
}

void Light::SetType(uint32_t type) {
    if (m_light.type == type) return;
    m_light.type = type;
    m_updated = true;
}

void Light::Apply() {
    IMultiMediaDriver* driver = m_scene ? m_scene->GetDriver() : nullptr;
    if (!driver || !m_updated || m_slot < 0) return;
    driver->SetLight(static_cast<unsigned>(m_slot), m_light);
}

void Light::Remove() {
    if (IMultiMediaDriver* driver = m_scene ? m_scene->GetDriver() : nullptr)
        driver->DisableLight(static_cast<unsigned>(m_slot));
}

}  // namespace VokD3D
