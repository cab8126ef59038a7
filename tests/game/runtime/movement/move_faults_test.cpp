// Movement faults kept out: a turn held through a jump leaving the facing
// range, a glide over no distance, and instances whose values are not
// numbers.
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/game/runtime/movement/MoveFixture.h"

using namespace VokD3D;
using voktest::MoveLog;
using voktest::MoveWorld;

namespace {

TEST(MoveFaults, ATurnHeldThroughAJumpStaysInTheFacingRange) {
    struct Row {
        float from, order, want;
    } rows[] = {{358, 361, 3}, {2, 362, 357}, {100, 361, 105}};
    for (const Row& r : rows) {
        MoveWorld w;
        SInstance* p = w.Add(0, 0, 0);
        motion::SetI(p, EUA_ACTION, ACT_START_FLY, false);
        p->motion.nShownAction = ACT_TO_FLY;
        p->motion.fFlyLength = 4;
        motion::SetF(p, EUA_DIR, r.from, false);
        EXPECT_TRUE(w.move.SetSceneTarget(p, 0, 0, 0, MOVETYPE_TURN, r.order, 0));
        EXPECT_NEAR(MoveWorld::F(p, EUA_DIR), r.want, 1e-3) << r.from;  // 125 degrees/s for 40 ms
        EXPECT_EQ(MoveWorld::Flagged(p), std::vector<uint32_t>{EUA_DIR});
    }
}

TEST(MoveFaults, AGlideOverNoDistanceKeepsTheFlyerFinite) {
    MoveWorld w;
    w.UseGround();
    w.ground.sceneY = [](float, float, float, float& y) { y = 1.0f; return true; };
    SInstance* p = w.Add(0, 4, 0);
    motion::SetF(p, EUA_FLY_HEIGHT, 3, false);
    motion::SetF(p, EUA_STEP_HEIGHT, 5, false);
    ASSERT_TRUE(w.move.Machine().GetState(ACT_TO_FLAP));
    float px = 0, py = 0, pz = 0;
    EXPECT_TRUE(
        w.move.Machine().CurState()->AdjustStepHeight(p, px, py, pz, w.move.InstanceMoveClass(p) == MOVECLASS_LOCAL));
    EXPECT_TRUE(std::isfinite(py));
    EXPECT_TRUE(std::isfinite(p->motion.fFlyOffset));
    EXPECT_FLOAT_EQ(py, 4.0f);
}

TEST(MoveFaults, InstancesWithValuesThatAreNotNumbersTakeNoStepAndAreLoggedOnce) {
    struct Row {
        const char* name;
        void (*spoil)(SInstance*);
        // A slot the class does not define: what it holds is never read.
        uint32_t absent = 0;
    } rows[] = {
        {"speed", [](SInstance* p) { motion::SetF(p, EUA_SPEED, NAN, false); }},
        {"speed scale", [](SInstance* p) { p->motion.fSpeedScale = INFINITY; }},
        {"fly height", [](SInstance* p) { motion::SetF(p, EUA_FLY_HEIGHT, NAN, false); }},
        {"jump height", [](SInstance* p) { p->motion.fJumpHeight = NAN; }},
        {"target", [](SInstance* p) { motion::SetF(p, EUA_TARGET_Z, -INFINITY, false); }},
        {"the last checked slot", [](SInstance* p) { motion::SetF(p, EUA_MOVE_DIR, NAN, false); }},
        {"a hold range the class does not define", [](SInstance* p) { p->uData[EUA_HOLD_RANGE].fData = NAN; },
         EUA_HOLD_RANGE},
    };
    for (const Row& r : rows) {
        MoveWorld w;
        if (r.absent) w.classes[0].pndType[r.absent] = EDT_ABSENT;
        SInstance* p = w.Add(0, 0, 0);
        motion::SetF(p, EUA_TARGET_X, 5, false);
        motion::SetI(p, EUA_ACTION, ACT_WALKING, false);
        r.spoil(p);
        MoveLog log;
        for (int i = 0; i < 3; ++i) w.move.MoveTarget(p);
        const std::string text = log.Take();
        size_t count = 0;
        for (size_t at = text.find("does not move"); at != std::string::npos; at = text.find("does not move", at + 1))
            ++count;
        if (r.absent) {
            EXPECT_EQ(count, 0u) << r.name;
            EXPECT_GT(MoveWorld::F(p, EUA_POS_X), 0.0f) << r.name;
            continue;
        }
        EXPECT_EQ(count, 1u) << r.name;
        EXPECT_EQ(MoveWorld::F(p, EUA_POS_X), 0.0f) << r.name;
        EXPECT_TRUE(MoveWorld::Flagged(p).empty()) << r.name;
    }
}

// Every motion value a step reads is checked, whichever way it is spoiled,
// and nothing else is judged: an unchecked float slot, unchecked floats of
// the motion block and a whole number of the block whose bits would read as
// not a number leave the walker walking.
TEST(MoveFaults, EveryCheckedMotionValueStopsAStepAndNoOtherDoes) {
    const float spoilt[] = {NAN, INFINITY, -INFINITY};
    const uint32_t slots[] = {EUA_POS_X,       EUA_POS_Y,   EUA_POS_Z,     EUA_TARGET_X,   EUA_TARGET_Y,
                              EUA_TARGET_Z,    EUA_DIR,     EUA_SPEED,     EUA_HOLD_RANGE, EUA_FLY_HEIGHT,
                              EUA_STEP_HEIGHT, EUA_START_Y, EUA_MOVE_MODE, EUA_MOVE_DIR};
    float SMotionBlock::*const members[] = {
        &SMotionBlock::fSpeedScale, &SMotionBlock::fTurnRate,      &SMotionBlock::fBaseDir,
        &SMotionBlock::fTurnStart,  &SMotionBlock::fFlyDone,       &SMotionBlock::fFlyLength,
        &SMotionBlock::fFlyStartY,  &SMotionBlock::fFlySpeedScale, &SMotionBlock::fJumpLength,
        &SMotionBlock::fJumpHeight, &SMotionBlock::fFallSpeed,     &SMotionBlock::fFlyOffset,
        &SMotionBlock::fSwimDeep,   &SMotionBlock::fPointClimb,    &SMotionBlock::fMaxSlope};
    // Whether a step was taken towards x = 5 (the position's own bits change).
    auto steps = [](const std::function<void(SInstance*)>& spoil) {
        MoveWorld w;
        SInstance* p = w.Add(0, 0, 0);
        motion::SetF(p, EUA_TARGET_X, 5, false);
        motion::SetI(p, EUA_ACTION, ACT_WALKING, false);
        spoil(p);
        const uint64_t before = p->uData[EUA_POS_X].raw;
        MoveLog log;
        w.move.MoveTarget(p);
        const bool logged = log.Take().find("does not move") != std::string::npos;
        const bool moved = p->uData[EUA_POS_X].raw != before;
        EXPECT_NE(logged, moved);
        return moved;
    };
    for (size_t i = 0; i < std::size(slots); ++i) {
        const uint32_t slot = slots[i];
        const float bad = spoilt[i % 3];
        EXPECT_FALSE(steps([&](SInstance* p) { p->uData[slot].fData = bad; })) << "slot " << slot;
    }
    for (size_t i = 0; i < std::size(members); ++i) {
        const float bad = spoilt[i % 3];
        EXPECT_FALSE(steps([&](SInstance* p) { p->motion.*members[i] = bad; })) << "member " << i;
    }
    // Float slots between and beside the checked ones, and past the last.
    for (uint32_t slot : {6u, 15u, 17u, 20u, 23u})
        EXPECT_TRUE(steps([&](SInstance* p) { p->uData[slot].fData = NAN; })) << "slot " << slot;
    EXPECT_TRUE(steps([](SInstance* p) {
        p->motion.fShowYaw = NAN;
        p->motion.fRouteParam2 = INFINITY;
        p->motion.fJumpMode = NAN;
        p->motion.bRelativeDir = 0x7fc00000;  // a number, whose bits a float would read as NaN
    }));
}

// A walker already judged and walking: a value spoilt afterwards, by any of
// the ways values reach it from outside a step, stops its next step with one
// line, and a number written back over it lets it walk on.
TEST(MoveFaults, AValueSpoiltAfterTheWalkerStartedStopsItsNextStep) {
    struct Row {
        const char* name;
        void (*spoil)(MoveWorld&, SInstance*);
        void (*mend)(MoveWorld&, SInstance*);
    } rows[] = {
        {"speed set", [](MoveWorld&, SInstance* p) { motion::SetF(p, EUA_SPEED, NAN, false); },
         [](MoveWorld&, SInstance* p) { motion::SetF(p, EUA_SPEED, 5, false); }},
        {"hold range written and marked",
         [](MoveWorld&, SInstance* p) {
             p->uData[EUA_HOLD_RANGE].fData = INFINITY;
             MarkModified(p, EUA_HOLD_RANGE);
         },
         [](MoveWorld&, SInstance* p) {
             p->uData[EUA_HOLD_RANGE].fData = 1;
             MarkModified(p, EUA_HOLD_RANGE);
         }},
        {"slope set", [](MoveWorld& w, SInstance* p) { w.move.SetMoveParam(p, NAN, 0.6f, 2, 0.8f, 0.5f, 1.2f); },
         [](MoveWorld& w, SInstance* p) { w.move.SetMoveParam(p, 1.0f, 0.6f, 2, 0.8f, 0.5f, 1.2f); }},
    };
    for (const Row& r : rows) {
        MoveWorld w;
        SInstance* p = w.Add(0, 0, 0);
        motion::SetF(p, EUA_TARGET_X, 50, false);
        motion::SetI(p, EUA_ACTION, ACT_WALKING, false);
        w.move.MoveTarget(p);
        const float walked = MoveWorld::F(p, EUA_POS_X);
        ASSERT_GT(walked, 0.0f) << r.name;
        r.spoil(w, p);
        MoveLog log;
        for (int i = 0; i < 3; ++i) w.move.MoveTarget(p);
        const std::string text = log.Take();
        EXPECT_EQ(text.find("does not move"), text.rfind("does not move")) << r.name;
        EXPECT_NE(text.find("does not move"), std::string::npos) << r.name;
        EXPECT_EQ(MoveWorld::F(p, EUA_POS_X), walked) << r.name;
        r.mend(w, p);
        w.move.MoveTarget(p);
        EXPECT_GT(MoveWorld::F(p, EUA_POS_X), walked) << r.name;
    }
}

// A speed too great for one step's distance to be worked out in float: the
// walker covers what is left to its target in that step and arrives, as at
// any speed greater than the distance; an infinite speed is refused, said
// once, and the walker stays.
TEST(MoveFaults, AnEnormousSpeedArrivesInOneStepAndAnInfiniteOneIsRefused) {
    for (float speed : {1e30f, 3e38f, INFINITY}) {
        MoveWorld w;
        SInstance* p = w.Add(0, 0, 0);
        motion::SetF(p, EUA_TARGET_X, 5, false);
        motion::SetF(p, EUA_TARGET_Z, 2, false);
        motion::SetI(p, EUA_ACTION, ACT_WALKING, false);
        motion::SetF(p, EUA_SPEED, speed, false);
        MoveLog log;
        for (int i = 0; i < 4; ++i) w.move.MoveTarget(p);
        const bool refused = std::isinf(speed);
        EXPECT_FLOAT_EQ(MoveWorld::F(p, EUA_POS_X), refused ? 0.0f : 5.0f) << speed;
        EXPECT_FLOAT_EQ(MoveWorld::F(p, EUA_POS_Z), refused ? 0.0f : 2.0f) << speed;
        EXPECT_EQ(log.Take().find("does not move") != std::string::npos, refused) << speed;
    }
}

}  // namespace

namespace {

// Orders whose distance or speed overflows a float, and orders with values
// that are not numbers, in every field: refused with one line, and the
// walker stays where it stands; where a huge value is no distance (a
// direction, an unread field) the order is taken and everything stays a
// number.
TEST(MoveFaults, OrdersBeyondTheRangeOfNumbersAreRefusedInEveryField) {
    struct Order {
        const char* name;
        int32_t type;
        float field[5];  // x, y, z, p1, p2
        // Fields where 1e30 is a distance: the order is refused.
        std::vector<int> distance;
        bool speedIsDistance;
    } orders[] = {
        {"direction", MOVETYPE_DIRECTION, {12, 0, 5, 0, 0}, {}, true},
        {"direction to a point", MOVETYPE_DIRECTION, {12, 0, 5, -2, 0}, {0, 2}, false},
        {"direction and turn", MOVETYPE_DIRECTION_TURN, {12, 0, 5, 90, 1}, {}, true},
        {"point", MOVETYPE_POINT, {9, 0, 5, -1, -1}, {0, 2}, false},
        {"jump", MOVETYPE_JUMP, {0, 0, 5, 180, 4}, {4}, false},
    };
    const char* fieldName[] = {"x", "y", "z", "p1", "p2", "speed"};
    const float values[] = {1e30f, INFINITY, -INFINITY, NAN};
    auto refusals = [](const std::string& text) {
        size_t n = 0;
        for (const char* said : {"refused", reinterpret_cast<const char*>(u8"目标点在边界外")})
            for (size_t at = text.find(said); at != std::string::npos; at = text.find(said, at + 1)) ++n;
        return n;
    };
    for (const Order& o : orders) {
        for (int f = 0; f < 6; ++f) {
            for (float v : values) {
                SCOPED_TRACE(std::string(o.name) + " " + fieldName[f] + " " + std::to_string(v));
                MoveWorld w;
                SInstance* p = w.Add(0, 0, 5);
                float field[5];
                std::copy(std::begin(o.field), std::end(o.field), field);
                if (f < 5) field[f] = v;
                else motion::SetF(p, EUA_SPEED, v, false);
                const bool huge = std::isfinite(v);
                const bool refused =
                    f < 5 ? !huge || std::count(o.distance.begin(), o.distance.end(), f) != 0 : o.speedIsDistance;
                MoveLog log;
                const bool taken = w.move.SetSceneTarget(p, field[0], field[1], field[2], o.type, field[3], field[4]);
                for (int i = 0; i < 3; ++i) w.move.MoveTarget(p);
                const std::string text = log.Take();
                if (refused) {
                    EXPECT_FALSE(taken);
                    EXPECT_EQ(refusals(text), 1u) << text;
                    EXPECT_EQ(MoveWorld::F(p, EUA_POS_X), 0.0f);
                    EXPECT_EQ(MoveWorld::F(p, EUA_POS_Z), 5.0f);
                    EXPECT_EQ(MoveWorld::F(p, EUA_TARGET_X), 0.0f);
                    EXPECT_EQ(MoveWorld::F(p, EUA_TARGET_Z), 5.0f);
                } else {
                    EXPECT_TRUE(taken);
                    EXPECT_EQ(refusals(text), 0u) << text;
                    for (uint32_t slot : {EUA_POS_X, EUA_POS_Y, EUA_POS_Z, EUA_TARGET_X, EUA_TARGET_Y, EUA_TARGET_Z})
                        EXPECT_TRUE(std::isfinite(MoveWorld::F(p, slot))) << slot;
                }
            }
        }
    }
}

}  // namespace
