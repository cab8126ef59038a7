// Rotations as unit quaternions stored x, y, z, w (scalar last), acting on
// column vectors: q * v is q·v·q*.
#pragma once
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Matrix3;
class Matrix4;

class Quaternion {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    static const Quaternion ZERO;
    static const Quaternion IDENTITY;
    // Tolerance of Exp, Log, Slerp and SlerpExtraSpins; writable on purpose.
    static float ms_fEpsilon;

    Quaternion() = default;
    constexpr Quaternion(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    Quaternion(const Quaternion&) = default;
    Quaternion& operator=(const Quaternion&) = default;

    void Set(float fx, float fy, float fz, float fw) {
        x = fx;
        y = fy;
        z = fz;
        w = fw;
    }
    Quaternion& SetIdentity() {
        x = y = z = 0.0f;
        w = 1.0f;
        return *this;
    }
    operator float*() { return &x; }
    operator const float*() const { return &x; }

    Quaternion operator+(const Quaternion& q) const { return Quaternion(x + q.x, y + q.y, z + q.z, w + q.w); }
    Quaternion operator-(const Quaternion& q) const { return Quaternion(x - q.x, y - q.y, z - q.z, w - q.w); }
    Quaternion operator+() const { return *this; }
    Quaternion operator-() const { return Quaternion(-x, -y, -z, -w); }
    Quaternion operator*(float s) const { return Quaternion(x * s, y * s, z * s, w * s); }
    Quaternion operator/(float s) const { return Quaternion(x / s, y / s, z / s, w / s); }
    Quaternion& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        w /= s;
        return *this;
    }
    Quaternion& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    // Both renormalise after the sum.
    Quaternion& operator+=(const Quaternion& q);
    Quaternion& operator-=(const Quaternion& q);

    // Hamilton product this·q.
    Quaternion operator*(const Quaternion& q) const;
    Quaternion& operator*=(const Quaternion& q) { return *this = *this * q; }
    // this becomes this·(v, 0).
    Quaternion& operator*=(const Vector3& v) { return *this = *this * Quaternion(v.x, v.y, v.z, 0.0f); }
    // v rotated by this quaternion.
    Vector3 operator*(const Vector3& v) const;

    bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternion& q) const { return !(*this == q); }

    float Dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    // The squared length.
    float Norm() const { return x * x + y * y + z * z + w * w; }
    Quaternion& Normalize();
    Quaternion Inverse() const;
    Quaternion UnitInverse() const { return Quaternion(-x, -y, -z, w); }
    Quaternion Exp() const;
    Quaternion Log() const;

    // The axis is taken as given (unit length expected); a near-zero angle or
    // axis gives the identity.
    void FromAngleAxis(float angle, const Vector3& axis);
    void ToAngleAxis(float& angle, Vector3& axis) const;
    void FromRotationMatrix(const Matrix3& m);
    void ToRotationMatrix(Matrix3& m) const;
    void FromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis);
    void FromAxes(const Vector3* axes);
    void ToAxes(Vector3& xAxis, Vector3& yAxis, Vector3& zAxis) const;
    void ToAxes(Vector3* axes) const;
    Matrix4 GetMatrix() const;

    // No shortest-path flip and no renormalisation.
    static Quaternion Slerp(float t, const Quaternion& p, const Quaternion& q);
    static Quaternion SlerpExtraSpins(float t, const Quaternion& p, const Quaternion& q, int spins);
    static void Intermediate(const Quaternion& q0, const Quaternion& q1, const Quaternion& q2, Quaternion& a,
                             Quaternion& b);
    static Quaternion Squad(float t, const Quaternion& p, const Quaternion& a, const Quaternion& b,
                            const Quaternion& q);
    // In place, along the shorter arc; what animation mixing uses.
    Quaternion& Blend(float t, const Quaternion& q);
};

inline Quaternion operator*(float s, const Quaternion& q) { return q * s; }

}  // namespace VokD3D
