// The static intersection tests of Math.
#include <cfloat>

#include "engine/foundation/math/AxisAlignedBox.h"
#include "engine/foundation/math/Math.h"
#include "engine/foundation/math/Plane.h"
#include "engine/foundation/math/Ray.h"
#include "engine/foundation/math/Sphere.h"

namespace VokD3D {

bool Math::Intersects(const Sphere& sphere, const AxisAlignedBox& box) {
    if (box.IsNull()) return false;
    // Axis by axis: conservative near the box's edges and corners, which is
    // what culling wants.
    const Vector3 c = sphere.center;
    const Vector3 mn = box.GetMin(), mx = box.GetMax();
    const float r = sphere.radius;
    for (unsigned int i = 0; i < 3; ++i) {
        if (c[i] < mn[i] && mn[i] - c[i] > r) return false;
        if (c[i] > mx[i] && c[i] - mx[i] > r) return false;
    }
    return true;
}

bool Math::Intersects(const Plane& plane, const AxisAlignedBox& box) {
    if (box.IsNull()) return false;
    const Vector3* corners = box.GetAllCorners();
    int side = plane.GetSide(corners[0]);
    for (int i = 1; i < 8; ++i)
        if (plane.GetSide(corners[i]) != side) return true;
    return false;
}

bool Math::Intersects(const Sphere& sphere, const Plane& plane) {
    // Distance from the plane itself, d included.
    return Abs(plane.GetDistance(sphere.center)) <= sphere.radius;
}

std::pair<bool, float> Math::Intersects(const Ray& ray, const Plane& plane) {
    // A plane has no back face: a ray meets it from either side.
    float den = plane.normal.DotProduct(ray.direction);
    if (Abs(den) < FLT_EPSILON) return {false, 0.0f};
    float t = -(plane.normal.DotProduct(ray.origin) + plane.d) / den;
    return {t >= 0.0f, t};
}

std::pair<bool, float> Math::Intersects(const Ray& ray, const Sphere& sphere) {
    const Vector3 o = ray.origin - sphere.center;
    const Vector3& d = ray.direction;
    const float r2 = sphere.radius * sphere.radius;
    if (o.DotProduct(o) <= r2) return {true, 0.0f};
    float a = d.DotProduct(d);
    float b = 2.0f * o.DotProduct(d);
    float c = o.DotProduct(o) - r2;
    float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f) return {false, 0.0f};
    float t = (-b - Sqrt(disc)) / (2.0f * a);
    // From outside, a negative near root means the whole sphere lies behind
    // the origin: the ray does not reach it.
    if (t < 0.0f) return {false, 0.0f};
    return {true, t};
}

std::pair<bool, float> Math::Intersects(const Ray& ray, const AxisAlignedBox& box) {
    if (box.IsNull()) return {false, 0.0f};
    const Vector3 mn = box.GetMin(), mx = box.GetMax();
    const Vector3& o = ray.origin;
    const Vector3& d = ray.direction;
    // Inside (boundary included) means within the extents on every axis; an
    // origin outside on just one axis must still reach the faces below.
    bool inside = true;
    for (unsigned int i = 0; i < 3; ++i)
        if (o[i] < mn[i] || o[i] > mx[i]) inside = false;
    if (inside) return {true, 0.0f};

    bool hit = false;
    float lowt = 0.0f;
    auto tryFace = [&](unsigned int axis, float plane) {
        float t = (plane - o[axis]) / d[axis];
        if (!(t > 0.0f)) return;
        Vector3 p = o + d * t;
        for (unsigned int other = 0; other < 3; ++other) {
            if (other == axis) continue;
            if (p[other] < mn[other] || p[other] > mx[other]) return;
        }
        if (!hit || t < lowt) {
            hit = true;
            lowt = t;
        }
    };
    for (unsigned int axis = 0; axis < 3; ++axis) {
        if (o[axis] < mn[axis] && d[axis] > 0.0f) tryFace(axis, mn[axis]);
        if (o[axis] > mx[axis] && d[axis] < 0.0f) tryFace(axis, mx[axis]);
    }
    return {hit, hit ? lowt : 0.0f};
}

}  // namespace VokD3D
