// Matrices: storage and multiplication conventions, the affine inverse, the
// builders and the decompositions' own edge cases (the oracle test compares
// them with an independent library).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "engine/foundation/math/Matrix3.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Quaternion.h"

using namespace VokD3D;

namespace {

// Pins down the conventions and edge cases of Matrix3 and Matrix4: elements stored row by row, the
// translation in the fourth column and vectors multiplied from the right. Some checks compare with
// literals worked out by hand; others go through an operation and back, such as a matrix and its
// inverse or a composition of its factors. Functions that return false, for a singular matrix or
// an Euler pole, still have their outputs checked, because they fill them with defined values. The
// tests share helpers and constants but no mutable state.
constexpr float kHalfPi = 1.5707964f;

// The row and column go into the message, so a transposed or shifted matrix can be recognised from
// the failures alone.
void ExpectMatrixNear(const Matrix4& a, const Matrix4& b, float tol) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[r][c], b[r][c], tol) << "at " << r << "," << c;
}

// A tolerance of 0, as one test below passes, demands equal elements.
void ExpectMatrixNear(const Matrix3& a, const Matrix3& b, float tol) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[r][c], b[r][c], tol) << "at " << r << "," << c;
}

// The axis has unit length, since 0.1296 + 0.2304 + 0.64 = 1. The scale differs per axis, so
// scaling and rotating in the wrong order gives a visibly different matrix.
Matrix4 SomeTransform() {
    Quaternion q;
    q.FromAngleAxis(0.9f, Vector3(0.36f, 0.48f, 0.8f));
    Matrix4 m;
    m.MakeTransform(Vector3(3, -2, 7), Vector3(2, 0.5f, 1.5f), q);
    return m;
}

}  // namespace

TEST(MatrixLayout, RowsInOrderTranslationInFourthColumn) {
    // The flat read through a pointer to the first element needs sixteen floats with no padding or
    // hidden members.
    static_assert(sizeof(Matrix4) == 16 * sizeof(float));
    static_assert(sizeof(Matrix3) == 9 * sizeof(float));
    static_assert(std::is_trivially_copyable_v<Matrix4>);
    Matrix4 m(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const float* f = &m[0][0];
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f[i], static_cast<float>(i));
    // Element (r, c) holds r·4 + c here, so the fourth column reads 3, 7, 11 and the diagonal 0,
    // 5, 10. getScale returns that diagonal, not the lengths of the columns.
    EXPECT_EQ(m.getTrans(), Vector3(3, 7, 11));
    EXPECT_EQ(m.getScale(), Vector3(0, 5, 10));
    EXPECT_EQ(Matrix3(), Matrix3::ZERO);  // Matrix3 starts zeroed
}

TEST(Matrix4Product, ColumnVectorsAndOrder) {
    Matrix4 t = Matrix4::IDENTITY;
    t.setTrans(Vector3(10, 0, 0));
    Matrix4 s = Matrix4::IDENTITY;
    s.setScale(Vector3(2, 2, 2));
    // A·B applies B first.
    EXPECT_EQ((t * s) * Vector3(1, 1, 1), Vector3(12, 2, 2));
    // Here the translation acts first: (1, 1, 1) moves to (11, 1, 1) and doubles to (22, 2, 2).
    // The other order doubles first and gives 2 + 10 = 12.
    EXPECT_EQ((s * t) * Vector3(1, 1, 1), Vector3(22, 2, 2));
    EXPECT_EQ(t.concatenate(s), t * s);
    Matrix4 sum = t + s;
    EXPECT_EQ(sum[0][0], 3.0f);
    EXPECT_EQ((sum - s), t);
    // The product with a number changes its left operand, so a copy is scaled and t keeps its
    // values for the transpose check.
    Matrix4 scaled = t;
    Matrix4 returned = scaled * 2.0f;  // scales in place as well
    EXPECT_EQ(scaled[0][3], 20.0f);
    EXPECT_EQ(returned, scaled);
    EXPECT_EQ(t.transpose()[3][0], 10.0f);
}

TEST(Matrix4Assign, FromSmallerMatrices) {
    Matrix4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // Assigning a Matrix3 replaces the upper 3×3 block and keeps the fourth row and column.
    m = Matrix3(-1, -2, -3, -4, -5, -6, -7, -8, -9);
    EXPECT_EQ(m, Matrix4(-1, -2, -3, 4, -4, -5, -6, 8, -7, -8, -9, 12, 13, 14, 15, 16));
    // Assigning a Matrix2 replaces the upper 2×2 block and clears the first three elements of the
    // third row, but leaves -3 and -6 above them in the third column.
    m = Matrix2(20, 21, 22, 23);
    EXPECT_EQ(m, Matrix4(20, 21, -3, 4, 22, 23, -6, 8, 0, 0, 0, 12, 13, 14, 15, 16));
    Matrix3 out;
    m.extract3x3Matrix(out);
    EXPECT_EQ(out, Matrix3(20, 21, -3, 22, 23, -6, 0, 0, 0));
}

TEST(Matrix4Translation, MakeTransIsAnOffset) {
    Matrix4 off;
    // makeTrans leaves the diagonal at zero, so its result is meant to be added to a transform;
    // multiplying by it would wipe out the rotation and scale.
    off.makeTrans(1, 2, 3);
    Matrix4 expected = Matrix4::ZERO;
    expected[0][3] = 1;
    expected[1][3] = 2;
    expected[2][3] = 3;
    EXPECT_EQ(off, expected);
    EXPECT_EQ(Matrix4::getTrans(1, 2, 3), expected);
    Matrix4 moved = SomeTransform() + off;
    Vector3 p(0.5f, -1, 2);
    Vector3 a = SomeTransform() * p, b = moved * p;
    EXPECT_NEAR(b.x - a.x, 1, 1e-5f);
    EXPECT_NEAR(b.y - a.y, 2, 1e-5f);
    EXPECT_NEAR(b.z - a.z, 3, 1e-5f);
    Matrix4 sc = Matrix4::getScale(2, 3, 4);
    // getScale likewise leaves the last diagonal element at zero, so the result is not a complete
    // transform by itself.
    EXPECT_EQ(sc[3][3], 0.0f);
    EXPECT_EQ(sc[2][2], 4.0f);
}

TEST(Matrix4Transform, PointCoordAndNormal) {
    Matrix4 m = SomeTransform();
    Vector3 p(1, 2, 3);
    Vector3 a = m * p, b = m.TransformCoord(p);
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
    // A zero fourth row: TransformCoord takes w as 1.
    Matrix4 z(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0);
    // Each row sums its four elements, for example 1 + 2 + 3 + 4 = 10; dividing by the computed w
    // of 0 would spoil the result.
    EXPECT_EQ(z.TransformCoord(Vector3(1, 1, 1)), Vector3(10, 26, 42));
    // Projective w divides.
    Matrix4 w = Matrix4::IDENTITY;
    w[3][3] = 2;
    EXPECT_EQ(w * Vector3(2, 4, 6), Vector3(1, 2, 3));
    EXPECT_EQ(w.TransformCoord(Vector3(2, 4, 6)), Vector3(1, 2, 3));
    // The transform scales by as much as 2, so a length of 1 shows that TransformNormal normalises
    // its result.
    Vector3 n = m.TransformNormal(Vector3(0, 0, 1));
    EXPECT_NEAR(n.Length(), 1.0f, 1e-6f);
}

TEST(Matrix4Inverse, AffineRoundTripAndSingular) {
    Matrix4 m = SomeTransform();
    ExpectMatrixNear(m.inverse() * m, Matrix4::IDENTITY, 1e-5f);
    ExpectMatrixNear(m * m.inverse(), Matrix4::IDENTITY, 1e-5f);

    // Singular upper 3×3: the unscaled adjugate with the translated column.
    Matrix4 s(1, 2, 3, 1, 2, 4, 6, 2, 0, 1, 1, 3, 0, 0, 0, 1);
    // The second row is twice the first, so the determinant is 0 and no true inverse exists.
    Matrix4 inv = s.inverse();
    Matrix3 upper;
    s.extract3x3Matrix(upper);
    Matrix3 adj;
    // Inverse reports failure but still fills adj, which then serves as the reference for the
    // upper block.
    EXPECT_FALSE(upper.Inverse(adj, 1e-6f));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(inv[r][c], adj[r][c]);
        // The last column is minus the adjugate times the translation (1, 2, 3), as for a regular
        // affine inverse but without dividing by the determinant.
        EXPECT_FLOAT_EQ(inv[r][3], -(adj[r][0] * 1 + adj[r][1] * 2 + adj[r][2] * 3));
    }
    EXPECT_EQ(inv[3][3], 1.0f);
}

TEST(Matrix4Inverse, MakeInverseTransformUndoesMakeTransform) {
    struct Case {
        Vector3 pos, scale, axis;
        float angle;
    } cases[] = {
        {{3, -2, 7}, {1, 1, 1}, {0, 1, 0}, 0.8f},
        {{3, -2, 7}, {2, 2, 2}, {0, 0, 1}, 1.3f},
        // Non-uniform scale with a rotation: the offset must be rotated first.
        {{3, -2, 7}, {2, 0.5f, 1.5f}, {0.36f, 0.48f, 0.8f}, 0.9f},
        {{-1, 4, 0.5f}, {0.25f, 3, 1}, {1, 0, 0}, -2.0f},
    };
    for (const auto& c : cases) {
        Quaternion q;
        q.FromAngleAxis(c.angle, c.axis);
        Matrix4 fwd, inv;
        fwd.MakeTransform(c.pos, c.scale, q);
        inv.MakeInverseTransform(c.pos, c.scale, q);
        // The forward matrix scales, rotates and translates, so the inverse has to undo the
        // translation first and the scale last.
        ExpectMatrixNear(inv * fwd, Matrix4::IDENTITY, 2e-5f);
    }
}

TEST(Matrix4Determinant, ExpansionsAndAdjoint) {
    Matrix4 m(2, -1, 0, 3, 1, 3, -2, 0, 0, 1, 4, -1, 5, 0, 1, 2);
    // Two separate expansions of the same determinant have to agree.
    float d1 = m.det(), d2 = m.determinant();
    EXPECT_NEAR(d1, d2, 1e-3f);
    Matrix4 adj;
    Matrix4 copy = adj.adjoint(m);
    EXPECT_EQ(copy, adj);
    // A matrix times its adjugate is the determinant times the identity, which checks adjoint
    // without any division.
    Matrix4 prod = m * adj;
    Matrix4 expect = Matrix4::IDENTITY;
    for (int i = 0; i < 4; ++i) expect[i][i] = d1;
    ExpectMatrixNear(prod, expect, 1e-3f);
    EXPECT_EQ(m.det2x2(1, 2, 3, 4), -2.0f);
}

TEST(Matrix4Projection, BuildersAndDepthRanges) {
    Matrix4 ogl, dx, fov;
    ogl.MakePerspectiveOGL(60, 1.5f, 1, 100);
    dx.MakePerspectiveDX(60, 1.5f, 1, 100);
    fov.SetPerspectiveFov(60, 1.5f, 1, 100);
    // The product with a vector divides by w, so z is the depth after the perspective division.
    auto depth = [](const Matrix4& p, float z) { return (p * Vector3(0, 0, z)).z; };
    EXPECT_NEAR(depth(ogl, -1), -1.0f, 1e-5f);
    EXPECT_NEAR(depth(ogl, -100), 1.0f, 1e-5f);
    EXPECT_NEAR(depth(dx, -1), 0.0f, 1e-5f);
    EXPECT_NEAR(depth(dx, -100), 1.0f, 1e-5f);
    // This builder looks along +z and the two above along -z; the sign of element [3][2], which
    // makes w from z, shows the same difference.
    EXPECT_NEAR(depth(fov, 1), 0.0f, 1e-5f);
    EXPECT_NEAR(depth(fov, 100), 1.0f, 1e-5f);
    EXPECT_EQ(fov[3][2], 1.0f);
    EXPECT_EQ(ogl[3][2], -1.0f);
    // 60 is the full vertical angle in degrees, so the scale is the cotangent of 30; the
    // horizontal scale is that divided by the aspect ratio.
    EXPECT_NEAR(ogl[1][1], 1.0f / std::tan(30.0f * 0.017453292f), 1e-5f);
    EXPECT_NEAR(ogl[0][0] * 1.5f, ogl[1][1], 1e-5f);

    Matrix4 o, odx;
    o.MakeOrthoOGL(-2, 6, -1, 3, 1, 11);
    odx.MakeOrthoDX(-2, 6, -1, 3, 1, 11);
    // These are opposite corners of the view volume, left-bottom-near and right-top-far; near and
    // far are distances along -z, hence z of -1 and -11.
    Vector3 lo = o * Vector3(-2, -1, -1), hi = o * Vector3(6, 3, -11);
    EXPECT_NEAR(lo.x, -1, 1e-6f);
    EXPECT_NEAR(lo.y, -1, 1e-6f);
    EXPECT_NEAR(lo.z, -1, 1e-6f);
    EXPECT_NEAR(hi.x, 1, 1e-6f);
    EXPECT_NEAR(hi.z, 1, 1e-6f);
    EXPECT_NEAR((odx * Vector3(0, 0, -1)).z, 0, 1e-6f);
    EXPECT_NEAR((odx * Vector3(0, 0, -11)).z, 1, 1e-6f);
}

TEST(Matrix4TextureTransform, ScaleOffsetRotation) {
    Matrix4 m;
    m.Make2DTextureTransform(Vector2(0, 0), Vector2(1, 1), 0);
    EXPECT_EQ(m, Matrix4::IDENTITY);
    m.Make2DTextureTransform(Vector2(0, 0), Vector2(2, 2), 0);
    EXPECT_EQ(m[0][0], 0.5f);
    EXPECT_EQ(m[1][1], 0.5f);
    // The offset sits in the third column and keeps the centre of the texture in place: 0.5 · 0.5
    // + 0.25 = 0.5.
    EXPECT_EQ(m[0][2], 0.25f);
    EXPECT_EQ(m[1][2], 0.25f);
    EXPECT_EQ(m[3][3], 1.0f);
    EXPECT_EQ(m[2][2], 1.0f);
    m.Make2DTextureTransform(Vector2(0.1f, 0.2f), Vector2(2, 2), 0);
    EXPECT_FLOAT_EQ(m[0][2], 0.35f);
    EXPECT_FLOAT_EQ(m[1][2], 0.45f);
    // A scale of (0, 0) is skipped: the identity stays.
    m.Make2DTextureTransform(Vector2(0, 0), Vector2(0, 0), 0);
    EXPECT_EQ(m, Matrix4::IDENTITY);
    // The angle is in degrees, so c = 0 and s = 1, and the point (0.5, 0.5) maps to (0, 0).
    m.Make2DTextureTransform(Vector2(0, 0), Vector2(1, 1), 90);
    EXPECT_NEAR(m[0][0], 0, 1e-6f);
    EXPECT_NEAR(m[0][1], -1, 1e-6f);
    EXPECT_NEAR(m[1][0], 1, 1e-6f);
    EXPECT_NEAR(m[0][2], 0.5f, 1e-6f);   // −0.5c + 0.5s
    EXPECT_NEAR(m[1][2], -0.5f, 1e-6f);  // −0.5s − 0.5c
}

TEST(Matrix3Basics, InverseDeterminantColumns) {
    Matrix3 m(2, 0, 1, 1, 3, 0, 0, 1, 4);
    // Expansion along the first row: 2·(3·4 - 0·1) + 1·(1·1 - 3·0) = 25.
    EXPECT_FLOAT_EQ(m.Determinant(), 2 * 12 + 1 * 1);
    Matrix3 inv;
    EXPECT_TRUE(m.Inverse(inv, 1e-6f));
    ExpectMatrixNear(m * inv, Matrix3::IDENTITY, 1e-6f);
    ExpectMatrixNear(m.Inverse(1e-6f), inv, 0);

    Matrix3 singular(1, 2, 3, 2, 4, 6, 1, 0, 1);
    Matrix3 adj;
    EXPECT_FALSE(singular.Inverse(adj, 1e-6f));
    // The adjugate satisfies M·adj = det·I = 0.
    ExpectMatrixNear(singular * adj, Matrix3::ZERO, 1e-5f);
    // A zero adjugate would pass the product check above trivially, so it is ruled out.
    EXPECT_NE(adj, Matrix3::ZERO);

    EXPECT_EQ(m.GetColumn(2), Vector3(1, 0, 4));
    m.SetColumn(0, Vector3(7, 8, 9));
    EXPECT_EQ(m[1][0], 8.0f);
    EXPECT_EQ(m * Vector3(1, 0, 0), Vector3(7, 8, 9));
    EXPECT_EQ(m.Transpose()[0][1], 8.0f);
    EXPECT_EQ(m.CalcRange(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 2)), 2.0f);
    Matrix3 tp;
    Matrix3::TensorProduct(Vector3(1, 2, 3), Vector3(4, 5, 6), tp);
    // Element (r, c) is the product of first[r] and second[c], for example 2 · 6 = 12 at (1, 2).
    EXPECT_EQ(tp, Matrix3(4, 5, 6, 8, 10, 12, 12, 15, 18));
    EXPECT_EQ(-tp + tp, Matrix3::ZERO);
    EXPECT_EQ(tp - tp * 2.0f, -tp);
}

TEST(Matrix3AxisAngle, IdentityHalfTurnAndGeneral) {
    Vector3 axis;
    float angle;
    Matrix3::IDENTITY.ToAxisAngle(axis, angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, Vector3(1, 0, 0));

    Vector3 axes[] = {Vector3(0.6f, 0.8f, 0), Vector3(0, 0, 1), Vector3(0.48f, 0.6f, 0.64f), Vector3(0, 1, 0)};
    for (const Vector3& a : axes) {
        for (float t : {0.5f, 2.0f, 3.1415927f}) {
            Matrix3 m;
            m.FromAxisAngle(a, t);
            m.ToAxisAngle(axis, angle);
            // Near half a turn the trace hardly changes with the angle, so an angle derived from
            // it in float is coarse, hence the wide tolerance.
            EXPECT_NEAR(angle, t, 2e-3f);
            float s = axis.DotProduct(a) < 0 ? -1.0f : 1.0f;  // a half turn has two axes
            EXPECT_NEAR(axis.x * s, a.x, 2e-3f);
            EXPECT_NEAR(axis.y * s, a.y, 2e-3f);
            EXPECT_NEAR(axis.z * s, a.z, 2e-3f);
        }
    }
}

TEST(Matrix3Euler, RoundTripAndPoles) {
    using From = void (Matrix3::*)(float, float, float);
    using To = bool (Matrix3::*)(float&, float&, float&) const;
    // Pairing each builder with its extractor lets one loop cover all six orders; a mismatched
    // pair would fail the round trip.
    struct Order {
        const char* name;
        From from;
        To to;
    } orders[] = {
        {"XYZ", &Matrix3::FromEulerAnglesXYZ, &Matrix3::ToEulerAnglesXYZ},
        {"XZY", &Matrix3::FromEulerAnglesXZY, &Matrix3::ToEulerAnglesXZY},
        {"YXZ", &Matrix3::FromEulerAnglesYXZ, &Matrix3::ToEulerAnglesYXZ},
        {"YZX", &Matrix3::FromEulerAnglesYZX, &Matrix3::ToEulerAnglesYZX},
        {"ZXY", &Matrix3::FromEulerAnglesZXY, &Matrix3::ToEulerAnglesZXY},
        {"ZYX", &Matrix3::FromEulerAnglesZYX, &Matrix3::ToEulerAnglesZYX},
    };
    for (const auto& o : orders) {
        SCOPED_TRACE(o.name);
        Matrix3 m;
        (m.*o.from)(0.1f, 0.2f, 0.3f);
        float a1, a2, a3;
        EXPECT_TRUE((m.*o.to)(a1, a2, a3));
        EXPECT_NEAR(a1, 0.1f, 1e-5f);
        EXPECT_NEAR(a2, 0.2f, 1e-5f);
        EXPECT_NEAR(a3, 0.3f, 1e-5f);
        for (float pole : {kHalfPi, -kHalfPi}) {
            SCOPED_TRACE(pole);
            (m.*o.from)(0.1f, pole, 0.3f);
            // At a pole the first and third axes line up and only their combined angle is
            // determined. The extractor reports this with false and puts the whole turn into a1,
            // leaving a3 at 0.
            EXPECT_FALSE((m.*o.to)(a1, a2, a3));
            EXPECT_EQ(a3, 0.0f);
            // The angles returned at a pole still describe the same rotation.
            Matrix3 again;
            (again.*o.from)(a1, a2, a3);
            ExpectMatrixNear(again, m, 1e-5f);
        }
    }
    // At the pole of XYZ the first angle carries a1 + a3 (a1 − a3 at −π/2).
    Matrix3 m;
    float a1, a2, a3;
    m.FromEulerAnglesXYZ(0.1f, kHalfPi, 0.3f);
    m.ToEulerAnglesXYZ(a1, a2, a3);
    EXPECT_NEAR(a1, 0.4f, 1e-5f);
    m.FromEulerAnglesXYZ(0.1f, -kHalfPi, 0.3f);
    m.ToEulerAnglesXYZ(a1, a2, a3);
    EXPECT_NEAR(a1, -0.2f, 1e-5f);
}

TEST(Matrix3Decompositions, EdgeCases) {
    // Orthonormalize turns a skewed basis into a rotation.
    Matrix3 skew(1, 0.3f, 0.1f, 0.1f, 1, 0.2f, 0, 0.2f, 1);
    Matrix3 q = skew;
    q.Orthonormalize();
    ExpectMatrixNear(q.Transpose() * q, Matrix3::IDENTITY, 1e-6f);

    // QDU: M = Q·D·U.
    Matrix3 Q;
    Vector3 D, U;
    skew.QDUDecomposition(Q, D, U);
    // U holds the entries above a unit diagonal: x at (0, 1), y at (0, 2) and z at (1, 2).
    Matrix3 upper(1, U.x, U.y, 0, 1, U.z, 0, 0, 1);
    Matrix3 diag(D.x, 0, 0, 0, D.y, 0, 0, 0, D.z);
    ExpectMatrixNear(Q * diag * upper, skew, 1e-5f);
    // A reflection would also pass the product check, so the sign of the determinant is checked
    // separately.
    EXPECT_GT(Q.Determinant(), 0.0f);

    // Spectral norm of a diagonal matrix and of the zero matrix.
    EXPECT_NEAR(Matrix3(3, 0, 0, 0, -5, 0, 0, 0, 1).SpectralNorm(), 5.0f, 1e-4f);
    EXPECT_EQ(Matrix3::ZERO.SpectralNorm(), 0.0f);
    EXPECT_NEAR(Matrix3::IDENTITY.SpectralNorm(), 1.0f, 1e-5f);

    // SVD of a diagonal with a negative entry: the sign moves into R.
    Matrix3 L, R;
    Vector3 S;
    Matrix3 d(2, 0, 0, 0, -3, 0, 0, 0, 0.5f);
    d.SingularValueDecomposition(L, S, R);
    EXPECT_GE(S.x, 0.0f);
    EXPECT_GE(S.y, 0.0f);
    EXPECT_GE(S.z, 0.0f);
    Matrix3 back;
    back.SingularValueComposition(L, S, R);
    ExpectMatrixNear(back, d, 1e-5f);

    // Singular and zero matrices still decompose.
    for (const Matrix3& m : {Matrix3(1, 2, 3, 2, 4, 6, 1, 0, 1), Matrix3::ZERO, Matrix3(0, 1, 0, 0, 0, 1, 0, 0, 0),
                             Matrix3(1, 1, 1, 1, 1, 1, 1, 1, 1)}) {
        m.SingularValueDecomposition(L, S, R);
        back.SingularValueComposition(L, S, R);
        // Only the recomposed matrix is compared, because the factors of a singular matrix are not
        // unique.
        ExpectMatrixNear(back, m, 1e-4f);
    }

    // Symmetric eigenproblem of a diagonal matrix.
    float values[3];
    Vector3 vectors[3];
    Matrix3(4, 0, 0, 0, 1, 0, 0, 0, 9).EigenSolveSymmetric(values, vectors);
    // The values are sorted before comparing, so the test does not depend on the order in which
    // they are returned.
    float sorted[3] = {values[0], values[1], values[2]};
    std::sort(sorted, sorted + 3);
    EXPECT_NEAR(sorted[0], 1, 1e-6f);
    EXPECT_NEAR(sorted[1], 4, 1e-6f);
    EXPECT_NEAR(sorted[2], 9, 1e-6f);
    // A positive triple product means that the three vectors form a right-handed basis.
    EXPECT_GT(vectors[0].DotProduct(vectors[1].CrossProduct(vectors[2])), 0.0f);
}
