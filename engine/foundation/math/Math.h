// Scalar helpers, random numbers from the process-wide 15-bit generator, the
// 2-D rectangle tests of object placement and the static intersection tests.
#pragma once
#include <cmath>
#include <utility>

#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class AxisAlignedBox;
class Plane;
class Ray;
class Sphere;

// x, y is the corner with the smaller coordinates.
struct SRect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    SRect() = default;
    constexpr SRect(float fx, float fy, float w, float h) : x(fx), y(fy), width(w), height(h) {}
    bool operator==(const SRect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

class Math {
public:
    enum AngleUnit { AU_DEGREE = 0, AU_RADIAN = 1 };

    static constexpr float PI_VOK = 3.1415927f;
    static constexpr float TWO_PI = 6.2831855f;
    static constexpr float HALF_PI = 1.5707964f;
    static const float POS_INFINITY;
    static const float NEG_INFINITY;
    // The output capacity of InsertTriangle: the scene manager's two buffers.
    static constexpr int kMaxFreeRects = 500;

    // Builds the sine and tangent tables and reseeds the generator. The tables
    // are shared by every Math object; the last one destroyed frees them.
    explicit Math(unsigned int trigTableSize = 4096);
    ~Math();
    Math(const Math&) = delete;
    Math& operator=(const Math&) = delete;

    static int IAbs(int v) { return v < 0 ? -v : v; }
    static int ISign(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
    static int ICeil(float v);
    static int IFloor(float v);
    // The thin wrappers are inline: they sit in the inner loops of slerps,
    // transforms and picking, where a call apiece cost more than the maths.
    static float Abs(float v) { return std::fabs(v); }
    static float Ceil(float v) { return std::ceil(v); }
    static float Floor(float v) { return std::floor(v); }
    static float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }
    static float Sqr(float v) { return v * v; }
    static float Sqrt(float v) { return std::sqrt(v); }
    static float InvSqrt(float v) { return 1.0f / std::sqrt(v); }
    static float Exp(float v) { return std::exp(v); }
    static float Pow(float base, float exponent);
    // Fast approximation through the float's bits (error up to about 0.005).
    static float Log(float v);
    static float ACos(float v) {
        if (v <= -1.0f) return PI_VOK;
        if (v >= 1.0f) return 0.0f;
        return std::acos(v);
    }
    static float ASin(float v);
    static float ATan(float v);
    static float ATan2(float y, float x);
    static float Sin(float v, bool useTables = false) {
        // Without built tables every form is the direct computation.
        if (!useTables || mSinTable == nullptr) return std::sin(v);
        return mSinTable[TableIndex(v)];
    }
    static float Cos(float v, bool useTables = false) {
        if (!useTables || mSinTable == nullptr) return std::cos(v);
        return Sin(static_cast<float>(v + 1.5707963705062866), true);
    }
    static float Tan(float v, bool useTables = false);

    static float ToRadians(float degrees) { return degrees * 0.017453292f; }
    static float ToDegrees(float radians) { return radians * 57.295776f; }
    static void setAngleUnit(AngleUnit unit) { msAngleUnit = unit; }
    static AngleUnit getAngleUnit() { return msAngleUnit; }
    static float AngleUnitsToRadians(float v);
    static float RadiansToAngleUnits(float v);

    // Both bounds strict.
    static bool floatEqual(float a, float b, float tolerance) { return a - tolerance < b && b < a + tolerance; }

    // 0..1 inclusive, from vokplat::Rand().
    static float UnitRandom();
    static float Random() { return UnitRandom(); }
    static float RangeRandom(float low, float high);
    static float SymmetricRandom();
    static float Random(float x);
    static float Random(float low, float high);

    static bool pointInTri2D(float px, float py, float ax, float ay, float bx, float by, float cx, float cy);
    // Note the order: the rectangle's y comes before its x.
    static bool IfPointInTriangle(float px, float py, float ry, float rx, float rw, float rh);
    static bool IsCutXLine(float x0, float y0, float x1, float y1, float Y, float X0, float X1);
    static bool IsCutYLine(float x0, float y0, float x1, float y1, float X, float Y0, float Y1);
    static bool IsCutTriangle(float x0, float y0, float x1, float y1, float ry, float rx, float rw, float rh);
    static bool IsXCutRect(float Y, float X0, float X1, SRect r);
    static bool IsYCutRect(float X, float Y0, float Y1, SRect r);
    // Rectangle overlap; shared edges and corners do not count.
    static bool IsTriangleRelateion(SRect a, SRect b);
    // Subtracts blocker from each input rectangle; at most kMaxFreeRects are
    // written to out. Returns the number written.
    static int InsertTriangle(SRect blocker, int count, SRect* in, SRect* out);

    static bool Intersects(const Sphere& sphere, const AxisAlignedBox& box);
    static bool Intersects(const Plane& plane, const AxisAlignedBox& box);
    static bool Intersects(const Sphere& sphere, const Plane& plane);
    static std::pair<bool, float> Intersects(const Ray& ray, const Plane& plane);
    static std::pair<bool, float> Intersects(const Ray& ray, const Sphere& sphere);
    static std::pair<bool, float> Intersects(const Ray& ray, const AxisAlignedBox& box);

    static int mTrigTableSize;
    static float mTrigTableFactor;
    static float* mSinTable;
    static float* mTanTable;
    static AngleUnit msAngleUnit;

private:
    static int TableIndex(float v);
    static int ms_iInstances;
};

}  // namespace VokD3D
