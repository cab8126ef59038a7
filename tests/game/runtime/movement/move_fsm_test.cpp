// The movement facade and state machine: directions, stepped turns, limit
// counters, attack places around a target, who moves an instance, and the
// refusals of bad orders. Every row also checks which change flags the
// operation set, since movement reaches other machines only through them.
#include <cmath>

#include "platform/Platform.h"
#include "platform/Random.h"
#include "tests/game/runtime/movement/MoveFixture.h"

using namespace VokD3D;
using voktest::MoveLog;
using voktest::MoveWorld;

namespace {

// The answers are not brought into one range: straight along +z gives -90 while the diagonal (1,
// 1) gives 315. Degrees grow from +x towards -z, and two equal points give -1, which means no
// direction. A caller that stores the answer as a facing has to handle both negative cases.
TEST(MoveDirection, GetDirAnswersDegreesFromOnePointToAnother) {
    struct Row {
        float x1, z1, want;
    } rows[] = {{1, 0, 0}, {0, -1, 90}, {0, 1, -90}, {-1, 0, 180}, {1, 1, 315}, {0, 0, -1}, {-1, -1, 135}};
    for (const Row& r : rows)
        EXPECT_NEAR(CVokMove::GetDir(0, 0, r.x1, r.z1), r.want, 1e-4) << r.x1 << "," << r.z1;
}

TEST(MoveDirection, SlotTablesPlaceSixteenAttackersAroundATarget) {
    CVokMove move;
    // Slots 0-7 lie 45 degrees apart from 0; slots 8-15 do the same from 22.5, so slot 13 is 22.5
    // + 5 x 45 = 247.5. The opposite is four places on within the same ring of eight: 6 goes to 2,
    // and 13 to 9, never into the other ring.
    struct Row {
        int slot;
        int opposite;
        double degrees;
    } rows[] = {{0, 4, 0}, {2, 6, 90}, {3, 7, 135}, {6, 2, 270}, {8, 12, 22.5}, {9, 13, 67.5}, {13, 9, 247.5}};
    for (const Row& r : rows) {
        EXPECT_EQ(move.OppositeSlot(r.slot), r.opposite) << r.slot;
        // The table is written in degrees, but SlotAngle answers radians.
        EXPECT_NEAR(move.SlotAngle(r.slot), r.degrees * 3.1415926535897 / 180, 1e-5) << r.slot;
        EXPECT_EQ(move.Machine().OppositeSlot(r.slot), r.opposite);
    }
}

TEST(MoveTurn, StepsTheShortWayInUpToThreeCalls) {
    struct Row {
        const char* name;
        float from, to;
        std::vector<float> facings;  // after each call; the last call answers true
    } rows[] = {
        {"350 to 20 is one step of 30", 350, 20, {20}},
        {"0 to 90 passes 30 and 60", 0, 90, {30, 60, 90}},
        {"10 to 300 goes down through 0", 10, 300, {10 - 70.0f / 3, 10 - 140.0f / 3, 300}},
        {"within 0.1 ends without a change", 45, 45.05f, {45}},
    };
    for (const Row& r : rows) {
        MoveWorld w;
        SInstance* p = w.Add(0, 0, 0);
        motion::SetF(p, EUA_DIR, r.from, false);
        for (size_t i = 0; i < r.facings.size(); ++i) {
            // 361 lies outside the facing range and marks that no turn is open. TurnStep is called
            // directly here, so the test opens the turn itself by storing the facing it starts
            // from; later calls must leave that start alone.
            if (p->motion.fTurnStart == 361.0f) p->motion.fTurnStart = MoveWorld::F(p, EUA_DIR);
            const bool done = w.move.Machine().TurnStep(p, r.to);
            EXPECT_EQ(done, i + 1 == r.facings.size()) << r.name << " call " << i;
            // The expected facings are written unwrapped. From 10 to 300 the short way is -70
            // degrees, so the first call subtracts 70 / 3 and reaches -13.33, which the instance
            // must hold as 346.67.
            EXPECT_NEAR(MoveWorld::F(p, EUA_DIR), motion::Wrap360(r.facings[i]), 1e-3) << r.name << " call " << i;
            EXPECT_GE(MoveWorld::F(p, EUA_DIR), 0.0f);
            EXPECT_LT(MoveWorld::F(p, EUA_DIR), 360.0f);
        }
        // The finishing call closes the turn by putting 361 back, otherwise the next turn would
        // start from a stale facing. No step marks the facing as changed.
        EXPECT_EQ(p->motion.fTurnStart, 361.0f) << r.name;
        EXPECT_TRUE(MoveWorld::Flagged(p).empty()) << r.name;
    }
}

// AdjustDir turns the direction between two points into a facing: +z is -90 from GetDir but is
// stored as 270. Two equal points have no direction, so the facing of 180 stays and the call still
// answers true, as there is nothing left to turn.
TEST(MoveTurn, AdjustDirTurnsTowardEveryDirectionButNone) {
    struct Row {
        const char* name;
        float tx, tz;
        float facing;  // after one call at once
    } rows[] = {
        {"straight toward +x turns to 0", 5, 0, 0},
        {"toward +z is 270, not -90", 0, 5, 270},
        {"toward -z is 90", 0, -5, 90},
        {"the same point leaves the facing", 0, 0, 180},
    };
    for (const Row& r : rows) {
        MoveWorld w;
        SInstance* p = w.Add(0, 0, 0);
        motion::SetF(p, EUA_DIR, 180, false);
        EXPECT_TRUE(w.move.Machine().AdjustDir(p, 0, 0, r.tx, r.tz, true)) << r.name;
        EXPECT_FLOAT_EQ(MoveWorld::F(p, EUA_DIR), r.facing) << r.name;
        EXPECT_TRUE(MoveWorld::Flagged(p).empty()) << r.name;
    }
    // Stepped: from 180 toward +x the facing moves and the turn is open.
    MoveWorld w;
    SInstance* p = w.Add(0, 0, 0);
    motion::SetF(p, EUA_DIR, 180, false);
    motion::SetF(p, EUA_TARGET_X, 5, false);
    // This form takes both points from the instance's own position and target. It also opens the
    // turn itself, so fTurnStart holds the 180 the walker faced before the first step.
    EXPECT_FALSE(w.move.AdjustDir(p));
    EXPECT_NE(MoveWorld::F(p, EUA_DIR), 180.0f);
    EXPECT_EQ(p->motion.fTurnStart, 180.0f);
}

// The answer is 1 for free, 0 for held and -1 for a broken counter. A local count of 1 holds the
// client but not the zone server, which is held by the networked count. A negative value in either
// counter gives -1 on both sides: the client fails on a networked -1 and the server on a local -3.
TEST(MoveLimits, CanMoveAndCanRotateByRunModeAndCounters) {
    struct Row {
        ENetType mode;
        int32_t net, local;
        int want;
    } rows[] = {
        {NET_CLIENT, 0, 0, 1},       {NET_CLIENT, 0, 1, 0},       {NET_ZONE_SERVER, 0, 1, 1},
        {NET_ZONE_SERVER, 2, 0, 0},  {NET_CLIENT, -1, 0, -1},     {NET_ZONE_SERVER, 0, -3, -1},
    };
    for (const Row& r : rows) {
        MoveWorld w(r.mode);
        SInstance* p = w.Add(0, 0, 0);
        motion::SetI(p, EUA_MOVE_LIMIT_NUM, r.net, false);
        motion::SetI(p, EUA_ROTATE_LIMIT_NUM, r.net, false);
        p->motion.nMoveLimitNum = r.local;
        p->motion.nRotateLimitNum = r.local;
        MoveLog log;
        EXPECT_EQ(w.move.CanMove(p), r.want) << r.mode << " " << r.net << " " << r.local;
        EXPECT_EQ(w.move.CanRotate(p), r.want);
        if (r.want == -1) EXPECT_TRUE(log.Has(u8"实例行走限制计数器值错误"));
    }
    MoveWorld w;
    MoveLog log;
    // A null instance gets the same -1 as a broken counter, so a caller that tests the answer for
    // non-zero would take both as permission.
    EXPECT_EQ(w.move.CanMove(nullptr), -1);
    EXPECT_TRUE(log.Has(u8"CanMove() 传入的实例为空"));
}

TEST(MoveLimits, CountersNeverGoBelowZeroAndMarkOnlyOnTheServerSide) {
    for (ENetType mode : {NET_CLIENT, NET_ZONE_SERVER}) {
        MoveWorld w(mode);
        SInstance* p = w.Add(0, 0, 0);
        // Both calls answer the new count, which must be paired: one add and one reduce return to
        // 0. A further reduce is logged and leaves 0, since a negative count would make CanMove
        // answer -1.
        EXPECT_EQ(w.move.AddMoveLimitNum(p, true), 1);
        EXPECT_EQ(w.move.ReduceMoveLimitNum(p, true), 0);
        MoveLog log;
        EXPECT_EQ(w.move.ReduceMoveLimitNum(p, true), 0);
        EXPECT_EQ(w.move.ReduceRotateLimitNum(p, false), 0);
        EXPECT_TRUE(log.Has(mode == NET_CLIENT ? u8"本地行走限制计数器值错误" : u8"网络行走限制计数器值错误"));
        EXPECT_EQ(p->motion.nMoveLimitNum, 0);
        EXPECT_EQ(MoveWorld::I(p, EUA_MOVE_LIMIT_NUM), 0);
        // The client counts in its own motion block and so has nothing to send. The server counts
        // in the networked slot and marks it. The rotation call passed false and changed nothing,
        // so its slot is not among the flags.
        const std::vector<uint32_t> flags = MoveWorld::Flagged(p);
        if (mode == NET_CLIENT) EXPECT_TRUE(flags.empty());
        else EXPECT_EQ(flags, std::vector<uint32_t>{EUA_MOVE_LIMIT_NUM});
    }
}

TEST(MoveClass, WhoMovesAnInstance) {
    struct Row {
        const char* name;
        ENetType mode;
        int32_t id, control;
        bool dropSpeed;
        EMoveClass want;
        // Values for only this many slots (0: every slot of the class).
        uint16_t slots = 0;
    } rows[] = {
        {"client: own actor", NET_CLIENT, 7, 0, false, MOVECLASS_LOCAL},
        {"client: an instance only here", NET_CLIENT, 0, 0, false, MOVECLASS_LOCAL},
        {"client: one the own actor steers", NET_CLIENT, 40, 7, false, MOVECLASS_LOCAL},
        {"client: another actor", NET_CLIENT, 40, 0, false, MOVECLASS_REMOTE},
        {"server: a user's actor", NET_ZONE_SERVER, 500, 0, false, MOVECLASS_REMOTE},
        {"server: steered by a user", NET_ZONE_SERVER, 41, 500, false, MOVECLASS_REMOTE},
        {"server: a monster", NET_ZONE_SERVER, 41, 0, false, MOVECLASS_LOCAL},
        {"entry server", NET_ENTRY_SERVER, 41, 0, false, MOVECLASS_STATIC},
        {"a class without speed", NET_CLIENT, 0, 0, true, MOVECLASS_STATIC},
        {"a record that ends before the speed", NET_CLIENT, 0, 0, false, MOVECLASS_STATIC, EUA_SPEED},
        {"a record that ends right after the speed", NET_CLIENT, 0, 0, false, MOVECLASS_LOCAL, EUA_SPEED + 1},
    };
    for (const Row& r : rows) {
        MoveWorld w(r.mode, 7);
        // On the server, whoever is a user's actor is decided by this callback, here id 500 alone.
        // On the client the own actor is id 7, given to the world above. Both the instance's id
        // and its control id are tried against them.
        w.move.SetUserActorTest([](uint32_t id) { return id == 500; });
        if (r.dropSpeed) w.classes[0].pndType[EUA_SPEED] = EDT_ABSENT;
        SInstance* p = w.Add(0, 0, 0);
        // Slots count from 0, so a record of EUA_SPEED values ends just before the speed, and one
        // more value includes it. A missing speed makes the instance static even when its class
        // defines the slot.
        if (r.slots) p->nwSlotCount = r.slots;
        motion::SetI(p, EUA_ID, r.id, false);
        motion::SetI(p, EUA_CONTROL_ID, r.control, false);
        EXPECT_EQ(w.move.InstanceMoveClass(p), r.want) << r.name;
    }
}

// Attackers gather around one target at (0, 0); each comes from +x.
TEST(MoveAttackSlots, AttackersFillTheInnerRingThenTheOuterThenShare) {
    MoveWorld w(NET_ZONE_SERVER);
    SInstance* target = w.Add(0, 0, 0);
    std::vector<int32_t> slots;
    MoveLog log;
    for (int i = 0; i < 17; ++i) {
        SInstance* a = w.Add(5, 0, 0);
        // Ids start at 100, so the seventeenth attacker is the 116 named in the log line checked
        // below.
        motion::SetI(a, EUA_ID, 100 + i, false);
        motion::SetRef(a, EUA_TARGET_INS, target, false);
        w.move.AddAttackAttr(a);
        slots.push_back(MoveWorld::I(a, EUA_ATTACK_SLOT));
    }
    // All come from +x and want slot 0. Once it is taken the search goes outwards by slot number
    // on alternate sides, 1, 7, 2, 6, 3, 5, 4, and then does the same in the outer ring from 8.
    // With all sixteen bits set the last one falls back to its first choice.
    const std::vector<int32_t> want = {0, 1, 7, 2, 6, 3, 5, 4, 8, 9, 15, 10, 14, 11, 13, 12, 0};
    EXPECT_EQ(slots, want);
    EXPECT_EQ(uint32_t(MoveWorld::I(target, EUA_ATTACK_MASK)), 0xFFFFu);
    EXPECT_TRUE(log.Has(u8"NPC(116)选择方位时失败：全部方位都被占用!!"));
    // The seventeenth shares slot 0: the first to leave clears the bit for
    // both (kept as the system does it).
    w.move.ClearAttackAttr(w.owned[1].get());
    // owned[0] is the target, so owned[1] is the first attacker, holding slot 0. Only bit 0 goes,
    // 0xFFFF to 0xFFFE.
    EXPECT_EQ(uint32_t(MoveWorld::I(target, EUA_ATTACK_MASK)), 0xFFFEu);
    EXPECT_EQ(MoveWorld::I(w.owned[1].get(), EUA_ATTACK_SLOT), -1);
}

TEST(MoveAttackSlots, MutualTargetsTakeOppositeSlotsAndWireSlotsNeverShiftPastTheMask) {
    struct Row {
        int32_t other;
        int32_t want;
    } rows[] = {{2, 6}, {13, 9}, {6, 2}, {16, 0}, {40, 0}, {-7, 0}};
    for (const Row& r : rows) {
        MoveWorld w(NET_ZONE_SERVER);
        SInstance* a = w.Add(0, 0, 0);
        SInstance* b = w.Add(3, 0, 0);
        motion::SetRef(a, EUA_TARGET_INS, b, false);
        motion::SetRef(b, EUA_TARGET_INS, a, false);
        // The slot is written straight into the instance, as a value from the wire would arrive.
        // With 2 the other one takes 6; 16, 40 and -7 have no opposite, so b takes the slot for
        // the side it stands on, +x, which is 0.
        motion::SetI(a, EUA_ATTACK_SLOT, r.other, false);
        w.move.AddAttackAttr(b);
        EXPECT_EQ(MoveWorld::I(b, EUA_ATTACK_SLOT), r.want) << r.other;
        EXPECT_EQ(uint32_t(MoveWorld::I(a, EUA_ATTACK_MASK)), 1u << r.want) << r.other;
    }
    // A slot from the wire outside 0-15 is let go without touching a mask.
    for (int32_t slot : {16, 31, 40, -5}) {
        // Shifting a 32-bit value by 40 or -5 is undefined in C++, and 16 or 31 would reach bits
        // beyond the sixteen slots. The range has to be tested before the shift; the attacker's
        // own slot is still reset to -1.
        MoveWorld w(NET_ZONE_SERVER);
        SInstance* t = w.Add(0, 0, 0);
        SInstance* a = w.Add(3, 0, 0);
        motion::SetRef(a, EUA_TARGET_INS, t, false);
        motion::SetI(t, EUA_ATTACK_MASK, 0x5A5A, false);
        motion::SetI(a, EUA_ATTACK_SLOT, slot, false);
        EXPECT_TRUE(w.move.ClearAttackAttr(a));
        EXPECT_EQ(MoveWorld::I(t, EUA_ATTACK_MASK), 0x5A5A) << slot;
        EXPECT_EQ(MoveWorld::I(a, EUA_ATTACK_SLOT), -1);
    }
}

TEST(MoveOrders, BadPointsAndUnknownActionsAreRefused) {
    struct Row {
        const char* name;
        float x, y, z, p1;
        int32_t action;
    } rows[] = {
        {"x of 2^32", 4294967296.0f, 0, 0, 0, 65},
        {"z of 2^32", 0, 0, 4294967296.0f, 0, 65},
        {"not a number", NAN, 0, 0, 0, 65},
        {"infinite", 0, INFINITY, 0, 0, 65},
        {"a direction that is not a number", 1, 0, 1, NAN, 65},
        {"action 96 has no state", 1, 0, 1, -1, 96},
        {"action 63 has no state", 1, 0, 1, -1, 63},
    };
    for (const Row& r : rows) {
        MoveWorld w;
        SInstance* p = w.Add(0, 0, 0);
        motion::SetI(p, EUA_ACTION, r.action, false);
        MoveLog log;
        EXPECT_FALSE(w.move.SetSceneTarget(p, r.x, r.y, r.z, MOVETYPE_DIRECTION, r.p1, 0)) << r.name;
        // The row's name selects this check, so a renamed row would silently lose it. 2^32 is a
        // finite float and is refused for lying outside the border, unlike the NAN and INFINITY
        // rows.
        if (std::string(r.name).find("2^32") != std::string::npos) EXPECT_TRUE(log.Has(u8"目标点在边界外"));
        EXPECT_EQ(MoveWorld::F(p, EUA_TARGET_X), 0.0f) << r.name;
        EXPECT_TRUE(MoveWorld::Flagged(p).empty()) << r.name;
        // A refused order must leave nothing behind that a later step could act on, so a step is
        // run after it.
        w.move.MoveTarget(p);
        EXPECT_EQ(MoveWorld::F(p, EUA_POS_X), 0.0f) << r.name;
    }
}

TEST(MoveOrders, ABanOnTheClientRefusesOrdersAndHoldsTheActor) {
    MoveWorld w;
    SInstance* p = w.Add(0, 0, 0);
    motion::SetI(p, EUA_ACTION, 65, false);
    // A walk is already under way when the ban begins. The next step ends it: action 65 becomes 64
    // and the target is pulled back from 5 to where the actor stands. The three target slots are
    // marked for the network, the action is not.
    motion::SetF(p, EUA_TARGET_X, 5, false);
    w.moveBan = 300;
    EXPECT_FALSE(w.move.SetSceneTarget(p, 9, 0, 9, MOVETYPE_POINT, -1, -1));
    w.move.MoveTarget(p);
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), 64);
    EXPECT_EQ(MoveWorld::F(p, EUA_TARGET_X), 0.0f);
    EXPECT_EQ(MoveWorld::F(p, EUA_POS_X), 0.0f);
    EXPECT_EQ(MoveWorld::Flagged(p), (std::vector<uint32_t>{EUA_TARGET_X, EUA_TARGET_Y, EUA_TARGET_Z}));
}

TEST(MoveMachine, TwoRuntimesKeepTheirOwnStates) {
    MoveWorld a, b;
    // GetState selects the state that CurState then returns, so it has to succeed first. The
    // pointers show that each machine owns its state objects, which matters because a state leads
    // back to its machine.
    ASSERT_TRUE(a.move.Machine().GetState(65));
    ASSERT_TRUE(b.move.Machine().GetState(65));
    EXPECT_EQ(a.move.Machine().CurState()->Machine(), &a.move.Machine());
    EXPECT_EQ(b.move.Machine().CurState()->Machine(), &b.move.Machine());
    EXPECT_NE(a.move.Machine().CurState(), b.move.Machine().CurState());
    // Several action codes share one state: 65, 77 and 93 all run in 80. Codes 87 and 89 are their
    // own states.
    struct Row {
        int32_t code, state;
    } rows[] = {{64, 83}, {65, 80}, {69, 84}, {72, 89}, {77, 80}, {81, 83}, {85, 84}, {87, 87}, {89, 89}, {93, 80}};
    for (const Row& r : rows) {
        ASSERT_TRUE(a.move.Machine().GetState(r.code));
        EXPECT_EQ(a.move.Machine().CurState()->Code(), r.state) << r.code;
    }
    EXPECT_FALSE(a.move.Machine().GetState(96));
}

TEST(MoveSetup, NewInstancesNormaliseTheirActionAndRemoteActorsStandOnTheGround) {
    struct Row {
        int32_t action, want;
    } rows[] = {{89, 73}, {74, 73}, {80, 65}, {82, 67}, {83, 64}, {88, 72}, {65, 65}, {87, 87}};
    // An instance may arrive with a state's code as its action, such as 80, and is set back to the
    // matching action 65. The shown action must follow, and nothing is marked, since this is only
    // local tidying.
    for (const Row& r : rows) {
        MoveWorld w;
        SInstance* p = w.Add(0, 0, 0);
        motion::SetI(p, EUA_ACTION, r.action, false);
        w.move.FiniAddInstance(p);
        EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), r.want);
        EXPECT_EQ(p->motion.nShownAction, r.want);
        EXPECT_TRUE(MoveWorld::Flagged(p).empty());
    }
    MoveWorld w(NET_CLIENT, 7);
    w.UseGround();
    w.ground.terrainY = [](float, float, float& y) { y = 3.0f; return true; };
    w.ground.sceneY = [](float, float, float, float& y) { y = 2.0f; return true; };
    SInstance* p = w.Add(1, 10, 1, 1);
    // Id 40 is not the own actor 7, so this one is remote. It arrives at height 10 and is put on
    // the terrain at 3, not on the scene's 2; its target height moves with it.
    motion::SetI(p, EUA_ID, 40, false);
    w.move.FiniAddInstance(p);
    EXPECT_EQ(MoveWorld::F(p, EUA_POS_Y), 3.0f);
    EXPECT_EQ(MoveWorld::F(p, EUA_TARGET_Y), 3.0f);
}

TEST(MoveTimedTurn, EndsAfter800MillisecondsAcrossTheClockWrap) {
    struct Row {
        uint32_t start, now;
        bool ends;
    } rows[] = {
        {0xFFFFFE00u, 0xFFFFFE00u + 799u, false},
        {0xFFFFFE00u, 0x00000120u, true},    // 800 ms later, past the wrap
        {16777216u + 5u, 16777216u + 700u, false},  // past 2^24 ms
        {16777216u + 5u, 16777216u + 805u, true},
    };
    for (const Row& r : rows) {
        MoveWorld w;
        SInstance* p = w.Add(0, 0, 0);
        uint32_t now = r.start;
        // The clock reads the local variable by reference, so assigning now moves time. The source
        // has to be cleared before that variable goes out of scope.
        vokplat::SetTickSource([&now] { return now; });
        ASSERT_TRUE(w.move.SetSceneTarget(p, 0, 0, 0, MOVETYPE_TURN, 45, 5));
        EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_TARGET);
        EXPECT_EQ(MoveWorld::F(p, EUA_MOVE_MODE), 106.0f);
        // The display moves the starting code on to the ongoing one.
        motion::SetI(p, EUA_ACTION, ACT_TARGET, false);
        // The turning itself is finished first, with the clock still at its start, so that only
        // the elapsed time can decide the last step. The limit of 100 keeps a turn that never ends
        // from hanging the test.
        for (int i = 0; i < 100 && MoveWorld::F(p, EUA_MOVE_DIR) != 0.0f; ++i) w.move.MoveTarget(p);
        ASSERT_EQ(MoveWorld::F(p, EUA_MOVE_DIR), 0.0f);
        now = r.now;
        w.move.MoveTarget(p);
        EXPECT_EQ(MoveWorld::I(p, EUA_ACTION) != ACT_TARGET, r.ends) << r.start << " " << r.now;
        vokplat::SetTickSource(nullptr);
    }
}

TEST(MoveWander, RedrawsAreBoundedAndATargetInstanceBlocksTheWander) {
    MoveWorld w;
    vokplat::Random15 random(7);
    w.move.SetRandom(&random);
    SInstance* p = w.Add(3, 0, 4);
    MoveLog log;
    // With a range of 0 by 0 each draw lands on the walker's own place and is rejected, until the
    // limit of 16 is reached.
    w.move.RandomTarget(p, 3, 4, 0, 0);
    vokplat::Random15 sixteenDraws(7);
    for (int i = 0; i < 16 * 4; ++i) sixteenDraws.Next();
    // Each try takes four numbers, so a second generator of the same seed advanced 64 times must
    // be in the same state. Changing how many numbers a try uses breaks this.
    EXPECT_EQ(random.State(), sixteenDraws.State());
    EXPECT_TRUE(log.Take().find("16 draws") != std::string::npos);
    EXPECT_EQ(MoveWorld::F(p, EUA_TARGET_X), 3.0f);
    EXPECT_EQ(MoveWorld::F(p, EUA_TARGET_Z), 4.0f);
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), 64);
    EXPECT_TRUE(MoveWorld::Flagged(p).empty());

    SInstance* q = w.Add(0, 0, 0);
    SInstance* t = w.Add(9, 0, 9);
    motion::SetRef(q, EUA_TARGET_INS, t, false);
    MoveLog log2;
    w.move.RandomTarget(q, 0, 0, 50, 50);
    EXPECT_TRUE(log2.Has(u8"目标实例不为NULL"));
    EXPECT_EQ(MoveWorld::F(q, EUA_TARGET_X), 0.0f);

    // A wander that finds a point marks it for the network and sets off;
    // without a display every instance counts as wading.
    SInstance* r = w.Add(0, 0, 0);
    w.move.RandomTarget(r, 0, 0, 50, 50);
    EXPECT_EQ(MoveWorld::I(r, EUA_ACTION), ACT_TO_STEEP);
    EXPECT_EQ(MoveWorld::F(r, EUA_MOVE_MODE), -1.0f);
    EXPECT_EQ(MoveWorld::Flagged(r),
              (std::vector<uint32_t>{EUA_TARGET_X, EUA_TARGET_Y, EUA_TARGET_Z, EUA_MOVE_MODE, EUA_MOVE_DIR}));
    EXPECT_GT(std::fabs(MoveWorld::F(r, EUA_TARGET_X)) + std::fabs(MoveWorld::F(r, EUA_TARGET_Z)), 0.0f);
}

}  // namespace
