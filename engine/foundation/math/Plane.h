// A plane n·p + d = 0. Sides are reported as 0 on the plane, 1 on the side
// the normal points to, 2 behind it.
#pragma once
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Plane {
public:
    enum Side { NO_SIDE = 0, POSITIVE_SIDE = 1, NEGATIVE_SIDE = 2 };

    Vector3 normal;
    float d = 0.0f;

    Plane() = default;
    // d = −constant.
    Plane(const Vector3& n, float constant) : normal(n), d(-constant) {}
    Plane(const Vector3& n, const Vector3& point) : normal(n), d(-n.DotProduct(point)) {}
    // Normal (p1 − p0) × (p2 − p0), normalised.
    Plane(const Vector3& p0, const Vector3& p1, const Vector3& p2);
    Plane(const Plane&) = default;
    Plane& operator=(const Plane&) = default;

    float GetDistance(const Vector3& p) const { return normal.DotProduct(p) + d; }
    int GetSide(const Vector3& p) const;
    // True when all eight points lie behind the plane.
    bool IsBoxNegative(const Vector3* corners) const;
    bool IsParallelTo(const Plane& other) const;
    // Where the line through origin along direction meets the plane (both
    // ways along the line); origin itself when the line runs parallel.
    Vector3 RayIntersection(const Vector3& origin, const Vector3& direction) const;
};

}  // namespace VokD3D
