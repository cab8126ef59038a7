// Route tests: surfaces of objects under a point, walks with one and with
// three probes against terrain, slopes and blockers, and flights.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/foundation/math/Math.h"
#include "tests/engine/scene/PickScene.h"

using namespace VokD3D;
using voktest::PickScene;

namespace {

// A flat square of 64 x 64 one-unit cells around the origin.
struct RouteScene : PickScene {
    // MakeTerrain also gives the scene its search index, so each RouteScene starts ready for route
    // queries, unlike a plain PickScene.
    RouteScene() { MakeTerrain(64, 1.0f); }

    // Runs either route test with fixed probe numbers that the expected pull-backs below depend
    // on. The target's x and z are passed by reference, so the caller sees where the route test
    // moved them; its height is fixed at 0.
    int Walk(bool three, float x, float z, float& tx, float& tz, float radius, float maxSlope, bool adjust,
             float y = 0.0f) {
        return three ? scene.DoesRouteBlockedX3(x, y, z, tx, 0, tz, 1.0f, 0.6f, radius, maxSlope, adjust)
                     : scene.DoesRouteBlockedX1(x, y, z, tx, 0, tz, 0.5f, 0, radius, maxSlope, adjust);
    }
};

}  // namespace

// Mind the opposite senses: the DoesRouteBlocked calls answer 0 for a free way, while WalkToTarget
// and FlyToTargetX1 answer true. GetEntityY answers false because no surface was found.
TEST(RouteTests, WithoutASearcherEverythingIsFree) {
    PickScene s;
    float tx = 5, tz = 0;
    EXPECT_EQ(s.scene.DoesRouteBlockedX1(0, 0, 0, tx, 0, tz, 0.5f, 0, 1, 0.5f, true), 0);
    EXPECT_EQ(s.scene.DoesRouteBlockedX3(0, 0, 0, tx, 0, tz, 1, 0.6f, 1, 0.5f, true), 0);
    EXPECT_EQ(tx, 5);
    Entity* blocker = nullptr;
    EXPECT_TRUE(s.scene.WalkToTarget(0, 0, 5, 0, 0, 0, blocker));
    float ty = 0, nx = 0, ny = 0, nz = 0;
    EXPECT_TRUE(s.scene.FlyToTargetX1(0, 0, 0, tx, ty, tz, nx, ny, nz, 0, 0, 0, true));
    float y = 0;
    Entity* entity = nullptr;
    EXPECT_FALSE(s.scene.GetEntityY(0, 0, y, 0, entity, 1, 10, 6));
}

// With the numbers Walk passes, one probe stops 0.51 short of the wall and three stop 1.01 short:
// 2 - 0.51 = 1.49 and 2 - 1.01 = 0.99. Without adjust the answer is still 1, but the target stays
// at 5.
TEST(RouteTests, WallAheadPullsTheTargetBackByTheProbeRule) {
    struct Case {
        bool three;
        bool adjust;
        float expectedX;
    } cases[] = {
        {false, true, 2.0f - 0.51f},
        {true, true, 2.0f - 1.01f},
        {false, false, 5.0f},
        {true, false, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.three ? "X3" : "X1") << (c.adjust ? " adjust" : ""));
        RouteScene s;
        s.AddModel("wall", 1, {voktest::WallAtX("stone", 2.0f, 3.0f, 3.0f)});
        float tx = 5, tz = 0;
        EXPECT_EQ(s.Walk(c.three, 0, 0, tx, tz, 1.0f, 0.5f, c.adjust), 1);
        EXPECT_NEAR(tx, c.expectedX, 1e-4f);
        EXPECT_NEAR(tz, 0.0f, 1e-4f);
    }
}

TEST(RouteTests, GroundRulesAndPullBacks) {
    // Each case: what stands in the way, the walker's answer and where the
    // target ends (x; z stays 0).
    enum Ground { FLAT, STEEP, STEP_025, STEP_025_HIDDEN_GROUP, TGA_BASE, EDGE };
    // Answers: 0 is a free way, 1 a way blocked by a slope or a step, -1 ground that may not be
    // walked on or no terrain at all. The expected x is the stopping point less the one-probe
    // pull-back of 0.51. The terrain spans -32..32, so the walk towards 40 stops at 31.95, just
    // inside the edge, and ends at 31.44.
    struct Case {
        const char* what;
        Ground ground;
        bool three;
        float maxSlope;
        float startX, targetX;
        int answer;
        float expectedX;
    } cases[] = {
        {"same spot", FLAT, false, 0.5f, 1, 1, 0, 1},
        {"free walk", FLAT, false, 0.5f, 0, 5, 0, 5},
        {"slope limit of a right angle is clamped", FLAT, false, Math::HALF_PI, 0, 5, 0, 5},
        {"slope limit past a right angle", FLAT, true, 3.0f, 0, 5, 0, 5},
        {"steep at the start: behind the walker", STEEP, false, 0.5f, 0, 5, 1, -0.51f},
        {"rise 0.25 fails one probe", STEP_025, false, 0.5f, 0, 5, 1, 0.39f - 0.51f},
        {"rise 0.25 passes three probes", STEP_025, true, 0.5f, 0, 5, 0, 5},
        {"standing on group 14", STEP_025_HIDDEN_GROUP, false, 0.5f, 0, 5, -1, -0.51f},
        {"tga ground without an object", TGA_BASE, false, 0.5f, 0, 5, -1, -0.51f},
        {"leaving the terrain", EDGE, false, 0.5f, 30, 40, -1, 31.95f - 0.51f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene for each case, since the relief, models and base flag set below would
        // otherwise carry over into the next one.
        RouteScene s;
        switch (c.ground) {
        // Flat left of column 0, then 2 higher with every column, so the climb begins right where
        // the walker stands.
        case STEEP: s.SetRelief(64, 1.0f, [](int col, int) { return col >= 0 ? 2 * col : 0; }); break;
        case STEP_025: s.AddModel("step", 1, {voktest::Floor("deck", 0.6f, 3.0f, -1, 1, 0.25f)}); break;
        // The deck is level with the terrain, so neither slope nor step can stop the walk; its
        // group, 14, alone brings the -1.
        case STEP_025_HIDDEN_GROUP: s.AddModel("hidden", 14, {voktest::Floor("deck", 0.2f, 3.0f, -1, 1, 0.0f)}); break;
        case TGA_BASE: s.terrain->SetBaseLayerFlag(1); break;
        default: break;
        }
        float tx = c.targetX, tz = 0;
        EXPECT_EQ(s.Walk(c.three, c.startX, 0, tx, tz, 1.0f, c.maxSlope, true), c.answer);
        EXPECT_NEAR(tx, c.expectedX, 1e-3f);
        EXPECT_NEAR(tz, 0.0f, 1e-4f);
        // Checked for every outcome, because a walk that ends early must close its search just as
        // a free one does.
        EXPECT_FALSE(s.scene.GetSearcher().IsSearching());
    }
}

TEST(RouteTests, SurfacesUnderAPoint) {
    RouteScene s;
    float y = 0;
    // A non-null marker that is never dereferenced: it proves that a query finding nothing clears
    // the entity and sets y to -999.9.
    Entity* entity = reinterpret_cast<Entity*>(&s);
    EXPECT_FALSE(s.scene.GetEntityY(0.5f, 0.5f, y, 0, entity, 1, 10, 6));
    EXPECT_FLOAT_EQ(y, -999.9f);
    EXPECT_EQ(entity, nullptr);

    // Two floors over the same square, at 1.5 and 3, so that only the height limit or the
    // reference height decides which one is found.
    Entity* low = s.AddModel("low", 1, {voktest::Floor("a", 0, 2, 0, 2, 1.5f)});
    Entity* high = s.AddModel("high", 1, {voktest::Floor("b", 0, 2, 0, 2, 3.0f)});
    EXPECT_TRUE(s.scene.GetEntityY(0.5f, 0.5f, y, 0, entity, 1, 10, 6));
    EXPECT_FLOAT_EQ(y, 3.0f);
    EXPECT_EQ(entity, high);
    // Below the top only.
    EXPECT_TRUE(s.scene.GetEntityY(0.5f, 0.5f, y, 0, entity, 1, 2.0f, 6));
    EXPECT_FLOAT_EQ(y, 1.5f);
    EXPECT_EQ(entity, low);
    // A method whose groups hold nothing (2: groups 18, 17, 10, 12) finds
    // nothing there, and still ends a search left open.
    CSearcher& searcher = s.scene.GetSearcher();
    // Leaves a search open on purpose; the query that follows has to end it even though it finds
    // nothing.
    ASSERT_NE(searcher.FindFirst(6, 0.5f, 0.5f), nullptr);
    ASSERT_TRUE(searcher.IsSearching());
    EXPECT_FALSE(s.scene.GetEntityY(0.5f, 0.5f, y, 0, entity, 1, 10, 2));
    EXPECT_FLOAT_EQ(y, -999.9f);
    EXPECT_EQ(entity, nullptr);
    EXPECT_FALSE(searcher.IsSearching());
    // The surface nearest the reference height.
    Vector3 normal;
    // Measured from 1.4, the low floor is 0.1 away and the high one 1.6, so the low one wins
    // although both are under the limit of 10.
    EXPECT_TRUE(s.scene.GetEntityNormal(0.5f, 0.5f, y, 1.4f, normal, entity, 10));
    EXPECT_FLOAT_EQ(y, 1.5f);
    EXPECT_EQ(entity, low);

    // A 30-degree ramp: the angle folds into 0..pi/2 whichever way its
    // normal points.
    RouteScene r;
    const float rise = std::tan(30.0f * 0.017453292f) * 4;
    // The corners are wound so that the cross product of the first two edges points down, 150
    // degrees from straight up; folded, that is 180 - 150 = 30.
    r.AddModel("ramp", 1,
               {voktest::Quad("ramp", Vector3(0, 0, -2), Vector3(4, rise, -2), Vector3(4, rise, 2), Vector3(0, 0, 2))});
    float angle = 0;
    // x = 2 is halfway along the 4-unit ramp, hence a height of half the rise, about 1.15.
    ASSERT_TRUE(r.scene.GetEntityK(2, 0, y, angle, 0, entity, 10));
    EXPECT_NEAR(angle, 30.0f * 0.017453292f, 1e-3f);
    EXPECT_NEAR(y, rise / 2, 1e-3f);
}

TEST(RouteTests, WalkingAndFlyingPastBlockers) {
    RouteScene s;
    Entity* wall = s.AddModel("wall", 1, {voktest::WallAtX("stone", 2.0f, 0.1f, 3.0f)});
    Entity* blocker = nullptr;
    EXPECT_FALSE(s.scene.WalkToTarget(0, 0, 5, 0, 0, 0, blocker));
    EXPECT_EQ(blocker, wall);
    // The same walk moved to z = 1 passes beside the narrow wall, and the blocker left from the
    // call before must be cleared.
    EXPECT_TRUE(s.scene.WalkToTarget(0, 1, 5, 1, 0, 0, blocker));
    EXPECT_EQ(blocker, nullptr);
    EXPECT_FALSE(s.scene.GetSearcher().IsSearching());

    // A flight straight through stops at the wall with its normal.
    float tx = 5, ty = 1, tz = 0, nx = 0, ny = 0, nz = 0;
    // On a hit the target is overwritten with the hit point (2, 1, 0). The normal is compared
    // without its sign, as it may face either way along x.
    EXPECT_FALSE(s.scene.FlyToTargetX1(0, 1, 0, tx, ty, tz, nx, ny, nz, 0, 0, 0, true));
    EXPECT_NEAR(tx, 2, 1e-4f);
    EXPECT_NEAR(ty, 1, 1e-4f);
    EXPECT_NEAR(std::fabs(nx), 1, 1e-4f);
    // The first flight moved the target to the wall, so it is set again. With the last argument
    // false the flight is still refused but the target is left alone.
    tx = 5, ty = 1, tz = 0;
    EXPECT_FALSE(s.scene.FlyToTargetX1(0, 1, 0, tx, ty, tz, nx, ny, nz, 0, 0, 0, false));
    EXPECT_EQ(tx, 5);

    // A bar above the flight line: the centre segment passes under it, the
    // raised crossing side segment of the three-segment test meets it.
    RouteScene p;
    p.AddModel(
        "bar", 1,
        {voktest::Quad("bar", Vector3(2, 1.4f, -1), Vector3(2, 1.4f, 1), Vector3(2, 1.6f, 1), Vector3(2, 1.6f, -1))});
    tx = 5, ty = 1, tz = 0;
    EXPECT_TRUE(p.scene.FlyToTargetX1(0, 1, 0, tx, ty, tz, nx, ny, nz, 0, 0, 0, true));
    // The target takes the side segment's own hit point, not one on the centre line. The wall of
    // the bar is 2/5 of the way along, where a segment crossing from z = 1 to z = -1 is at 1 - 0.4
    // * 2 = 0.2; the height is 1 plus the 0.5 passed in, inside the bar's 1.4..1.6.
    EXPECT_FALSE(p.scene.FlyToTargetX3(0, 1, 0, tx, ty, tz, nx, ny, nz, 0.5f, 0, 0, true));
    EXPECT_NEAR(tx, 2, 1e-4f);
    EXPECT_NEAR(tz, 0.2f, 1e-3f);
    EXPECT_NEAR(ty, 1.5f, 1e-3f);
}
