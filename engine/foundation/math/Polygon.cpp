/*
 * Derives a triangle's frame from its vertices, and tests segments by crossing the plane first and
 * checking the borders second.
 */
#include "engine/foundation/math/Polygon.h"

#include <cmath>

namespace VokD3D {

void Polygon::Set(const Vector3& a, const Vector3& b, const Vector3& c) {
    vertex[0] = a;
    vertex[1] = b;
    vertex[2] = c;
    normal = (a - b).CrossProduct(a - c);
    normal.Normalize();
    tangent = normal.CrossProduct(Vector3::UNIT_X);
    tangent.Normalize();
    bitangent = tangent.CrossProduct(normal);
    bitangent.Normalize();
}

// Picks up vertices written directly; tangent and bitangent keep their values until Set runs.
Vector3 Polygon::GetNormal() {
    normal = (vertex[0] - vertex[1]).CrossProduct(vertex[0] - vertex[2]);
    normal.Normalize();
    return normal;
}

// Flips the part of d along the normal: (1, −1, 0) against normal (0, 1, 0) gives (1, 1, 0).
Vector3 Polygon::GetReflectedDirection(Vector3 d) {
    Vector3 n = GetNormal();
    return d - n * (2.0f * d.DotProduct(n));
}

// Directions from p's corners span a full turn when p is inside and less outside; p must lie in
// the triangle's plane.
bool Polygon::InBorders(Vector3 p) {
    Vector3 e[3];
    for (int i = 0; i < 3; ++i) {
        e[i] = p - vertex[i];
        e[i].Normalize();
    }
    double sum = static_cast<double>(static_cast<float>(std::acos(static_cast<double>(e[0].DotProduct(e[1]))))) +
                 static_cast<double>(static_cast<float>(std::acos(static_cast<double>(e[1].DotProduct(e[2]))))) +
                 static_cast<double>(static_cast<float>(std::acos(static_cast<double>(e[2].DotProduct(e[0])))));
    return sum - 6.28 > 0.00001;
}

bool Polygon::GetIntersect(Vector3* out, double* /*extra*/, Vector3 P, Vector3 Q) {
    Vector3 n = GetNormal();
    float t = n.DotProduct(P - vertex[0]) / n.DotProduct(P - Q);
    // Written negated so that a NaN from a parallel segment is rejected too.
    if (!(t >= 0.0f && t <= 1.0f)) return false;
    Vector3 p = P - (P - Q) * t;
    if (!InBorders(p)) return false;
    *out = p;
    return true;
}

void CalcNormal(Vector3* const v, Vector3& out) {
    out = (v[1] - v[0]).CrossProduct(v[2] - v[0]);
    out.Normalize();
}

}  // namespace VokD3D
