// 4×4 transforms acting on column vectors (v' = M·v), rows stored in order
// with the translation in the fourth column; A·B applies B first.
#pragma once
#include "engine/foundation/math/Matrix3.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Vector2.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Matrix4 {
public:
    float m[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};

    static const Matrix4 IDENTITY;
    static const Matrix4 ZERO;

    Matrix4() = default;
    constexpr Matrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
                      float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}
    Matrix4(const Matrix4&) = default;
    Matrix4& operator=(const Matrix4&) = default;
    // Upper 3×3 only; the fourth row and column stay.
    Matrix4& operator=(const Matrix3& a);
    // The 2×2 block, and zeros in m[2][0..2]; everything else stays.
    Matrix4& operator=(const Matrix2& a);

    float* operator[](unsigned int row) { return m[row]; }
    const float* operator[](unsigned int row) const { return m[row]; }

    bool operator==(const Matrix4& o) const;
    bool operator!=(const Matrix4& o) const { return !(*this == o); }
    Matrix4 operator+(const Matrix4& o) const;
    Matrix4 operator-(const Matrix4& o) const;
    // Scales this matrix in place and returns it.
    Matrix4 operator*(float s);
    Matrix4 concatenate(const Matrix4& b) const;
    Matrix4 operator*(const Matrix4& b) const { return concatenate(b); }
    // Divides by w without a guard; affine matrices give w = 1.
    // Inline: transforming points is the inner loop of skinning and picking.
    Vector3 operator*(const Vector3& v) const {
        float w = m[3][0] * v.x + m[3][1] * v.y + m[3][2] * v.z + m[3][3];
        float inv = 1.0f / w;
        return Vector3((m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3]) * inv,
                       (m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3]) * inv,
                       (m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]) * inv);
    }
    // As above, but a w of 0 is taken as 1.
    Vector3 TransformCoord(const Vector3& v) const;
    // Upper 3×3 times v, normalised.
    Vector3 TransformNormal(const Vector3& v) const;

    Matrix4 transpose() const;
    void setTrans(const Vector3& v) {
        m[0][3] = v.x;
        m[1][3] = v.y;
        m[2][3] = v.z;
    }
    Vector3 getTrans() const { return Vector3(m[0][3], m[1][3], m[2][3]); }
    // A translation offset for adding to another matrix (the diagonal is 0),
    // not a translation transform: the skinning code adds it with operator+.
    void makeTrans(const Vector3& v) { makeTrans(v.x, v.y, v.z); }
    void makeTrans(float x, float y, float z);
    static Matrix4 getTrans(float x, float y, float z);
    void setScale(const Vector3& v) {
        m[0][0] = v.x;
        m[1][1] = v.y;
        m[2][2] = v.z;
    }
    Vector3 getScale() const { return Vector3(m[0][0], m[1][1], m[2][2]); }
    // Diagonal (x, y, z, 0).
    static Matrix4 getScale(float x, float y, float z);
    Matrix4& SetIdentity();
    Matrix4& SetZero();
    void extract3x3Matrix(Matrix3& out) const;

    float det2x2(float a, float b, float c, float d) const { return a * d - b * c; }
    float det3x3(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3) const;
    float det() const;
    float determinant() const;
    Matrix4 adjoint(const Matrix4& in);
    // Inverse of an affine transform; the bottom row is copied, and a singular
    // upper 3×3 leaves its unscaled adjugate.
    Matrix4 inverse() const;

    // Scale, then rotate, then translate.
    Matrix4& MakeTransform(const Vector3& position, const Vector3& scale, const Quaternion& orientation);
    Matrix4& MakeInverseTransform(const Vector3& position, const Vector3& scale, const Quaternion& orientation);

    // Field of view in degrees. The OGL and DX builders look down −z with depth
    // −1..1 and 0..1; SetPerspectiveFov looks down +z with depth 0..1.
    Matrix4& SetPerspectiveFov(float fovY, float aspect, float zNear, float zFar);
    void MakeOrthoOGL(float left, float right, float bottom, float top, float zNear, float zFar);
    void MakeOrthoDX(float left, float right, float bottom, float top, float zNear, float zFar);
    void MakePerspectiveOGL(float fovY, float aspect, float zNear, float zFar);
    void MakePerspectiveDX(float fovY, float aspect, float zNear, float zFar);
    // Texture-coordinate animation: scale about the centre, offset, rotation in degrees.
    Matrix4& Make2DTextureTransform(const Vector2& offset, const Vector2& scale, float angle);
};

}  // namespace VokD3D
