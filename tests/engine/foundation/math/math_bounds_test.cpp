// Bounding volumes and intersection tests.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/foundation/math/AxisAlignedBox.h"
#include "engine/foundation/math/Math.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Plane.h"
#include "engine/foundation/math/Polygon.h"
#include "engine/foundation/math/Ray.h"
#include "engine/foundation/math/Sphere.h"
#include "tests/engine/foundation/math/MathExpect.h"

using namespace VokD3D;
using voktest::ExpectNear;

namespace {

// Checks boxes, planes, polygons, the triangle pick and the Math::Intersects overloads against
// results worked out by hand. The tests build their shapes from literals and share no mutable
// state, only this constant box from (0, 0, 0) to (1, 1, 1). Within a test, though, boxes, hit
// points and result pairs are reused from call to call, so the order of the statements matters.
// Limits and touching cases are probed from both sides, since that is where a changed comparison
// shows first.
const AxisAlignedBox kUnitBox(0, 0, 0, 1, 1, 1);

}  // namespace

TEST(AxisAlignedBoxState, EmptyBoxAndMerges) {
    AxisAlignedBox box;
    EXPECT_TRUE(box.IsNull());
    // A null box hands out no corner array, so the pointer or IsNull must be tested before
    // indexing.
    EXPECT_EQ(box.GetAllCorners(), nullptr);
    // The empty extents are inverted, so a component-wise minimum and maximum with the first point
    // give exactly that point: min(1e10, 1) and max(-1e10, 1) are both 1.
    EXPECT_EQ(box.GetMin(), Vector3(1e10f, 1e10f, 1e10f));
    EXPECT_EQ(box.GetMax(), Vector3(-1e10f, -1e10f, -1e10f));
    box.Merge(1, 2, 3);
    EXPECT_FALSE(box.IsNull());
    EXPECT_EQ(box.GetMin(), Vector3(1, 2, 3));
    EXPECT_EQ(box.GetMax(), Vector3(1, 2, 3));
    EXPECT_EQ(box.GetCenter(), Vector3(1, 2, 3));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(box.GetAllCorners()[i], Vector3(1, 2, 3));

    // SetNull keeps the old extents as the start of the next merge.
    AxisAlignedBox kept(0, 0, 0, 4, 4, 4);
    kept.SetNull();
    EXPECT_EQ(kept.GetAllCorners(), nullptr);
    kept.Merge(Vector3(5, 1, 1));
    // The hidden extents take part in the merge: (5, 1, 1) raises only the x of the old maximum
    // (4, 4, 4), giving (5, 4, 4).
    EXPECT_EQ(kept.GetMin(), Vector3(0, 0, 0));
    EXPECT_EQ(kept.GetMax(), Vector3(5, 4, 4));
    // Reset drops the old extents as well, so the same point now sets the minimum to (5, 1, 1)
    // instead of leaving (0, 0, 0).
    kept.Reset();
    kept.Merge(Vector3(5, 1, 1));
    EXPECT_EQ(kept.GetMin(), Vector3(5, 1, 1));

    AxisAlignedBox empty, other(-1, -2, -3, 1, 2, 3);
    empty.Merge(other);
    EXPECT_EQ(empty.GetMin(), other.GetMin());
    EXPECT_EQ(empty.GetMax(), other.GetMax());
    // The copy has to be taken before the merge, because merging a null box must leave the target
    // as it was.
    AxisAlignedBox before = other;
    other.Merge(AxisAlignedBox());
    EXPECT_EQ(other.GetMin(), before.GetMin());
    EXPECT_EQ(other.GetMax(), before.GetMax());
    // The union is taken per axis: x grows to 5 from the new box, while y and z keep 2 and 3 from
    // the old one.
    other.Merge(AxisAlignedBox(0, 0, 0, 5, 1, 1));
    EXPECT_EQ(other.GetMax(), Vector3(5, 2, 3));
}

// Merging a run of points at once gives the box merging them one by one
// gives: a fresh box, a box with extents kept by SetNull, and points with a
// coordinate that is no number.
TEST(AxisAlignedBoxState, MergingPointsAtOnceMatchesOneByOne) {
    const float nan = std::nanf("");
    // Five points in a flat run. The last three carry the NaN in x, y and z in turn, so the
    // handling of unordered comparisons is tried on every axis.
    const std::vector<float> points = {3, -1, 2, -4, 5, 0.5f, nan, 7, -8, 1, nan, 9, 0, 0, nan};
    AxisAlignedBox starts[3];
    starts[1] = AxisAlignedBox(0, 0, 0, 4, 4, 4);
    starts[1].SetNull();
    starts[2] = AxisAlignedBox(-1, -1, -1, 1, 1, 1);
    for (const AxisAlignedBox& start : starts) {
        AxisAlignedBox one = start, all = start;
        for (size_t i = 0; i < points.size(); i += 3) one.Merge(points[i], points[i + 1], points[i + 2]);
        // The count is in points, not floats: 15 / 3 = 5.
        all.MergePoints(points.data(), points.size() / 3);
        EXPECT_EQ(one.IsNull(), all.IsNull());
        EXPECT_EQ(one.GetMin(), all.GetMin());
        EXPECT_EQ(one.GetMax(), all.GetMax());
        // Indexing needs both boxes to be non-null; the five merged points make them so.
        for (int c = 0; c < 8; ++c) EXPECT_EQ(one.GetAllCorners()[c], all.GetAllCorners()[c]);
        AxisAlignedBox none = start;
        // A count of zero must not turn a null box into a real one.
        none.MergePoints(points.data(), 0);
        EXPECT_EQ(none.IsNull(), start.IsNull());
    }
}

TEST(AxisAlignedBoxState, CornersExtentsAndCopies) {
    AxisAlignedBox box(1, 2, 3, 4, 6, 8);
    // The corner order is a fixed layout: 0 to 3 lie on the face of least z and 4 to 7 on the face
    // of greatest z, with 0 the minimum corner and 4 the maximum corner.
    const Vector3* c = box.GetAllCorners();
    EXPECT_EQ(c[0], Vector3(1, 2, 3));
    EXPECT_EQ(c[1], Vector3(1, 6, 3));
    EXPECT_EQ(c[2], Vector3(4, 6, 3));
    EXPECT_EQ(c[3], Vector3(4, 2, 3));
    EXPECT_EQ(c[4], Vector3(4, 6, 8));
    EXPECT_EQ(c[5], Vector3(1, 6, 8));
    EXPECT_EQ(c[6], Vector3(1, 2, 8));
    EXPECT_EQ(c[7], Vector3(4, 2, 8));
    // Length is the x extent, 4 - 1 = 3.
    EXPECT_EQ(box.GetLength(), 3.0f);
    EXPECT_EQ(box.GetHeight(), 4.0f);  // y
    EXPECT_EQ(box.GetWidth(), 5.0f);   // z
    EXPECT_EQ(box.GetCenter(), Vector3(2.5f, 4, 5.5f));

    AxisAlignedBox copy(box), assigned;
    assigned = box;
    EXPECT_EQ(copy.GetAllCorners()[4], Vector3(4, 6, 8));
    EXPECT_EQ(assigned.GetAllCorners()[6], Vector3(1, 2, 8));
    // Changing an extent must refresh the corners too; corner 4 is the maximum, so it shows the
    // new value directly.
    assigned.SetMax(10, 10, 10);
    EXPECT_EQ(assigned.GetAllCorners()[4], Vector3(10, 10, 10));
    assigned.SetMin(Vector3(-1, -1, -1));
    // With extents of -1 and 10 the centre is (-1 + 10) / 2 = 4.5 on each axis.
    EXPECT_EQ(assigned.GetCenter(), Vector3(4.5f, 4.5f, 4.5f));
}

TEST(AxisAlignedBoxTransform, RotatedBoxGrows) {
    AxisAlignedBox box(-1, -1, -1, 1, 1, 1);
    Quaternion q;
    q.FromAngleAxis(0.7853982f, Vector3(0, 0, 1));
    Matrix4 m;
    m.MakeTransform(Vector3(10, 0, 0), Vector3(1, 1, 1), q);
    box.Transform(m);
    // An eighth of a turn about z carries the corner (1, 1) to a distance of √2 along an axis, so
    // x and y grow from 1 to about 1.414 while z stays at 1. The translation then shifts x by 10.
    float r = std::sqrt(2.0f);
    ExpectNear(box.GetMin(), 10 - r, -r, -1);
    ExpectNear(box.GetMax(), 10 + r, r, 1);
    AxisAlignedBox empty;
    // A null box must stay null, or its inverted extents would be transformed into a real volume.
    empty.Transform(m);
    EXPECT_TRUE(empty.IsNull());
}

TEST(AxisAlignedBoxPick, NearestFaceWithinLimit) {
    // -7 lies outside the box, so an output that was not written can be told from a real hit.
    Vector3 hit(-7, -7, -7);
    // From above along −y: the near face (y = max) at distance 4 wins over the
    // far face at distance 5.
    ASSERT_TRUE(kUnitBox.Pick(Vector3(0.2f, 5, 0.3f), Vector3(0, -1, 0), hit, 0));
    ExpectNear(hit, 0.2f, 1, 0.3f);
    // 4.5 falls between the near face at 4 and the far face at 5. The limit of 0 above still found
    // the hit at 4, so zero means no limit, like the negative limits below.
    ASSERT_TRUE(kUnitBox.Pick(Vector3(0.2f, 5, 0.3f), Vector3(0, -1, 0), hit, 4.5f));
    ExpectNear(hit, 0.2f, 1, 0.3f);
    hit = Vector3(-7, -7, -7);
    EXPECT_FALSE(kUnitBox.Pick(Vector3(0.2f, 5, 0.3f), Vector3(0, -1, 0), hit, 3));
    EXPECT_EQ(hit, Vector3(-7, -7, -7));  // unchanged on a miss
    // The limit is inclusive.
    EXPECT_TRUE(kUnitBox.Pick(Vector3(0.2f, 5, 0.3f), Vector3(0, -1, 0), hit, 4));

    // From inside: the face ahead.
    ASSERT_TRUE(kUnitBox.Pick(Vector3(0.5f, 0.5f, 0.5f), Vector3(1, 0, 0), hit, -1));
    ExpectNear(hit, 1, 0.5f, 0.5f);
    // The direction has length 2, yet the hit still lies on the face z = 0, so directions need not
    // be normalised.
    ASSERT_TRUE(kUnitBox.Pick(Vector3(0.5f, 0.25f, 0.5f), Vector3(0, 0, -2), hit, -1));
    ExpectNear(hit, 0.5f, 0.25f, 0);

    // Missing and pointing away.
    EXPECT_FALSE(kUnitBox.Pick(Vector3(3, 3, 3), Vector3(1, 0, 0), hit, -1));
    // The ray starts at x = -1 and runs towards smaller x, which leaves the whole box behind it.
    EXPECT_FALSE(kUnitBox.Pick(Vector3(-1, 0.5f, 0.5f), Vector3(-1, 0, 0), hit, -1));
}

TEST(PickTriangleTest, OneSidedEdgesAndLimit) {
    Vector3 A(0, 0, 0), B(1, 0, 0), C(0, 1, 0);  // normal +z
    Vector3 hit;
    EXPECT_TRUE(PickTriangle(Vector3(0.25f, 0.25f, 2), Vector3(0, 0, -1), A, B, C, hit, -1));
    ExpectNear(hit, 0.25f, 0.25f, 0);
    // From behind: refused.
    EXPECT_FALSE(PickTriangle(Vector3(0.25f, 0.25f, -2), Vector3(0, 0, 1), A, B, C, hit, -1));
    // Through the edge u = 0 and through a vertex: hit.
    EXPECT_TRUE(PickTriangle(Vector3(0, 0.5f, 1), Vector3(0, 0, -1), A, B, C, hit, -1));
    // The ray passes exactly through B, so the borders of the triangle count as inside.
    EXPECT_TRUE(PickTriangle(Vector3(1, 0, 1), Vector3(0, 0, -1), A, B, C, hit, -1));
    // Outside.
    EXPECT_FALSE(PickTriangle(Vector3(0.6f, 0.6f, 1), Vector3(0, 0, -1), A, B, C, hit, -1));
    // Behind the origin.
    EXPECT_FALSE(PickTriangle(Vector3(0.2f, 0.2f, -1), Vector3(0, 0, -1), A, B, C, hit, -1));
    // The distance is measured along the unit direction.
    float dist = 0;
    // The direction has length 10, yet the distance from z = 3 is reported as 3 and not 0.3. The
    // limit of 3 accepts it, so the limit is inclusive.
    EXPECT_TRUE(PickTriangle(Vector3(0.2f, 0.2f, 3), Vector3(0, 0, -10), A, B, C, hit, 3, dist));
    EXPECT_FLOAT_EQ(dist, 3.0f);
    EXPECT_FALSE(PickTriangle(Vector3(0.2f, 0.2f, 3), Vector3(0, 0, -10), A, B, C, hit, 2.9f));
    // Nearly edge-on: the determinant threshold refuses it.
    EXPECT_FALSE(PickTriangle(Vector3(-1, 0.2f, 0.00001f), Vector3(1, 0, -0.00001f), A, B, C, hit, -1));
}

TEST(CalcNormalTest, NormalisedCross) {
    // The edges (2, 0, 0) and (0, 3, 0) cross to (0, 0, 6), which is then scaled to length 1;
    // swapping the last two vertices would flip the sign.
    Vector3 v[3] = {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 3, 0)};
    Vector3 n;
    CalcNormal(v, n);
    EXPECT_EQ(n, Vector3(0, 0, 1));
}

TEST(PlaneTest, ConstructionSidesAndLines) {
    Plane p(Vector3(0, 1, 0), 2.0f);  // y = 2
    // d is the negated offset, so points on the plane satisfy normal·p + d = 0: at y = 2 that is 2
    // - 2.
    EXPECT_EQ(p.d, -2.0f);
    // The side codes are 1 in front of the plane, 2 behind it and 0 on it.
    EXPECT_EQ(p.GetSide(Vector3(0, 3, 0)), 1);
    EXPECT_EQ(p.GetSide(Vector3(0, 1, 0)), 2);
    EXPECT_EQ(p.GetSide(Vector3(5, 2, 5)), 0);
    Plane q(Vector3(0, 0, 1), Vector3(4, 4, 3));
    // The plane passes through z = 3, so z = 5 lies 5 - 3 = 2 in front; the x and y of the given
    // point play no part.
    EXPECT_EQ(q.GetDistance(Vector3(0, 0, 5)), 2.0f);
    Plane three(Vector3(0, 0, 1), Vector3(1, 0, 1), Vector3(0, 1, 1));
    EXPECT_EQ(three.normal, Vector3(0, 0, 1));
    EXPECT_EQ(three.d, -1.0f);
    EXPECT_TRUE(q.IsParallelTo(three));
    EXPECT_FALSE(q.IsParallelTo(p));
    Plane def;
    EXPECT_EQ(def.normal, Vector3(0, 0, 0));
    EXPECT_EQ(def.d, 0.0f);

    const Vector3* corners = kUnitBox.GetAllCorners();
    // Every corner has y of at most 1 and so lies behind y = 2, while y = 0.5 splits the box and
    // the answer becomes false.
    EXPECT_TRUE(p.IsBoxNegative(corners));
    EXPECT_FALSE(Plane(Vector3(0, 1, 0), 0.5f).IsBoxNegative(corners));
    // The line is followed both ways from the origin.
    EXPECT_EQ(p.RayIntersection(Vector3(1, 5, 1), Vector3(0, 1, 0)), Vector3(1, 2, 1));
    EXPECT_EQ(p.RayIntersection(Vector3(1, 5, 1), Vector3(0, -1, 0)), Vector3(1, 2, 1));
    // A parallel line gives back its origin, so the result alone cannot tell a miss from an origin
    // that already lies on the plane.
    EXPECT_EQ(p.RayIntersection(Vector3(1, 5, 1), Vector3(1, 0, 0)), Vector3(1, 5, 1));
}

TEST(PolygonTest, FrameInsideAndSegments) {
    Polygon tri(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
    ExpectNear(tri.normal, 0, 0, 1);
    ExpectNear(tri.tangent, 0, 1, 0);
    // The frame satisfies bitangent = tangent × normal: (0, 1, 0) × (0, 0, 1) = (1, 0, 0).
    ExpectNear(tri.bitangent, 1, 0, 0);
    // A normal along x leaves the tangent at zero.
    Polygon side(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
    ExpectNear(side.normal, 1, 0, 0);
    EXPECT_EQ(side.tangent, Vector3(0, 0, 0));

    EXPECT_TRUE(tri.InBorders(Vector3(1.0f / 3, 1.0f / 3, 0)));
    EXPECT_FALSE(tri.InBorders(Vector3(2, 2, 0)));
    Vector3 out;
    // The segment ends exactly on the plane, and that still counts as crossing it.
    EXPECT_TRUE(tri.GetIntersect(&out, nullptr, Vector3(0.2f, 0.2f, 1), Vector3(0.2f, 0.2f, 0)));
    ExpectNear(out, 0.2f, 0.2f, 0);
    EXPECT_TRUE(tri.GetIntersect(&out, nullptr, Vector3(0.2f, 0.3f, 1), Vector3(0.2f, 0.3f, -1)));
    ExpectNear(out, 0.2f, 0.3f, 0);
    EXPECT_FALSE(tri.GetIntersect(&out, nullptr, Vector3(0.2f, 0.2f, 1), Vector3(0.2f, 0.2f, 0.5f)));
    EXPECT_FALSE(tri.GetIntersect(&out, nullptr, Vector3(0.2f, 0.2f, 1), Vector3(0.5f, 0.2f, 1)));  // parallel
    EXPECT_FALSE(tri.GetIntersect(&out, nullptr, Vector3(2, 2, 1), Vector3(2, 2, -1)));
    // The reflection is d - 2(d·n)n; here d·n = -1, so (1, 0, -1) becomes (1, 0, 1).
    ExpectNear(tri.GetReflectedDirection(Vector3(1, 0, -1)), 1, 0, 1);
}

// The sphere test is conservative near corners. The centre (1.5, 1.5, 1.5) is about 0.866 from the
// corner (1, 1, 1), beyond the radius 0.6, but only 0.5 off on each single axis, so it is reported
// as a hit.
TEST(MathIntersects, SphereBoxAndPlaneBox) {
    EXPECT_FALSE(Math::Intersects(Sphere(Vector3(0, 0, 0), 100), AxisAlignedBox()));
    EXPECT_TRUE(Math::Intersects(Sphere(Vector3(0.5f, 0.5f, 0.5f), 0.1f), kUnitBox));
    // The centre is 0.5 away from the face x = 1, which a radius of 0.6 reaches and one of 0.4
    // does not.
    EXPECT_TRUE(Math::Intersects(Sphere(Vector3(1.5f, 0.5f, 0.5f), 0.6f), kUnitBox));
    EXPECT_FALSE(Math::Intersects(Sphere(Vector3(1.5f, 0.5f, 0.5f), 0.4f), kUnitBox));
    // Axis by axis: a sphere just off a corner reports true.
    EXPECT_TRUE(Math::Intersects(Sphere(Vector3(1.5f, 1.5f, 1.5f), 0.6f), kUnitBox));

    EXPECT_FALSE(Math::Intersects(Plane(Vector3(0, 1, 0), 0.5f), AxisAlignedBox()));
    EXPECT_TRUE(Math::Intersects(Plane(Vector3(0, 1, 0), 0.5f), kUnitBox));
    EXPECT_FALSE(Math::Intersects(Plane(Vector3(0, 1, 0), 2.0f), kUnitBox));
    EXPECT_TRUE(Math::Intersects(Plane(Vector3(0, 1, 0), 1.0f), kUnitBox));  // touching corners differ
}

TEST(MathIntersects, SphereAgainstPlaneUsesTheDistance) {
    Plane ground(Vector3(0, 1, 0), 10.0f);  // y = 10
    EXPECT_TRUE(Math::Intersects(Sphere(Vector3(0, 10.5f, 0), 1), ground));
    // The distance equals the radius, 10 - 9 = 1, so touching counts as intersecting.
    EXPECT_TRUE(Math::Intersects(Sphere(Vector3(0, 9, 0), 1), ground));
    // A sphere at the origin is nowhere near y = 10.
    EXPECT_FALSE(Math::Intersects(Sphere(Vector3(0, 0, 0), 1), ground));
    EXPECT_FALSE(Math::Intersects(Sphere(Vector3(0, 12, 0), 1), ground));
}

TEST(MathIntersects, RayPlaneFromEitherSide) {
    Plane p(Vector3(0, 1, 0), 2.0f);
    auto r = Math::Intersects(Ray(Vector3(0, 5, 0), Vector3(0, -1, 0)), p);  // against the normal
    EXPECT_TRUE(r.first);
    EXPECT_FLOAT_EQ(r.second, 3.0f);
    r = Math::Intersects(Ray(Vector3(0, 0, 0), Vector3(0, 2, 0)), p);  // along the normal
    EXPECT_TRUE(r.first);
    // The second value is in units of the direction: 2 units of distance over a direction of
    // length 2 gives 1.
    EXPECT_FLOAT_EQ(r.second, 1.0f);
    r = Math::Intersects(Ray(Vector3(0, 5, 0), Vector3(0, 1, 0)), p);  // away from it
    EXPECT_FALSE(r.first);
    r = Math::Intersects(Ray(Vector3(0, 5, 0), Vector3(1, 0, 0)), p);  // parallel
    EXPECT_FALSE(r.first);
    // A parallel ray reports 0, which could also be a real distance, so the flag has to be read
    // first.
    EXPECT_EQ(r.second, 0.0f);
}

TEST(MathIntersects, RaySphere) {
    Sphere s(Vector3(0, 0, 10), 2);
    auto r = Math::Intersects(Ray(Vector3(0, 0, 10.5f), Vector3(1, 0, 0)), s);
    EXPECT_TRUE(r.first);
    // The origin is 0.5 from the centre, inside the radius of 2, and an inside start reports
    // distance 0.
    EXPECT_EQ(r.second, 0.0f);
    r = Math::Intersects(Ray(Vector3(0, 0, 0), Vector3(0, 0, 1)), s);
    EXPECT_TRUE(r.first);
    EXPECT_FLOAT_EQ(r.second, 8.0f);
    r = Math::Intersects(Ray(Vector3(0, 0, 0), Vector3(0, 0, 2)), s);
    EXPECT_FLOAT_EQ(r.second, 4.0f);  // in units of the direction
    // The ray passes the centre at a distance of 5, beyond the radius of 2.
    r = Math::Intersects(Ray(Vector3(0, 5, 0), Vector3(0, 0, 1)), s);
    EXPECT_FALSE(r.first);
    // Wholly behind the origin: no hit.
    r = Math::Intersects(Ray(Vector3(0, 0, 20), Vector3(0, 0, 1)), s);
    EXPECT_FALSE(r.first);
}

TEST(MathIntersects, RayBox) {
    EXPECT_FALSE(Math::Intersects(Ray(Vector3(0, 0, 0), Vector3(1, 0, 0)), AxisAlignedBox()).first);
    auto r = Math::Intersects(Ray(Vector3(0.5f, 0.5f, 0.5f), Vector3(1, 0, 0)), kUnitBox);
    EXPECT_TRUE(r.first);
    EXPECT_EQ(r.second, 0.0f);
    // Outside on one axis only: the face is reached at distance 1.
    r = Math::Intersects(Ray(Vector3(-1, 0.5f, 0.5f), Vector3(1, 0, 0)), kUnitBox);
    EXPECT_TRUE(r.first);
    EXPECT_FLOAT_EQ(r.second, 1.0f);
    r = Math::Intersects(Ray(Vector3(-1, 0.5f, 0.5f), Vector3(-1, 0, 0)), kUnitBox);
    EXPECT_FALSE(r.first);
    r = Math::Intersects(Ray(Vector3(-2, -2, -2), Vector3(1, 1, 1)), kUnitBox);
    EXPECT_TRUE(r.first);
    // All three axes enter at the same parameter, (0 + 2) / 1 = 2, so the ray goes in exactly at
    // the corner. The true distance would be 2√3.
    EXPECT_FLOAT_EQ(r.second, 2.0f);
    // x starts at 3 and the ray never moves along x, so it cannot enter the range 0 to 1.
    r = Math::Intersects(Ray(Vector3(3, 0.5f, 5), Vector3(0, 0, -1)), kUnitBox);
    EXPECT_FALSE(r.first);
}
