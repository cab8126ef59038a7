// Math utilities: scalar functions, tables, random numbers, the 2-D placement
// tests and Color4.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/foundation/math/Color4.h"
#include "engine/foundation/math/Math.h"
#include "platform/Random.h"

using namespace VokD3D;

// These tests pin the exact results of the math helpers, including what happens at range ends and
// on out-of-range, infinite-like or NaN input. Most checks call static functions directly, but
// three pieces of state outlive a call: the angle unit, the trigonometric tables and the seeded
// random generator. Tests that touch them restore the unit, let the Math objects go out of scope,
// or seed again before reading a value. Where a float is compared exactly, even a harmless-looking
// reordering of the arithmetic can fail the check.
TEST(MathScalar, ClampedInverseTrig) {
    EXPECT_EQ(Math::ASin(1), 1.5707964f);
    EXPECT_EQ(Math::ASin(-1), -1.5707964f);
    // Input is limited to -1..1 first, so 5 gives the same result as 1; std::asin alone would
    // return NaN.
    EXPECT_EQ(Math::ASin(5), 1.5707964f);
    EXPECT_EQ(Math::ACos(-2), 3.1415927f);
    EXPECT_EQ(Math::ACos(2), 0.0f);
    EXPECT_FLOAT_EQ(Math::ACos(0), 1.5707964f);
    // The first argument is y: (1, -1) lies in the second quadrant at three quarters of pi, while
    // swapped arguments would give minus a quarter of pi.
    EXPECT_FLOAT_EQ(Math::ATan2(1, -1), 3 * 0.7853982f);
    EXPECT_FLOAT_EQ(Math::ATan(1), 0.7853982f);
}

TEST(MathScalar, FastLogTable) {
    // The expected values are the approximation's own results, not true logarithms: for 3 it gives
    // 1.097483 where the real value is about 1.098612. Powers of two come out nearly exact, hence
    // their tighter tolerance.
    struct {
        float x, expected, tol;
    } cases[] = {
        {2, 0.6931472f, 1e-6f}, {8, 2.0794415f, 1e-6f}, {0.5f, -0.6931472f, 1e-6f},
        {3, 1.097483f, 1e-5f},  {10, 2.29605f, 1e-4f},  {1, -2.1e-8f, 1e-7f},
    };
    for (const auto& c : cases) EXPECT_NEAR(Math::Log(c.x), c.expected, c.tol) << c.x;
    // The polynomial's error stays within about 0.0068 of the true logarithm.
    for (float x = 0.01f; x < 1000.0f; x *= 1.37f) EXPECT_NEAR(Math::Log(x), std::log(x), 0.007f) << x;
}

TEST(MathScalar, SignsRoundingAndUnits) {
    // Negative zero compares equal to zero, so this accepts a zero of either sign but not -1.
    EXPECT_EQ(Math::Sign(-0.0f), 0.0f);
    EXPECT_EQ(Math::Sign(-3.0f), -1.0f);
    EXPECT_EQ(Math::Sign(0.1f), 1.0f);
    EXPECT_EQ(Math::ISign(-4), -1);
    EXPECT_EQ(Math::ISign(0), 0);
    EXPECT_EQ(Math::IAbs(-4), 4);
    EXPECT_EQ(Math::ICeil(1.2f), 2);
    // Rounds toward negative infinity; a plain cast to int would give -1.
    EXPECT_EQ(Math::IFloor(-1.2f), -2);
    EXPECT_EQ(Math::Sqr(3.0f), 9.0f);
    EXPECT_FLOAT_EQ(Math::InvSqrt(4.0f), 0.5f);
    EXPECT_EQ(Math::ToRadians(180), 180 * 0.017453292f);
    EXPECT_EQ(Math::ToDegrees(1), 57.295776f);
    EXPECT_TRUE(std::isinf(Math::POS_INFINITY) && Math::POS_INFINITY > 0);
    EXPECT_TRUE(std::isinf(Math::NEG_INFINITY) && Math::NEG_INFINITY < 0);

    // The unit is shared by all callers, so it is saved here and put back at the end. The checks
    // between are EXPECT, which carry on after a failure; an ASSERT would return early and skip
    // the restore.
    Math::AngleUnit saved = Math::getAngleUnit();
    Math::setAngleUnit(Math::AU_DEGREE);
    EXPECT_EQ(Math::AngleUnitsToRadians(90), 90 * 0.017453292f);
    EXPECT_EQ(Math::RadiansToAngleUnits(1), 57.295776f);
    Math::setAngleUnit(Math::AU_RADIAN);
    EXPECT_EQ(Math::AngleUnitsToRadians(90), 90.0f);
    EXPECT_EQ(Math::RadiansToAngleUnits(1), 1.0f);
    Math::setAngleUnit(saved);
}

TEST(MathScalar, FloatEqualBoundsAreStrict) {
    // A difference of one whole tolerance already counts as unequal, while half a tolerance on
    // either side, as below, is equal.
    EXPECT_FALSE(Math::floatEqual(1, 1.0001f, 0.0001f));
    EXPECT_TRUE(Math::floatEqual(1, 1.00005f, 0.0001f));
    EXPECT_TRUE(Math::floatEqual(1, 0.99995f, 0.0001f));
}

TEST(MathTables, LookupsWithAndWithoutTables) {
    // Without a Math object every form is the direct computation.
    EXPECT_EQ(Math::mSinTable, nullptr);
    EXPECT_EQ(Math::Sin(0.5f, true), std::sin(0.5f));
    // Tan is compared with the sine/cosine quotient because std::tan may differ in the last bit.
    EXPECT_EQ(Math::Tan(0.5f, true), std::sin(0.5f) / std::cos(0.5f));
    {
        Math tables(4096);
        // This must stop the test on failure, since the table is indexed directly further down.
        ASSERT_NE(Math::mSinTable, nullptr);
        EXPECT_EQ(Math::mTrigTableSize, 4096);
        EXPECT_EQ(Math::getAngleUnit(), Math::AU_DEGREE);
        for (float x : {0.0f, 0.3f, 1.0f, 2.5f, 4.0f, 6.0f, 100.0f, -0.3f, -2.0f, -100.0f}) {
            // With 4096 entries over a turn, one step is about 0.00153 radians. Sine never changes
            // faster than its angle, so truncating the index stays within 0.002; angles below zero
            // or past a full turn also check the wrapping.
            EXPECT_NEAR(Math::Sin(x, true), std::sin(x), 0.002f) << x;
            EXPECT_NEAR(Math::Cos(x, true), std::cos(x), 0.002f) << x;
        }
        EXPECT_NEAR(Math::Tan(0.5f, true), std::tan(0.5f), 0.003f);
        EXPECT_NEAR(Math::Tan(-0.5f, true), std::tan(-0.5f), 0.003f);
        // Exactly the entry the truncated index names.
        EXPECT_EQ(Math::Sin(1.0f, true), Math::mSinTable[static_cast<int>(1.0f * Math::mTrigTableFactor)]);
        // Huge and non-finite angles stay inside the table.
        EXPECT_TRUE(std::isfinite(Math::Sin(3e30f, true)));
        // Converting a float this large, or a NaN, straight to int is undefined in C++, so the
        // index has to be brought into range some other way.
        EXPECT_TRUE(std::isfinite(Math::Sin(-3e30f, true)));
        EXPECT_TRUE(std::isfinite(Math::Sin(std::numeric_limits<float>::quiet_NaN(), true)));
        {
            Math second(64);  // rebuilds the shared tables
            EXPECT_EQ(Math::mTrigTableSize, 64);
        }
        EXPECT_NE(Math::mSinTable, nullptr);  // the first object still holds them
    }
    // The tables go away with the last Math object, so a pointer to them must not be kept beyond
    // that.
    EXPECT_EQ(Math::mSinTable, nullptr);
    EXPECT_EQ(Math::mTrigTableSize, 0);
}

TEST(MathRandom, RangesFromTheFifteenBitGenerator) {
    // Find seeds whose first draw is 0 and 32767 to show both ends are reached.
    auto firstDraw = [](uint32_t seed) {
        // A local generator keeps the search away from the shared one that SeedRand sets.
        vokplat::Random15 r(seed);
        return r.Next();
    };
    // Zero is itself a possible seed, so separate flags record whether one was found.
    uint32_t zeroSeed = 0, maxSeed = 0;
    bool haveZero = false, haveMax = false;
    for (uint32_t s = 0; s < 2000000 && !(haveZero && haveMax); ++s) {
        int v = firstDraw(s);
        if (v == 0 && !haveZero) {
            zeroSeed = s;
            haveZero = true;
        }
        if (v == vokplat::kRandMax && !haveMax) {
            maxSeed = s;
            haveMax = true;
        }
    }
    ASSERT_TRUE(haveZero && haveMax);
    // Each draw advances the generator, so it is seeded again before every end-point check. Draw 0
    // maps to the low end and 32767 to the high end, both inclusive.
    vokplat::SeedRand(zeroSeed);
    EXPECT_EQ(Math::UnitRandom(), 0.0f);
    vokplat::SeedRand(maxSeed);
    EXPECT_EQ(Math::UnitRandom(), 1.0f);
    vokplat::SeedRand(maxSeed);
    EXPECT_EQ(Math::SymmetricRandom(), 1.0f);
    vokplat::SeedRand(zeroSeed);
    EXPECT_EQ(Math::SymmetricRandom(), -1.0f);
    vokplat::SeedRand(maxSeed);
    // The largest draw gives 3 + (5 - 3) * 1 = 5, so the upper bound can be returned.
    EXPECT_EQ(Math::RangeRandom(3, 5), 5.0f);
    vokplat::SeedRand(maxSeed);
    EXPECT_EQ(Math::Random(4.0f), 4.0f);
    vokplat::SeedRand(zeroSeed);
    EXPECT_EQ(Math::Random(-2.0f, 6.0f), -2.0f);

    // A fixed seed makes any failure in this loop repeatable.
    vokplat::SeedRand(12345);
    for (int i = 0; i < 2000; ++i) {
        float u = Math::UnitRandom();
        EXPECT_GE(u, 0.0f);
        EXPECT_LE(u, 1.0f);
        float s = Math::SymmetricRandom();
        EXPECT_GE(s, -1.0f);
        EXPECT_LE(s, 1.0f);
        float r = Math::RangeRandom(-3, 7);
        EXPECT_GE(r, -3.0f);
        EXPECT_LE(r, 7.0f);
    }
    // The same seed replays the same numbers.
    vokplat::SeedRand(99);
    float a = Math::UnitRandom();
    vokplat::SeedRand(99);
    EXPECT_EQ(Math::Random(), a);
}

TEST(Math2D, PointAndSegmentTests) {
    // Either winding.
    EXPECT_TRUE(Math::pointInTri2D(0.2f, 0.2f, 0, 0, 1, 0, 0, 1));
    EXPECT_TRUE(Math::pointInTri2D(0.2f, 0.2f, 0, 0, 0, 1, 1, 0));
    // The slanted edge is x + y = 1, and 0.8 + 0.8 = 1.6 lies beyond it.
    EXPECT_FALSE(Math::pointInTri2D(0.8f, 0.8f, 0, 0, 1, 0, 0, 1));
    EXPECT_TRUE(Math::pointInTri2D(0.5f, 0.0f, 0, 0, 1, 0, 0, 1));  // on an edge

    // Rectangle given as (y, x, w, h); strict.
    EXPECT_TRUE(Math::IfPointInTriangle(1, 5, 4, 0, 2, 2));
    // The rectangle spans x 0..2 and y 4..6, so swapping the point's coordinates puts it outside;
    // the next case has x = 0, exactly on the border.
    EXPECT_FALSE(Math::IfPointInTriangle(5, 1, 4, 0, 2, 2));
    EXPECT_FALSE(Math::IfPointInTriangle(0, 5, 4, 0, 2, 2));

    // The arguments are the segment's two end points, then Y, X0 and X1 of a horizontal line.
    // IsCutYLine takes X, Y0 and Y1 of a vertical one.
    EXPECT_TRUE(Math::IsCutXLine(1, 0, 1, 2, 1, 0, 2));
    EXPECT_FALSE(Math::IsCutXLine(1, 0, 1, 2, 3, 0, 2));  // Y beyond both ends
    EXPECT_FALSE(Math::IsCutXLine(3, 0, 3, 2, 1, 0, 2));  // crossing outside X0..X1
    EXPECT_TRUE(Math::IsCutXLine(1, 1, 1, 3, 1, 0, 2));   // end point exactly at Y
    EXPECT_TRUE(Math::IsCutXLine(-1, 1, 5, 1, 1, 0, 2));  // lying on the line
    EXPECT_FALSE(Math::IsCutXLine(3, 1, 5, 1, 1, 0, 2));  // lying on it past X1
    EXPECT_TRUE(Math::IsCutYLine(0, 1, 2, 1, 1, 0, 2));
    EXPECT_FALSE(Math::IsCutYLine(0, 3, 2, 3, 1, 0, 2));

    // A segment wholly inside crosses no border yet still counts, so testing the four edges alone
    // would not be enough.
    EXPECT_TRUE(Math::IsCutTriangle(1, 1, 1.5f, 1.5f, 0, 0, 2, 2));  // inside
    EXPECT_TRUE(Math::IsCutTriangle(-1, 1, 3, 1, 0, 0, 2, 2));       // straight through
    EXPECT_FALSE(Math::IsCutTriangle(-1, 5, 3, 5, 0, 0, 2, 2));      // passes above
}

TEST(Math2D, RectangleOverlap) {
    SRect a(0, 0, 1, 1), b(1, 0, 1, 1);
    EXPECT_FALSE(Math::IsTriangleRelateion(a, b));                  // shared edge
    EXPECT_FALSE(Math::IsTriangleRelateion(a, SRect(1, 1, 1, 1)));  // shared corner
    EXPECT_TRUE(Math::IsTriangleRelateion(a, a));
    // Neither rectangle has a corner inside the other here, so a test based on corners would miss
    // the overlap.
    EXPECT_TRUE(Math::IsTriangleRelateion(SRect(0, 4, 10, 2), SRect(4, 0, 2, 10)));  // a cross
    EXPECT_TRUE(Math::IsTriangleRelateion(SRect(0, 0, 10, 10), SRect(2, 2, 1, 1)));  // contained
    EXPECT_TRUE(Math::IsTriangleRelateion(SRect(2, 2, 1, 1), SRect(0, 0, 10, 10)));
    EXPECT_FALSE(Math::IsTriangleRelateion(SRect(0, 0, 1, 1), SRect(5, 5, 1, 1)));
    EXPECT_TRUE(Math::IsXCutRect(5, 0, 10, SRect(2, 0, 3, 10)));
    // The span 3..4 is too short to run across the rectangle, unlike 0..10 above.
    EXPECT_FALSE(Math::IsXCutRect(5, 3, 4, SRect(2, 0, 3, 10)));
    EXPECT_TRUE(Math::IsYCutRect(3, 0, 10, SRect(2, 2, 3, 3)));
}

TEST(Math2D, InsertTriangleStrips) {
    SRect in[1] = {SRect(0, 0, 10, 10)};
    SRect out[Math::kMaxFreeRects];
    // The free rectangle is cut into strips around the blocker, and the count is returned. The
    // strips do not overlap: 40 + 8 + 8 + 40 = 96, which is 100 less the blocker's 4. Their order
    // is checked too.
    ASSERT_EQ(Math::InsertTriangle(SRect(4, 4, 2, 2), 1, in, out), 4);
    EXPECT_EQ(out[0], SRect(0, 0, 10, 4));
    EXPECT_EQ(out[1], SRect(6, 4, 4, 2));
    EXPECT_EQ(out[2], SRect(0, 4, 4, 2));
    EXPECT_EQ(out[3], SRect(0, 6, 10, 4));

    // Moving the blocker one unit makes the left margin 5, the widest, and the left strip now
    // takes the full height instead of the top one taking the full width.
    ASSERT_EQ(Math::InsertTriangle(SRect(5, 4, 2, 2), 1, in, out), 4);
    EXPECT_EQ(out[0], SRect(0, 0, 5, 10));
    EXPECT_EQ(out[1], SRect(5, 0, 5, 4));
    EXPECT_EQ(out[2], SRect(7, 4, 3, 2));
    EXPECT_EQ(out[3], SRect(5, 6, 5, 4));

    EXPECT_EQ(Math::InsertTriangle(SRect(-1, -1, 12, 12), 1, in, out), 0);  // covered
    // Sharing only an edge is no overlap, so the free rectangle is passed through unchanged.
    ASSERT_EQ(Math::InsertTriangle(SRect(10, 0, 5, 5), 1, in, out), 1);     // touching
    EXPECT_EQ(out[0], in[0]);
    // A blocker at a corner leaves two strips.
    ASSERT_EQ(Math::InsertTriangle(SRect(8, 8, 5, 5), 1, in, out), 2);

    // The output stops at its capacity.
    std::vector<SRect> many(Math::kMaxFreeRects, SRect(0, 0, 10, 10));
    std::vector<SRect> big(Math::kMaxFreeRects);
    // Each input would split into four strips, far more than fit, so the count ends at the
    // capacity.
    EXPECT_EQ(Math::InsertTriangle(SRect(4, 4, 2, 2), Math::kMaxFreeRects, many.data(), big.data()),
              Math::kMaxFreeRects);
    // Rectangles clear of the blocker are copied one for one, filling the output exactly.
    std::vector<SRect> untouched(Math::kMaxFreeRects, SRect(100, 100, 1, 1));
    EXPECT_EQ(Math::InsertTriangle(SRect(4, 4, 2, 2), Math::kMaxFreeRects, untouched.data(), big.data()),
              Math::kMaxFreeRects);
}

TEST(Color4Test, DefaultsBlendAndClamp) {
    Color4 c;
    EXPECT_EQ(c, Color4(0, 0, 0, 0));
    EXPECT_EQ(Color4(1, 2, 3).a, 1.0f);
    Color4 x(0.2f, 0.4f, 0.6f, 0.8f), y(1, 0, 1, 0);
    // Blend changes the colour it is called on as well as returning the result, so b is reset from
    // x before each call.
    Color4 b = x;
    EXPECT_EQ(b.Blend(0, y), x);
    b = x;
    EXPECT_EQ(b.Blend(1, y), y);
    b = x;
    b.Blend(0.5f, y);
    // Halfway between 0.2 and 1 is 0.6.
    EXPECT_FLOAT_EQ(b.r, 0.6f);
    EXPECT_FLOAT_EQ(b.g, 0.2f);

    Color4 k(-0.5f, 0.5f, 1.5f, 1.0f);
    k.Clamp();
    EXPECT_EQ(k, Color4(0, 0.5f, 1, 1));
    Color4 same(0, 1, 0, 1);
    same.Clamp();
    EXPECT_EQ(same, Color4(0, 1, 0, 1));
    // NaN fails every ordered comparison, so neither limit replaces it; GetAsARGB, by contrast,
    // turns a NaN channel into 0.
    Color4 n(std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f, 0.5f);
    n.Clamp();
    EXPECT_TRUE(std::isnan(n.r));
}

TEST(Color4Test, GetAsARGB) {
    // Bytes run alpha, red, green, blue from the top. Channels are scaled by 255 and truncated,
    // not rounded: 0.5 gives 127.5 and so 7F, and 0.999 gives about 254.7 and so FE.
    struct {
        Color4 c;
        uint32_t argb;
    } cases[] = {
        {{1, 0.5f, 0, 1}, 0xFFFF7F00u},
        {{0.999f, 0.999f, 0.999f, 0.999f}, 0xFEFEFEFEu},
        {{0, 0, 0, 0}, 0x00000000u},
        {{1, 1, 1, 1}, 0xFFFFFFFFu},
        {{0.2f, 0.4f, 0.6f, 0.8f}, 0xCC336699u},
        // Out of range saturates instead of wrapping to another colour.
        {{1.5f, -0.5f, 2.0f, 1.0f}, 0xFFFF00FFu},
        {{1e20f, -1e20f, 0.5f, 3.0f}, 0xFFFF007Fu},
        {{std::numeric_limits<float>::quiet_NaN(), 1, 1, 1}, 0xFF00FFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(c.c.GetAsARGB(), c.argb) << std::hex << c.argb;
}
