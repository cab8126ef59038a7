// A walker over a sloped plane with a ridge toward a crate, beside an
// integration written here from the rules alone: each tick the step is
// min(speed x scale x ms / 1000, rest) along the line to the target and the
// height is the ground's. The ground answers as a display would: heights
// below a start height, the crate's top only from above, and a route test
// that stops half a unit short of the crate.
#include <cmath>

#include "tests/game/runtime/movement/MoveFixture.h"

using namespace VokD3D;
using voktest::MoveWorld;

namespace {

constexpr float kSlope = 0.1f;
constexpr float kCrateX0 = 8.0f, kCrateX1 = 9.0f, kCrateTop = 3.0f;

float Plane(float x) { return kSlope * x + 0.5f * std::fmax(0.0f, 1.0f - std::fabs(x - 4.5f) / 0.5f); }

void SlopeWithCrate(MoveWorld& w) {
    w.UseGround();
    w.ground.sceneY = [](float x, float, float start, float& y) {
        y = Plane(x);
        const float top = Plane(x) + kCrateTop;
        if (x >= kCrateX0 && x <= kCrateX1 && start >= top) y = top;
        return true;
    };
    w.ground.specialInfo = [](float x, float, float, float& g, float& s, int& kind) {
        g = s = Plane(x);
        kind = 21;
        return true;
    };
    w.ground.routeBlocked = [](float x, float, float, float& tx, float, float&) {
        if (x < kCrateX0 && tx > kCrateX0 - 0.5f) {
            tx = kCrateX0 - 0.5f;
            return 1;
        }
        return 0;
    };
}

TEST(MoveSimulation, AWalkerFollowsTheGroundAndStopsOutsideTheCrate) {
    MoveWorld w;
    SlopeWithCrate(w);
    SInstance* p = w.Add(0, Plane(0), 0);
    motion::SetF(p, EUA_SPEED, 3.5f, false);
    p->motion.fSpeedScale = 1.25f;
    ASSERT_TRUE(w.move.SetSceneTarget(p, 12, 0, 0, MOVETYPE_DIRECTION, -2, 0));
    EXPECT_FLOAT_EQ(MoveWorld::F(p, EUA_TARGET_X), kCrateX0 - 0.5f);

    static const uint32_t kFrames[] = {16, 40, 33, 7, 100, 25};
    double x = 0;  // the independent integration
    for (int tick = 0; tick < 200; ++tick) {
        w.frameMs = kFrames[tick % 6];
        const double rest = (kCrateX0 - 0.5) - x;
        x += std::fmin(3.5 * 1.25 * w.frameMs / 1000.0, rest);
        w.move.MoveTarget(p);
        ASSERT_NEAR(MoveWorld::F(p, EUA_POS_X), x, 1e-4) << tick;
        ASSERT_NEAR(MoveWorld::F(p, EUA_POS_Y), Plane(float(x)), 1e-4) << tick;
        ASSERT_EQ(MoveWorld::F(p, EUA_POS_Z), 0.0f);
    }
    EXPECT_FLOAT_EQ(MoveWorld::F(p, EUA_POS_X), kCrateX0 - 0.5f);
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_STAND);
}

TEST(MoveSimulation, AJumpOnTheSlopeFollowsItsArcAndLandsOnTheGround) {
    MoveWorld w;
    SlopeWithCrate(w);
    // Downhill over the ridge: the arc stays above the ground.
    SInstance* p = w.Add(5, Plane(5), 0);
    const float start = Plane(5);
    ASSERT_TRUE(w.move.SetSceneTarget(p, 0, Plane(1), 0, MOVETYPE_JUMP, 180, 4));
    for (int k = 1; k <= 20; ++k) {
        w.move.MoveTarget(p);
        const double d = k * 0.2 / 4.0;
        ASSERT_NEAR(MoveWorld::F(p, EUA_POS_X), 5 - k * 0.2, 1e-4) << k;
        ASSERT_NEAR(MoveWorld::F(p, EUA_POS_Y), start + 8 * d * (1 - d), 1e-4) << k;
    }
    // The arc ends at its start height, 0.4 above the ground there: the
    // fall puts it on the ground.
    for (int k = 0; k < 5 && MoveWorld::I(p, EUA_ACTION) != ACT_END_FLY; ++k) w.move.MoveTarget(p);
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_END_FLY);
    EXPECT_NEAR(MoveWorld::F(p, EUA_POS_X), 1.0f, 1e-4);
    EXPECT_NEAR(MoveWorld::F(p, EUA_POS_Y), Plane(1), 1e-4);
}

}  // namespace
