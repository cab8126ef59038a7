// A triangle with a derived frame, and the triangle tests of picking.
#pragma once
#include "engine/foundation/math/Vector3.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// PickTriangle's first test, det ≥ 0.0001, for both windings of a triangle
// at once: bit 0 is set when A, B, C may pass it, bit 1 when A, C, B may. A
// winding whose bit is clear fails there, so its PickTriangle can be left
// out; most triangles of a closed mesh face away from a ray or lie along it,
// and leaving them at this test halves a pick's work. The lanes take the same
// products and sums in the same order as the scalar test, so the two agree
// bit for bit (the build targets the x86-64 baseline, which has no fused
// multiply-add to contract either into).
class FacingWindings {
public:
    explicit FacingWindings(const Vector3& d)
#if defined(__SSE2__)
        : m_yzx(_mm_setr_ps(d.y, d.z, d.x, 0.0f)),
          m_zxy(_mm_setr_ps(d.z, d.x, d.y, 0.0f))
#else
        : m_d(d)
#endif
    {
    }

    unsigned operator()(const Vector3& A, const Vector3& B, const Vector3& C) const {
        return (*this)(&A.x, &B.x, &C.x);
    }
    // Corners as packed float triples, read in place.
    unsigned operator()(const float* A, const float* B, const float* C) const {
#if defined(__SSE2__)
        const __m128 a = Load(A);
        const __m128 e1 = _mm_sub_ps(Load(B), a), e2 = _mm_sub_ps(Load(C), a);
        const __m128 p1 = _mm_mul_ps(e1, Cross(e2)), p2 = _mm_mul_ps(e2, Cross(e1));
        const __m128 xy = _mm_unpacklo_ps(p1, p2);  // x1 x2 y1 y2
        const __m128 z = _mm_unpackhi_ps(p1, p2);   // z1 z2
        const __m128 det = _mm_add_ps(_mm_add_ps(xy, _mm_movehl_ps(xy, xy)), z);
        // A NaN compares false and passes, as it does in the scalar test.
        return ~static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(det, _mm_set1_ps(0.0001f)))) & 3u;
#else
        const Vector3 a(A), e1 = Vector3(B) - a, e2 = Vector3(C) - a;
        Vector3 h1, h2;
        Vec3Cross(&h1, m_d, e2);
        Vec3Cross(&h2, m_d, e1);
        return (Vec3Dot(e1, h1) < 0.0001f ? 0u : 1u) | (Vec3Dot(e2, h2) < 0.0001f ? 0u : 2u);
#endif
    }

private:
#if defined(__SSE2__)
    // Three floats only: a vertex may be the last of its stream.
    static __m128 Load(const float* v) {
        return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(v)), _mm_load_ss(v + 2));
    }
    // d × e, each lane written as Vec3Cross writes it.
    __m128 Cross(__m128 e) const {
        const __m128 zxy = _mm_shuffle_ps(e, e, _MM_SHUFFLE(3, 1, 0, 2));
        const __m128 yzx = _mm_shuffle_ps(e, e, _MM_SHUFFLE(3, 0, 2, 1));
        return _mm_sub_ps(_mm_mul_ps(m_yzx, zxy), _mm_mul_ps(m_zxy, yzx));
    }
    __m128 m_yzx, m_zxy;
#else
    Vector3 m_d;
#endif
};

// ((v1 − v0) × (v2 − v0)) normalised.
void CalcNormal(Vector3* const v, Vector3& out);

}  // namespace VokD3D
