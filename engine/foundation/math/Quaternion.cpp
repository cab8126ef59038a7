/*
 * Converts rotations between angle and axis, matrix, axis triple and quaternion form, and
 * interpolates between them. The axis-triple conversions and GetMatrix go through a Matrix3, so
 * the two matrix conversions carry their sign conventions. Intermediate uses Log and Exp to make
 * inner control points of the kind Squad takes beside its two end keys, and Squad itself is three
 * Slerp calls. The interpolation and matrix code assumes unit length, yet only += and -=
 * renormalise by themselves; after long chains of products, call Normalize to stop drift.
 */
#include "engine/foundation/math/Quaternion.h"

#include "engine/foundation/math/Math.h"
#include "engine/foundation/math/Matrix3.h"
#include "engine/foundation/math/Matrix4.h"

namespace VokD3D {

// The constexpr constructor with literal arguments makes both constants ready before any dynamic
// initialiser runs, so statics elsewhere may use them.
const Quaternion Quaternion::ZERO(0.0f, 0.0f, 0.0f, 0.0f);
const Quaternion Quaternion::IDENTITY(0.0f, 0.0f, 0.0f, 1.0f);
// Also reaches Intermediate and Squad through the functions they call; FromAngleAxis and Blend
// have fixed thresholds of their own.
float Quaternion::ms_fEpsilon = 0.001f;

Quaternion& Quaternion::operator+=(const Quaternion& q) {
    x += q.x;
    y += q.y;
    z += q.z;
    w += q.w;
    return Normalize();
}

Quaternion& Quaternion::operator-=(const Quaternion& q) {
    x -= q.x;
    y -= q.y;
    z -= q.z;
    w -= q.w;
    return Normalize();
}

// Order matters: (p * q) * v turns v by q first, then by p.
Quaternion Quaternion::operator*(const Quaternion& q) const {
    return Quaternion(w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
                      w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z);
}

// Expands the sandwich product to v + 2w(u×v) + 2u×(u×v), which holds for unit length only. A
// quarter turn about z (z = w = 0.7071) on (1,0,0) adds (0,1,0) and (-1,0,0), giving (0,1,0).
Vector3 Quaternion::operator*(const Vector3& v) const {
    Vector3 u(x, y, z);
    Vector3 uv = u.CrossProduct(v);
    Vector3 uuv = u.CrossProduct(uv);
    // Scaled only now, because uuv had to be built from the unscaled uv.
    uv *= 2.0f * w;
    uuv *= 2.0f;
    return v + uv + uuv;
}

Quaternion& Quaternion::Normalize() {
    float n = Norm();
    // Norm is the squared length, hence the square root below. A zero quaternion, such as q += -q
    // produces, stays zero.
    if (n > 0.0f) {
        float inv = 1.0f / Math::Sqrt(n);
        x *= inv;
        y *= inv;
        z *= inv;
        w *= inv;
    }
    return *this;
}

Quaternion Quaternion::Inverse() const {
    float n = Norm();
    if (n > 0.0f) {
        float inv = 1.0f / n;
        return Quaternion(-x * inv, -y * inv, -z * inv, w * inv);
    }
    return ZERO;
}

Quaternion Quaternion::Exp() const {
    float a = Math::Sqrt(x * x + y * y + z * z);
    float s = Math::Sin(a);
    Quaternion r(x, y, z, Math::Cos(a));
    // For a near 0 the ratio s / a is close to 1, so the copied vector part already serves and 0 /
    // 0 is avoided.
    if (Math::Abs(s) >= ms_fEpsilon) {
        float c = s / a;
        r.x = x * c;
        r.y = y * c;
        r.z = z * c;
    }
    return r;
}

Quaternion Quaternion::Log() const {
    Quaternion r(x, y, z, 0.0f);
    // At w = ±1 the sine is 0 and a / s has no value, so the vector part stays as copied.
    if (Math::Abs(w) < 1.0f) {
        float a = Math::ACos(w);
        float s = Math::Sin(a);
        if (Math::Abs(s) >= ms_fEpsilon) {
            float c = a / s;
            r.x = x * c;
            r.y = y * c;
            r.z = z * c;
        }
    }
    return r;
}

void Quaternion::FromAngleAxis(float angle, const Vector3& axis) {
    const float tol = 0.0001f;
    bool zeroAxis = Math::floatEqual(axis.x, 0.0f, tol) && Math::floatEqual(axis.y, 0.0f, tol) &&
                    Math::floatEqual(axis.z, 0.0f, tol);
    if (zeroAxis || Math::floatEqual(angle, 0.0f, tol)) {
        SetIdentity();
        return;
    }
    // Half the angle, since the sandwich product applies the quaternion twice: a quarter turn
    // about z stores z = w = 0.7071.
    float h = angle * 0.5f;
    float s = Math::Sin(h);
    w = Math::Cos(h);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
}

void Quaternion::ToAngleAxis(float& angle, Vector3& axis) const {
    float l = x * x + y * y + z * z;
    // With no vector part there is no axis to recover, so the other branch picks x with angle 0.
    if (l > 0.0f) {
        angle = 2.0f * Math::ACos(w);
        float inv = 1.0f / Math::Sqrt(l);
        axis = Vector3(x * inv, y * inv, z * inv);
    } else {
        angle = 0.0f;
        axis = Vector3(1.0f, 0.0f, 0.0f);
    }
}

void Quaternion::ToRotationMatrix(Matrix3& m) const {
    float tx = x + x, ty = y + y, tz = z + z;
    float twx = tx * w, twy = ty * w, twz = tz * w;
    float txx = tx * x, txy = ty * x, txz = tz * x;
    float tyy = ty * y, tyz = tz * y, tzz = tz * z;
    m[0][0] = 1.0f - (tyy + tzz);
    m[0][1] = txy - twz;
    m[0][2] = txz + twy;
    m[1][0] = txy + twz;
    m[1][1] = 1.0f - (txx + tzz);
    m[1][2] = tyz - twx;
    m[2][0] = txz - twy;
    m[2][1] = tyz + twx;
    m[2][2] = 1.0f - (txx + tyy);
}

Matrix4 Quaternion::GetMatrix() const {
    Matrix3 r;
    ToRotationMatrix(r);
    Matrix4 out = Matrix4::IDENTITY;
    out = r;
    return out;
}

void Quaternion::FromRotationMatrix(const Matrix3& m) {
    float t = m[0][0] + m[1][1] + m[2][2];
    // For a rotation matrix t + 1 equals 4w², and each off-diagonal difference is 4w times one
    // component. Identity: t = 3, r = 2, w = 1, x = y = z = 0.
    if (t > 0.0f) {
        float r = Math::Sqrt(t + 1.0f);
        w = 0.5f * r;
        r = 0.5f / r;
        x = (m[2][1] - m[1][2]) * r;
        y = (m[0][2] - m[2][0]) * r;
        z = (m[1][0] - m[0][1]) * r;
        return;
    }
    static const int next[3] = {1, 2, 0};
    int i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    // Starting from the largest diagonal element keeps r well away from 0 for the division below.
    // A half turn about y, diagonal (-1, 1, -1), gives i = 1, r = 2, y = 1 and w = 0.
    if (m[2][2] > m[i][i]) i = 2;
    // Cyclic order (i, j, k) keeps the sign of w right; swapping j and k would negate it.
    int j = next[i];
    int k = next[j];
    float r = Math::Sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    float* q[3] = {&x, &y, &z};
    *q[i] = 0.5f * r;
    r = 0.5f / r;
    w = (m[k][j] - m[j][k]) * r;
    *q[j] = (m[j][i] + m[i][j]) * r;
    *q[k] = (m[k][i] + m[i][k]) * r;
}

void Quaternion::FromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis) {
    Matrix3 r;
    r.FromAxes(xAxis, yAxis, zAxis);
    FromRotationMatrix(r);
}

void Quaternion::FromAxes(const Vector3* axes) { FromAxes(axes[0], axes[1], axes[2]); }

void Quaternion::ToAxes(Vector3& xAxis, Vector3& yAxis, Vector3& zAxis) const {
    Matrix3 r;
    ToRotationMatrix(r);
    xAxis = r.GetColumn(0);
    yAxis = r.GetColumn(1);
    zAxis = r.GetColumn(2);
}

void Quaternion::ToAxes(Vector3* axes) const { ToAxes(axes[0], axes[1], axes[2]); }

Quaternion Quaternion::Slerp(float t, const Quaternion& p, const Quaternion& q) {
    float a = Math::ACos(p.Dot(q));
    // Nearly equal inputs return p for every t, avoiding a division by a sine near 0.
    if (Math::Abs(a) < ms_fEpsilon) return p;
    float inv = 1.0f / Math::Sin(a);
    float c0 = Math::Sin((1.0f - t) * a) * inv;
    float c1 = Math::Sin(t * a) * inv;
    return c0 * p + c1 * q;
}

Quaternion Quaternion::SlerpExtraSpins(float t, const Quaternion& p, const Quaternion& q, int spins) {
    float a = Math::ACos(p.Dot(q));
    if (Math::Abs(a) < ms_fEpsilon) return p;
    float s = Math::Sin(a);
    // The phase is 0 at t = 0 and a multiple of π at t = 1, so the path still ends at q, or at -q
    // for odd spins, which is the same rotation.
    float phase = Math::PI_VOK * static_cast<float>(spins) * t;
    float c0 = Math::Sin((1.0f - t) * a - phase) / s;
    float c1 = Math::Sin(t * a + phase) / s;
    return c0 * p + c1 * q;
}

void Quaternion::Intermediate(const Quaternion& q0, const Quaternion& q1, const Quaternion& q2, Quaternion& a,
                              Quaternion& b) {
    // UnitInverse is just the conjugate, so the keys must be of unit length.
    Quaternion p0 = q0.UnitInverse() * q1;
    Quaternion p1 = q1.UnitInverse() * q2;
    Quaternion arg = (p0.Log() - p1.Log()) * 0.25f;
    a = q1 * arg.Exp();
    b = q1 * (-arg).Exp();
}

Quaternion Quaternion::Squad(float t, const Quaternion& p, const Quaternion& a, const Quaternion& b,
                             const Quaternion& q) {
    // Runs 0, 0.5, 0 for t = 0, 0.5, 1: the curve meets p and q at its ends, while a and b only
    // bend the middle.
    float slerpT = 2.0f * t * (1.0f - t);
    Quaternion s0 = Slerp(t, p, q);
    Quaternion s1 = Slerp(t, a, b);
    return Slerp(slerpT, s0, s1);
}

Quaternion& Quaternion::Blend(float t, const Quaternion& q) {
    float d = Dot(q);
    float m = Math::Abs(d);
    float c0, c1;
    // Nearly parallel inputs are mixed linearly, since the sine below would approach 0.
    if (1.0f - m < 1e-6f) {
        c0 = 1.0f - t;
        c1 = t;
    } else {
        float a = Math::ACos(m);
        float s = Math::Sin(a);
        c0 = Math::Sin((1.0f - t) * a) / s;
        c1 = Math::Sin(t * a) / s;
    }
    // q and -q are the same rotation; negating the weight takes the nearer one, in both branches
    // above.
    if (d < 0.0f) c1 = -c1;
    x = c0 * x + c1 * q.x;
    y = c0 * y + c1 * q.y;
    z = c0 * z + c1 * q.z;
    w = c0 * w + c1 * q.w;
    return *this;
}

}  // namespace VokD3D
