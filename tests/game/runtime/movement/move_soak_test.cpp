// Movement under random orders and hostile values, and a network-driven copy
// that follows an instance only through the slots whose change flags the
// original set.
#include <cmath>

#include "platform/Random.h"
#include "tests/game/runtime/movement/MoveFixture.h"

using namespace VokD3D;
using voktest::MoveLog;
using voktest::MoveWorld;

namespace {

// Rolling hills with a pond around (20, 20) and a wall along x = 30.
void HillsWithPond(MoveWorld& w) {
    w.UseGround();
    auto height = [](float x, float z) { return std::sin(x * 0.3f) + 0.5f * std::cos(z * 0.2f); };
    // Past a million units on either axis the ground has no answer and returns false, which is
    // where the huge hostile coordinates land. NaN gets the same reply, because a comparison with
    // NaN is false.
    w.ground.sceneY = [height](float x, float z, float, float& y) {
        y = height(x, z);
        return std::fabs(x) < 1e6f && std::fabs(z) < 1e6f;
    };
    w.ground.specialInfo = [height](float x, float, float z, float& g, float& s, int& kind) {
        g = height(x, z);
        // A disc of radius 8 with a strict edge: (27, 20) is 7 from the centre and lies under 2
        // units of water, while (28, 20) is exactly 8 away and dry.
        const bool pond = (x - 20) * (x - 20) + (z - 20) * (z - 20) < 64;
        s = pond ? g + 2.0f : g;
        kind = pond ? 12 : 21;
        return true;
    };
    w.ground.sceneNormal = [](float x, float, float, Vector3& n) {
        // Before normalising, x is at most 0.3 against a y of 1, so y stays at 0.95 or more
        // afterwards. The hills therefore never present steep ground to a fall.
        n = Vector3(0.3f * std::cos(x * 0.3f), 1, 0);
        n.Normalize();
        return true;
    };
    w.ground.routeBlocked = [](float x, float, float, float& tx, float, float&) {
        // The wall works in one direction: a route from below 30 to beyond it is cut back to 29.5,
        // while one that starts at 30 or higher passes freely.
        if (x < 30 && tx > 30) {
            tx = 29.5f;
            return 1;
        }
        return 0;
    };
}

// Five draws in twelve replace the ordinary value. The finite extremes matter as much as NaN and
// infinity: 3.0e38 passes an isfinite test, yet doubling it overflows a float. The caller's
// ordinary value is computed first, so its random draws are used up even when it is discarded.
float Hostile(vokplat::Random15& r, float ordinary) {
    switch (r.Next() % 12) {
        case 0: return NAN;
        case 1: return 4294967296.0f;
        case 2: return 3.0e38f;
        case 3: return -3.0e38f;
        case 4: return INFINITY;
        default: return ordinary;
    }
}

TEST(MoveSoak, RandomOrdersAndHostileValuesNeverBreakAnInstance) {
    for (ENetType mode : {NET_CLIENT, NET_ZONE_SERVER}) {
        MoveWorld w(mode, 3);
        HillsWithPond(w);
        // Both network modes start from the same fixed seed, which makes a failing tick
        // repeatable. The mover shares this generator, so any draw it makes shifts the orders that
        // follow.
        vokplat::Random15 r(20261214);
        w.move.SetRandom(&r);
        std::vector<SInstance*> all;
        for (int i = 0; i < 8; ++i) {
            SInstance* p = w.Add(float(i * 4), 0, float(i));
            motion::SetI(p, EUA_ID, i == 7 ? 99 : 0, false);  // one remote on the client
            all.push_back(p);
        }
        auto uni = [&r](float lo, float hi) { return lo + (hi - lo) * float(r.Next()) / 32767.0f; };
        MoveLog log;  // the refusals are logged; keep them off the terminal
        for (int tick = 0; tick < 10000; ++tick) {
            static const uint32_t kFrames[] = {0, 1, 16, 40, 40, 40, 100, 10000};
            // Three entries in eight are the usual 40 ms. The 0 and 10000 entries cover a tick in
            // which no time passes and a ten-second stall.
            w.frameMs = kFrames[r.Next() % 8];
            w.moveBan = r.Next() % 50 == 0 ? 200 : 0;
            SInstance* p = all[r.Next() % all.size()];
            switch (r.Next() % 14) {
                case 0: case 1: case 2:
                    w.move.SetSceneTarget(p, Hostile(r, uni(-40, 60)), uni(-5, 5), Hostile(r, uni(-40, 60)),
                                          int32_t(r.Next() % 9), Hostile(r, uni(-2, 400)), Hostile(r, uni(-1, 120)));
                    break;
                case 3: motion::SetF(p, EUA_SPEED, Hostile(r, uni(0, 12)), true); break;
                case 4: motion::SetI(p, EUA_ATTACK_SLOT, int32_t(r.Next() % 41) - 1, false); break;
                case 5: motion::SetI(p, EUA_ACTION, 60 + int32_t(r.Next() % 40), false); break;
                case 6: w.move.SetObjectTarget(p, all[r.Next() % all.size()], int32_t(r.Next() % 8), uni(0, 4), -1, 0); break;
                case 7: w.move.RandomTarget(p, uni(-20, 20), uni(-20, 20), Hostile(r, uni(0, 30)), uni(0, 30)); break;
                // Adding and reducing are drawn independently, so a reduction can come with no
                // addition before it. The counter checks below require that this never takes a
                // count under zero.
                case 8: (r.Next() % 2 ? w.move.AddMoveLimitNum(p, true) : w.move.ReduceMoveLimitNum(p, true)); break;
                case 9: (r.Next() % 2 ? w.move.AddRotateLimitNum(p, true) : w.move.ReduceRotateLimitNum(p, true)); break;
                case 10: motion::SetF(p, EUA_FLY_HEIGHT, r.Next() % 3 ? 0.0f : Hostile(r, uni(0, 5)), false); break;
                case 11: p->motion.fJumpHeight = Hostile(r, 2.0f); p->motion.fSpeedScale = Hostile(r, 1.0f); break;
                case 12: motion::SetRef(p, EUA_TARGET_INS, nullptr, false); break;
                default: break;
            }
            // Hostile values wear off now and then, so instances move again.
            if (r.Next() % 20 == 0) {
                motion::SetF(p, EUA_SPEED, 5, false);
                motion::SetF(p, EUA_FLY_HEIGHT, 0, false);
                p->motion.fJumpHeight = 2;
                p->motion.fSpeedScale = 1;
                // Huge but finite targets such as 3.0e38 pass this test and stay, so the mover
                // still has to cope with them after the other values are restored.
                for (uint32_t s : {EUA_TARGET_X, EUA_TARGET_Y, EUA_TARGET_Z})
                    if (!std::isfinite(MoveWorld::F(p, s))) motion::SetF(p, s, MoveWorld::F(p, s - 5), false);
            }
            // One instance gets an order per tick but all eight move, so the rest run on with
            // whatever state earlier orders left them. Checking straight after each move catches a
            // bad value before the next instance can read it.
            for (SInstance* q : all) {
                w.move.MoveTarget(q);
                for (uint32_t s : {EUA_POS_X, EUA_POS_Y, EUA_POS_Z})
                    ASSERT_TRUE(std::isfinite(MoveWorld::F(q, s))) << "tick " << tick << " slot " << s;
                const float dir = MoveWorld::F(q, EUA_DIR);
                // Written as a positive range so that a NaN facing fails as well; 360 itself must
                // already have wrapped to 0.
                ASSERT_TRUE(dir >= 0.0f && dir < 360.0f) << "tick " << tick << " facing " << dir;
                ASSERT_GE(MoveWorld::I(q, EUA_MOVE_LIMIT_NUM), 0);
                ASSERT_GE(MoveWorld::I(q, EUA_ROTATE_LIMIT_NUM), 0);
                ASSERT_GE(q->motion.nMoveLimitNum, 0);
                ASSERT_GE(q->motion.nRotateLimitNum, 0);
            }
        }
    }
}

// The original walks, turns and jumps on a client; after every tick its
// flagged slots are copied into the copy of another client, which moves
// it as a network-driven instance.
TEST(MoveCopy, ACopyFedOnlyChangedSlotsEndsWhereTheOriginalDid) {
    // The two worlds differ only in their own id, 5 and 6. Both instances get id 5 below, which
    // makes the same instance local here and remote there.
    MoveWorld here(NET_CLIENT, 5), there(NET_CLIENT, 6);
    HillsWithPond(here);
    HillsWithPond(there);
    SInstance* original = here.Add(0, std::sin(0.0f) + 0.5f, 0);
    SInstance* copy = there.Add(0, std::sin(0.0f) + 0.5f, 0);
    motion::SetI(original, EUA_ID, 5, false);
    motion::SetI(copy, EUA_ID, 5, false);
    ASSERT_EQ(here.move.InstanceMoveClass(original), MOVECLASS_LOCAL);
    ASSERT_EQ(there.move.InstanceMoveClass(copy), MOVECLASS_REMOTE);
    // Drops the flags raised by the setup, so the first copy carries just what the first order and
    // tick changed.
    MoveWorld::ClearFlags(original);
    // Entries must stay in rising tick order, since a later one is not looked at until the one
    // before it has been issued. The gaps let each walk finish: the longest leg, from (12, -4) to
    // (2, 8), is 15.6 units, or 79 ticks at 0.2 a tick, and has 100.
    struct Order {
        int tick;
        int32_t type;
        float x, z, p1, p2;
    } orders[] = {
        {0, MOVETYPE_DIRECTION, 6, 3, -2, 0},  {60, MOVETYPE_DIRECTION, 12, -4, -2, 0},
        {130, MOVETYPE_DIRECTION, 2, 8, -2, 0}, {230, MOVETYPE_DIRECTION, -5, -5, -2, 0},
        {330, MOVETYPE_JUMP, 0, 0, 90, 4},
    };
    size_t next = 0;
    for (int tick = 0; tick < 420; ++tick) {
        if (next < std::size(orders) && orders[next].tick == tick) {
            const Order& o = orders[next++];
            ASSERT_TRUE(here.move.SetSceneTarget(original, o.x, 0, o.z, o.type, o.p1, o.p2)) << tick;
        }
        here.move.MoveTarget(original);
        // This must run before the flags are cleared and before the copy moves, so an order
        // reaches the copy in the tick it was given. The action slot is held back: the copy has to
        // work out its own action from the other slots.
        for (uint32_t s = 0; s < MoveWorld::kSlots; ++s)
            if (original->pcModify[s] && s != EUA_ACTION) copy->uData[s] = original->uData[s];
        MoveWorld::ClearFlags(original);
        there.move.MoveTarget(copy);
    }
    for (uint32_t s : {EUA_POS_X, EUA_POS_Y, EUA_POS_Z})
        EXPECT_NEAR(MoveWorld::F(copy, s), MoveWorld::F(original, s), 0.01) << s;
    // The jump of 4 toward -z from where the last walk ended.
    EXPECT_NEAR(MoveWorld::F(original, EUA_POS_X), -5.0f, 1e-3);
    EXPECT_NEAR(MoveWorld::F(original, EUA_POS_Z), -9.0f, 1e-3);
}

}  // namespace
