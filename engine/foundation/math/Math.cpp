/*
 * Backs the engine's scalar maths with shared lookup tables, random helpers and rectangle
 * placement tests. Constructing a Math object fills the static tables, which table-based calls
 * read through TableIndex until the last object is destroyed; without them those calls compute
 * directly. The placement tests build on each other: strict point and side tests combine into an
 * overlap test, which decides which free rectangles InsertTriangle must cut around a blocker.
 */
#include "engine/foundation/math/Math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/Random.h"

namespace VokD3D {

const float Math::POS_INFINITY = std::numeric_limits<float>::infinity();
const float Math::NEG_INFINITY = -std::numeric_limits<float>::infinity();
int Math::mTrigTableSize = 0;
// Table entries per radian; 4096 entries give about 651.9.
float Math::mTrigTableFactor = 0.0f;
float* Math::mSinTable = nullptr;
float* Math::mTanTable = nullptr;
Math::AngleUnit Math::msAngleUnit = Math::AU_DEGREE;
int Math::ms_iInstances = 0;

namespace {
constexpr double kTwoPi = 6.283185307179586;

// Nulling the pointers matters as much as the delete: Sin, Cos and Tan test them to choose direct
// computation.
void FreeTables() {
    delete[] Math::mSinTable;
    delete[] Math::mTanTable;
    Math::mSinTable = nullptr;
    Math::mTanTable = nullptr;
    Math::mTrigTableSize = 0;
    Math::mTrigTableFactor = 0.0f;
}
}  // namespace

Math::Math(unsigned int trigTableSize) {
    ++ms_iInstances;
    // The tables are shared: a second object rebuilds them in place instead
    // of leaking the first set.
    FreeTables();
    // Each construction also resets the unit to degrees, discarding an earlier setAngleUnit call.
    msAngleUnit = AU_DEGREE;
    // A size of zero, or one that does not fit an int, leaves the tables null.
    if (trigTableSize > 0 && trigTableSize <= static_cast<unsigned int>(std::numeric_limits<int>::max())) {
        mTrigTableSize = static_cast<int>(trigTableSize);
        mTrigTableFactor = static_cast<float>(mTrigTableSize / kTwoPi);
        mSinTable = new float[trigTableSize];
        mTanTable = new float[trigTableSize];
        for (unsigned int i = 0; i < trigTableSize; ++i) {
            float angle = static_cast<float>(kTwoPi * i / mTrigTableSize);
            mSinTable[i] = std::sin(angle);
            mTanTable[i] = std::tan(angle);
        }
    }
    // The seed has one-second resolution, so objects built within the same second pass the same
    // seed.
    vokplat::SeedRand(static_cast<uint32_t>(std::time(nullptr)));
}

Math::~Math() {
    if (--ms_iInstances == 0) FreeTables();
}

int Math::ICeil(float v) { return static_cast<int>(std::ceil(v)); }
int Math::IFloor(float v) { return static_cast<int>(std::floor(v)); }
float Math::Pow(float base, float exponent) { return std::pow(base, exponent); }

// Splits v into m * 2^k with m in [1, 2). The quadratic approximates log2(m) + 1, which is why 128
// rather than the bias 127 is subtracted. For v = 8: e = 2, m = 1, the quadratic gives 1, so log2
// is 3 and the result about 2.079. Meant for positive normal values; zero gives about -88, not
// minus infinity.
float Math::Log(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    int e = static_cast<int>((bits >> 23) & 0xFF) - 128;
    uint32_t mbits = (bits & ~(0xFFu << 23)) | (127u << 23);
    float m;
    std::memcpy(&m, &mbits, sizeof(m));
    float log2 = (-0.33333334f * m + 2.0f) * m - 0.6666667f + static_cast<float>(e);
    return log2 * 0.6931472f;
}

// Clamping keeps rounding overshoot from becoming NaN and returns exactly HALF_PI at the ends, the
// value Matrix3's Euler extraction compares against to detect a pole.
float Math::ASin(float v) {
    if (v <= -1.0f) return -HALF_PI;
    if (v >= 1.0f) return HALF_PI;
    return std::asin(v);
}

float Math::ATan(float v) { return std::atan(v); }
float Math::ATan2(float y, float x) { return std::atan2(y, x); }

// Expects built tables, since a size of zero would make fmod return NaN; callers check the pointer
// first.
int Math::TableIndex(float v) {
    // Reduced in double so that huge or non-finite angles cannot overflow the
    // integer conversion.
    double size = static_cast<double>(mTrigTableSize);
    if (!std::isfinite(v)) return 0;
    if (v >= 0.0f) {
        double t = std::trunc(static_cast<double>(v) * mTrigTableFactor);
        return static_cast<int>(std::fmod(t, size));
    }
    double t = std::trunc(-static_cast<double>(v) * mTrigTableFactor);
    // Negative angles count back from the end, and the extra 1 keeps the result within the table.
    // With 4096 entries, 1.0 gives 651 and -1.0 gives 4096 - 651 - 1 = 3444.
    return mTrigTableSize - static_cast<int>(std::fmod(t, size)) - 1;
}

// Takes radians whatever msAngleUnit says.
float Math::Tan(float v, bool useTables) {
    if (!useTables || mTanTable == nullptr) return std::sin(v) / std::cos(v);
    return mTanTable[TableIndex(v)];
}

float Math::AngleUnitsToRadians(float v) { return msAngleUnit == AU_DEGREE ? v * 0.017453292f : v; }
float Math::RadiansToAngleUnits(float v) { return msAngleUnit == AU_DEGREE ? v * 57.295776f : v; }

float Math::UnitRandom() { return static_cast<float>(vokplat::Rand()) / static_cast<float>(vokplat::kRandMax); }
// Reversed bounds still work, and high itself can be returned.
float Math::RangeRandom(float low, float high) { return low + UnitRandom() * (high - low); }
float Math::SymmetricRandom() { return 2.0f * UnitRandom() - 1.0f; }
float Math::Random(float x) {
    return x * (static_cast<float>(vokplat::Rand()) / static_cast<float>(vokplat::kRandMax));
}
float Math::Random(float low, float high) {
    return low + (high - low) * (static_cast<float>(vokplat::Rand()) / static_cast<float>(vokplat::kRandMax));
}

// ---------------------------------------------------------------------------
// 2-D tests of object placement.

bool Math::pointInTri2D(float px, float py, float ax, float ay, float bx, float by, float cx, float cy) {
    auto cross = [](float ux, float uy, float vx, float vy) { return ux * vy - uy * vx; };
    bool s1 = cross(bx - ax, by - ay, px - bx, py - by) >= 0.0f;
    bool s2 = cross(cx - bx, cy - by, px - cx, py - cy) >= 0.0f;
    bool s3 = cross(ax - cx, ay - cy, px - ax, py - ay) >= 0.0f;
    return s1 == s2 && s2 == s3;
}

// Tests a rectangle, despite the name; points on its border are outside.
bool Math::IfPointInTriangle(float px, float py, float ry, float rx, float rw, float rh) {
    return rx < px && px < rx + rw && ry < py && py < ry + rh;
}

bool Math::IsCutXLine(float x0, float y0, float x1, float y1, float Y, float X0, float X1) {
    if ((Y > y0 && Y > y1) || (Y < y0 && Y < y1)) return false;
    if (y0 != y1) {
        // Interpolates where the segment meets height Y: (0,0)-(4,8) at Y = 2 gives 4 - 3 = 1.
        float x = x1 + (x0 - x1) * (Y - y1) / (y0 - y1);
        return X0 < x && x < X1;
    }
    // Here the segment lies along Y itself, so overlap of the two x ranges decides, touching ends
    // included.
    if (x0 < X0 && x1 < X0) return false;
    if (x0 > X1 && x1 > X1) return false;
    return true;
}

bool Math::IsCutYLine(float x0, float y0, float x1, float y1, float X, float Y0, float Y1) {
    return IsCutXLine(y0, x0, y1, x1, X, Y0, Y1);
}

bool Math::IsCutTriangle(float x0, float y0, float x1, float y1, float ry, float rx, float rw, float rh) {
    // A segment wholly inside crosses no side, so its end points are tested first.
    if (IfPointInTriangle(x0, y0, ry, rx, rw, rh) || IfPointInTriangle(x1, y1, ry, rx, rw, rh)) return true;
    return IsCutXLine(x0, y0, x1, y1, ry, rx, rx + rw) || IsCutXLine(x0, y0, x1, y1, ry + rh, rx, rx + rw) ||
           IsCutYLine(x0, y0, x1, y1, rx, ry, ry + rh) || IsCutYLine(x0, y0, x1, y1, rx + rw, ry, ry + rh);
}

// True when the horizontal segment reaches across the left or right side of r. One lying strictly
// between both sides gives false; IsTriangleRelateion catches that through its corner tests.
bool Math::IsXCutRect(float Y, float X0, float X1, SRect r) {
    if (!(r.y < Y && Y < r.y + r.height)) return false;
    float right = r.x + r.width;
    return (X0 <= r.x && r.x <= X1) || (X0 <= right && right <= X1);
}

bool Math::IsYCutRect(float X, float Y0, float Y1, SRect r) {
    if (!(r.x < X && X < r.x + r.width)) return false;
    float bottom = r.y + r.height;
    return (Y0 <= r.y && r.y <= Y1) || (Y0 <= bottom && bottom <= Y1);
}

bool Math::IsTriangleRelateion(SRect a, SRect b) {
    auto inside = [](float px, float py, const SRect& r) {
        return IfPointInTriangle(px, py, r.y, r.x, r.width, r.height);
    };
    const float bx1 = b.x + b.width, by1 = b.y + b.height;
    const float ax1 = a.x + a.width, ay1 = a.y + a.height;
    if (inside(b.x, b.y, a) || inside(bx1, b.y, a) || inside(bx1, by1, a) || inside(b.x, by1, a)) return true;
    if (inside(a.x, a.y, b) || inside(ax1, a.y, b) || inside(ax1, ay1, b) || inside(a.x, ay1, b)) return true;
    // Catches cross-shaped overlaps, where neither rectangle has a corner inside the other.
    if (IsXCutRect(b.y, b.x, bx1, a) || IsXCutRect(by1, b.x, bx1, a) || IsYCutRect(b.x, b.y, by1, a) ||
        IsYCutRect(bx1, b.y, by1, a))
        return true;
    // Identical rectangles have their corners on each other's borders, so the strict tests above
    // all fail.
    return a == b;
}

// in and out must not overlap: one input can yield four pieces, which would overwrite inputs not
// yet read.
int Math::InsertTriangle(SRect blocker, int count, SRect* in, SRect* out) {
    int written = 0;
    auto emit = [&](float x, float y, float w, float h) -> bool {
        if (w > 0.0f && h > 0.0f) {
            out[written++] = SRect(x, y, w, h);
            if (written >= kMaxFreeRects) return false;
        }
        return true;
    };
    for (int i = 0; i < count; ++i) {
        const SRect c = in[i];
        if (!IsTriangleRelateion(c, blocker)) {
            out[written++] = c;
            if (written >= kMaxFreeRects) return written;
            continue;
        }
        // Margins of c left free on each side of the blocker; a negative one means the blocker
        // sticks out there and is clamped to zero.
        float L = blocker.x - c.x;
        float T = blocker.y - c.y;
        float R = (c.x + c.width) - (blocker.x + blocker.width);
        float B = (c.y + c.height) - (blocker.y + blocker.height);
        if (L < 0.0f) L = 0.0f;
        if (T < 0.0f) T = 0.0f;
        if (R < 0.0f) R = 0.0f;
        if (B < 0.0f) B = 0.0f;
        // Which strip owns each corner region.
        const bool leftOwnsTopLeft = L > T;
        const bool topOwnsTopRight = T >= R;
        const bool rightOwnsBottomRight = R > B;
        const bool leftOwnsBottomLeft = L > B;

        const float cx1 = c.x + c.width, cy1 = c.y + c.height;
        auto left = [&] {
            if (L <= 0.0f) return true;
            float y0 = leftOwnsTopLeft ? c.y : c.y + T;
            float y1 = leftOwnsBottomLeft ? cy1 : cy1 - B;
            return emit(c.x, y0, L, y1 - y0);
        };
        auto top = [&] {
            if (T <= 0.0f) return true;
            float x0 = leftOwnsTopLeft ? c.x + L : c.x;
            float x1 = topOwnsTopRight ? cx1 : cx1 - R;
            return emit(x0, c.y, x1 - x0, T);
        };
        auto right = [&] {
            if (R <= 0.0f) return true;
            float y0 = topOwnsTopRight ? c.y + T : c.y;
            float y1 = rightOwnsBottomRight ? cy1 : cy1 - B;
            return emit(cx1 - R, y0, R, y1 - y0);
        };
        auto bottom = [&] {
            if (B <= 0.0f) return true;
            float x0 = leftOwnsBottomLeft ? c.x + L : c.x;
            float x1 = rightOwnsBottomRight ? cx1 - R : cx1;
            return emit(x0, cy1 - B, x1 - x0, B);
        };
        // A strip returns true when it has nothing to emit, so the chain stops only once out is
        // full.
        bool more = L > T ? (left() && top() && right() && bottom()) : (top() && right() && left() && bottom());
        if (!more) return written;
    }
    return written;
}

}  // namespace VokD3D
