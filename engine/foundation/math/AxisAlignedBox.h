// The bounding box every scene node carries, with its eight corners cached:
//   0 (min,min,min) 1 (min,max,min) 2 (max,max,min) 3 (max,min,min)
//   4 (max,max,max) 5 (min,max,max) 6 (min,min,max) 7 (max,min,max)
#pragma once
#include <cstddef>

#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Matrix4;

class AxisAlignedBox {
public:
    AxisAlignedBox() { Reset(); }
    AxisAlignedBox(const Vector3& mn, const Vector3& mx) { SetExtents(mn, mx); }
    AxisAlignedBox(float mx0, float my0, float mz0, float mx1, float my1, float mz1) {
        SetExtents(mx0, my0, mz0, mx1, my1, mz1);
    }
    AxisAlignedBox(const AxisAlignedBox&) = default;
    AxisAlignedBox& operator=(const AxisAlignedBox& other);

    // Empty, with the extents (1e10..−1e10) that a point merge overwrites.
    void Reset();

    Vector3 GetMin() const { return mMinimum; }
    Vector3 GetMax() const { return mMaximum; }
    Vector3 GetCenter() const { return mCenter; }
    float GetLength() const { return mMaximum.x - mMinimum.x; }  // x extent
    float GetHeight() const { return mMaximum.y - mMinimum.y; }  // y extent
    float GetWidth() const { return mMaximum.z - mMinimum.z; }   // z extent

    void SetMin(const Vector3& v);
    void SetMin(float x, float y, float z) { SetMin(Vector3(x, y, z)); }
    void SetMax(const Vector3& v);
    void SetMax(float x, float y, float z) { SetMax(Vector3(x, y, z)); }
    void SetExtents(const Vector3& mn, const Vector3& mx);
    void SetExtents(float mx0, float my0, float mz0, float mx1, float my1, float mz1) {
        SetExtents(Vector3(mx0, my0, mz0), Vector3(mx1, my1, mz1));
    }

    // Null for an empty box.
    const Vector3* GetAllCorners() const { return mNull ? nullptr : mCorners; }
    // Only flags the box empty; the old extents stay as the start of a merge.
    void SetNull() { mNull = true; }
    bool IsNull() const { return mNull; }

    void Merge(float x, float y, float z);
    void Merge(const Vector3& p) { Merge(p.x, p.y, p.z); }
    void Merge(const AxisAlignedBox& other);
    // Merges count points given as x, y, z triples: the same box as merging
    // them one by one, with the corners worked out once.
    void MergePoints(const float* xyz, size_t count);
    // The box around the eight transformed corners.
    void Transform(const Matrix4& m);

    // The nearest face the ray meets within limit (limit ≤ 0: no limit), from
    // outside or inside; hit is left alone on a miss.
    bool Pick(Vector3 origin, Vector3 direction, Vector3& hit, float limit) const;
    // Whether Pick would find a hit, without looking for the nearest one:
    // for callers that only gate on the box.
    bool IsPicked(const Vector3& origin, const Vector3& direction, float limit) const;

private:
    void UpdateCorners();

    Vector3 mMinimum;
    Vector3 mMaximum;
    Vector3 mCenter;
    bool mNull = true;
    Vector3 mCorners[8];
};

}  // namespace VokD3D
