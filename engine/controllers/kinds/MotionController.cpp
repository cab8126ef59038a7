/*
 * Turns the bound entity by speed times dt at each update, or only those of its parts whose names
 * contain the key text. SetControlObject binds the entity and may feed SetParam from a file.
 * PreUpdate then works from the stored radians, axis and key.
 */
#include "engine/controllers/kinds/MotionController.h"

#include <cstring>

#include "engine/controllers/kinds/KindSupport.h"
#include "engine/foundation/config/ParamReader.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
}

void MotionController::SetParam(float degreesPerSecond, float x, float y, float z, const char* keyName) {
    m_speed = degreesPerSecond * kDegToRad;
    m_axis = Vector3(x, y, z);
    m_axis.Normalize();
    m_keyName.assign(keyName ? keyName : "", keyName ? strnlen(keyName, kMaxKeyName) : 0);
}

void MotionController::SetControlObject(IObject* object, const char* file) {
    auto* entity = dynamic_cast<Entity*>(object);
    if (!entity) return;
    IController::SetControlObject(object, file);
    m_node = entity;
    // Without a file, or with one that does not open, the values set earlier stay in force.
    if (!file || !*file) return;
    ParamReader reader;
    if (!OpenControllerParams(reader, SceneResources(entity), file)) return;
    double speed = 5.0, x = 0.0, y = 0.0, z = 1.0;
    char key[256] = {};
    reader.GetDouble("Motion", "Rotate", &speed, 5.0);
    reader.GetString("Motion", "SubEntityKeyName", key, "");
    reader.GetDouble("Motion", "AxisX", &x, 0.0);
    reader.GetDouble("Motion", "AxisY", &y, 0.0);
    reader.GetDouble("Motion", "AxisZ", &z, 1.0);
    reader.Close();
    SetParam(static_cast<float>(speed), static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), key);
}

void MotionController::PreUpdate(float dt) {
    if (m_speed == 0.0f || !m_node) return;
    // At 90 degrees per second m_speed is about 1.571, so a dt of 0.02 turns by about 0.031
    // radians.
    const float angle = m_speed * dt;
    // An empty key is handled apart because find matches it in every name, which would turn each
    // part instead of the entity.
    if (m_keyName.empty()) {
        m_node->AxisRotate(m_axis, angle, true);
        return;
    }
    for (int i = 0; i < m_node->GetSubEntityCount(); ++i) {
        SubEntity* part = m_node->GetSubEntity(i);
        if (part && part->GetNameRef().find(m_keyName) != std::string::npos) part->AxisRotate(m_axis, angle, false);
    }
}

}  // namespace VokD3D
