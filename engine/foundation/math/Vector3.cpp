/*
 * Implements the vector operations that need square roots, trigonometry, matrices or quaternions.
 * GetRotationTo builds a quaternion from two directions, and RandomDeviant applies two of them in
 * turn, starting from Perpendicular when no up vector is given. Degenerate input is caught by
 * small thresholds before a division or a choice of axis.
 */
#include "engine/foundation/math/Vector3.h"

#include <cmath>

#include "engine/foundation/math/Math.h"
#include "engine/foundation/math/Matrix3.h"
#include "engine/foundation/math/Quaternion.h"

namespace VokD3D {

const Vector3 Vector3::ZERO(0.0f, 0.0f, 0.0f);
const Vector3 Vector3::UNIT_X(1.0f, 0.0f, 0.0f);
const Vector3 Vector3::UNIT_Y(0.0f, 1.0f, 0.0f);
const Vector3 Vector3::UNIT_Z(0.0f, 0.0f, 1.0f);
const Vector3 Vector3::UNIT_SCALE(1.0f, 1.0f, 1.0f);

Vector3& Vector3::operator*=(const Quaternion& q) {
    // Starts from the conjugate, which is the inverse only for unit q. A quarter turn about z
    // takes (1,0,0) to (0,-1,0) here.
    Quaternion t(-q.x, -q.y, -q.z, q.w);
    t = t * Quaternion(x, y, z, 0.0f);
    t = t * q;
    x = t.x;
    y = t.y;
    z = t.z;
    return *this;
}

Vector3& Vector3::operator*=(const Matrix3& m) {
    *this = m * *this;
    return *this;
}

float Vector3::Length() const { return Math::Sqrt(x * x + y * y + z * z); }

Vector3& Vector3::Normalize() {
    float len = Math::Sqrt(x * x + y * y + z * z);
    if (len > 1e-6f) {
        float inv = 1.0f / len;
        x *= inv;
        y *= inv;
        z *= inv;
    }
    return *this;
}

Vector3 Vector3::Perpendicular() const {
    static const float kSquareZero = 1e-6f * 1e-6f;
    Vector3 p = CrossProduct(UNIT_X);
    // The first product vanishes when this vector lies along x; y then cannot be parallel to it. A
    // zero vector still returns zero.
    if (p.SquaredLength() < kSquareZero) p = CrossProduct(UNIT_Y);
    return p;
}

Vector3 Vector3::RandomDeviant(float angle, const Vector3& up) const {
    Vector3 newUp = up.IsZero() ? Perpendicular() : up;
    Quaternion q;
    // Spins the up vector about this one by a random multiple of 2π, then tilts this one by angle
    // about the result. FromAngleAxis does not normalise, so both should be of unit length.
    q.FromAngleAxis(Math::UnitRandom() * static_cast<float>(6.283185307179586), *this);
    newUp = q * newUp;
    q.FromAngleAxis(angle, newUp);
    return q * *this;
}

Quaternion Vector3::GetRotationTo(const Vector3& dest) const {
    Vector3 d0 = *this;
    Vector3 d1 = dest;
    d0.Normalize();
    d1.Normalize();
    Vector3 c = d0.CrossProduct(d1);
    float d = d0.DotProduct(d1);
    if (d >= 1.0f) return Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    if (d < 1e-6f - 1.0f) {
        // Opposite directions: the cross product carries no axis, and the
        // formula below would divide by zero. Any half turn about an axis
        // perpendicular to the direction is a shortest arc.
        Vector3 axis = UNIT_X.CrossProduct(d0);
        if (axis.SquaredLength() < 1e-12f) axis = UNIT_Y.CrossProduct(d0);
        axis.Normalize();
        return Quaternion(axis.x, axis.y, axis.z, 0.0f);
    }
    // s is 2cos(θ/2) and c has length sin θ, so c / s is the axis times sin(θ/2). From x to y: d =
    // 0, s = 1.4142, z = w = 0.7071.
    float s = Math::Sqrt((1.0f + d) * 2.0f);
    float inv = 1.0f / s;
    return Quaternion(c.x * inv, c.y * inv, c.z * inv, 0.5f * s);
}

float Vector3::CalcAngle(const Vector3& v) const {
    float la = Math::Sqrt(x * x + y * y + z * z);
    float lb = Math::Sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    float l = la * lb;
    if (l == 0.0f) return 0.1f;
    double c = static_cast<double>(DotProduct(v)) / static_cast<double>(l);
    float cf = static_cast<float>(c);
    // Rounding can push parallel vectors just past ±1, where acos has no value.
    if (cf > 1.0f) cf = 1.0f;
    if (cf < -1.0f) cf = -1.0f;
    return static_cast<float>(std::acos(static_cast<double>(cf)));
}

}  // namespace VokD3D
