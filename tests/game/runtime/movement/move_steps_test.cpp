// Orders, walking, swimming, jumping and falling over a scripted ground,
// tick by tick, each case checking the change flags it leaves.
#include <cmath>

#include "tests/game/runtime/movement/MoveFixture.h"

using namespace VokD3D;
using voktest::MoveLog;
using voktest::MoveWorld;

namespace {

using Slots = std::vector<uint32_t>;

// Flat dry ground at height `h`.
void FlatGround(MoveWorld& w, float h = 0.0f) {
    // The lambdas below capture the height by value because they stay in the world after this
    // function returns. Surface equals ground, so there is no water depth anywhere.
    w.UseGround();
    w.ground.sceneY = [h](float, float, float, float& y) { y = h; return true; };
    w.ground.specialInfo = [h](float, float, float, float& g, float& s, int& kind) {
        g = s = h;
        kind = 21;
        return true;
    };
}

TEST(MoveOrderTable, DirectionTurnStopAndRefusedOrders) {
    {
        SCOPED_TRACE("a direction move of 90 relative to facing 0 steps toward -z");
        MoveWorld w;
        FlatGround(w);
        SInstance* p = w.Add(0, 0, 0);
        p->motion.bRelativeDir = 0;
        EXPECT_TRUE(w.move.SetSceneTarget(p, 0, 0, 0, MOVETYPE_DIRECTION, 90, 0));
        EXPECT_NEAR(MoveWorld::F(p, EUA_TARGET_X), 0.0f, 1e-5);
        // Angles run from +x toward -z: 0 gives (1, 0), 90 gives (0, -1) and 180 gives (-1, 0). Y
        // is up, so the turn shows in x and z.
        EXPECT_NEAR(MoveWorld::F(p, EUA_TARGET_Z), -1.0f, 1e-5);
        EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_WALK);
        EXPECT_EQ(MoveWorld::F(p, EUA_MOVE_MODE), 100.0f);
        // The action has changed too but is not among the flagged slots; the order itself is
        // announced through the target, mode and direction.
        EXPECT_EQ(MoveWorld::Flagged(p), (Slots{EUA_TARGET_X, EUA_TARGET_Y, EUA_TARGET_Z, EUA_MOVE_MODE, EUA_MOVE_DIR}));
    }
    {
        SCOPED_TRACE("a block deflecting the step by more than 30 degrees holds the walker in place");
        MoveWorld w;
        FlatGround(w);
        // Auto jump is on unless switched off, and a close block would then start a jump, as the
        // last test in this file shows. Off, the order has to fall back on the deflection rule.
        w.move.SetAutoJump(false);
        w.ground.routeBlocked = [](float, float, float, float& tx, float, float& tz) {
            // The planned step went to (1, 0). The block bends it to (0.5, -0.6), about 50 degrees
            // off the line, so the target becomes the walker's own position although the walk
            // action still starts.
            tx = 0.5f;
            tz = -0.6f;
            return 1;
        };
        SInstance* p = w.Add(0, 0, 0);
        EXPECT_TRUE(w.move.SetSceneTarget(p, 0, 0, 0, MOVETYPE_DIRECTION, 0, 0));
        EXPECT_EQ(MoveWorld::F(p, EUA_TARGET_X), 0.0f);
        EXPECT_EQ(MoveWorld::F(p, EUA_TARGET_Z), 0.0f);
        EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_WALK);
        EXPECT_EQ(MoveWorld::Flagged(p), (Slots{EUA_TARGET_X, EUA_TARGET_Y, EUA_TARGET_Z, EUA_MOVE_MODE, EUA_MOVE_DIR}));
    }
    {
        SCOPED_TRACE("a turn of 45 in mode 0 on a walker that has not arrived stops it");
        MoveWorld w;
        SInstance* p = w.Add(0, 0, 0);
        // A target 6 units away, written without a flag, makes the walker count as under way. The
        // turn order then ends the walk by pulling the target back to the position, and the facing
        // stays at 0.
        motion::SetF(p, EUA_TARGET_X, 6, false);
        EXPECT_TRUE(w.move.SetSceneTarget(p, 0, 0, 0, MOVETYPE_TURN, 45, 0));
        EXPECT_EQ(MoveWorld::F(p, EUA_TARGET_X), 0.0f);
        EXPECT_EQ(MoveWorld::F(p, EUA_MOVE_DIR), 360.0f);
        EXPECT_EQ(MoveWorld::F(p, EUA_DIR), 0.0f);
        EXPECT_EQ(MoveWorld::Flagged(p), (Slots{EUA_TARGET_X, EUA_TARGET_Y, EUA_TARGET_Z, EUA_MOVE_DIR}));
    }
    {
        SCOPED_TRACE("orders of type 4 and 6 are refused");
        MoveWorld w;
        SInstance* p = w.Add(0, 0, 0);
        EXPECT_FALSE(w.move.SetSceneTarget(p, 1, 0, 1, 4, 0, 0));
        EXPECT_FALSE(w.move.SetSceneTarget(p, 1, 0, 1, 6, 0, 0));
        // A refused order must leave no flag behind, or other machines would be sent a change that
        // never took place.
        EXPECT_TRUE(MoveWorld::Flagged(p).empty());
    }
}

TEST(MoveOrderTable, AContinuousTurnRunsUntilAStopOrder) {
    MoveWorld w;
    SInstance* p = w.Add(0, 0, 0);
    ASSERT_TRUE(w.move.SetSceneTarget(p, 0, 0, 0, MOVETYPE_TURN, 361, 0));
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_TARGET);
    EXPECT_EQ(MoveWorld::F(p, EUA_MOVE_DIR), 125.0f);  // speed 5 x 25 degrees
    // The turn needs the action moved on from its starting state, which the test does by hand.
    motion::SetI(p, EUA_ACTION, ACT_TARGET, false);      // as the display moves it on
    for (int tick = 1; tick <= 40; ++tick) {
        MoveWorld::ClearFlags(p);
        w.move.MoveTarget(p);
        // 125 degrees a second over 40 ms is 5 a tick. Tick 25 reaches 125 and ticks 26 to 40 hold
        // it, yet the turn is not over: the action stays and the facing is still flagged on each
        // tick.
        EXPECT_NEAR(MoveWorld::F(p, EUA_DIR), std::fmin(5.0f * tick, 125.0f), 1e-3) << tick;
        EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TARGET);
        EXPECT_EQ(MoveWorld::Flagged(p), Slots{EUA_DIR});
    }
    EXPECT_TRUE(w.move.SetSceneTarget(p, 0, 0, 0, MOVETYPE_STOP, 0, 0));
    // The stop order is carried out by the next tick, so the checks come after this call. It
    // leaves 361 in the direction slot and the stop request used up.
    w.move.MoveTarget(p);
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_STAND);
    EXPECT_EQ(MoveWorld::F(p, EUA_MOVE_DIR), 361.0f);
    EXPECT_EQ(p->motion.bRotateStop, 0);
}

TEST(MoveOrderTable, ARemoteCopyWalksWhenItsTargetChanges) {
    MoveWorld w(NET_CLIENT, 7);
    FlatGround(w);
    SInstance* p = w.Add(0, 0, 0);
    // An id other than the world's own 7 makes this a copy that another machine moves.
    motion::SetI(p, EUA_ID, 40, false);
    ASSERT_EQ(w.move.InstanceMoveClass(p), MOVECLASS_REMOTE);
    // No order is given: the changed target alone must start the walk. The first step is 5 x 40 /
    // 1000 = 0.2 in that same tick, and a remote copy flags nothing of its own.
    motion::SetF(p, EUA_TARGET_X, 5, false);
    w.move.MoveTarget(p);
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_WALK);
    EXPECT_NEAR(MoveWorld::F(p, EUA_POS_X), 0.2f, 1e-5);
    EXPECT_TRUE(MoveWorld::Flagged(p).empty());
}

// A copy that another machine moves starts its walk again whenever the
// direction it was sent changes under way; a walker moved here does not.
TEST(MoveWalk, ARemoteCopyRestartsItsWalkWhenItsSentDirectionChanges) {
    struct Case {
        const char* name;
        uint32_t id;
        EMoveClass cls;
        int32_t afterChange;
    };
    const Case cases[] = {
        {"remote copy", 40, MOVECLASS_REMOTE, ACT_TO_WALK},
        {"own walker", 7, MOVECLASS_LOCAL, ACT_WALKING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveWorld w(NET_CLIENT, 7);
        FlatGround(w);
        SInstance* p = w.Add(0, 0, 0);
        motion::SetI(p, EUA_ID, int32_t(c.id), false);
        ASSERT_EQ(w.move.InstanceMoveClass(p), c.cls);
        motion::SetF(p, EUA_TARGET_X, 5, false);
        // Settle the last direction seen, then walk on with it unchanged.
        for (int tick = 0; tick < 2; ++tick) {
            // The first tick may itself restart the walk, since the direction is new to the
            // instance. Putting the action back each time means the check after the loop judges
            // the second tick, where nothing changed.
            motion::SetI(p, EUA_ACTION, ACT_WALKING, false);
            w.move.MoveTarget(p);
        }
        EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_WALKING);
        const float x = MoveWorld::F(p, EUA_POS_X);
        EXPECT_GT(x, 0.0f);
        // The same unflagged write hits both rows. The remote copy restarts its walk and the local
        // walker ignores it, but both must still gain distance in that tick.
        motion::SetF(p, EUA_MOVE_DIR, 90.0f, false);
        w.move.MoveTarget(p);
        EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), c.afterChange);
        EXPECT_GT(MoveWorld::F(p, EUA_POS_X), x);
        if (c.cls == MOVECLASS_REMOTE) EXPECT_EQ(p->motion.fTurnStart, 361.0f);
    }
}

TEST(MoveWalk, StepsOfSpeedTimesFrameEndExactlyOnTheTarget) {
    MoveWorld w;
    FlatGround(w);
    SInstance* p = w.Add(0, 0, 0);
    ASSERT_TRUE(w.move.SetSceneTarget(p, 1.1f, 0, 0, MOVETYPE_DIRECTION, -2, 0));
    // Five full steps of 0.2 reach 1.0, the sixth is cut to the 0.1 that is left, and the seventh
    // adds nothing.
    const float want[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.1f, 1.1f};
    for (float x : want) {
        w.move.MoveTarget(p);
        EXPECT_NEAR(MoveWorld::F(p, EUA_POS_X), x, 1e-5);
    }
    // An exact comparison on purpose: the last step has to put the walker on the target itself and
    // not on a sum of rounded steps.
    EXPECT_EQ(MoveWorld::F(p, EUA_POS_X), 1.1f);
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_STAND);
    // Positions travel only through the target point and the order.
    EXPECT_EQ(MoveWorld::Flagged(p),
              (Slots{EUA_TARGET_X, EUA_TARGET_Y, EUA_TARGET_Z, EUA_START_Y, EUA_MOVE_MODE, EUA_MOVE_DIR}));
}

TEST(MoveWalk, AStepRisingMoreThanAdjustHStopsTheWalker) {
    MoveWorld w;
    FlatGround(w);
    // A cliff of 3 units past x = 0.5. Steps to 0.2 and 0.4 are level; the third would go to 0.6
    // and is refused. The target is pulled back to 0.4 too, so the remaining ticks do not try the
    // cliff again.
    w.ground.sceneY = [](float x, float, float, float& y) { y = x > 0.5f ? 3.0f : 0.0f; return true; };
    SInstance* p = w.Add(0, 0, 0);
    ASSERT_TRUE(w.move.SetSceneTarget(p, 3, 0, 0, MOVETYPE_DIRECTION, -2, 0));
    for (int i = 0; i < 6; ++i) w.move.MoveTarget(p);
    EXPECT_NEAR(MoveWorld::F(p, EUA_POS_X), 0.4f, 1e-5);
    EXPECT_NEAR(MoveWorld::F(p, EUA_TARGET_X), 0.4f, 1e-5);
    EXPECT_EQ(MoveWorld::F(p, EUA_POS_Y), 0.0f);
}

TEST(MoveWalk, WadingTurnsToSwimmingInDeepWaterAndBackToWalkingOnLand) {
    MoveWorld w;
    w.UseGround();
    bool land = false;
    // With the surface at 5 the water is 0.5 deep before x = 0.5 and 1.5 deep after it. The ticks
    // at 0.2 and 0.4 wade, and those at 0.6 and 0.8 swim. The ground lambdas hold references to
    // these locals, which therefore have to outlive the ticks.
    auto groundAt = [](float x) { return x < 0.5f ? 4.5f : 3.5f; };
    w.ground.sceneY = [&](float x, float, float, float& y) { y = groundAt(x); return true; };
    w.ground.specialInfo = [&](float x, float, float, float& g, float& s, int& kind) {
        g = groundAt(x);
        s = 5.0f;
        kind = land ? 21 : 12;
        return true;
    };
    SInstance* p = w.Add(0, 4.5f, 0);
    ASSERT_TRUE(w.move.SetSceneTarget(p, 2, 4.5f, 0, MOVETYPE_DIRECTION, -2, 0));
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_STEEP);
    const int32_t want[] = {ACT_TO_STEEP, ACT_TO_STEEP, ACT_TO_SWIM, ACT_TO_SWIM};
    for (int32_t a : want) {
        w.move.MoveTarget(p);
        EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), a) << MoveWorld::F(p, EUA_POS_X);
    }
    // The heights do not change, so the point is still 1.5 below the surface value. The ground
    // kind alone must bring the walker back to walking.
    land = true;
    w.move.MoveTarget(p);
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_WALK);
}

TEST(MoveWalk, AFlyerMeetingAHighStepTriesItsLeftThenItsRight) {
    MoveWorld w;
    FlatGround(w);
    w.ground.sceneY = [](float x, float, float, float& y) { y = x > 0.1f ? 5.0f : 0.0f; return true; };
    // Accepts nothing but a detour ending beyond z = 1, so the straight line and the left side
    // both fail and the flyer has to get as far as its right.
    w.ground.walkPass = [](float, float, float, float, float, float tz, float) { return tz > 1.0f ? 1 : 0; };
    SInstance* p = w.Add(0, 3, 0);
    motion::SetF(p, EUA_FLY_HEIGHT, 3, false);
    ASSERT_TRUE(w.move.SetSceneTarget(p, 4, 3, 0, MOVETYPE_POINT, -1, -1));
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_FLAP);
    // Forgets the ground calls made by the order, leaving just the probes of the next tick to be
    // counted.
    w.ground.calls.clear();
    w.move.MoveTarget(p);
    std::vector<double> tried;
    for (const voktest::DisplayCall& c : w.ground.calls)
        if (c.op == "WalkPassToTarget") tried.push_back(c.args[5]);
    ASSERT_EQ(tried.size(), 3u);
    EXPECT_EQ(tried[0], 0.0);
    EXPECT_NEAR(tried[1], -2.5, 1e-5);  // left of +x is -z
    EXPECT_NEAR(tried[2], 2.5, 1e-5);
    EXPECT_NEAR(MoveWorld::F(p, EUA_TARGET_Z), 2.5f, 1e-5);
    EXPECT_EQ(p->motion.nGroundMode, 2);
    // The tick that picks a detour moves nothing; it changes the target and the ground mode, and
    // the flight goes on from there. No flag is raised for the detour.
    EXPECT_EQ(MoveWorld::F(p, EUA_POS_X), 0.0f);
    EXPECT_TRUE(MoveWorld::Flagged(p).empty());
}

TEST(MoveWalk, AFlyerAtItsAttackPlaceSettlesAQuarterPerTick) {
    MoveWorld w;
    SInstance* target = w.Add(0, 0, 0);
    SInstance* p = w.Add(2, 0, 0);
    motion::SetRef(p, EUA_TARGET_INS, target, false);
    // The flyer stands 2 from its target with a hold range of 2, so it has already arrived and
    // only the height is left to settle. It climbs a quarter of the fly height 4, which is 1 a
    // tick, and the fourth tick switches it to hovering.
    motion::SetF(p, EUA_HOLD_RANGE, 2, false);
    motion::SetF(p, EUA_FLY_HEIGHT, 4, false);
    motion::SetI(p, EUA_ACTION, ACT_WALKING, false);
    p->motion.fFlyOffset = 0;
    for (int tick = 1; tick <= 4; ++tick) {
        w.move.MoveTarget(p);
        EXPECT_FLOAT_EQ(MoveWorld::F(p, EUA_POS_Y), float(tick));
        EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), tick < 4 ? ACT_WALKING : ACT_TO_FLAP_STAND);
    }
    EXPECT_EQ(MoveWorld::I(p, EUA_ATTACK_SLOT), 0);
    EXPECT_TRUE(MoveWorld::Flagged(p).empty());
}

TEST(MoveJump, TheArcFollowsItsClosedFormAndShortJumpsFlySlower) {
    struct Row {
        float length;
        // A jump of 4 moves at the full 0.2 a tick and one of 2 at half that, so both take 20
        // ticks and trace the same heights.
        float perTick;
    } rows[] = {{4, 0.2f}, {2, 0.1f}};
    for (const Row& r : rows) {
        MoveWorld w;
        SInstance* p = w.Add(0, 1, 0);
        ASSERT_TRUE(w.move.SetSceneTarget(p, 0, 1, 0, MOVETYPE_JUMP, 0, r.length));
        EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_FLY);
        EXPECT_EQ(MoveWorld::F(p, EUA_MOVE_MODE), 11.0f);
        EXPECT_EQ(MoveWorld::F(p, EUA_MOVE_DIR), 2.0f);
        EXPECT_EQ(MoveWorld::Flagged(p), (Slots{EUA_TARGET_X, EUA_TARGET_Y, EUA_TARGET_Z, EUA_MOVE_MODE, EUA_MOVE_DIR}));
        // Rounded rather than cut, because a float quotient just under 20 would otherwise lose the
        // last tick of the arc.
        const int ticks = int(std::lround(r.length / r.perTick));
        for (int k = 1; k <= ticks; ++k) {
            w.move.MoveTarget(p);
            // The share of the length covered, from 0 to 1. At tick 5 it is 0.25 and the height 1
            // + 8 x 0.25 x 0.75 = 2.5; the top, 3, comes at tick 10.
            const double d = k * r.perTick / r.length;
            EXPECT_NEAR(MoveWorld::F(p, EUA_POS_X), k * r.perTick, 1e-4) << k;
            EXPECT_NEAR(MoveWorld::F(p, EUA_POS_Y), 1 + 4 * 2 * d * (1 - d), 1e-4) << k;
        }
        EXPECT_NEAR(MoveWorld::F(p, EUA_POS_Y), 1.0f, 1e-4);
        // The arc ends and the fall lands it at once (no display: height 0,
        // and every instance counts as wading, so the landing wades).
        w.move.MoveTarget(p);
        EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_STEEP);
        EXPECT_EQ(MoveWorld::F(p, EUA_POS_Y), 0.0f);
    }
}

TEST(MoveJump, AJumpOrderInTheFallIsIgnored) {
    MoveWorld w;
    SInstance* p = w.Add(0, 5, 0);
    motion::SetI(p, EUA_ACTION, ACT_SLIPPING, false);
    // The refusal has to leave the fall as it was: same action, same target, no flags.
    EXPECT_FALSE(w.move.SetSceneTarget(p, 0, 5, 0, MOVETYPE_JUMP, 0, 4));
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_SLIPPING);
    EXPECT_EQ(MoveWorld::F(p, EUA_TARGET_X), 0.0f);
    EXPECT_TRUE(MoveWorld::Flagged(p).empty());
}

TEST(MoveFall, DropsTheSameHoweverHalfASecondIsSplit) {
    // Every row adds up to 500 ms. The drop is half of 9.8 x 0.5 x 0.5 = 1.225 and the speed 9.8 x
    // 0.5 = 4.9, whatever the split. Adding speed x time per tick would fail here: one 500 ms step
    // using the final speed would drop 2.45.
    const std::vector<std::vector<uint32_t>> splits = {
        {500}, {250, 250}, {100, 100, 100, 100, 100}, {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 20},
        std::vector<uint32_t>(50, 10), {1, 499}};
    for (const auto& split : splits) {
        MoveWorld w;
        // Deep enough that no split reaches the ground, which would end the fall and reset what is
        // measured.
        FlatGround(w, -1000);
        SInstance* p = w.Add(0, 0, 0);
        motion::SetI(p, EUA_ACTION, ACT_SLIPPING, false);
        for (uint32_t ms : split) {
            w.frameMs = ms;
            w.move.MoveTarget(p);
        }
        EXPECT_NEAR(MoveWorld::F(p, EUA_POS_Y), -1.225f, 1e-4) << split.size();
        EXPECT_NEAR(p->motion.fFallSpeed, -4.9f, 1e-4) << split.size();
        EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_SLIPPING);
        EXPECT_TRUE(MoveWorld::Flagged(p).empty());
    }
}

TEST(MoveFall, SteepGroundSlidesAndWalkableGroundLands) {
    struct Row {
        // The row at exactly 0.5 pins the limit as inclusive: ground with that upward part can
        // still be stood on.
        float ny;
        bool slides;
    } rows[] = {{0.4f, true}, {0.5f, false}, {0.9f, false}};
    for (const Row& r : rows) {
        MoveWorld w;
        FlatGround(w);
        const float nx = std::sqrt(1 - r.ny * r.ny);
        w.ground.sceneNormal = [&](float, float, float, Vector3& n) {
            n = Vector3(nx, r.ny, 0);
            return true;
        };
        // In 100 ms the fall covers 4.9 x 0.01 = 0.049, enough to pass the ground 0.01 below, so
        // the slope decides the outcome within one tick.
        w.frameMs = 100;
        SInstance* p = w.Add(0, 0.01f, 0);
        motion::SetI(p, EUA_ACTION, ACT_SLIPPING, false);
        w.move.MoveTarget(p);
        if (r.slides) {
            // The whole drop of 0.049 becomes sideways movement, divided by the square root of 3:
            // about 0.028 toward +x, the side the normal leans to.
            EXPECT_NEAR(MoveWorld::F(p, EUA_POS_X), (0.01f - (0.01f - 0.049f)) / 1.732f, 1e-5);
            EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_SLIPPING);
            EXPECT_TRUE(MoveWorld::Flagged(p).empty());
        } else {
            EXPECT_EQ(MoveWorld::F(p, EUA_POS_X), 0.0f);
            EXPECT_EQ(MoveWorld::F(p, EUA_POS_Y), 0.0f);
            EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_END_FLY);
            EXPECT_EQ(MoveWorld::Flagged(p), (Slots{EUA_TARGET_X, EUA_TARGET_Y, EUA_TARGET_Z}));
        }
    }
}

TEST(MoveFall, FallingFarBelowTheJumpLandsAsADrop) {
    struct Row {
        float below;
        bool deepWater;
        int32_t want;
    } rows[] = {{9, false, ACT_TO_DROP}, {7, false, ACT_END_FLY}, {7, true, ACT_TO_SWIM_STAND}};
    for (const Row& r : rows) {
        MoveWorld w;
        FlatGround(w, -r.below);
        if (r.deepWater)
            w.ground.specialInfo = [&](float, float, float, float& g, float& s, int& kind) {
                // Water 5 deep over the same ground. A landing there swims in place of the normal
                // landing, although the height is still that of the ground.
                g = -r.below;
                s = -r.below + 5;
                kind = 12;
                return true;
            };
        // Starts a thousandth above the ground so that one tick of falling, about 0.008 in 40 ms,
        // lands it. The length of the fall is judged from the start height set on the next line,
        // not from the distance fallen here.
        SInstance* p = w.Add(0, -r.below + 0.001f, 0);
        p->motion.fFlyStartY = 0;
        // A drop forgets where the instance was going.
        if (r.want == ACT_TO_DROP) p->motion.fPendingX = p->motion.fPendingY = p->motion.fPendingZ = 3;
        motion::SetI(p, EUA_ACTION, ACT_SLIPPING, false);
        w.move.MoveTarget(p);
        EXPECT_EQ(MoveWorld::F(p, EUA_POS_Y), -r.below);
        EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), r.want) << r.below;
        EXPECT_EQ(MoveWorld::Flagged(p), (Slots{EUA_TARGET_X, EUA_TARGET_Y, EUA_TARGET_Z}));
        EXPECT_EQ(MoveWorld::F(p, EUA_MOVE_MODE), 100.0f);
        if (r.want == ACT_TO_DROP) EXPECT_EQ(p->motion.fPendingX, kNoPoint);
    }
}

TEST(MoveJump, AWalkerBlockedCloseAheadJumpsAndWalksOnToItsPlannedPoint) {
    MoveWorld w;
    FlatGround(w);
    w.ground.routeBlocked = [](float x, float, float, float& tx, float, float&) {
        // Blocks just the routes that start before x = 1. Once the jump has carried the walker to
        // 4, the rest of the way is open.
        if (x < 1.0f && tx > 1.5f) {
            tx = 1.5f;
            return 1;
        }
        return 0;
    };
    SInstance* p = w.Add(0, 0, 0);
    motion::SetF(p, EUA_SPEED, 25, false);  // a step of 5 plans a point past the jump
    ASSERT_TRUE(w.move.SetSceneTarget(p, 0, 0, 0, MOVETYPE_DIRECTION, 0, 0));
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_FLY);
    // The planned point at 5 is kept aside while the target slot holds the landing point of the
    // jump, 4 units ahead.
    EXPECT_EQ(p->motion.fPendingX, 5.0f);
    EXPECT_NEAR(MoveWorld::F(p, EUA_TARGET_X), 4.0f, 1e-5);
    float top = 0;
    // Twelve ticks cover the arc, the landing and the last unit on foot. The highest point is
    // recorded along the way because the walker is back at height 0 by the end.
    for (int tick = 0; tick < 12; ++tick) {
        w.move.MoveTarget(p);
        top = std::fmax(top, MoveWorld::F(p, EUA_POS_Y));
    }
    EXPECT_NEAR(top, 2.0f, 1e-4);
    EXPECT_NEAR(MoveWorld::F(p, EUA_POS_X), 5.0f, 1e-5);
    EXPECT_EQ(MoveWorld::F(p, EUA_POS_Y), 0.0f);
}

}  // namespace
