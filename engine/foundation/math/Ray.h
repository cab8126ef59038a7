#pragma once
#include <cstdint>

#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Ray {
public:
    uint32_t reserved = 0;  // keeps the record's layout; nothing reads it
    Vector3 origin;
    Vector3 direction;  // need not be of unit length

    Ray() = default;
    Ray(const Vector3& o, const Vector3& dir) : origin(o), direction(dir) {}
    const Vector3& GetOrigin() const { return origin; }
    const Vector3& GetDirection() const { return direction; }
    void SetOrigin(const Vector3& o) { origin = o; }
    void SetDirection(const Vector3& dir) { direction = dir; }
    Vector3 GetPoint(float t) const { return origin + direction * t; }
};

}  // namespace VokD3D
