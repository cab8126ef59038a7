// Points, directions and scales. Arrays of Vector3 are packed float triples
// (mesh streams are handed around as float* and cast back), so this class
// must stay three floats with no virtual operations.
#pragma once

namespace VokD3D {

class Quaternion;
class Matrix3;

class Vector3 {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f;

    static const Vector3 ZERO;
    static const Vector3 UNIT_X;
    static const Vector3 UNIT_Y;
    static const Vector3 UNIT_Z;
    static const Vector3 UNIT_SCALE;

    Vector3() = default;
    constexpr Vector3(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}
    explicit Vector3(int* const v)
        : x(static_cast<float>(v[0])), y(static_cast<float>(v[1])), z(static_cast<float>(v[2])) {}
    explicit Vector3(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}
    explicit Vector3(float* v) : x(v[0]), y(v[1]), z(v[2]) {}
    Vector3(const Vector3&) = default;
    Vector3& operator=(const Vector3&) = default;

    int Set(float fx, float fy, float fz) {
        x = fx;
        y = fy;
        z = fz;
        return 0;
    }
    float operator[](unsigned int i) const { return (&x)[i]; }
    float& operator[](unsigned int i) { return (&x)[i]; }
    Vector3& SetZero() {
        x = y = z = 0.0f;
        return *this;
    }
    bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }

    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
    Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
    Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
    Vector3 operator*(const Vector3& v) const { return Vector3(x * v.x, y * v.y, z * v.z); }
    Vector3 operator/(float s) const {
        float inv = 1.0f / s;
        return Vector3(x * inv, y * inv, z * inv);
    }
    Vector3& operator+=(const Vector3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vector3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vector3& operator/=(float s) {
        float inv = 1.0f / s;
        x *= inv;
        y *= inv;
        z *= inv;
        return *this;
    }
    // Rotates by the inverse of q (the conjugate sandwich the other way round
    // from Quaternion * Vector3); callers of both forms depend on the difference.
    Vector3& operator*=(const Quaternion& q);
    // v becomes m·v.
    Vector3& operator*=(const Matrix3& m);

    bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3& v) const { return !(*this == v); }
    // Strict on every axis: both can be false for the same pair.
    bool operator<(const Vector3& v) const { return x < v.x && y < v.y && z < v.z; }
    bool operator>(const Vector3& v) const { return x > v.x && y > v.y && z > v.z; }

    float Length() const;
    float SquaredLength() const { return x * x + y * y + z * z; }
    float DotProduct(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    Vector3 CrossProduct(const Vector3& v) const {
        return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }
    Vector3 MidPoint(const Vector3& v) const { return Vector3((x + v.x) * 0.5f, (y + v.y) * 0.5f, (z + v.z) * 0.5f); }
    Vector3& Blend(float t, const Vector3& v) {
        x += t * (v.x - x);
        y += t * (v.y - y);
        z += t * (v.z - z);
        return *this;
    }
    Vector3& MakeFloor(const Vector3& v) {
        if (v.x < x) x = v.x;
        if (v.y < y) y = v.y;
        if (v.z < z) z = v.z;
        return *this;
    }
    Vector3& MakeCeil(const Vector3& v) {
        if (v.x > x) x = v.x;
        if (v.y > y) y = v.y;
        if (v.z > z) z = v.z;
        return *this;
    }

    // Leaves vectors of length 1e-6 or less exactly as they were.
    Vector3& Normalize();
    // Not normalised.
    Vector3 Perpendicular() const;
    Vector3 RandomDeviant(float angle, const Vector3& up = Vector3(0, 0, 0)) const;
    // Shortest arc; opposite directions give a half turn about a perpendicular axis.
    Quaternion GetRotationTo(const Vector3& dest) const;
    // Radians in 0..π; 0.1 when either vector is zero.
    float CalcAngle(const Vector3& v) const;
};

inline Vector3 operator*(float s, const Vector3& v) { return v * s; }

// The plain helpers the triangle test and some controllers call.
inline float Vec3Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3* Vec3Cross(Vector3* out, const Vector3& a, const Vector3& b) {
    Vector3 r(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    *out = r;
    return out;
}
inline Vector3* Vec3Scale(Vector3* out, const Vector3& v, float s) {
    *out = v * s;
    return out;
}

}  // namespace VokD3D
