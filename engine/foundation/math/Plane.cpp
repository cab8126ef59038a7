/*
 * Builds planes from points, classifies points and boxes by signed distance, and intersects lines
 * with planes.
 */
#include "engine/foundation/math/Plane.h"

namespace VokD3D {

Plane::Plane(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    normal = (p1 - p0).CrossProduct(p2 - p0);
    normal.Normalize();
    d = -normal.DotProduct(p0);
}

// No tolerance: only a distance of exactly 0 counts as on the plane.
int Plane::GetSide(const Vector3& p) const {
    float dist = GetDistance(p);
    if (dist < 0.0f) return NEGATIVE_SIDE;
    if (dist > 0.0f) return POSITIVE_SIDE;
    return NO_SIDE;
}

bool Plane::IsBoxNegative(const Vector3* corners) const {
    for (int i = 0; i < 8; ++i)
        if (GetSide(corners[i]) != NEGATIVE_SIDE) return false;
    return true;
}

bool Plane::IsParallelTo(const Plane& other) const { return normal.CrossProduct(other.normal).IsZero(); }

Vector3 Plane::RayIntersection(const Vector3& origin, const Vector3& direction) const {
    float a = normal.DotProduct(direction);
    if (a == 0.0f) return origin;
    // The length of direction cancels out. From height 5 along −1, t = −5 and the result has
    // height 0.
    float t = GetDistance(origin) / a;
    return origin - direction * t;
}

}  // namespace VokD3D
