// 3×3 matrices acting on column vectors (v' = M·v), rows stored in order.
#pragma once
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Quaternion;

class Matrix3 {
public:
    float m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

    static const Matrix3 ZERO;
    static const Matrix3 IDENTITY;
    static constexpr float EPSILON = 1e-6f;
    static constexpr float ms_fSvdEpsilon = 1e-4f;
    static constexpr int ms_iSvdMaxIterations = 32;

    Matrix3() = default;
    constexpr Matrix3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22)
        : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}
    explicit Matrix3(const float a[3][3]);
    Matrix3(const Matrix3&) = default;
    Matrix3& operator=(const Matrix3&) = default;
    // The transpose of Quaternion::ToRotationMatrix; callers rely on that.
    Matrix3& operator=(const Quaternion& q);

    float* operator[](int row) { return m[row]; }
    const float* operator[](int row) const { return m[row]; }

    Matrix3& SetZero();
    Matrix3& SetIdentity();
    Vector3 GetColumn(int i) const { return Vector3(m[0][i], m[1][i], m[2][i]); }
    void SetColumn(int i, const Vector3& v) {
        m[0][i] = v.x;
        m[1][i] = v.y;
        m[2][i] = v.z;
    }
    void FromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis);
    // (a × b)·c; the matrix takes no part.
    float CalcRange(const Vector3& a, const Vector3& b, const Vector3& c) const;

    bool operator==(const Matrix3& o) const;
    bool operator!=(const Matrix3& o) const { return !(*this == o); }
    Matrix3 operator+(const Matrix3& o) const;
    Matrix3 operator-(const Matrix3& o) const;
    Matrix3 operator-() const;
    Matrix3 operator*(float s) const;
    Matrix3 operator*(const Matrix3& b) const;
    Vector3 operator*(const Vector3& v) const;

    Matrix3 Transpose() const;
    // False when |det| ≤ tolerance; out then holds the unscaled adjugate.
    bool Inverse(Matrix3& out, float tolerance = 1e-6f) const;
    Matrix3 Inverse(float tolerance = 1e-6f) const;
    float Determinant() const;
    static void TensorProduct(const Vector3& u, const Vector3& v, Matrix3& out);

    void Orthonormalize();
    // M = L·diag(S)·R.
    void SingularValueDecomposition(Matrix3& L, Vector3& S, Matrix3& R) const;
    void SingularValueComposition(const Matrix3& L, const Vector3& S, const Matrix3& R);
    // M = Q·diag(D)·U with U unit upper triangular holding (U01, U02, U12).
    void QDUDecomposition(Matrix3& Q, Vector3& D, Vector3& U) const;
    float SpectralNorm() const;
    // For symmetric matrices; values unsorted, vectors right-handed.
    void EigenSolveSymmetric(float values[3], Vector3 vectors[3]) const;

    void ToAxisAngle(Vector3& axis, float& angle) const;
    void FromAxisAngle(const Vector3& axis, float angle);

    // R_A(a1)·R_B(a2)·R_C(a3) for the order ABC. ToEulerAngles returns false
    // at the gimbal poles, where it sets a3 = 0.
    bool ToEulerAnglesXYZ(float& a1, float& a2, float& a3) const;
    bool ToEulerAnglesXZY(float& a1, float& a2, float& a3) const;
    bool ToEulerAnglesYXZ(float& a1, float& a2, float& a3) const;
    bool ToEulerAnglesYZX(float& a1, float& a2, float& a3) const;
    bool ToEulerAnglesZXY(float& a1, float& a2, float& a3) const;
    bool ToEulerAnglesZYX(float& a1, float& a2, float& a3) const;
    void FromEulerAnglesXYZ(float a1, float a2, float a3);
    void FromEulerAnglesXZY(float a1, float a2, float a3);
    void FromEulerAnglesYXZ(float a1, float a2, float a3);
    void FromEulerAnglesYZX(float a1, float a2, float a3);
    void FromEulerAnglesZXY(float a1, float a2, float a3);
    void FromEulerAnglesZYX(float a1, float a2, float a3);

protected:
    static void Bidiagonalize(Matrix3& A, Matrix3& L, Matrix3& R);
    static void GolubKahanStep(Matrix3& A, Matrix3& L, Matrix3& R);
    static float MaxCubicRoot(float coeff[3]);
    void Tridiagonal(float diag[3], float subDiag[3]);
    bool QLAlgorithm(float diag[3], float subDiag[3]);
};

// A 2×2 block, rows in order; only a source for Matrix4 assignment.
class Matrix2 {
public:
    float m[2][2] = {{0, 0}, {0, 0}};
    Matrix2() = default;
    constexpr Matrix2(float m00, float m01, float m10, float m11) : m{{m00, m01}, {m10, m11}} {}
    float* operator[](int row) { return m[row]; }
    const float* operator[](int row) const { return m[row]; }
};

}  // namespace VokD3D
