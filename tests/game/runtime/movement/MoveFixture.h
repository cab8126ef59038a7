// A small world for the movement tests: one class with every motion slot,
// instances made straight from records, the facade over them and a
// scripted ground the tests switch on when they need a display.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/runtime/movement/VokMove.h"
#include "tests/support/ScriptedGround.h"

namespace voktest {

// Slot types of the motion class: ints, bools, the target reference, the
// rest floats.
inline uint32_t MotionSlotType(uint32_t slot) {
    using namespace VokD3D;
    switch (slot) {
        case 0: case 1: case 2: case 3: case 4: case 10: case 30: case 31: case 35: case 36: return EDT_INT;
        case 34: case 40: return EDT_BOOL;
        case 11: return EDT_INSTANCE;
        default: return EDT_FLOAT;
    }
}

// What the terminal received while alive (the log's debugger copy).
class MoveLog {
public:
    MoveLog() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    std::string Take() {
        if (!m_done) {
            m_done = true;
            m_text = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        }
        return m_text;
    }
    bool Has(const char8_t* text) { return Take().find(reinterpret_cast<const char*>(text)) != std::string::npos; }
    ~MoveLog() { Take(); }

private:
    bool m_done = false;
    std::string m_text;
};

class MoveWorld {
public:
    static constexpr uint16_t kSlots = 41;

    explicit MoveWorld(VokD3D::ENetType mode = VokD3D::NET_CLIENT, uint32_t ownId = 0) : ownActorId(ownId) {
        using namespace VokD3D;
        classes.resize(2);
        for (SSubstance& c : classes) {
            c.nwAttribNum = kSlots;
            c.scope = 158;
            for (uint32_t s = 0; s < kSlots; ++s) {
                c.pndType.push_back(MotionSlotType(s));
                c.placeKind.push_back(145);
            }
        }
        move.Init(mode, classes.data(), uint32_t(classes.size()), 1, &ownActorId, &frameMs, &moveBan);
        move.SetDisplaySource(&display);
    }
    void UseGround() { display = &ground; }

    // A record of class `cls` standing at (x, y, z), facing 0, its target
    // point its position, action 64 and speed 5.
    VokD3D::SInstance* Add(float x, float y, float z, uint32_t cls = 0) {
        using namespace VokD3D;
        owned.push_back(MakeInstanceRecord(false, kSlots));
        SInstance* p = owned.back().get();
        p->ndSubID = cls;
        p->pndType = classes[cls].pndType.data();
        p->motion.fMaxSlope = 1.0471976f;
        p->motion.fMoveParam2 = 0.6f;
        p->motion.fPointClimb = 2.0f;
        p->motion.fRouteParam1 = 0.8f;
        p->motion.fRouteParam2 = 0.5f;
        p->motion.fSwimDeep = 1.2f;
        p->motion.nShownAction = 64;
        motion::SetI(p, EUA_ACTION, 64, false);
        motion::SetI(p, EUA_ATTACK_SLOT, -1, false);
        motion::SetF(p, EUA_SPEED, 5.0f, false);
        motion::SetF(p, EUA_STEP_HEIGHT, 1.0f, false);
        motion::SetF(p, EUA_MOVE_MODE, -1.0f, false);
        motion::SetF(p, EUA_MOVE_DIR, -1.0f, false);
        Place(p, x, y, z);
        return p;
    }
    static void Place(VokD3D::SInstance* p, float x, float y, float z) {
        using namespace VokD3D;
        for (auto [slot, v] : {std::pair{EUA_POS_X, x}, {EUA_POS_Y, y}, {EUA_POS_Z, z}, {EUA_TARGET_X, x},
                               {EUA_TARGET_Y, y}, {EUA_TARGET_Z, z}})
            motion::SetF(p, slot, v, false);
    }
    static void ClearFlags(VokD3D::SInstance* p) {
        for (uint32_t s = 0; s < kSlots; ++s) p->pcModify[s] = 0;
    }
    // The slots whose change flag is set, in order.
    static std::vector<uint32_t> Flagged(const VokD3D::SInstance* p) {
        std::vector<uint32_t> out;
        for (uint32_t s = 0; s < kSlots; ++s)
            if (p->pcModify[s]) out.push_back(s);
        return out;
    }
    static float F(const VokD3D::SInstance* p, uint32_t slot) { return VokD3D::motion::F(p, slot); }
    static int32_t I(const VokD3D::SInstance* p, uint32_t slot) { return VokD3D::motion::I(p, slot); }

    std::vector<VokD3D::SSubstance> classes;
    std::vector<std::unique_ptr<VokD3D::SInstance>> owned;
    uint32_t ownActorId = 0;
    uint32_t frameMs = 40;
    int32_t moveBan = 0;
    ScriptedGround ground;
    VokD3D::IVokDisplay* display = nullptr;
    VokD3D::CVokMove move;
};

}  // namespace voktest
