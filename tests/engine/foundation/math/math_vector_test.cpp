// Vectors and quaternions: conventions, tolerances and edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "engine/foundation/math/Math.h"
#include "engine/foundation/math/Matrix3.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Vector3.h"
#include "platform/Random.h"
#include "tests/engine/foundation/math/MathExpect.h"

using namespace VokD3D;
using voktest::ExpectNear;

namespace {

constexpr float kPiF = 3.14159265358979f;

}  // namespace

TEST(Vector3Layout, PackedFloatsInOrder) {
    static_assert(sizeof(Vector3) == 3 * sizeof(float));
    static_assert(sizeof(Quaternion) == 4 * sizeof(float));
    static_assert(std::is_trivially_copyable_v<Vector3>);
    Vector3 arr[2] = {Vector3(1, 2, 3), Vector3(4, 5, 6)};
    const float* f = &arr[0].x;
    EXPECT_EQ(f[3], 4.0f);
    EXPECT_EQ(f[5], 6.0f);
    Quaternion q(1, 2, 3, 4);
    const float* qf = q;
    EXPECT_EQ(qf[3], 4.0f);  // scalar part last
    EXPECT_EQ(Quaternion::IDENTITY, Quaternion(0, 0, 0, 1));
}

TEST(Vector3Construction, FromArraysAndIndex) {
    int ints[3] = {1, -2, 3};
    float floats[3] = {0.5f, 1.5f, 2.5f};
    EXPECT_EQ(Vector3(ints), Vector3(1, -2, 3));
    EXPECT_EQ(Vector3(static_cast<const float*>(floats)), Vector3(0.5f, 1.5f, 2.5f));
    Vector3 v(7, 8, 9);
    EXPECT_EQ(v[2], 9.0f);
    v[1] = 0;
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.Set(1, 1, 1), 0);
    EXPECT_TRUE(v.SetZero().IsZero());
    // IsZero looks at the components themselves: 1e-30 squared would underflow to 0 in a float, so
    // a check on squared length would answer true here.
    EXPECT_FALSE(Vector3(0, 0, 1e-30f).IsZero());
}

TEST(Vector3Arithmetic, Operators) {
    Vector3 a(1, 2, 3), b(4, -5, 6);
    EXPECT_EQ(a + b, Vector3(5, -3, 9));
    EXPECT_EQ(a - b, Vector3(-3, 7, -3));
    EXPECT_EQ(-a, Vector3(-1, -2, -3));
    EXPECT_EQ(a * 2.0f, Vector3(2, 4, 6));
    EXPECT_EQ(a * b, Vector3(4, -10, 18));
    ExpectNear(a / 4.0f, 0.25f, 0.5f, 0.75f, 0);
    EXPECT_EQ(a.DotProduct(b), 4 - 10 + 18);
    EXPECT_EQ(a.CrossProduct(b), Vector3(2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4));
    EXPECT_EQ(a.MidPoint(b), Vector3(2.5f, -1.5f, 4.5f));
    EXPECT_EQ(a.SquaredLength(), 14.0f);
    EXPECT_FLOAT_EQ(Vector3(0, 3, 4).Length(), 5.0f);
    Vector3 c = a;
    c.Blend(0.5f, b);
    EXPECT_EQ(c, a.MidPoint(b));
    Vector3 f = a, g = a;
    // Floor and ceil here mean the smaller and larger component on each axis, not rounding: y
    // takes min(2, -5) = -5 and max(2, -5) = 2.
    f.MakeFloor(b);
    g.MakeCeil(b);
    EXPECT_EQ(f, Vector3(1, -5, 3));
    EXPECT_EQ(g, Vector3(4, 2, 6));
    Vector3 h = a;
    h += b;
    h -= a;
    h *= 2;
    h /= 2;
    EXPECT_EQ(h, b);
}

TEST(Vector3Compare, StrictOnEveryAxis) {
    // The equal z components make both < and > false for the same pair, so !(a < b) doesn't mean a
    // >= b, and these operators give no usable sort order.
    EXPECT_FALSE(Vector3(1, 5, 1) < Vector3(2, 6, 1));
    EXPECT_FALSE(Vector3(1, 5, 1) > Vector3(2, 6, 1));
    EXPECT_TRUE(Vector3(1, 5, 0) < Vector3(2, 6, 1));
    EXPECT_TRUE(Vector3(3, 7, 2) > Vector3(2, 6, 1));
    EXPECT_NE(Vector3(1, 2, 3), Vector3(1, 2, 3.0001f));
}

TEST(Vector3Normalize, TinyVectorsStayAsTheyWere) {
    Vector3 zero(0, 0, 0);
    zero.Normalize();
    EXPECT_EQ(zero, Vector3(0, 0, 0));
    // A vector this short keeps its length of 1e-7, so code calling Normalize can't assume a unit
    // result for tiny input.
    Vector3 tiny(1e-7f, 0, 0);
    tiny.Normalize();
    EXPECT_EQ(tiny, Vector3(1e-7f, 0, 0));
    Vector3 v(0, 3, 4);
    ExpectNear(v.Normalize(), 0, 0.6f, 0.8f, 1e-7f);
}

TEST(Vector3Perpendicular, FallsBackToUnitY) {
    // Matches a cross product with unit X, which takes (x, y, z) to (0, z, -y). That is zero for a
    // vector along X, so unit Y is used instead: (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
    EXPECT_EQ(Vector3(1, 0, 0).Perpendicular(), Vector3(0, 0, 1));
    // The result isn't normalised: an input of length 2 gives (0, 2, 0).
    EXPECT_EQ(Vector3(0, 0, 2).Perpendicular(), Vector3(0, 2, 0));
    Vector3 v(0.3f, -2, 5);
    EXPECT_NEAR(v.Perpendicular().DotProduct(v), 0.0f, 1e-5f);
}

TEST(Vector3GetRotationTo, TableOfDirections) {
    EXPECT_EQ(Vector3(1, 0, 0).GetRotationTo(Vector3(5, 0, 0)), Quaternion(0, 0, 0, 1));
    ExpectNear(Vector3(1, 2, 3).GetRotationTo(Vector3(2, 4, 6)), 0, 0, 0, 1, 1e-6f);
    ExpectNear(Vector3(1, 0, 0).GetRotationTo(Vector3(0, 1, 0)), 0, 0, 0.7071068f, 0.7071068f);

    struct Case {
        Vector3 from, to;
    } cases[] = {
        {{1, 0, 0}, {0, 0, -3}},
        {{0.2f, 0.5f, -1}, {3, 1, 1}},
        {{0, 1, 0}, {0.1f, -1, 0}},
        // Opposite directions: any half turn about a perpendicular axis.
        {{1, 0, 0}, {-1, 0, 0}},
        {{0, 2, 0}, {0, -5, 0}},
        {{0.3f, -0.4f, 0.5f}, {-0.6f, 0.8f, -1.0f}},
        {{0, 0, 1}, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        Quaternion q = c.from.GetRotationTo(c.to);
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
        // Nearly opposite directions lose a few bits in the cross product.
        EXPECT_NEAR(q.Norm(), 1.0f, 1e-4f);
        // A rotation keeps length, so both directions are scaled to 1 first; (1, 0, 0) could not
        // land on (0, 0, -3) otherwise. Working on copies leaves the table untouched.
        Vector3 from = c.from, to = c.to;
        from.Normalize();
        to.Normalize();
        Vector3 r = q * from;
        ExpectNear(r, to.x, to.y, to.z, 1e-4f);
    }
}

TEST(Vector3CalcAngle, ZeroVectorsAndParallels) {
    // With no direction to measure, the result is the fixed value 0.1 rather than NaN, which a
    // caller can't tell from a real angle of 0.1 radians.
    EXPECT_EQ(Vector3(0, 0, 0).CalcAngle(Vector3(1, 0, 0)), 0.1f);
    EXPECT_EQ(Vector3(1, 0, 0).CalcAngle(Vector3(0, 0, 0)), 0.1f);
    EXPECT_FLOAT_EQ(Vector3(1, 0, 0).CalcAngle(Vector3(0, 2, 0)), kPiF / 2);
    EXPECT_FLOAT_EQ(Vector3(1, 1, 0).CalcAngle(Vector3(-2, -2, 0)), kPiF);
    // Rounding may push the cosine past 1 for parallel vectors; never NaN.
    for (float s : {0.1f, 0.3f, 0.7f, 1.1f, 3.3f}) {
        float a = Vector3(s, s * 0.7f, s * 0.3f).CalcAngle(Vector3(s * 3, s * 2.1f, s * 0.9f));
        EXPECT_FALSE(std::isnan(a));
        // The arc cosine is steep near 1: a cosine short by 1e-7 already gives about 4.5e-4
        // radians, so the tolerance has to be as loose as 1e-3.
        EXPECT_NEAR(a, 0.0f, 1e-3f);
    }
}

TEST(Vector3RandomDeviant, KeepsTheAngleFromTheVector) {
    vokplat::SeedRand(7);
    Vector3 dir(0, 0, 1);
    for (int i = 0; i < 50; ++i) {
        Vector3 d = dir.RandomDeviant(0.3f);
        EXPECT_NEAR(d.Length(), 1.0f, 1e-5f);
        // The deviation is a set angle, not an upper limit: the results lie on a cone 0.3 radians
        // around dir and differ just in where on it they fall.
        EXPECT_NEAR(dir.CalcAngle(d), 0.3f, 1e-4f);
    }
}

TEST(Vector3Rotate, QuaternionTimesVectorAndInPlaceDiffer) {
    Quaternion q;
    q.FromAngleAxis(kPiF / 2, Vector3::UNIT_Z);
    ExpectNear(q * Vector3(1, 0, 0), 0, 1, 0);
    Vector3 v(1, 0, 0);
    // The in-place form turns the other way, taking X to -Y where q * v gives +Y, so the two can't
    // be swapped for one another.
    v *= q;
    ExpectNear(v, 0, -1, 0);
    Matrix3 m(0, -1, 0, 1, 0, 0, 0, 0, 1);
    Vector3 w(1, 2, 3);
    // Multiplies with w as a column: the rows of m give -2, 1 and 3. Unlike the in-place
    // quaternion, this turns X towards +Y.
    w *= m;
    EXPECT_EQ(w, Vector3(-2, 1, 3));
}

TEST(QuaternionAngleAxis, NearZeroGivesIdentity) {
    Quaternion q(9, 9, 9, 9);
    q.FromAngleAxis(0.00005f, Vector3::UNIT_X);
    EXPECT_EQ(q, Quaternion::IDENTITY);
    q.Set(9, 9, 9, 9);
    // An axis of length 1e-5 has no dependable direction, so it gives identity even though the
    // angle is large.
    q.FromAngleAxis(1.0f, Vector3(0.00001f, 0, 0));
    EXPECT_EQ(q, Quaternion::IDENTITY);
    q.FromAngleAxis(1.0f, Vector3(0, 1, 0));
    ExpectNear(q, 0, std::sin(0.5f), 0, std::cos(0.5f), 1e-7f);

    float angle;
    Vector3 axis;
    Quaternion::IDENTITY.ToAngleAxis(angle, axis);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, Vector3(1, 0, 0));
    q.FromAngleAxis(2.0f, Vector3(0, 0.6f, 0.8f));
    q.ToAngleAxis(angle, axis);
    EXPECT_NEAR(angle, 2.0f, 1e-5f);
    ExpectNear(axis, 0, 0.6f, 0.8f);
}

TEST(QuaternionArithmetic, HamiltonProductAndInverses) {
    Quaternion i(1, 0, 0, 0), j(0, 1, 0, 0), k(0, 0, 1, 0);
    EXPECT_EQ(i * j, k);
    EXPECT_EQ(j * i, -k);
    EXPECT_EQ(i * i, Quaternion(0, 0, 0, -1));
    Quaternion q(1, 2, 3, 4);
    Quaternion r = q;
    r *= Vector3(1, 0, 0);
    EXPECT_EQ(r, q * Quaternion(1, 0, 0, 0));

    EXPECT_EQ(Quaternion::ZERO.Inverse(), Quaternion::ZERO);
    Quaternion z = Quaternion::ZERO;
    EXPECT_EQ(z.Normalize(), Quaternion::ZERO);
    ExpectNear(q * q.Inverse(), 0, 0, 0, 1, 1e-6f);
    // UnitInverse just negates x, y and z. It equals Inverse when the Norm is 1; here, with a Norm
    // of 30, q times it would be (0, 0, 0, 30).
    EXPECT_EQ(q.UnitInverse(), Quaternion(-1, -2, -3, 4));
    // Norm is the squared length, 1 + 4 + 9 + 16, with no square root taken.
    EXPECT_EQ(q.Norm(), 30.0f);
    EXPECT_EQ(q.Dot(Quaternion(1, 1, 1, 1)), 10.0f);

    Quaternion s = q;
    s += Quaternion(0, 0, 0, 1);  // renormalised
    EXPECT_NEAR(s.Norm(), 1.0f, 1e-6f);
    EXPECT_EQ(q * 2.0f, 2.0f * q);
    EXPECT_EQ((q * 2.0f) / 2.0f, q);
}

TEST(QuaternionMatrix, ConventionsAgree) {
    Quaternion q;
    q.FromAngleAxis(0.7f, Vector3(0.48f, 0.6f, 0.64f));
    Matrix3 m;
    q.ToRotationMatrix(m);
    Vector3 v(0.3f, -1.2f, 2.0f);
    Vector3 a = m * v, b = q * v;
    ExpectNear(a, b.x, b.y, b.z);
    // The assignment from a quaternion is the transpose.
    Matrix3 t;
    t = q;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(t[r][c], m[c][r], 1e-6f);
    Matrix4 m4 = q.GetMatrix();
    EXPECT_EQ(m4[3][3], 1.0f);
    EXPECT_EQ(m4[0][3], 0.0f);
    EXPECT_EQ(m4[3][0], 0.0f);
    EXPECT_NEAR(m4[1][2], m[1][2], 0);

    Quaternion back;
    back.FromRotationMatrix(m);
    ExpectNear(back, q.x, q.y, q.z, q.w);

    Vector3 ax, ay, az;
    q.ToAxes(ax, ay, az);
    Quaternion fromAxes;
    fromAxes.FromAxes(ax, ay, az);
    ExpectNear(fromAxes, q.x, q.y, q.z, q.w);
}

TEST(QuaternionMatrix, FromRotationMatrixNegativeTraceBranches) {
    // Half turns about each axis and a mixed one exercise every pivot.
    Vector3 axes[] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(0.6f, 0, 0.8f)};
    for (const Vector3& axis : axes) {
        // The trace is 1 + 2 cos(angle): -1 for a half turn, about -0.60 for 2.5 and -0.98 for
        // 3.0. These are all negative, so the route for a positive trace isn't used.
        for (float angle : {kPiF, 2.5f, 3.0f}) {
            Quaternion q;
            q.FromAngleAxis(angle, axis);
            Matrix3 m;
            q.ToRotationMatrix(m);
            Quaternion back;
            back.FromRotationMatrix(m);
            // q and -q give the same matrix, so the sign can't be recovered from it; back is
            // flipped to q's side before comparing.
            float s = back.Dot(q) < 0 ? -1.0f : 1.0f;
            ExpectNear(back * s, q.x, q.y, q.z, q.w, 1e-5f);
        }
    }
}

TEST(QuaternionSlerp, EndsEqualAndMidpoint) {
    Quaternion p;
    p.FromAngleAxis(0.4f, Vector3(0, 0, 1));
    // Between equal ends the usual formula would divide by sin 0, so p has to come back exactly,
    // whatever t is.
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) EXPECT_EQ(Quaternion::Slerp(t, p, p), p);
    Quaternion q;
    q.FromAngleAxis(1.4f, Vector3(0, 0, 1));
    Quaternion mid = Quaternion::Slerp(0.5f, p, q);
    float angle;
    Vector3 axis;
    mid.ToAngleAxis(angle, axis);
    EXPECT_NEAR(angle, 0.9f, 1e-5f);
    ExpectNear(Quaternion::Slerp(0.0f, p, q), p.x, p.y, p.z, p.w);
    ExpectNear(Quaternion::Slerp(1.0f, p, q), q.x, q.y, q.z, q.w);
    // One extra spin with t = 1 lands on −q's rotation path end, the same rotation.
    Quaternion spun = Quaternion::SlerpExtraSpins(1.0f, p, q, 1);
    EXPECT_NEAR(std::fabs(spun.Dot(q)), 1.0f, 1e-4f);
}

TEST(QuaternionBlend, ShorterArcAndLinearBranch) {
    Quaternion q;
    q.FromAngleAxis(0.8f, Vector3(0, 1, 0));
    Quaternion b = q;
    // q and -q are the same rotation with a dot product of -1. Averaging them as they stand would
    // give zero, so Blend must flip one first.
    b.Blend(0.5f, -q);
    ExpectNear(b, q.x, q.y, q.z, q.w, 1e-6f);

    Quaternion p = Quaternion::IDENTITY;
    Quaternion target;
    target.FromAngleAxis(1.0f, Vector3(1, 0, 0));
    // The dot product with identity is -cos 0.5, about -0.88; the negative sign makes Blend flip
    // the target, and half of its 1.0 radian gives 0.5.
    p.Blend(0.5f, -target);  // takes the shorter way to target's rotation
    float angle;
    Vector3 axis;
    p.ToAngleAxis(angle, axis);
    EXPECT_NEAR(angle, 0.5f, 1e-5f);
    ExpectNear(axis, 1, 0, 0);
}

TEST(QuaternionExpLog, RoundTripAndSquadEnds) {
    Quaternion q;
    q.FromAngleAxis(1.2f, Vector3(0, 0.6f, 0.8f));
    // The log holds the axis times half the angle: 0.6 * (0, 0.6, 0.8) = (0, 0.36, 0.48), with w =
    // 0.
    Quaternion l = q.Log();
    EXPECT_EQ(l.w, 0.0f);
    ExpectNear(l.Exp(), q.x, q.y, q.z, q.w);
    // Tiny vector part: unchanged.
    Quaternion tiny(1e-5f, 0, 0, 1);
    EXPECT_EQ(tiny.Exp().x, 1e-5f);
    EXPECT_EQ(Quaternion(0, 0, 0, 1).Log(), Quaternion(0, 0, 0, 0));

    Quaternion q0 = Quaternion::IDENTITY, q1, q2;
    q1.FromAngleAxis(0.5f, Vector3(0, 1, 0));
    q2.FromAngleAxis(1.0f, Vector3(0, 1, 0));
    Quaternion a, b;
    Quaternion::Intermediate(q0, q1, q2, a, b);
    // Evenly spaced rotations about one axis: the control points coincide with q1.
    ExpectNear(a, q1.x, q1.y, q1.z, q1.w);
    ExpectNear(b, q1.x, q1.y, q1.z, q1.w);
    // The control points bend the path in between, but at t = 0 and t = 1 their weight is zero, so
    // q0 and q2 come out.
    Quaternion s0 = Quaternion::Squad(0.0f, q0, a, b, q2);
    Quaternion s1 = Quaternion::Squad(1.0f, q0, a, b, q2);
    ExpectNear(s0, q0.x, q0.y, q0.z, q0.w);
    ExpectNear(s1, q2.x, q2.y, q2.z, q2.w);
}
