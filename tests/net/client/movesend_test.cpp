// A walk ordered on one client reaches another through the real objects: a
// client runtime (zone, network data, movement) walks its own actor by a
// movement order, its sending step hands over message 14 each tick, and a
// second client applies those messages to its copy of the actor and walks
// the copy itself. The own actor carries its owner's net id as the servers
// send it, so the movement must know which actor is the player's own.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/runtime/movement/VokMoveFSM.h"
#include "game/runtime/zone/VokZone.h"
#include "net/data/VokNetData.h"
#include "net/transport/MsgLink.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace VokD3D;

// Slots 0-40 typed as the movement reads them, all in class 0; the target
// point and the order's start height, mode and direction are sent both ways
// and shown to others.
std::string WalkGameDescription() {
    auto type = [](int s) {
        switch (s) {
            case 0: case 1: case 2: case 3: case 4: case 10: case 30: case 31: case 35: case 36: return 29;
            case 34: case 40: return 28;
            case 11: return 32;
            default: return 30;
        }
    };
    std::string attrs, slots;
    for (int s = 0; s < 41; ++s) {
        attrs += std::string(s ? ", " : "") + "{\"type\": " + std::to_string(type(s)) + ", \"flags\": 1}";
        const bool sent = (s >= 12 && s <= 14) || (s >= 37 && s <= 39);
        slots += std::string(s ? ", " : "") + "{\"index\": " + std::to_string(s) + ", \"type\": " +
                 std::to_string(type(s)) + (sent ? ", \"place\": \"svrorcli\", \"flags\": [1, 1, 1]" : "") + "}";
    }
    return R"({"files": [
        {"type": "ugd", "name": "g/main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "attributes": [)" +
           attrs + R"(], "classes": [{"attributes": [)" + slots + R"(]}], "rules": {}},
        {"type": "ugs", "name": "g/main.ugs"},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": []}]})";
}

float WalkSlot(const SInstance* i, uint32_t slot) { return i->uData[slot].fData; }

// A client in game with its own actor; every message it hands over is kept.
struct WalkClient {
    bool Start(const std::string& folder, uint32_t ownNetId) {
        rt = std::make_unique<CVokZone>();
        rt->SetNetType(NET_CLIENT);
        if (!rt->LoadUGD((folder + "/g/main.ugd").c_str(), false)) return false;
        net = &VokNet::InstallNetData(*rt);
        net->InitNetData();
        rt->CreateVariableInstance();
        rt->InitInstanceMark();
        own = Add(ownNetId, true);
        if (!own) return false;
        net->m_psActorInstance = own;
        net->m_ndActorNetID = ownNetId;
        net->SetNetState(8);
        net->MainLink().m_state = VokNet::NL_WORKING;
        net->SetSendRecorder([this](const VokNet::CVokNetMsg& m) {
            sent.push_back({m.m_head.id, m.m_head.subId,
                            std::string(reinterpret_cast<const char*>(m.Items()), m.m_head.dataLength)});
        });
        return true;
    }
    // An actor standing at the origin, its owner's net id in slot 4 as the
    // zone sends it.
    SInstance* Add(uint32_t netId, bool ownActor) {
        SInstance* i = rt->CreateInstance(0, 0, nullptr, nullptr, -1, ownActor ? 1 : 0);
        if (!i) return nullptr;
        rt->FiniAddInstance(i);
        i->uData[EUA_ID].ndData = netId;
        rt->OnNetIdWritten(i);
        i->uData[EUA_CONTROL_ID].ndData = netId;
        i->uData[EUA_ACTION].nData = 64;
        i->uData[EUA_SPEED].fData = 5.0f;
        i->uData[EUA_MOVE_MODE].fData = -1.0f;
        i->uData[EUA_MOVE_DIR].fData = -1.0f;
        i->motion.nShownAction = 64;
        std::fill(i->pcModify.get(), i->pcModify.get() + i->nwSlotCount, 0);
        return i;
    }

    std::unique_ptr<CVokZone> rt;
    VokNet::CVokNetData* net = nullptr;
    SInstance* own = nullptr;
    // Each message handed over: its id, sub id and items as they were.
    struct Sent {
        uint32_t id;
        int32_t sub;
        std::string items;
    };
    std::vector<Sent> sent;
};

class MoveSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        PLog(0)->SetPrjName("", false);
        const std::string json = dir.path() + "/walk.json";
        std::ofstream(json, std::ios::binary) << WalkGameDescription();
        const std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + dir.path() +
                                "' '" + json + "' >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        ASSERT_TRUE(ann.Start(dir.path(), 7));
        ASSERT_TRUE(bob.Start(dir.path(), 8));
        copy = bob.Add(7, false);
        ASSERT_NE(copy, nullptr);
        // The first tick of each starts its game.
        ann.rt->UpdateData(false);
        bob.rt->UpdateData(false);
    }
    // One tick of each client, 20 ms apart: what ann sent reaches bob's copy,
    // which takes its step.
    void Tick() {
        clock.Advance(20);
        ann.sent.clear();
        ann.rt->UpdateData(false);
        for (const WalkClient::Sent& m : ann.sent) {
            ASSERT_EQ(m.id, uint32_t(VokNet::EMT_MODIFY_ATTRIB));
            VokNet::CVokNetMsg& in = bob.net->Msg();
            in.BNetAddMsgBegin(m.id);
            in.m_head.subId = m.sub;
            // Items are a 2-byte key, a 2-byte length and the bytes.
            for (size_t at = 0; at + 4 <= m.items.size();) {
                const auto* p = reinterpret_cast<const uint8_t*>(m.items.data() + at);
                const int key = p[0] | p[1] << 8, length = p[2] | p[3] << 8;
                ASSERT_LE(at + 4 + size_t(length), m.items.size());
                ASSERT_TRUE(in.BNetAddMsgData(key, length, p + 4, 0));
                at += 4 + size_t(length);
            }
            ASSERT_TRUE(bob.net->NetModifyAttrib());
        }
        bob.rt->UpdateData(false);
        bob.rt->Move().MoveTarget(copy);
    }

    voktest::TempDir dir;
    voktest::ManualClock clock;
    WalkClient ann, bob;
    SInstance* copy = nullptr;
};

TEST_F(MoveSendTest, AnOrderedWalkIsSentAsItsTargetAndTheOtherClientWalksItsCopyThere) {
    // Until a tick has seen the own actor, it is taken for another player's
    // (its owner's net id is its own, as the servers send it).
    EXPECT_EQ(ann.rt->Move().InstanceMoveClass(ann.own), MOVECLASS_REMOTE);
    Tick();
    ASSERT_EQ(ann.rt->Move().InstanceMoveClass(ann.own), MOVECLASS_LOCAL);
    ASSERT_EQ(bob.rt->Move().InstanceMoveClass(copy), MOVECLASS_REMOTE);

    // The order (move type 0 toward a point) sets the target point and the
    // order's mode and direction, each marked for sending.
    ASSERT_TRUE(ann.rt->Move().SetSceneTarget(ann.own, 3.0f, 0.0f, -1.0f, MOVETYPE_DIRECTION, -1.0f, 0.0f));
    EXPECT_FLOAT_EQ(WalkSlot(ann.own, EUA_TARGET_X), 3.0f);
    EXPECT_FLOAT_EQ(WalkSlot(ann.own, EUA_TARGET_Z), -1.0f);
    for (uint32_t s : {EUA_TARGET_X, EUA_TARGET_Y, EUA_TARGET_Z, EUA_MOVE_MODE, EUA_MOVE_DIR})
        EXPECT_EQ(ann.own->pcModify[s], 1) << "slot " << s;
    // Ann's rules step her each tick; her steps move her without marks: the
    // others walk their copies themselves.
    float lastX = WalkSlot(ann.own, EUA_POS_X);
    bool stepped = false;
    for (int tick = 0; tick < 60; ++tick) {
        ann.rt->Move().MoveTarget(ann.own);
        EXPECT_EQ(ann.own->pcModify[EUA_POS_X], 0) << "tick " << tick;
        stepped = stepped || WalkSlot(ann.own, EUA_POS_X) > lastX;
        lastX = WalkSlot(ann.own, EUA_POS_X);
        Tick();
        if (tick == 0) {
            // The first tick's message carried the order; the sending step
            // cleared the marks.
            EXPECT_FLOAT_EQ(WalkSlot(copy, EUA_TARGET_X), 3.0f);
            EXPECT_EQ(ann.own->pcModify[EUA_TARGET_X], 0);
        }
    }
    EXPECT_TRUE(stepped);
    EXPECT_NEAR(WalkSlot(ann.own, EUA_POS_X), 3.0f, 1e-4);
    EXPECT_NEAR(WalkSlot(ann.own, EUA_POS_Z), -1.0f, 1e-4);
    for (uint32_t s : {EUA_POS_X, EUA_POS_Y, EUA_POS_Z})
        EXPECT_NEAR(WalkSlot(copy, s), WalkSlot(ann.own, s), 0.01) << "slot " << s;
    // Bob's own actor stayed where it was: only ann's copy walked.
    EXPECT_FLOAT_EQ(WalkSlot(bob.own, EUA_POS_X), 0.0f);
}

// A client whose own actor is replaced (a new entry) steps the new one as its
// own from the next tick, and the old net id is another player's again.
TEST_F(MoveSendTest, TheOwnActorFollowsTheOneTheNetworkMade) {
    Tick();
    SInstance* again = ann.Add(9, true);
    ASSERT_NE(again, nullptr);
    SInstance* old = ann.own;
    Tick();
    EXPECT_EQ(ann.rt->Move().InstanceMoveClass(again), MOVECLASS_LOCAL);
    EXPECT_EQ(ann.rt->Move().InstanceMoveClass(old), MOVECLASS_REMOTE);
}

}  // namespace
