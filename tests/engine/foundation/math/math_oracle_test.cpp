// The math types against independent references: Eigen for the linear
// algebra, GLU's projection functions and the textbook forms of its matrix
// builders, Möller–Trumbore for triangles and the slab test for boxes. Cases
// come from tables and from a seeded generator.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "engine/foundation/math/AxisAlignedBox.h"
#include "engine/foundation/math/Math.h"
#include "engine/foundation/math/Matrix3.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Polygon.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Ray.h"

using namespace VokD3D;

namespace {

// Cross-checks the engine's float results with references computed in double. The seeded Rng draws
// inputs, the ToEigen overloads carry them and the results over to Eigen, and ExpectClose compares
// element by element. Results that are not unique are first sorted or brought to a common sign, or
// checked through their defining equation. Inputs that rounding could decide either way are
// skipped, and the picking tests count their cases so that skipping cannot leave them empty. Each
// randomised test owns its generator, so its cases do not depend on which tests ran before.
constexpr double kPi = 3.14159265358979323846;

// Wraps one seeded engine. Each draw advances it, so adding or removing a draw in a test changes
// the cases that follow. The engine's bits are fixed by the C++ standard but the distribution's
// mapping to floats is not, so a case number is repeatable only with the same standard library.
class Rng {
public:
    explicit Rng(unsigned seed) : m_gen(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_gen); }
    // The order in which the three arguments are evaluated is unspecified, so compilers may assign
    // the draws to the components differently.
    Vector3 Vec(float lo, float hi) { return Vector3(Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)); }
    // Draws from a cube and keeps only points inside the unit ball, which gives evenly spread
    // directions without favouring the cube's corners. Lengths of 0.1 or less are drawn again, so
    // the division never nears zero.
    Vector3 UnitVec() {
        for (;;) {
            Vector3 v = Vec(-1, 1);
            float l = v.Length();
            if (l > 0.1f && l <= 1.0f) return v / l;
        }
    }
    // The angle stays within ±3.1, just short of half a turn, where the sign of the axis becomes
    // ambiguous.
    Quaternion UnitQuat() {
        Quaternion q;
        q.FromAngleAxis(Uniform(-3.1f, 3.1f), UnitVec());
        return q;
    }
    Matrix3 Mat3(float lo, float hi) {
        Matrix3 m;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] = Uniform(lo, hi);
        return m;
    }

private:
    std::mt19937 m_gen;
};

// Both sides index by row and then column, so nothing is transposed, and widening float to double
// is exact.
Eigen::Matrix3d ToEigen(const Matrix3& m) {
    Eigen::Matrix3d e;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) e(r, c) = m[r][c];
    return e;
}

Eigen::Matrix4d ToEigen(const Matrix4& m) {
    Eigen::Matrix4d e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) e(r, c) = m[r][c];
    return e;
}

Eigen::Vector3d ToEigen(const Vector3& v) { return Eigen::Vector3d(v.x, v.y, v.z); }
// Eigen's constructor takes w first; passing x first would compile and describe another rotation.
Eigen::Quaterniond ToEigen(const Quaternion& q) { return Eigen::Quaterniond(q.w, q.x, q.y, q.z); }

template <typename A, typename B>
void ExpectClose(const A& ours, const B& reference, double tol) {
    // ASSERT leaves this helper at once on a size mismatch, before the loops could index out of
    // range; the calling test goes on.
    ASSERT_EQ(ours.rows(), reference.rows());
    ASSERT_EQ(ours.cols(), reference.cols());
    for (int r = 0; r < ours.rows(); ++r)
        for (int c = 0; c < ours.cols(); ++c)
            EXPECT_NEAR(ours(r, c), reference(r, c), tol) << "element " << r << "," << c;
}

// Signs of eigen- and singular vectors are free; align before comparing.
double AbsCos(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    // Normalising first makes the result 1 for parallel and for opposite vectors, whatever their
    // lengths.
    return std::fabs(a.normalized().dot(b.normalized()));
}

}  // namespace

// ---------------------------------------------------------------------------
// Quaternions

TEST(OracleQuaternion, MatrixProductRotationAgainstEigen) {
    Rng rng(1);
    for (int i = 0; i < 200; ++i) {
        Quaternion q = rng.UnitQuat(), p = rng.UnitQuat();
        Eigen::Quaterniond eq = ToEigen(q), ep = ToEigen(p);
        Matrix3 m;
        q.ToRotationMatrix(m);
        ExpectClose(ToEigen(m), eq.toRotationMatrix(), 2e-6);
        ExpectClose(ToEigen(q.GetMatrix()).topLeftCorner<3, 3>(), eq.toRotationMatrix(), 2e-6);

        Quaternion back;
        back.FromRotationMatrix(m);
        Eigen::Quaterniond eback(eq.toRotationMatrix());
        // q and -q are the same rotation, so the extracted quaternion is flipped to the
        // reference's hemisphere before its components are compared.
        double s = (back.w * eback.w() + back.x * eback.x() + back.y * eback.y() + back.z * eback.z()) < 0 ? -1 : 1;
        EXPECT_NEAR(back.x * s, eback.x(), 5e-6);
        EXPECT_NEAR(back.y * s, eback.y(), 5e-6);
        EXPECT_NEAR(back.z * s, eback.z(), 5e-6);
        EXPECT_NEAR(back.w * s, eback.w(), 5e-6);

        Quaternion prod = q * p;
        Eigen::Quaterniond eprod = eq * ep;
        EXPECT_NEAR(prod.x, eprod.x(), 2e-6);
        EXPECT_NEAR(prod.y, eprod.y(), 2e-6);
        EXPECT_NEAR(prod.z, eprod.z(), 2e-6);
        EXPECT_NEAR(prod.w, eprod.w(), 2e-6);

        Vector3 v = rng.Vec(-10, 10);
        Vector3 rv = q * v;
        // The components reach 10, so the tolerance is ten times that of the unit-sized results
        // above.
        ExpectClose(ToEigen(rv), eq * ToEigen(v), 2e-5);
        // The operator works in place, so a copy is rotated and v remains available for the
        // reference.
        Vector3 iv = v;
        iv *= q;  // rotation by the inverse
        // For a unit quaternion the conjugate is the inverse.
        ExpectClose(ToEigen(iv), eq.conjugate() * ToEigen(v), 2e-5);
    }
}

TEST(OracleQuaternion, AngleAxisAndSlerpAgainstEigen) {
    Rng rng(2);
    for (int i = 0; i < 200; ++i) {
        Vector3 axis = rng.UnitVec();
        float angle = rng.Uniform(-3.0f, 3.0f);
        // The axis of a nearly zero rotation is lost in rounding, so such angles are left out.
        if (std::fabs(angle) < 0.01f) continue;
        Quaternion q;
        q.FromAngleAxis(angle, axis);
        Eigen::Quaterniond eq(Eigen::AngleAxisd(angle, ToEigen(axis)));
        EXPECT_NEAR(q.x, eq.x(), 1e-6);
        EXPECT_NEAR(q.y, eq.y(), 1e-6);
        EXPECT_NEAR(q.z, eq.z(), 1e-6);
        EXPECT_NEAR(q.w, eq.w(), 1e-6);

        float outAngle;
        Vector3 outAxis;
        q.ToAngleAxis(outAngle, outAxis);
        // A negative input angle comes back as a positive one about the opposite axis, so the
        // reference is Eigen's own extraction and not the values drawn above.
        Eigen::AngleAxisd ea(eq);
        EXPECT_NEAR(outAngle, ea.angle(), 5e-5);
        ExpectClose(ToEigen(outAxis), ea.axis(), 5e-4);

        // Eigen's slerp takes the shorter arc; ours does not flip, so compare
        // on pairs already in the same hemisphere.
        Quaternion p = rng.UnitQuat();
        if (p.Dot(q) < 0.0f) p = -p;
        // Near 0 the two arcs are almost equally long. Near 1 the angle between the quaternions
        // vanishes, and dividing by its sine is ill-conditioned.
        if (p.Dot(q) < 0.05f || p.Dot(q) > 0.999f) continue;
        float t = rng.Uniform(0, 1);
        Quaternion s = Quaternion::Slerp(t, p, q);
        Eigen::Quaterniond es = ToEigen(p).slerp(t, eq);
        EXPECT_NEAR(s.x, es.x(), 2e-5);
        EXPECT_NEAR(s.y, es.y(), 2e-5);
        EXPECT_NEAR(s.z, es.z(), 2e-5);
        EXPECT_NEAR(s.w, es.w(), 2e-5);
        // Blend takes the shorter arc itself.
        Quaternion b = p;
        // Passing -q puts the target in the far hemisphere, so Blend has to flip it to reach the
        // same rotation; the result may carry either sign, hence the absolute value below.
        b.Blend(t, -q);
        EXPECT_NEAR(std::fabs(b.Dot(s)), 1.0f, 2e-5f);
    }
}

// ---------------------------------------------------------------------------
// Matrix3 decompositions

TEST(OracleMatrix3, InverseDeterminantAxisAngle) {
    Rng rng(3);
    for (int i = 0; i < 200; ++i) {
        Matrix3 m = rng.Mat3(-4, 4);
        Eigen::Matrix3d e = ToEigen(m);
        EXPECT_NEAR(m.Determinant(), e.determinant(), 1e-4 * (1 + std::fabs(e.determinant())));
        // Inverting a nearly singular matrix magnifies rounding, so only clearly regular ones are
        // compared.
        if (std::fabs(e.determinant()) < 0.5) continue;
        Matrix3 inv;
        ASSERT_TRUE(m.Inverse(inv, 1e-6f));
        // The tolerance follows the largest element of the inverse, which grows as the determinant
        // shrinks.
        ExpectClose(ToEigen(inv), e.inverse(), 1e-4 * e.inverse().cwiseAbs().maxCoeff());
    }
    for (int i = 0; i < 200; ++i) {
        Vector3 axis = rng.UnitVec();
        float angle = rng.Uniform(0.05f, 3.1f);
        Matrix3 m;
        m.FromAxisAngle(axis, angle);
        ExpectClose(ToEigen(m), Eigen::AngleAxisd(angle, ToEigen(axis)).toRotationMatrix(), 2e-6);
        Vector3 outAxis;
        float outAngle;
        m.ToAxisAngle(outAxis, outAngle);
        // Eigen extracts from the same float matrix, so rounding in the builder affects both sides
        // alike.
        Eigen::AngleAxisd ea(ToEigen(m));
        EXPECT_NEAR(outAngle, ea.angle(), 1e-3);
        EXPECT_NEAR(AbsCos(ToEigen(outAxis), ea.axis()), 1.0, 1e-5);
    }
}

TEST(OracleMatrix3, EulerAnglesAgainstEigenAxisProducts) {
    using From = void (Matrix3::*)(float, float, float);
    using To = bool (Matrix3::*)(float&, float&, float&) const;
    struct Order {
        const char* name;
        int a, b, c;  // axis indices
        From from;
        To to;
    } orders[] = {
        {"XYZ", 0, 1, 2, &Matrix3::FromEulerAnglesXYZ, &Matrix3::ToEulerAnglesXYZ},
        {"XZY", 0, 2, 1, &Matrix3::FromEulerAnglesXZY, &Matrix3::ToEulerAnglesXZY},
        {"YXZ", 1, 0, 2, &Matrix3::FromEulerAnglesYXZ, &Matrix3::ToEulerAnglesYXZ},
        {"YZX", 1, 2, 0, &Matrix3::FromEulerAnglesYZX, &Matrix3::ToEulerAnglesYZX},
        {"ZXY", 2, 0, 1, &Matrix3::FromEulerAnglesZXY, &Matrix3::ToEulerAnglesZXY},
        {"ZYX", 2, 1, 0, &Matrix3::FromEulerAnglesZYX, &Matrix3::ToEulerAnglesZYX},
    };
    Rng rng(4);
    for (const auto& o : orders) {
        SCOPED_TRACE(o.name);
        for (int i = 0; i < 100; ++i) {
            // The middle angle stops at 1.55, short of the pole at about 1.5708, and the outer
            // ones stay inside ±π, so there is a single correct answer.
            float a1 = rng.Uniform(-3.1f, 3.1f), a2 = rng.Uniform(-1.55f, 1.55f), a3 = rng.Uniform(-3.1f, 3.1f);
            // With column vectors the rightmost factor acts first, so the third angle is applied
            // first and the first angle last.
            Eigen::Matrix3d ref =
                (Eigen::AngleAxisd(a1, Eigen::Vector3d::Unit(o.a)) * Eigen::AngleAxisd(a2, Eigen::Vector3d::Unit(o.b)) *
                 Eigen::AngleAxisd(a3, Eigen::Vector3d::Unit(o.c)))
                    .toRotationMatrix();
            Matrix3 m;
            (m.*o.from)(a1, a2, a3);
            ExpectClose(ToEigen(m), ref, 2e-6);
            // Inside the principal ranges the angles are unique.
            Matrix3 fromRef;
            // The extractor is fed the rounded reference and not m, so an error in the builder
            // cannot cancel one in the extractor.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) fromRef[r][c] = static_cast<float>(ref(r, c));
            float b1, b2, b3;
            EXPECT_TRUE((fromRef.*o.to)(b1, b2, b3));
            // The outer angles rest on elements scaled by cos(a2), which falls to about 0.02 at
            // 1.55. Rounding is magnified accordingly, and the tolerance is wider than for the
            // matrix.
            EXPECT_NEAR(b1, a1, 2e-3);
            EXPECT_NEAR(b2, a2, 2e-3);
            EXPECT_NEAR(b3, a3, 2e-3);
        }
    }
}

TEST(OracleMatrix3, SingularValuesAgainstJacobiSvd) {
    Rng rng(5);
    std::vector<Matrix3> cases;
    for (int i = 0; i < 300; ++i) cases.push_back(rng.Mat3(-5, 5));
    // Rank-deficient, repeated and badly scaled cases.
    cases.push_back(Matrix3(1, 2, 3, 2, 4, 6, 3, 6, 9));
    // Equal singular values leave the vectors free to turn among themselves, which is why
    // orthogonality and the product are checked below and not the vectors.
    cases.push_back(Matrix3(2, 0, 0, 0, 2, 0, 0, 0, 2));
    cases.push_back(Matrix3(1, 1, 0, 0, 1, 1, 0, 0, 1));
    cases.push_back(Matrix3(1000, 1, 0, 0, 0.001f, 0, 0, 0, 1));
    cases.push_back(Matrix3(0, 0, 1, 0, 1, 0, 1, 0, 0));
    for (const Matrix3& m : cases) {
        Eigen::Matrix3d e = ToEigen(m);
        Eigen::JacobiSVD<Eigen::Matrix3d> svd(e, Eigen::ComputeFullU | Eigen::ComputeFullV);
        Matrix3 L, R;
        Vector3 S;
        m.SingularValueDecomposition(L, S, R);
        std::array<double, 3> ours = {S.x, S.y, S.z};
        // Eigen lists singular values from largest to smallest, so ours are brought into that
        // order.
        std::sort(ours.begin(), ours.end(), std::greater<double>());
        // Errors scale with the largest singular value; the small addend keeps the tolerance above
        // zero.
        double scale = svd.singularValues()(0) + 1e-6;
        // A super-diagonal element counts as zero below 1e-4 of its
        // neighbours, so agreement is to about that relative size.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(ours[k], svd.singularValues()(k), 3e-4 * scale);
        ExpectClose(Eigen::Matrix3d(ToEigen(L).transpose() * ToEigen(L)), Eigen::Matrix3d::Identity(), 1e-5);
        ExpectClose(Eigen::Matrix3d(ToEigen(R) * ToEigen(R).transpose()), Eigen::Matrix3d::Identity(), 1e-5);
        Matrix3 back;
        back.SingularValueComposition(L, S, R);
        ExpectClose(ToEigen(back), e, 3e-4 * scale);

        // The spectral norm is the largest singular value.
        EXPECT_NEAR(m.SpectralNorm(), svd.singularValues()(0), 1e-3 * scale);
    }
}

TEST(OracleMatrix3, SymmetricEigenAgainstSelfAdjointSolver) {
    Rng rng(6);
    std::vector<Matrix3> cases;
    for (int i = 0; i < 300; ++i) {
        Matrix3 a = rng.Mat3(-3, 3);
        // The sum of a matrix and its transpose is symmetric, as the solver requires.
        cases.push_back(a + a.Transpose());
    }
    cases.push_back(Matrix3(2, 1, 0, 1, 2, 0, 0, 0, 5));  // already tridiagonal
    cases.push_back(Matrix3(1, 0, 0, 0, 1, 0, 0, 0, 1));
    cases.push_back(Matrix3(4, 1, 1, 1, 4, 1, 1, 1, 4));  // repeated eigenvalue
    for (const Matrix3& m : cases) {
        Eigen::Matrix3d e = ToEigen(m);
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(e);
        float values[3];
        Vector3 vectors[3];
        m.EigenSolveSymmetric(values, vectors);
        std::array<double, 3> sorted = {values[0], values[1], values[2]};
        // The self-adjoint solver returns its eigenvalues in increasing order.
        std::sort(sorted.begin(), sorted.end());
        double scale = solver.eigenvalues().cwiseAbs().maxCoeff() + 1;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(sorted[k], solver.eigenvalues()(k), 2e-5 * scale);
        for (int k = 0; k < 3; ++k) {
            Eigen::Vector3d v = ToEigen(vectors[k]);
            EXPECT_NEAR(v.norm(), 1.0, 1e-5);
            // This is the defining equation M·v = λ·v. It has to use values[k] and not the sorted
            // copy, because vectors[k] belongs to the unsorted position.
            ExpectClose(Eigen::Vector3d(e * v), Eigen::Vector3d(values[k] * v), 5e-5 * scale);
        }
        // The triple product of a right-handed orthonormal basis is 1, and a left-handed one would
        // give -1.
        EXPECT_GT(vectors[0].DotProduct(vectors[1].CrossProduct(vectors[2])), 0.99f);
    }
}

TEST(OracleMatrix3, QduAgainstHouseholderQr) {
    Rng rng(7);
    for (int i = 0; i < 200; ++i) {
        Matrix3 m = rng.Mat3(-4, 4);
        Eigen::Matrix3d e = ToEigen(m);
        if (std::fabs(e.determinant()) < 0.5) continue;
        Matrix3 Q;
        Vector3 D, U;
        m.QDUDecomposition(Q, D, U);
        Eigen::Matrix3d q = ToEigen(Q);
        ExpectClose(Eigen::Matrix3d(q.transpose() * q), Eigen::Matrix3d::Identity(), 1e-5);
        EXPECT_GT(q.determinant(), 0.0);
        // The factors are multiplied in double, so the difference measured comes from the
        // decomposition and not from this product.
        Eigen::Matrix3d rebuilt = q * Eigen::Vector3d(D.x, D.y, D.z).asDiagonal() *
                                  (Eigen::Matrix3d() << 1, U.x, U.y, 0, 1, U.z, 0, 0, 1).finished();
        ExpectClose(rebuilt, e, 1e-4);
        // QR is unique up to the signs of R's diagonal.
        Eigen::HouseholderQR<Eigen::Matrix3d> qr(e);
        // matrixQR packs R into the upper triangle and the Householder vectors below it, so the
        // lower part has to be masked off.
        Eigen::Matrix3d r = qr.matrixQR().triangularView<Eigen::Upper>();
        // R equals D·U, and U has ones on its diagonal, so the diagonal of R is D up to sign.
        EXPECT_NEAR(std::fabs(D.x), std::fabs(r(0, 0)), 1e-4);
        EXPECT_NEAR(std::fabs(D.y), std::fabs(r(1, 1)), 1e-4);
        EXPECT_NEAR(std::fabs(D.z), std::fabs(r(2, 2)), 1e-4);
    }
}

// ---------------------------------------------------------------------------
// Matrix4

TEST(OracleMatrix4, TransformInverseProductAgainstEigen) {
    Rng rng(8);
    for (int i = 0; i < 200; ++i) {
        Vector3 pos = rng.Vec(-50, 50);
        Vector3 scale(rng.Uniform(0.2f, 4), rng.Uniform(0.2f, 4), rng.Uniform(0.2f, 4));
        Quaternion q = rng.UnitQuat();
        Matrix4 m;
        m.MakeTransform(pos, scale, q);
        // The reference spells out the order: scale first, then rotation, then translation.
        Eigen::Affine3d ref = Eigen::Translation3d(ToEigen(pos)) * ToEigen(q) * Eigen::Scaling(ToEigen(scale));
        // Positions reach 50, and the tolerance is scaled to match: 2e-5 · 50 = 1e-3.
        ExpectClose(ToEigen(m), ref.matrix(), 2e-5 * 50);
        ExpectClose(ToEigen(m.inverse()), ref.inverse().matrix(), 2e-4);
        Matrix4 inv;
        inv.MakeInverseTransform(pos, scale, q);
        // The same reference checks both the general inverse and the one built directly from
        // position, scale and rotation.
        ExpectClose(ToEigen(inv), ref.inverse().matrix(), 2e-4);

        Vector3 p = rng.Vec(-10, 10);
        ExpectClose(ToEigen(m * p), ref * ToEigen(p), 1e-4);
        ExpectClose(ToEigen(m.TransformCoord(p)), ref * ToEigen(p), 1e-4);

        Matrix4 other;
        other.MakeTransform(rng.Vec(-5, 5), Vector3(1, 2, 3), rng.UnitQuat());
        ExpectClose(ToEigen(m * other), Eigen::Matrix4d(ToEigen(m) * ToEigen(other)), 1e-3);
    }
}

TEST(OracleMatrix4, DeterminantsAndAdjointAgainstEigen) {
    Rng rng(9);
    for (int i = 0; i < 200; ++i) {
        Matrix4 m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m[r][c] = rng.Uniform(-3, 3);
        Eigen::Matrix4d e = ToEigen(m);
        double det = e.determinant();
        EXPECT_NEAR(m.det(), det, 1e-3 * (1 + std::fabs(det)));
        EXPECT_NEAR(m.determinant(), det, 1e-3 * (1 + std::fabs(det)));
        if (std::fabs(det) < 0.5) continue;
        Matrix4 adj;
        adj.adjoint(m);
        // The adjugate exists for singular matrices too, but the reference forms it as determinant
        // times inverse, so small determinants are skipped above.
        ExpectClose(ToEigen(adj), Eigen::Matrix4d(det * e.inverse()), 2e-3 * (1 + std::fabs(det)));
    }
}

// ---------------------------------------------------------------------------
// Projection and view builders against GLU

namespace {

// The matrices GLU's builders multiply onto the stack (its documented forms).
Eigen::Matrix4d GluPerspective(double fovy, double aspect, double n, double f) {
    // Dividing by 360 halves the angle and converts degrees to radians in one step: 90 degrees
    // gives tan(π/4), a cotangent of 1.
    double cot = 1.0 / std::tan(fovy * kPi / 360.0);
    Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
    m(0, 0) = cot / aspect;
    m(1, 1) = cot;
    // With n = 1 and f = 3 the row is (-2, -3). The near point z = -1 gives (2 - 3) / 1 = -1 and
    // the far point z = -3 gives (6 - 3) / 3 = 1.
    m(2, 2) = (f + n) / (n - f);
    m(2, 3) = 2 * f * n / (n - f);
    m(3, 2) = -1;
    return m;
}

Eigen::Matrix4d GlOrtho(double l, double r, double b, double t, double n, double f) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m(0, 0) = 2 / (r - l);
    m(1, 1) = 2 / (t - b);
    // The sign is negative because near and far are distances along -z while the resulting depth
    // grows from -1 to 1.
    m(2, 2) = -2 / (f - n);
    m(0, 3) = -(r + l) / (r - l);
    m(1, 3) = -(t + b) / (t - b);
    m(2, 3) = -(f + n) / (f - n);
    return m;
}

Eigen::Matrix4d GluLookAt(const Eigen::Vector3d& eye, const Eigen::Vector3d& center, const Eigen::Vector3d& up) {
    Eigen::Vector3d f = (center - eye).normalized();
    // The cross product vanishes when the view direction is parallel to up, so callers have to
    // leave such views out.
    Eigen::Vector3d s = f.cross(up).normalized();
    Eigen::Vector3d u = s.cross(f);
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<1, 3>(0, 0) = s.transpose();
    m.block<1, 3>(1, 0) = u.transpose();
    m.block<1, 3>(2, 0) = -f.transpose();
    Eigen::Matrix4d t = Eigen::Matrix4d::Identity();
    t.block<3, 1>(0, 3) = -eye;
    // The eye is moved to the origin first and the axes are turned afterwards.
    return m * t;
}

// GL wants column-major arrays: our rows in order are its columns.
std::array<double, 16> ColumnMajor(const Matrix4& m) {
    // Element (r, c) goes to index c·4 + r, so the translation in the fourth column lands at 12,
    // 13 and 14.
    std::array<double, 16> a;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a[c * 4 + r] = m[r][c];
    return a;
}

}  // namespace

TEST(OracleProjection, BuildersMatchGluForms) {
    struct {
        float fov, aspect, n, f;
    } persp[] = {{60, 1.333f, 1, 1000}, {45, 1, 0.1f, 100}, {90, 16.0f / 9, 2, 50}, {30, 0.5f, 10, 10000}};
    for (const auto& c : persp) {
        Matrix4 m;
        m.MakePerspectiveOGL(c.fov, c.aspect, c.n, c.f);
        // The tolerance grows with the far distance, as the depth offset 2fn / (n - f) can be far
        // larger than 1: about -20 for n = 10 and f = 10000.
        ExpectClose(ToEigen(m), GluPerspective(c.fov, c.aspect, c.n, c.f), 1e-4 * (1 + c.f / 1000));
        // The Direct3D form maps the same view depths to 0..1.
        Matrix4 dx;
        dx.MakePerspectiveDX(c.fov, c.aspect, c.n, c.f);
        EXPECT_NEAR((dx * Vector3(0, 0, -c.n)).z, 0.0f, 1e-5f);
        EXPECT_NEAR((dx * Vector3(0, 0, -c.f)).z, 1.0f, 1e-4f);
    }
    // The first case runs from 600 at the bottom to 0 at the top, which flips y as in window
    // coordinates; the builder must accept such reversed ranges.
    struct {
        float l, r, b, t, n, f;
    } ortho[] = {{0, 800, 600, 0, -1, 1}, {-2, 6, -1, 3, 1, 11}, {-100, 100, -50, 50, 0.5f, 500}};
    for (const auto& c : ortho) {
        Matrix4 m;
        m.MakeOrthoOGL(c.l, c.r, c.b, c.t, c.n, c.f);
        ExpectClose(ToEigen(m), GlOrtho(c.l, c.r, c.b, c.t, c.n, c.f), 1e-6);
    }
}

TEST(OracleProjection, LookAtFromInverseTransformMatchesGlu) {
    Rng rng(10);
    for (int i = 0; i < 100; ++i) {
        Vector3 eye = rng.Vec(-20, 20), target = rng.Vec(-20, 20);
        Vector3 up(0, 1, 0);
        Vector3 back = eye - target;  // the camera looks down its −z
        // Views shorter than 1 or within about 18 degrees of the vertical are skipped, because
        // there the cross product with up gets short and rounding dominates.
        if (back.Length() < 1 || std::fabs(back.DotProduct(up) / back.Length()) > 0.95f) continue;
        back.Normalize();
        // The axes form a right-handed frame: with up = y and back = z, up × back is x and back ×
        // right is y again.
        Vector3 right = up.CrossProduct(back);
        right.Normalize();
        Vector3 camUp = back.CrossProduct(right);
        Quaternion orientation;
        orientation.FromAxes(right, camUp, back);
        Matrix4 view;
        // A view matrix is the inverse of the camera's placement, so the eye, a unit scale and the
        // camera's orientation go through the inverse builder.
        view.MakeInverseTransform(eye, Vector3(1, 1, 1), orientation);
        ExpectClose(ToEigen(view), GluLookAt(ToEigen(eye), ToEigen(target), ToEigen(up)), 2e-4 * 20);
    }
}

TEST(OracleProjection, GluProjectAndUnProjectThroughOurMatrices) {
    Matrix4 proj;
    proj.MakePerspectiveOGL(60, 1.5f, 1, 200);
    Quaternion q;
    q.FromAngleAxis(0.4f, Vector3(0, 1, 0));
    Matrix4 view;
    view.MakeInverseTransform(Vector3(3, 2, 10), Vector3(1, 1, 1), q);
    std::array<double, 16> p = ColumnMajor(proj), v = ColumnMajor(view);
    const GLint viewport[4] = {0, 0, 960, 640};
    Rng rng(11);
    for (int i = 0; i < 100; ++i) {
        Vector3 world = rng.Vec(-10, 10);
        Vector3 eyeSpace = view * world;
        // Points at or behind the eye have no meaningful projection, and close ones magnify
        // rounding through the division by w.
        if (eyeSpace.z > -2) continue;  // keep it in front of the camera
        Vector3 ndc = (proj * view) * world;
        double wx, wy, wz;
        ASSERT_EQ(gluProject(world.x, world.y, world.z, v.data(), p.data(), viewport, &wx, &wy, &wz), GL_TRUE);
        // Window coordinates map -1..1 onto the viewport, so ndc.x = 0 lands at 480 of 960; depth
        // maps to 0..1 in the same way.
        EXPECT_NEAR(wx, (ndc.x + 1) * 0.5 * 960, 2e-2);
        EXPECT_NEAR(wy, (ndc.y + 1) * 0.5 * 640, 2e-2);
        EXPECT_NEAR(wz, (ndc.z + 1) * 0.5, 1e-5);
        // The pick ray: unproject the pixel at the near and far planes; the
        // world point lies on the segment between them.
        double nx, ny, nz, fx, fy, fz;
        ASSERT_EQ(gluUnProject(wx, wy, 0.0, v.data(), p.data(), viewport, &nx, &ny, &nz), GL_TRUE);
        ASSERT_EQ(gluUnProject(wx, wy, 1.0, v.data(), p.data(), viewport, &fx, &fy, &fz), GL_TRUE);
        Eigen::Vector3d nearPt(nx, ny, nz), farPt(fx, fy, fz), w = ToEigen(world);
        // The distance from a point to a line is the length of the cross product divided by the
        // length of the line's direction.
        double dist = (w - nearPt).cross(farPt - nearPt).norm() / (farPt - nearPt).norm();
        EXPECT_LT(dist, 1e-3);
    }
}

// ---------------------------------------------------------------------------
// Picking against Möller–Trumbore and the slab test

namespace {

// u weighs the second corner, v the third and 1 - u - v the first. Without a positive det the
// other numbers stay 0 and say nothing about where the ray passes.
struct TriHit {
    bool hit;
    double t;  // along the unit direction
    double u, v, det;
};

// One-sided Möller–Trumbore in double precision.
TriHit MollerTrumbore(const Vector3& o, const Vector3& d, const Vector3& a, const Vector3& b, const Vector3& c) {
    // Normalising the direction makes t a distance, comparable with the one PickTriangle reports.
    Eigen::Vector3d O = ToEigen(o), D = ToEigen(d).normalized(), A = ToEigen(a);
    Eigen::Vector3d e1 = ToEigen(b) - A, e2 = ToEigen(c) - A;
    Eigen::Vector3d p = D.cross(e2);
    double det = e1.dot(p);
    TriHit r{false, 0, 0, 0, det};
    // The determinant is positive only when the ray runs against the normal e1 × e2, so this
    // refuses back faces and parallel rays and also guards the divisions below.
    if (det <= 0) return r;
    Eigen::Vector3d s = O - A;
    r.u = s.dot(p) / det;
    Eigen::Vector3d q = s.cross(e1);
    r.v = D.dot(q) / det;
    r.t = e2.dot(q) / det;
    // Points on the border count as hits, and t > 0 drops triangles behind the origin.
    r.hit = r.u >= 0 && r.v >= 0 && r.u + r.v <= 1 && r.t > 0;
    return r;
}

// Both parameters are in units of the direction as given; a negative tEnter with a positive tExit
// means that the origin is inside.
struct SlabHit {
    bool hit;
    double tEnter, tExit;
};

SlabHit Slab(const Vector3& o, const Vector3& d, const Vector3& mn, const Vector3& mx) {
    double t0 = -1e300, t1 = 1e300;
    for (unsigned i = 0; i < 3; ++i) {
        // On an axis the ray never moves along, dividing would be by zero; the origin either lies
        // between the two planes for good or the ray misses.
        if (d[i] == 0) {
            if (o[i] < mn[i] || o[i] > mx[i]) return {false, 0, 0};
            continue;
        }
        double a = (mn[i] - o[i]) / d[i], b = (mx[i] - o[i]) / d[i];
        // A negative direction meets the upper plane first, so the pair is put in order before it
        // narrows the interval.
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    // The ray hits if the three intervals overlap and the overlap does not end behind the origin.
    return {t0 <= t1 && t1 >= 0, t0, t1};
}

}  // namespace

TEST(OraclePicking, PickTriangleAgainstMollerTrumbore) {
    Rng rng(12);
    int hits = 0, compared = 0;
    for (int i = 0; i < 4000; ++i) {
        Vector3 a = rng.Vec(-5, 5), b = rng.Vec(-5, 5), c = rng.Vec(-5, 5);
        Vector3 o = rng.Vec(-10, 10);
        // Aim near the triangle so that hits are common.
        Vector3 aim = a * rng.Uniform(-0.2f, 1) + b * rng.Uniform(-0.2f, 1) + c * rng.Uniform(-0.2f, 1);
        // The weights are drawn independently and need not add up to 1, so the aim point can fall
        // outside the triangle and misses occur too.
        aim = aim / 1.4f;
        // The varying length checks that the reported distance does not depend on the length of
        // the direction.
        Vector3 d = (aim - o) * rng.Uniform(0.1f, 3);
        TriHit ref = MollerTrumbore(o, d, a, b, c);
        // Skip what float rounding may decide either way: grazing rays,
        // edges and the determinant threshold.
        double det = (ToEigen(b) - ToEigen(a)).dot(ToEigen(d).cross(ToEigen(c) - ToEigen(a)));
        // The determinant is recomputed with the direction as passed in, not normalised. The
        // absolute value keeps clear back faces in the comparison.
        if (std::fabs(det) < 1e-2) continue;
        double w = 1 - ref.u - ref.v;
        // The reference fills u, v and t only for a positive determinant; without this guard their
        // zeros would discard every back face.
        if (ref.det > 0 &&
            (std::fabs(ref.u) < 1e-4 || std::fabs(ref.v) < 1e-4 || std::fabs(w) < 1e-4 || std::fabs(ref.t) < 1e-4))
            continue;
        ++compared;
        Vector3 hit;
        float dist = 0;
        bool ours = PickTriangle(o, d, a, b, c, hit, -1, dist);
        ASSERT_EQ(ours, ref.hit) << "case " << i;
        if (ours) {
            ++hits;
            EXPECT_NEAR(dist, ref.t, 1e-3 * (1 + ref.t));
            Eigen::Vector3d refHit = ToEigen(o) + ToEigen(d).normalized() * ref.t;
            ExpectClose(ToEigen(hit), refHit, 1e-3 * (1 + ref.t));
            // The limit cuts exactly at the distance.
            EXPECT_FALSE(PickTriangle(o, d, a, b, c, hit, dist * 0.99f));
            EXPECT_TRUE(PickTriangle(o, d, a, b, c, hit, dist * 1.01f));
        }
    }
    // These floors make the test fail if the skips above ever swallow most of the cases.
    EXPECT_GT(compared, 2000);
    EXPECT_GT(hits, 300);
}

// The facing test lets a pick skip a winding's full test, so it must never
// clear a winding the full test would hit, and must read the determinant
// exactly as the full test's first step does: a bit lost at the threshold
// would drop a hit. Axis-aligned faces under axis rays give exact zeros,
// scaled triangles put the determinant at the threshold, and corners of inf
// or NaN give the comparisons nothing ordered.
TEST(OraclePicking, FacingWindingsAgreeWithTheTriangleTest) {
    Rng rng(21);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Written as "not below the threshold", so a NaN determinant passes; turning it into a >=
    // comparison would refuse NaN and change the expected bits.
    auto firstStep = [](const Vector3& d, const Vector3& a, const Vector3& b, const Vector3& c) {
        Vector3 h;
        Vec3Cross(&h, d, c - a);
        return !(Vec3Dot(b - a, h) < 0.0001f);
    };
    // One counter for each of the four possible answers, from neither winding to both.
    int facing[4] = {}, hits = 0;
    for (int i = 0; i < 20000; ++i) {
        Vector3 a = rng.Vec(-5, 5), b = rng.Vec(-5, 5), c = rng.Vec(-5, 5);
        Vector3 o = rng.Vec(-10, 10);
        Vector3 d = rng.UnitVec() * rng.Uniform(0.2f, 3);
        switch (i % 5) {
        case 1: {  // a face of a box, a ray along an axis
            const int axis = i / 5 % 3;
            // Sharing one coordinate makes the triangle lie flat across that axis.
            b[axis] = a[axis];
            c[axis] = a[axis];
            d = Vector3(0, 0, 0);
            // The ray takes one of the two other axes and so runs parallel to the face, which
            // makes the determinant exactly zero. For i = 1 the face lies across x and the
            // direction is (0, -1, 0).
            d[(axis + 1 + i / 15 % 2) % 3] = (i & 1) ? -1.0f : 1.0f;
            break;
        }
        case 2:  // the determinant scaled onto the threshold, to within its rounding
            // The determinant grows with the square of the edge scale: from 0.04, s is √0.0025 =
            // 0.05 and 0.04 · 0.05² is 0.0001. Rounding shifts the result a little, so the step is
            // repeated.
            for (int step = 0; step < 4; ++step) {
                Vector3 h;
                Vec3Cross(&h, d, c - a);
                const float det = std::fabs(Vec3Dot(b - a, h));
                // Written this way, the test stops on zero and on NaN alike, before the division.
                if (!(det > 0)) break;
                const float s = std::sqrt(0.0001f / det);
                b = a + (b - a) * s;
                c = a + (c - a) * s;
            }
            break;
        case 3:  // aimed through the triangle
            // The weights add up to 1 and are all positive, so the target lies inside the
            // triangle.
            d = (a * 0.3f + b * 0.3f + c * 0.4f - o) * rng.Uniform(0.1f, 2);
            break;
        // Corner, coordinate and value come from different divisions of i: i = 4 puts minus
        // infinity into the x of c, and i = 24 puts NaN into its z.
        case 4:  // a corner no comparison orders
            (i / 5 % 2 ? b : c)[i / 10 % 3] = (i / 20 % 2) ? nan : (i & 1 ? inf : -inf);
            break;
        }
        // The object is built from the direction alone and then applied to the corners. Bit 0
        // answers for a, b, c and bit 1 for the reversed winding a, c, b.
        const unsigned bits = FacingWindings(d)(a, b, c);
        const unsigned expected = (firstStep(d, a, b, c) ? 1u : 0u) | (firstStep(d, a, c, b) ? 2u : 0u);
        ASSERT_EQ(bits, expected) << "case " << i;
        ++facing[bits];
        Vector3 hit;
        const bool first = PickTriangle(o, d, a, b, c, hit, -1), second = PickTriangle(o, d, a, c, b, hit, -1);
        // The implication runs one way only: a hit requires its bit, but a set bit does not
        // promise a hit, since the ray may still pass outside the triangle.
        if (first) EXPECT_TRUE(bits & 1u) << "case " << i;
        if (second) EXPECT_TRUE(bits & 2u) << "case " << i;
        hits += first + second;
    }
    // Every answer occurs, both windings included (a NaN passes both).
    for (int n : facing) EXPECT_GT(n, 50);
    EXPECT_GT(hits, 1000);
}

TEST(OraclePicking, RayBoxAndPickAgainstSlabs) {
    Rng rng(13);
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        Vector3 mn = rng.Vec(-5, 5);
        // Every side is at least 0.5 long, so the box has volume and its entry and exit faces are
        // distinct.
        Vector3 mx = mn + Vector3(rng.Uniform(0.5f, 4), rng.Uniform(0.5f, 4), rng.Uniform(0.5f, 4));
        AxisAlignedBox box(mn, mx);
        Vector3 o = rng.Vec(-10, 10);
        Vector3 d = rng.UnitVec() * rng.Uniform(0.5f, 2);
        // A third of the rays are aimed at a point within 2 units per axis of the centre, since
        // random directions seldom meet the box.
        if (i % 3 == 0) d = (box.GetCenter() + rng.Vec(-2, 2) - o);  // aim at it
        SlabHit ref = Slab(o, d, mn, mx);
        // Skip grazing rays whose entry and exit nearly coincide, and origins
        // on a face.
        if (ref.hit && (ref.tExit - ref.tEnter) < 1e-3) continue;
        if (std::fabs(ref.tEnter) < 1e-4 || std::fabs(ref.tExit) < 1e-4) continue;
        bool inside = ref.tEnter < 0 && ref.tExit > 0;

        auto r = Math::Intersects(Ray(o, d), box);
        ASSERT_EQ(r.first, ref.hit) << "case " << i;
        if (r.first) {
            ++hits;
            // From inside, Intersects reports 0 and not the distance to the wall; otherwise it
            // gives the entry in units of the direction.
            EXPECT_NEAR(r.second, inside ? 0.0 : ref.tEnter, 1e-4 * (1 + ref.tEnter));
        }

        // Pick: the first face ahead, measured along the unit direction.
        Vector3 hit;
        bool picked = box.Pick(o, d, hit, -1);
        ASSERT_EQ(picked, ref.hit) << "case " << i;
        if (picked) {
            // Pick differs from Intersects for an origin inside the box: it returns the point
            // where the ray leaves.
            double t = inside ? ref.tExit : ref.tEnter;
            Eigen::Vector3d expected = ToEigen(o) + ToEigen(d) * t;
            // The allowance grows with the distance of the point from the origin, as float spacing
            // does.
            ExpectClose(ToEigen(hit), expected, 2e-4 * (1 + expected.norm()));
        }
    }
    EXPECT_GT(hits, 500);
}
