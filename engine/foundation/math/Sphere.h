/*
 * A default-built sphere has radius 1 around the origin; setters store what they get, with no
 * range check on the radius.
 */
#pragma once
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Sphere {
public:
    float radius = 1.0f;
    Vector3 center;

    Sphere() = default;
    Sphere(const Vector3& c, float r) : radius(r), center(c) {}
    float GetRadius() const { return radius; }
    const Vector3& GetCenter() const { return center; }
    void SetRadius(float r) { radius = r; }
    void SetCenter(const Vector3& c) { center = c; }
};

}  // namespace VokD3D
