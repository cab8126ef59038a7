// The movement commands hand their operands to the movement facade: a zone
// set up as the start-up does (the facade initialised over the game's
// classes) runs each command on a walker, while a twin standing alike gets
// the facade call the command stands for; both must end in the same state,
// slot for slot and flag for flag, and the walker must have moved off its
// start.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "game/runtime/movement/VokMoveFSM.h"
#include "game/runtime/zone/VokZone.h"
#include "tests/game/runtime/instances/InstanceFixture.h"
#include "tests/game/runtime/movement/MoveFixture.h"

namespace {

using namespace VokD3D;
using voktest::SlotOf;

// The instance game with motion slots: slots 0-40 typed as the movement
// layer reads them, and every one of them in class 0.
std::string MotionGameDescription(const voktest::InstGame& g) {
    std::string d = g.Description();
    const std::string plain = "{\"type\": 29, \"flags\": 1},";
    size_t at = 0;
    for (uint32_t slot = 0; slot < 41; ++slot) {
        at = d.find(plain, at);
        if (at == std::string::npos) return "";
        const std::string typed = "{\"type\": " + std::to_string(voktest::MotionSlotType(slot)) + ", \"flags\": 1},";
        d.replace(at, plain.size(), typed);
        at += typed.size();
    }
    const std::string unit = "\"classes\": [{\"attributes\": [{\"index\": 0}, {\"index\": 1}, {\"index\": 3}";
    const size_t c = d.find(unit);
    if (c == std::string::npos) return "";
    std::string all = "\"classes\": [{\"attributes\": [";
    for (uint32_t slot = 0; slot < 41; ++slot)
        all += std::string(slot ? ", " : "") + "{\"index\": " + std::to_string(slot) +
               ", \"type\": " + std::to_string(voktest::MotionSlotType(slot)) + "}";
    d.replace(c, unit.size(), all);
    return d;
}

// A field's bits, so that a NaN equals itself and -0 differs from 0.
template <typename T>
uint32_t Bits(T v) {
    static_assert(sizeof(T) <= sizeof(uint32_t));
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    return bits;
}

// Two movement records, field by field: the bytes between fields are
// padding that neither copy nor assignment need carry, and they differ with
// whatever the heap held before.
void ExpectSameMotion(const SMotionBlock& a, const SMotionBlock& b) {
    // A field added to the record is added to the list below too.
    static_assert(sizeof(SMotionBlock) == 172, "compare the new field of SMotionBlock too");
#define VOK_SAME(f) EXPECT_EQ(Bits(a.f), Bits(b.f)) << "motion." #f
    VOK_SAME(fMaxSlope); VOK_SAME(fMoveParam2); VOK_SAME(fPointClimb); VOK_SAME(fRouteParam1);
    VOK_SAME(fRouteParam2); VOK_SAME(nShownAction); VOK_SAME(fSwimDeep); VOK_SAME(fSpeedScale);
    VOK_SAME(fTurnRate); VOK_SAME(fLastMoveDir); VOK_SAME(bRotateStop); VOK_SAME(fTurnAmount);
    VOK_SAME(fTurnStart); VOK_SAME(fShowYaw); VOK_SAME(bRelativeDir); VOK_SAME(fBaseDir);
    VOK_SAME(fFlyDone); VOK_SAME(fFlyLength); VOK_SAME(fFlyStartY); VOK_SAME(fFlySpeedScale);
    VOK_SAME(fJumpLength); VOK_SAME(fJumpHeight); VOK_SAME(fJumpMode); VOK_SAME(fFallSpeed);
    VOK_SAME(fPendingX); VOK_SAME(fPendingY); VOK_SAME(fPendingZ); VOK_SAME(nMoveLimitNum);
    VOK_SAME(nRotateLimitNum); VOK_SAME(nStopElapsed); VOK_SAME(nStopTime); VOK_SAME(nAutoLimitType);
    VOK_SAME(fFlyOffset); VOK_SAME(nGroundMode); VOK_SAME(nRideMode); VOK_SAME(nFollowMode);
    VOK_SAME(ndTurnStartTick); VOK_SAME(ucBadMotionLogged); VOK_SAME(ucMotionChecked);
    VOK_SAME(fAimFromX); VOK_SAME(fAimFromZ); VOK_SAME(fAimToX); VOK_SAME(fAimToZ); VOK_SAME(fAimDir);
#undef VOK_SAME
}

class EventMoveTest : public voktest::InstanceTest {
protected:
    void SetUp() override {
        voktest::InstGame g;
        g.events = {
            R"J({"command": 295, "target": "path(0)", "items": [{"value": "10.0"}, {"value": "0.0"},
                 {"value": "20.0"}, {"value": "5"}, {"value": "0.0"}, {"value": "0.0 - 1.0"}]})J",
            R"J({"command": 295, "target": "path(0)", "items": [{"value": "0.0"}, {"value": "0.0"},
                 {"value": "1.0"}, {"value": "0"}, {"value": "0.0"}, {"value": "0.0"}]})J",
            R"J({"command": 295, "target": "path(0)", "items": [{"value": "0.0"}, {"value": "0.0"},
                 {"value": "0.0"}, {"value": "7"}, {"value": "0.0"}, {"value": "0.0"}]})J",
            R"J({"command": 296, "target": "path(0)", "items": [{"value": "path(1)"}, {"value": "5"},
                 {"value": "2.0"}, {"value": "0.0"}, {"value": "0.0"}]})J",
            R"J({"command": 298, "target": "path(0)"})J",
            R"J({"command": 299, "target": "path(0)"})J",
        };
        for (const char* e : {"10.0", "0.0", "20.0", "5", "0.0 - 1.0", "1.0", "0", "7", "2.0"}) g.Add(e);
        game = g;
        ASSERT_TRUE(voktest::MakeGameData(dir.path(), MotionGameDescription(g)));
        zone = std::make_unique<CVokZone>();
        zone->SetNetType(NET_CLIENT);
        ASSERT_TRUE(zone->LoadUGD(dir.file("g/main.ugd").c_str(), false));
        zone->CreateVariableInstance();
        zone->InitInstanceMark();
        ASSERT_EQ(zone->Substances()[0].TypeOf(EUA_POS_X), uint32_t(EDT_FLOAT));
        ASSERT_EQ(zone->Substances()[0].TypeOf(EUA_TARGET_INS), uint32_t(EDT_INSTANCE));
    }
    SInstance* Stand(float x, float z) {
        SInstance* p = zone->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
        zone->FiniAddInstance(p);
        voktest::MoveWorld::Place(p, x, 0.0f, z);
        motion::SetI(p, EUA_ACTION, 64, false);
        motion::SetI(p, EUA_ATTACK_SLOT, -1, false);
        motion::SetF(p, EUA_SPEED, 5.0f, false);
        motion::SetF(p, EUA_STEP_HEIGHT, 1.0f, false);
        motion::SetF(p, EUA_MOVE_MODE, -1.0f, false);
        motion::SetF(p, EUA_MOVE_DIR, -1.0f, false);
        p->motion.nShownAction = 64;
        std::memset(p->pcModify.get(), 0, p->nwSlotCount);
        return p;
    }

    std::unique_ptr<CVokZone> zone;
};

TEST_F(EventMoveTest, CommandsHandTheirOperandsToTheFacade) {
    struct Row {
        const char* name;
        uint32_t event;
        std::function<void(CVokMove&, SInstance* twin, SInstance* aim)> facade;
        int prep;  // 1: both set off toward (10, 20) first; 2: both aimed at `aim`
    };
    const std::vector<Row> rows = {
        {"scene_target to a point", 0,
         [](CVokMove& m, SInstance* t, SInstance*) { m.SetSceneTarget(t, 10.0f, 0.0f, 20.0f, 5, 0.0f, -1.0f); }, 0},
        {"scene_target by a direction", 1,
         [](CVokMove& m, SInstance* t, SInstance*) { m.SetSceneTarget(t, 0.0f, 0.0f, 1.0f, 0, 0.0f, 0.0f); }, 0},
        {"scene_target to stop", 2,
         [](CVokMove& m, SInstance* t, SInstance*) { m.SetSceneTarget(t, 0.0f, 0.0f, 0.0f, 7, 0.0f, 0.0f); }, 1},
        {"object_target", 3,
         [](CVokMove& m, SInstance* t, SInstance* aim) { m.SetObjectTarget(t, aim, 5, 2.0f, 0.0f, 0.0f); }, 0},
        {"move_target toward its aim", 4, [](CVokMove& m, SInstance* t, SInstance*) { m.MoveTarget(t); }, 2},
        {"turn_target", 5, [](CVokMove& m, SInstance* t, SInstance*) { m.AdjustDir(t); }, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each gets its own aim: attackers of one aim take different places
        // around it.
        SInstance* aim = Stand(30.0f, 40.0f);
        SInstance* twinAim = Stand(30.0f, 40.0f);
        SInstance* walker = Stand(1.0f, 2.0f);
        SInstance* twin = Stand(1.0f, 2.0f);
        // move_target and turn_target work from a target point already set.
        for (SInstance* p : {walker, twin}) {
            motion::SetF(p, EUA_TARGET_X, 6.0f, false);
            motion::SetF(p, EUA_TARGET_Z, 9.0f, false);
        }
        for (SInstance* p : {walker, twin}) {
            if (r.prep == 1) zone->Move().SetSceneTarget(p, 10.0f, 0.0f, 20.0f, 5, 0.0f, -1.0f);
            if (r.prep == 2) p->uData[EUA_TARGET_INS].psData = p == walker ? aim : twinAim;
            std::memset(p->pcModify.get(), 0, p->nwSlotCount);
        }
        std::vector<uint64_t> start(walker->nwSlotCount);
        for (uint32_t s = 0; s < walker->nwSlotCount; ++s) start[s] = walker->uData[s].raw;
        Var(*zone, 0) = walker;
        Var(*zone, 1) = aim;
        ASSERT_TRUE(zone->DoEvent(r.event));
        r.facade(zone->Move(), twin, twinAim);
        bool moved = false;
        for (uint32_t s = 0; s < 41; ++s) {
            if (s == EUA_TARGET_INS) {
                SInstance* mirrored = walker->uData[s].psData == aim ? twinAim : walker->uData[s].psData;
                EXPECT_EQ(mirrored, twin->uData[s].psData) << "slot " << s;
            } else {
                EXPECT_EQ(walker->uData[s].raw, twin->uData[s].raw) << "slot " << s;
            }
            EXPECT_EQ(walker->pcModify[s], twin->pcModify[s]) << "flag " << s;
            moved = moved || walker->uData[s].raw != start[s];
        }
        EXPECT_TRUE(moved) << "the command changed nothing";
        ExpectSameMotion(walker->motion, twin->motion);
    }
}

}  // namespace
