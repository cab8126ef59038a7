// A triangle with a derived frame, and the triangle tests of picking.
#pragma once
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Polygon {
public:
    Vector3 vertex[3];
    Vector3 normal;
    Vector3 tangent;
    Vector3 bitangent;

    Polygon() = default;
    Polygon(const Vector3& a, const Vector3& b, const Vector3& c) { Set(a, b, c); }
    virtual ~Polygon() = default;
    Polygon(const Polygon&) = default;
    Polygon& operator=(const Polygon&) = default;

    void Set(const Vector3& a, const Vector3& b, const Vector3& c);
    // Recomputed from the vertices and stored.
    Vector3 GetNormal();
    Vector3 GetReflectedDirection(Vector3 d);
    // Angle-sum inside test (reference 6.28, so it is slightly generous).
    bool InBorders(Vector3 p);
    // The segment P→Q against the triangle; extra is neither read nor written.
    bool GetIntersect(Vector3* out, double* extra, Vector3 P, Vector3 Q);
};

// One-sided: the triangle is hit only from the side its normal
// (B − A) × (C − A) points to. limit ≤ 0 means no limit; the distance is
// along the unit direction. Inline: picks and box tests call it per
// triangle, and most calls end at the first test.
inline bool PickTriangle(const Vector3& o, const Vector3& d, const Vector3& A, const Vector3& B, const Vector3& C,
                         Vector3& hit, float limit, float& distance) {
    Vector3 e1 = B - A, e2 = C - A;
    Vector3 h;
    Vec3Cross(&h, d, e2);
    float det = Vec3Dot(e1, h);
    if (det < 0.0001f) return false;
    Vector3 s = o - A;
    float u = Vec3Dot(s, h);
    if (u < 0.0f || u > det) return false;
    Vector3 k;
    Vec3Cross(&k, s, e1);
    float w = Vec3Dot(d, k);
    if (w < 0.0f || u + w > det) return false;
    Vector3 n;
    Vec3Cross(&n, e1, e2);
    n.Normalize();
    Vector3 dn = d;
    dn.Normalize();
    float t = Vec3Dot(A - o, n) / Vec3Dot(dn, n);
    if (!(t > 0.0f)) return false;
    if (limit > 0.0f && t > limit) return false;
    Vector3 step;
    hit = o + *Vec3Scale(&step, dn, t);
    distance = t;
    return true;
}

inline bool PickTriangle(const Vector3& origin, const Vector3& direction, const Vector3& A, const Vector3& B,
                         const Vector3& C, Vector3& hit, float limit) {
    float distance;
    return PickTriangle(origin, direction, A, B, C, hit, limit, distance);
}

// ((v1 − v0) × (v2 − v0)) normalised.
void CalcNormal(Vector3* const v, Vector3& out);

}  // namespace VokD3D
