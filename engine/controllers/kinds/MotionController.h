// Spins an entity, or the parts whose names contain a key text, about a
// fixed axis at a constant angular speed.
#pragma once
#include <string>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Entity;

class MotionController : public IMotionController {
public:
    // 5 degrees per second.
    static constexpr float kDefaultSpeed = 0.0872665f;
    static constexpr size_t kMaxKeyName = 255;

    // Speed in degrees per second, stored in radians; the axis made unit
    // length (a near-zero axis stays as given); the key name up to 255 bytes.
    void SetParam(float degreesPerSecond, float x, float y, float z, const char* keyName) override;
    // With a file, section "Motion": "Rotate", "SubEntityKeyName", "AxisX",
    // "AxisY", "AxisZ", in that order; a file that opens always passes
    // through SetParam.
    void SetControlObject(IObject* object, const char* file) override;
    void PreUpdate(float dt) override;
    const char* GetName() const override { return "Motion"; }

    float GetSpeed() const { return m_speed; }
    const Vector3& GetAxis() const { return m_axis; }
    const std::string& GetKeyName() const { return m_keyName; }

private:
    Entity* m_node = nullptr;
    float m_speed = kDefaultSpeed;
    Vector3 m_axis{0.0f, 0.0f, 1.0f};
    std::string m_keyName;
};

}  // namespace VokD3D
