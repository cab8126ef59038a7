/*
 * Keeps a box's extents, grows them around points, boxes or a transform, and tests rays against
 * the faces. Changes to the extents end in UpdateCorners, since Transform and both picks work from
 * the cached corners rather than from the extents. mNull marks a box that holds nothing yet;
 * setting extents or merging points clears it.
 */
#include "engine/foundation/math/AxisAlignedBox.h"

#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Polygon.h"

namespace VokD3D {

AxisAlignedBox& AxisAlignedBox::operator=(const AxisAlignedBox& other) {
    mMinimum = other.mMinimum;
    mMaximum = other.mMaximum;
    mCenter = other.mCenter;
    mNull = other.mNull;
    UpdateCorners();
    return *this;
}

void AxisAlignedBox::Reset() {
    // The extents start inside out, so the first point merged replaces both: after (2,3,4) minimum
    // and maximum are each (2,3,4). This holds for coordinates within ±1e10.
    mMinimum = Vector3(1e10f, 1e10f, 1e10f);
    mMaximum = Vector3(-1e10f, -1e10f, -1e10f);
    UpdateCorners();
    mNull = true;
}

void AxisAlignedBox::UpdateCorners() {
    const Vector3& a = mMinimum;
    const Vector3& b = mMaximum;
    // kBoxTriangles refers to corners by these indices, so the order here and the table must
    // change together.
    mCorners[0] = Vector3(a.x, a.y, a.z);
    mCorners[1] = Vector3(a.x, b.y, a.z);
    mCorners[2] = Vector3(b.x, b.y, a.z);
    mCorners[3] = Vector3(b.x, a.y, a.z);
    mCorners[4] = Vector3(b.x, b.y, b.z);
    mCorners[5] = Vector3(a.x, b.y, b.z);
    mCorners[6] = Vector3(a.x, a.y, b.z);
    mCorners[7] = Vector3(b.x, a.y, b.z);
    mCenter = (mMinimum + mMaximum) * 0.5f;
}

void AxisAlignedBox::SetMin(const Vector3& v) {
    mNull = false;
    // The other bound keeps its value: after Reset the maximum is still -1e10, so both bounds must
    // be set before the box is usable.
    mMinimum = v;
    UpdateCorners();
}

void AxisAlignedBox::SetMax(const Vector3& v) {
    mNull = false;
    mMaximum = v;
    UpdateCorners();
}

void AxisAlignedBox::SetExtents(const Vector3& mn, const Vector3& mx) {
    mNull = false;
    mMinimum = mn;
    mMaximum = mx;
    UpdateCorners();
}

void AxisAlignedBox::Merge(float x, float y, float z) {
    mNull = false;
    Vector3 p(x, y, z);
    mMinimum.MakeFloor(p);
    mMaximum.MakeCeil(p);
    UpdateCorners();
}

void AxisAlignedBox::MergePoints(const float* xyz, size_t count) {
    // Without points the box must stay as it is; clearing mNull would make an empty box count as
    // filled.
    if (!xyz || count == 0) return;
    mNull = false;
    for (size_t i = 0; i < count; ++i) {
        const Vector3 p(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
        mMinimum.MakeFloor(p);
        mMaximum.MakeCeil(p);
    }
    UpdateCorners();
}

void AxisAlignedBox::Merge(const AxisAlignedBox& other) {
    if (other.mNull) return;
    // An empty box takes the other's extents outright, so extents left behind by SetNull do not
    // widen the result as they do in a point merge.
    if (mNull) {
        mMinimum = other.mMinimum;
        mMaximum = other.mMaximum;
    } else {
        mMinimum.MakeFloor(other.mMinimum);
        mMaximum.MakeCeil(other.mMaximum);
    }
    mNull = false;
    UpdateCorners();
}

void AxisAlignedBox::Transform(const Matrix4& m) {
    if (mNull) return;
    // Starting from a real corner keeps the origin from being drawn into the result.
    Vector3 first = m * mCorners[0];
    Vector3 mn = first, mx = first;
    for (int i = 1; i < 8; ++i) {
        Vector3 p = m * mCorners[i];
        mn.MakeFloor(p);
        mx.MakeCeil(p);
    }
    // The new box encloses the turned one, so repeated transforms can grow it: a unit square
    // turned 45 degrees gets sides of about 1.41, and turned back, 2.
    SetExtents(mn, mx);
}

namespace {
// Each face as two triangles, each in both windings, so that the one-sided
// triangle test hits from outside and from inside.
const int kBoxTriangles[24][3] = {
    {0, 3, 6}, {0, 6, 3}, {7, 6, 3}, {7, 3, 6},  // y = min
    {5, 4, 1}, {5, 1, 4}, {2, 1, 4}, {2, 4, 1},  // y = max
    {0, 1, 3}, {0, 3, 1}, {2, 3, 1}, {2, 1, 3},  // z = min
    {4, 5, 7}, {4, 7, 5}, {6, 7, 5}, {6, 5, 7},  // z = max
    {5, 1, 6}, {5, 6, 1}, {0, 6, 1}, {0, 1, 6},  // x = min
    {2, 4, 3}, {2, 3, 4}, {7, 3, 4}, {7, 4, 3},  // x = max
};
}  // namespace

bool AxisAlignedBox::IsPicked(const Vector3& origin, const Vector3& direction, float limit) const {
    for (const auto& tri : kBoxTriangles) {
        Vector3 p;
        float t;
        if (PickTriangle(origin, direction, mCorners[tri[0]], mCorners[tri[1]], mCorners[tri[2]], p, limit, t))
            return true;
    }
    return false;
}

bool AxisAlignedBox::Pick(Vector3 origin, Vector3 direction, Vector3& hit, float limit) const {
    // The nearest hit wins: a ray from outside meets the near face and the far
    // face, and callers want where it enters.
    bool found = false;
    // Read only once found is true, so the starting 0 never beats a real hit.
    float best = 0.0f;
    Vector3 bestHit;
    for (const auto& tri : kBoxTriangles) {
        Vector3 p;
        float t;
        if (PickTriangle(origin, direction, mCorners[tri[0]], mCorners[tri[1]], mCorners[tri[2]], p, limit, t) &&
            (!found || t < best)) {
            found = true;
            best = t;
            bestHit = p;
        }
    }
    // hit is written only after the last test, and origin and direction are copies, so the caller
    // may pass the same variable for origin and hit.
    if (found) hit = bestHit;
    return found;
}

}  // namespace VokD3D
