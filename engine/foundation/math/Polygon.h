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
// (B − A) × (C − A) points to. limit ≤ 0 means no limit.
bool PickTriangle(const Vector3& origin, const Vector3& direction, const Vector3& A, const Vector3& B, const Vector3& C,
                  Vector3& hit, float limit);
// As PickTriangle, also giving the distance along the unit direction.
bool PickTriangle(const Vector3& origin, const Vector3& direction, const Vector3& A, const Vector3& B, const Vector3& C,
                  Vector3& hit, float limit, float& distance);
// ((v1 − v0) × (v2 − v0)) normalised.
void CalcNormal(Vector3* const v, Vector3& out);

}  // namespace VokD3D
