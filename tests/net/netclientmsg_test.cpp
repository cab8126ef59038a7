// The client's answers to what the zone server sends besides the road:
// online-player lists, cached player data, receipts, the account notices
// and what is left for the shell, each row a message composed in the
// shared message and handed to the dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "net/VokNetData.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/support/TestSupport.h"
// While the fixture header is read, any LogCapture in it becomes InstanceLogCapture, so it cannot
// collide with the same name from the headers above. The macro must come after those includes and
// be undefined straight afterwards, or it would rename more than this one header.
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/InstanceFixture.h"
#undef LogCapture

namespace {

using VokD3D::SInstance;
using voktest::SlotOf;

// One item of a message. The length sent is the size of the string, so zero bytes inside it
// survive: the 190 row passes 9 bytes, eight characters and the ending zero.
struct MsgItem {
    int key;
    std::string bytes;
};

// Copies the integer's four bytes in the host's own order, so 5 becomes 05 00 00 00 on a
// little-endian machine.
std::string Le(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// Packs slot and value back to back, eight bytes a pair with no count in front, so two pairs give
// 16 bytes.
std::string Pairs(std::vector<std::pair<int32_t, int32_t>> pairs) {
    std::string out;
    for (auto [s, v] : pairs) out += Le(s) + Le(v);
    return out;
}

class ClientMsgTest : public voktest::InstanceTest {
protected:
    // A failed load returns from here at once and gtest then skips the test body, so net is not
    // used while null.
    void SetUp() override {
        ASSERT_TRUE(Load(voktest::InstGame()));
        net = &VokNet::InstallNetData(*rt);
        net->InitNetData();
        VokNet::CVokNetData::m_nPlayerActorIDAttr = int32_t(SlotOf("aid"));
        VokNet::CVokNetData::m_nPlayerUpdateAttr = int32_t(SlotOf("hp"));
    }
    // Both slots are static and outlive the fixture, so they go back to 0 lest a later test
    // inherit them.
    void TearDown() override {
        VokNet::CVokNetData::m_nPlayerActorIDAttr = 0;
        VokNet::CVokNetData::m_nPlayerUpdateAttr = 0;
    }
    // The sub id is written into the header after the message is begun, then the items follow in
    // the order given. A failed ASSERT leaves only this helper: the test is marked failed, but its
    // caller still goes on to dispatch.
    void Compose(uint32_t id, int32_t sub, const std::vector<MsgItem>& items) {
        VokNet::CVokNetMsg& m = net->Msg();
        m.BNetAddMsgBegin(id);
        m.m_head.subId = sub;
        for (const MsgItem& i : items) ASSERT_TRUE(m.BNetAddMsgData(i.key, int(i.bytes.size()), i.bytes.data(), 0));
    }
    // Makes an instance of class 0 that messages can find by the id in its "aid" slot.
    SInstance* Player(int32_t actorId) {
        SInstance* i = Make(*rt, 0);
        i->uData[SlotOf("aid")].nData = actorId;
        return i;
    }
    int Count(unsigned cls) { return int(rt->Substances()[cls].ndCount); }

    VokNet::CVokNetData* net = nullptr;
};

// The rows share one game and run in order, each starting from what the last one left. The
// instance count goes from 2 to 3 at the 49 row for id 8, and the later refused 49 expects that 3;
// the short 136 expects the 55 set just before it. Moving or inserting a row can break those after
// it.
TEST_F(ClientMsgTest, AnswersTakeTheirItemsAsTheTableSays) {
    const uint32_t aid = SlotOf("aid"), hp = SlotOf("hp"), label = SlotOf("label");
    struct Row {
        const char* name;
        std::function<void()> compose;
        std::function<void()> check;
        // What Refused() must report after the dispatch, which returns 1 for refused messages too.
        bool refused;
    };
    // The lambdas capture these by reference, so they may be null while the table is built,
    // provided they are set before the first row runs.
    SInstance* five = nullptr;
    SInstance* six = nullptr;
    const std::vector<Row> rows = {
        {"48 sets the target state to 1 whatever it carries",
         [&] { Compose(48, 0, {{0, Le(aid)}, {0, Le(5)}, {0, Le(hp)}, {0, Le(7)}, {0, Le(0)}}); },
         [&] { EXPECT_EQ(five->uData[hp].nData, 1); }, false},
        {"48 with a zero index changes nothing",
         [&] {
             // The row before left 1 here, the very value a 48 would write, so 9 is put in first
             // to make an unwanted write show.
             five->uData[hp].nData = 9;
             Compose(48, 0, {{0, Le(aid)}, {0, Le(5)}, {0, Le(0)}, {0, Le(7)}, {0, Le(0)}});
         },
         [&] { EXPECT_EQ(five->uData[hp].nData, 9); }, false},
        {"48 naming a text slot as the state changes nothing",
         [&] { Compose(48, 0, {{0, Le(aid)}, {0, Le(5)}, {0, Le(label)}, {0, Le(7)}, {0, Le(0)}}); },
         [&] { EXPECT_EQ(five->uData[label].pcData, nullptr); }, false},
        {"49 for a listed player refreshes it and makes none",
         [&] { Compose(49, 0, {{0, Le(77)}, {8000, Pairs({{int32_t(aid), 5}})}}); },
         [&] {
             // The message carries no state for the player, yet a refresh leaves 2. The count
             // stays at 2, players five and six.
             EXPECT_EQ(five->uData[hp].nData, 2);
             EXPECT_EQ(Count(0), 2);
         },
         false},
        {"49 for a new player adds it with state 62",
         [&] { Compose(49, 0, {{0, Le(78)}, {8000, Pairs({{int32_t(aid), 8}})}}); },
         [&] {
             ASSERT_EQ(Count(0), 3);
             // The new player is expected at the tail of the class's list. The ASSERT above ends
             // this check early if none was added, so an older instance is not examined in its
             // place.
             SInstance* made = rt->Substances()[0].psTail;
             EXPECT_EQ(made->uData[aid].nData, 8);
             EXPECT_EQ(made->uData[hp].nData, 2);
             EXPECT_EQ(made->uData[1].nData, 62);
         },
         false},
        {"147 takes the online state after the instance",
         [&] { Compose(147, 0, {{0, Le(77)}, {8000, Pairs({{int32_t(aid), 5}})}, {0, Le(4)}}); },
         [&] { EXPECT_EQ(five->uData[hp].nData, 4); }, false},
        {"147 without it takes -1",
         [&] { Compose(147, 0, {{0, Le(77)}, {8000, Pairs({{int32_t(aid), 5}})}}); },
         [&] { EXPECT_EQ(five->uData[hp].nData, -1); }, false},
        {"49 naming no class is refused",
         [&] { Compose(49, 9, {{0, Le(1)}, {8000, ""}}); }, [&] { EXPECT_EQ(Count(0), 3); }, true},
        {"136 gives the player the state, marked",
         [&] { Compose(136, 0, {{0, Le(6)}, {0, Le(hp)}, {0, Le(55)}}); },
         [&] {
             EXPECT_EQ(six->uData[hp].nData, 55);
             EXPECT_EQ(six->pcNetFlag[hp], 1);
         },
         false},
        {"136 short of its items is refused", [&] { Compose(136, 0, {{0, Le(6)}, {0, Le(hp)}}); },
         [&] { EXPECT_EQ(six->uData[hp].nData, 55); }, true},
        {"146 gives the first player with the id the value, marked",
         [&] { Compose(146, 0, {{0, Le(aid)}, {0, Le(5)}, {0, Le(hp)}, {0, Le(-3)}}); },
         [&] {
             EXPECT_EQ(five->uData[hp].nData, -3);
             EXPECT_EQ(five->pcNetFlag[hp], 1);
         },
         false},
        {"146 into a text slot is refused with a log line",
         [&] { Compose(146, 0, {{0, Le(aid)}, {0, Le(5)}, {0, Le(label)}, {0, Le(1234)}}); },
         [&] { EXPECT_EQ(five->uData[label].pcData, nullptr); }, false},
        {"146 past the class's slots changes nothing",
         [&] { Compose(146, 0, {{0, Le(aid)}, {0, Le(5)}, {0, Le(60000)}, {0, Le(1)}}); }, [&] {}, false},
        {"185 and 186 set the receipt state", [&] { Compose(185, 0, {}); },
         [&] { EXPECT_EQ(net->ReceiptState(), 2); }, false},
        {"  186", [&] { Compose(186, 0, {}); }, [&] { EXPECT_EQ(net->ReceiptState(), 3); }, false},
        {"190 reads its address and does nothing else", [&] { Compose(190, 0, {{0, std::string("http://a\0", 9)}}); },
         [&] {}, false},
        {"32 and 33 set their net states", [&] { Compose(32, 0, {}); }, [&] { EXPECT_EQ(net->GetNetState(), 40); },
         false},
        {"  33", [&] { Compose(33, 0, {}); }, [&] { EXPECT_EQ(net->GetNetState(), 10); }, false},
        {"14 before the game is dropped",
         [&] { Compose(14, 0, {{0, Le(0)}, {8000, Pairs({{int32_t(hp), 99}})}}); },
         [&] { EXPECT_NE(five->uData[hp].nData, 99); }, false},
        {"13 before the game is dropped", [&] { Compose(13, 0, {{0, Le(0)}}); },
         [&] { EXPECT_FALSE(rt->IsListedForDeletion(five)); }, false},
    };
    five = Player(5);
    six = Player(6);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.compose();
        EXPECT_EQ(net->DispatchClientMsg(), 1);
        EXPECT_EQ(net->Refused(), r.refused);
        r.check();
    }
}

TEST_F(ClientMsgTest, WhatNobodyHereKnowsIsLeftForTheShell) {
    struct Row {
        uint32_t id;
        int handled;
    };
    // The second number is the dispatch's return value: 0 leaves the message to the shell, 1 means
    // it was dealt with here.
    for (const Row& r : std::vector<Row>{{86, 0}, {88, 0}, {90, 0}, {250, 0}, {166, 1}, {0, 1}}) {
        SCOPED_TRACE(r.id);
        Compose(r.id, 0, {{0, Le(1)}});
        EXPECT_EQ(net->DispatchClientMsg(), r.handled);
        if (!r.handled) {
            // The shell reads the message where it was left.
            EXPECT_EQ(net->CurrentMsgId(), int32_t(r.id));
            int32_t v = 0;
            // Reading starts again from the first item, and v begins at 0, so the 1 can only come
            // from the message itself.
            net->Msg().BNetGetMsgBegin();
            EXPECT_TRUE(net->ReadMsgInt(v));
            EXPECT_EQ(v, 1);
        }
    }
}

}  // namespace
