// The client's answers to what the zone server sends besides the road:
// online-player lists, cached player data, receipts, the account notices
// and what is left for the shell, each row a message composed in the
// shared message and handed to the dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "net/data/VokNetData.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/support/TestSupport.h"
// The macro gives LogCapture another name just while the next header is read, so what that header
// calls LogCapture is reached as InstanceLogCapture and the plain name stays free. The #undef
// straight after keeps the rename from touching the code below.
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace {

using VokD3D::SInstance;
using voktest::SlotOf;

// One item as Compose hands it over: a key and the raw bytes, whose length is taken from the
// string. The bytes may therefore hold zeros, which the integers from Le mostly do.
struct MsgItem {
    int key;
    std::string bytes;
};

// Copies the four bytes as they lie in memory, so the result is little-endian only on a
// little-endian host. Le(5) gives the bytes 05 00 00 00 there.
std::string Le(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// Slot and value follow each other without a count or an end mark, eight bytes a pair. A list of
// two pairs is thus 16 bytes, and an empty list is an empty string.
std::string MsgPairs(std::vector<std::pair<int32_t, int32_t>> pairs) {
    std::string out;
    for (auto [s, v] : pairs) out += Le(s) + Le(v);
    return out;
}

class ClientMsgTest : public voktest::InstanceTest {
protected:
    // The order matters: SlotOf names slots of the loaded game, and the network data is installed
    // into the runtime that Load made. A failed Load returns here at once, and gtest then skips
    // the test body, so no test runs with a null net.
    void SetUp() override {
        ASSERT_TRUE(Load(voktest::InstGame()));
        net = &VokNet::InstallNetData(*rt);
        net->InitNetData();
        VokNet::CVokNetData::m_nPlayerActorIDAttr = int32_t(SlotOf("aid"));
        VokNet::CVokNetData::m_nPlayerUpdateAttr = int32_t(SlotOf("hp"));
    }
    // The two slot numbers are static members and outlive the runtime of this test. Without the
    // reset the next test in the process would start with slots of this game.
    void TearDown() override {
        VokNet::CVokNetData::m_nPlayerActorIDAttr = 0;
        VokNet::CVokNetData::m_nPlayerUpdateAttr = 0;
    }
    // Builds the message in the shared message object, which the next DispatchClientMsg reads;
    // nothing goes over a socket. The sub id is written into the head after the begin call, which
    // is given the main id alone. A failed ASSERT leaves just this function, so the caller still
    // goes on to dispatch.
    void Compose(uint32_t id, int32_t sub, const std::vector<MsgItem>& items) {
        VokNet::CVokNetMsg& m = net->Msg();
        m.BNetAddMsgBegin(id);
        m.m_head.subId = sub;
        for (const MsgItem& i : items) ASSERT_TRUE(m.BNetAddMsgData(i.key, int(i.bytes.size()), i.bytes.data(), 0));
    }
    // Makes a player of class 0 and gives it the id by which the messages find it. Players made
    // here count in Count(0), so a test that makes two starts from 2.
    SInstance* Player(int32_t actorId) {
        SInstance* i = Make(*rt, 0);
        i->uData[SlotOf("aid")].nData = actorId;
        return i;
    }
    int Count(unsigned cls) { return int(rt->Substances()[cls].ndCount); }

    // Set from the reference InstallNetData returns, and not owned here. It is valid only after
    // SetUp got past Load.
    VokNet::CVokNetData* net = nullptr;
};

// The rows form one story and run in table order against the same two players. Many checks rest on
// what an earlier row left, so moving, removing or inserting a row can break the ones after it.
TEST_F(ClientMsgTest, AnswersTakeTheirItemsAsTheTableSays) {
    const uint32_t aid = SlotOf("aid"), hp = SlotOf("hp"), label = SlotOf("label");
    struct Row {
        const char* name;
        std::function<void()> compose;
        std::function<void()> check;
        // The expected Refused() after the dispatch. It covers the message as a whole: 146 into a
        // text slot expects false although its name says refused, because just its write is left
        // out.
        bool refused;
    };
    // Still null while the table is built. The lambdas capture the two variables by reference, so
    // they see the players made after the table, when the rows run.
    SInstance* five = nullptr;
    SInstance* six = nullptr;
    const std::vector<Row> rows = {
        {"48 sets the target state to 1 whatever it carries",
         [&] { Compose(48, 0, {{0, Le(aid)}, {0, Le(5)}, {0, Le(hp)}, {0, Le(7)}, {0, Le(0)}}); },
         [&] { EXPECT_EQ(five->uData[hp].nData, 1); }, false},
        {"48 with a zero index changes nothing",
         [&] {
             // The row before left 1 here, which is also what message 48 writes. With 9 in the
             // slot first, a wrong write would show.
             five->uData[hp].nData = 9;
             Compose(48, 0, {{0, Le(aid)}, {0, Le(5)}, {0, Le(0)}, {0, Le(7)}, {0, Le(0)}});
         },
         [&] { EXPECT_EQ(five->uData[hp].nData, 9); }, false},
        {"48 naming a text slot as the state changes nothing",
         [&] { Compose(48, 0, {{0, Le(aid)}, {0, Le(5)}, {0, Le(label)}, {0, Le(7)}, {0, Le(0)}}); },
         [&] { EXPECT_EQ(five->uData[label].pcData, nullptr); }, false},
        {"49 for a listed player refreshes it and makes none",
         [&] { Compose(49, 0, {{0, Le(77)}, {8000, MsgPairs({{int32_t(aid), 5}})}}); },
         [&] {
             // The pair carries id 5, so the message meets the player already listed. Its state
             // goes from 9 to 2, and the class still holds two players.
             EXPECT_EQ(five->uData[hp].nData, 2);
             EXPECT_EQ(Count(0), 2);
         },
         false},
        {"49 for a new player adds it with state 62",
         [&] { Compose(49, 0, {{0, Le(78)}, {8000, MsgPairs({{int32_t(aid), 8}})}}); },
         [&] {
             // An ASSERT, because the next line takes the tail for the new player. If none was
             // added, the tail would be an older one and the checks below would test the wrong
             // instance.
             ASSERT_EQ(Count(0), 3);
             SInstance* made = rt->Substances()[0].psTail;
             EXPECT_EQ(made->uData[aid].nData, 8);
             EXPECT_EQ(made->uData[hp].nData, 2);
             // Slot 1 tells how the player was added: message 49 leaves 62 there, while message
             // 115 in the room test leaves 57.
             EXPECT_EQ(made->uData[1].nData, 62);
         },
         false},
        {"147 takes the online state after the instance",
         [&] { Compose(147, 0, {{0, Le(77)}, {8000, MsgPairs({{int32_t(aid), 5}})}, {0, Le(4)}}); },
         [&] { EXPECT_EQ(five->uData[hp].nData, 4); }, false},
        {"147 without it takes -1",
         [&] { Compose(147, 0, {{0, Le(77)}, {8000, MsgPairs({{int32_t(aid), 5}})}}); },
         [&] { EXPECT_EQ(five->uData[hp].nData, -1); }, false},
        {"49 naming no class is refused",
         [&] { Compose(49, 9, {{0, Le(1)}, {8000, ""}}); }, [&] { EXPECT_EQ(Count(0), 3); }, true},
        {"136 gives the player the state, marked",
         [&] { Compose(136, 0, {{0, Le(6)}, {0, Le(hp)}, {0, Le(55)}}); },
         [&] {
             // The 55 must also outlast the next row, which sends 136 with two of its three items
             // and expects a refusal that writes nothing.
             EXPECT_EQ(six->uData[hp].nData, 55);
             EXPECT_EQ(six->pcNetFlag.Get(hp), 1);
         },
         false},
        {"136 short of its items is refused", [&] { Compose(136, 0, {{0, Le(6)}, {0, Le(hp)}}); },
         [&] { EXPECT_EQ(six->uData[hp].nData, 55); }, true},
        {"146 gives the first player with the id the value, marked",
         [&] { Compose(146, 0, {{0, Le(aid)}, {0, Le(5)}, {0, Le(hp)}, {0, Le(-3)}}); },
         [&] {
             // The slot held -1 from the row for 147, so -3 can only come from this message. A
             // negative value also shows that the sign survives the way through the item bytes.
             EXPECT_EQ(five->uData[hp].nData, -3);
             EXPECT_EQ(five->pcNetFlag.Get(hp), 1);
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
         [&] { Compose(14, 0, {{0, Le(0)}, {8000, MsgPairs({{int32_t(hp), 99}})}}); },
         [&] { EXPECT_NE(five->uData[hp].nData, 99); }, false},
        {"13 before the game is dropped", [&] { Compose(13, 0, {{0, Le(0)}}); },
         [&] { EXPECT_FALSE(rt->IsListedForDeletion(five)); }, false},
    };
    // Made before the first row runs, with the ids 5 and 6 that the messages above carry.
    five = Player(5);
    six = Player(6);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.compose();
        // A refused or dropped message returns 1 as well: the result says that the client dealt
        // with the id, not that it changed something. The next line tells the refusals apart, and
        // must describe this dispatch alone, since rows expecting false follow rows expecting
        // true.
        EXPECT_EQ(net->DispatchClientMsg(), 1);
        EXPECT_EQ(net->Refused(), r.refused);
        r.check();
    }
}

// Ids the client does not know must come back as 0 with the message still readable, so that
// another reader can take it. The ids 166 and 0 are the counterexamples, which count as handled.
TEST_F(ClientMsgTest, WhatNobodyHereKnowsIsLeftForTheShell) {
    struct Row {
        uint32_t id;
        int handled;
    };
    for (const Row& r : std::vector<Row>{{86, 0}, {88, 0}, {90, 0}, {250, 0}, {166, 1}, {0, 1}}) {
        SCOPED_TRACE(r.id);
        Compose(r.id, 0, {{0, Le(1)}});
        EXPECT_EQ(net->DispatchClientMsg(), r.handled);
        if (!r.handled) {
            // The shell reads the message where it was left.
            EXPECT_EQ(net->CurrentMsgId(), int32_t(r.id));
            int32_t v = 0;
            // Starts the reading over, so ReadMsgInt gets the first item, the 1 composed above,
            // wherever the dispatch stopped.
            net->Msg().BNetGetMsgBegin();
            EXPECT_TRUE(net->ReadMsgInt(v));
            EXPECT_EQ(v, 1);
        }
    }
}

}  // namespace

namespace {

// Rooms live in the marker class (room id in "hp", camp count, player count
// and list flag in "B", name in "tag"); players are the actor class with
// room id, camp, scene and state in "A".
class RoomAnswerTest : public ClientMsgTest {
protected:
    // Replaces the parent's SetUp and does not call it, since the marker class needs other
    // attributes before the game is loaded. The two static player slots are therefore not set
    // here.
    void SetUp() override {
        voktest::InstGame g;
        g.markerAttribs = {"hp", "ref", "label", "B", "tag"};
        ASSERT_TRUE(Load(g));
        net = &VokNet::InstallNetData(*rt);
        net->InitNetData();
        A = int32_t(SlotOf("A"));
        // Tells the client which slots of a player hold the room data. Message 114 names no player
        // slot in its items and yet must change A and A + 1, so the slots have to be known before
        // any answer is dispatched.
        ASSERT_TRUE(net->RequestRoomPlayer(A, int32_t(SlotOf("aid")), 0, A + 1, A + 2, A + 3, int32_t(SlotOf("hp")), 0,
                                           0, 0, 0, 0));
    }
    // Makes an instance of class 1 with the room id in "hp", the slot that the answers name
    // together with the id to find their room.
    SInstance* Room(int32_t id) {
        SInstance* r = Make(*rt, 1);
        r->uData[SlotOf("hp")].nData = id;
        return r;
    }
    // The first of the four neighbouring player slots A to A + 3; it holds no slot until SetUp has
    // looked it up.
    int32_t A = 0;
};

// As in the test above, the rows share one player and one room and must keep their order. Room 300
// gathers its counts and name along the way and is deleted near the end.
TEST_F(RoomAnswerTest, AnswersChangeRoomsAndPlayersAsTheTableSays) {
    const int32_t roomId = int32_t(SlotOf("hp")), B = int32_t(SlotOf("B")), tag = int32_t(SlotOf("tag")),
                  label = int32_t(SlotOf("label"));
    SInstance* me = Player(5);
    SInstance* room = Room(300);
    struct Row {
        const char* name;
        std::function<void()> compose;
        std::function<void()> check;
    };
    const std::vector<Row> rows = {
        {"122 raises an odd trigger value and writes the count after it",
         [&] {
             net->RequestRoom(me, A, 1, 0, 10);
             // Starts from an odd value, so the answer has to raise 3 to 4. The next row sends
             // another count and expects the 4 to stay while A + 1 goes from 12 to 13.
             me->uData[A].nData = 3;
             Compose(122, 1, {{0, Le(5)}, {0, Le(12)}});
         },
         [&] {
             EXPECT_EQ(me->uData[A].nData, 4);
             EXPECT_EQ(me->uData[A + 1].nData, 12);
         }},
        {"122 leaves an even one", [&] { Compose(122, 1, {{0, Le(5)}, {0, Le(13)}}); },
         [&] {
             EXPECT_EQ(me->uData[A].nData, 4);
             EXPECT_EQ(me->uData[A + 1].nData, 13);
         }},
        {"123 numbers the rooms in arrival order",
         [&] {
             // Two rooms are dispatched here and the third is only composed, because the loop at
             // the end dispatches once for each row.
             for (int32_t id : {401, 402}) {
                 Compose(123, 1,
                         {{0, Le(id)}, {8000, MsgPairs({{roomId, id}})}, {0, Le(roomId)}, {0, Le(B + 2)}, {0, Le(0)},
                          {0, Le(0)}});
                 ASSERT_EQ(net->DispatchClientMsg(), 1);
             }
             Compose(123, 1,
                     {{0, Le(403)}, {8000, MsgPairs({{roomId, 403}})}, {0, Le(roomId)}, {0, Le(B + 2)}, {0, Le(0)},
                      {0, Le(0)}});
         },
         [&] {
             std::vector<int32_t> flags;
             // Walks from head to tail, which is the order of arrival. The filter on ids above 400
             // leaves out room 300, which took part in no numbering.
             for (SInstance* i = rt->Substances()[1].psHead; i; i = i->psNext)
                 if (i->uData[roomId].nData > 400) flags.push_back(i->uData[B + 2].nData);
             EXPECT_EQ(flags, (std::vector<int32_t>{0, 1, 2}));
         }},
        {"a new request starts the numbering again",
         [&] {
             // The new request is what sets the numbering back: room 404 gets 0, where going on
             // from the row before would give 3.
             net->RequestRoom(me, A, 1, 0, 10);
             Compose(123, 1,
                     {{0, Le(404)}, {8000, MsgPairs({{roomId, 404}})}, {0, Le(roomId)}, {0, Le(B + 2)}, {0, Le(0)},
                      {0, Le(0)}});
         },
         [&] { EXPECT_EQ(rt->Substances()[1].psTail->uData[B + 2].nData, 0); }},
        {"114 moves the player in and counts it in the room",
         [&] {
             // Player 5 takes room 300 and camp 2 into A and A + 1. The room is found by its 300
             // in the slot roomId, and the two ones go to the slots named last, B and B + 1.
             Compose(114, 1,
                     {{0, Le(5)}, {0, Le(2)}, {0, Le(9)}, {0, Le(300)}, {0, Le(1)}, {0, Le(1)}, {0, Le(roomId)},
                      {0, Le(B)}, {0, Le(B + 1)}});
         },
         [&] {
             EXPECT_EQ(me->uData[A].nData, 300);
             EXPECT_EQ(me->uData[A + 1].nData, 2);
             EXPECT_EQ(me->pcNetFlag.Get(A), 1);
             EXPECT_EQ(room->uData[B].nData, 1);
             EXPECT_EQ(room->uData[B + 1].nData, 1);
         }},
        {"114 whose count names a text slot writes nothing there",
         [&] {
             // One count names the text slot "tag" and the other a slot far past the class. The
             // text pointer must stay null; this works as a check only because no row has named
             // the room yet.
             Compose(114, 1,
                     {{0, Le(5)}, {0, Le(2)}, {0, Le(9)}, {0, Le(300)}, {0, Le(1)}, {0, Le(1)}, {0, Le(roomId)},
                      {0, Le(tag)}, {0, Le(60000)}});
         },
         [&] { EXPECT_EQ(room->uData[tag].pcData, nullptr); }},
        {"115 for a player already there changes it and makes none",
         [&] {
             // The pairs hold id 5, so the player is changed in place: the room goes from 300 to
             // 301 and the camp from 2 to 3. The last two items give a slot and its value, here 8
             // for A + 3.
             Compose(115, 0,
                     {{0, Le(77)}, {8000, MsgPairs({{int32_t(SlotOf("aid")), 5}, {A, 301}, {A + 1, 3}})}, {0, Le(A + 3)},
                      {0, Le(8)}});
         },
         [&] {
             EXPECT_EQ(Count(0), 1);
             EXPECT_EQ(me->uData[A].nData, 301);
             EXPECT_EQ(me->uData[A + 1].nData, 3);
             EXPECT_EQ(me->uData[A + 3].nData, 8);
         }},
        {"115 for a new player adds it",
         [&] {
             Compose(115, 0,
                     {{0, Le(78)}, {8000, MsgPairs({{int32_t(SlotOf("aid")), 6}, {A, 300}})}, {0, Le(A + 3)}, {0, Le(2)}});
         },
         [&] {
             ASSERT_EQ(Count(0), 2);
             SInstance* other = rt->Substances()[0].psTail;
             EXPECT_EQ(other->uData[A + 3].nData, 2);
             EXPECT_EQ(other->uData[1].nData, 57);
         }},
        {"135 names the room and its master",
         [&] {
             // The length 5 includes the closing zero, which a text item carries with it.
             Compose(135, 0,
                     {{0, Le(1)}, {0, Le(roomId)}, {0, Le(300)}, {0, Le(tag)}, {0, std::string("hall\0", 5)},
                      {0, Le(B + 2)}, {0, Le(5)}});
         },
         [&] {
             ASSERT_NE(room->uData[tag].pcData, nullptr);
             EXPECT_STREQ(room->uData[tag].pcData, "hall");
             EXPECT_EQ(room->uData[B + 2].nData, 5);
         }},
        {"135 naming a text as the master's id writes nothing there",
         [&] {
             Compose(135, 0,
                     {{0, Le(1)}, {0, Le(roomId)}, {0, Le(300)}, {0, Le(tag)}, {0, std::string("x\0", 2)},
                      {0, Le(label)}, {0, Le(77)}});
         },
         [&] { EXPECT_EQ(room->uData[label].pcData, nullptr); }},
        {"an answer for a room that is not there changes nothing",
         [&] { Compose(117, 0, {{0, Le(1)}, {0, Le(roomId)}, {0, Le(999)}, {0, Le(B)}, {0, Le(B + 1)}}); },
         [&] { EXPECT_EQ(room->uData[B].nData, 1); }},
        {"118 takes the player out and deletes the room",
         [&] {
             // The message names room 300 itself, although the player has stood in 301 since the
             // row for 115. The room is only listed for deletion, so its pointer can still be
             // checked.
             Compose(118, 0,
                     {{0, Le(5)}, {0, Le(0)}, {0, Le(1)}, {0, Le(0)}, {0, Le(1)}, {0, Le(roomId)}, {0, Le(300)},
                      {0, Le(B)}, {0, Le(B + 1)}});
         },
         [&] {
             EXPECT_EQ(me->uData[A].nData, 0);
             EXPECT_TRUE(rt->IsListedForDeletion(room));
         }},
        {"131 ends the jump even without its room",
         [&] {
             // Sets a net state other than the expected 26, so the change must come from message
             // 131, although room 999 does not exist.
             net->SetNetState(8);
             Compose(131, 1, {{0, Le(roomId)}, {0, Le(999)}, {0, Le(B)}, {0, Le(4)}, {0, Le(B + 1)}, {0, Le(7)},
                              {0, Le(1)}});
         },
         [&] {
             EXPECT_EQ(net->GetNetState(), 26);
             EXPECT_EQ(net->GetJumpState(), -1);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.compose();
        EXPECT_EQ(net->DispatchClientMsg(), 1);
        // No row here counts as refused, not even those with unusable slots or an unknown room:
        // such messages are read to the end and the write alone is left out.
        EXPECT_FALSE(net->Refused());
        r.check();
    }
}

// Only paramAttr and type vary. Type 3 is sent with "hp" but not with the text slot "label", type
// 4 with A but not with the slot after the start of "arr", and type 1 goes out with slot 0.
TEST_F(RoomAnswerTest, NotifyTakesOnlyTheSendersIntegerSlots) {
    SInstance* me = Player(5);
    struct Row {
        int32_t paramAttr, type;
        bool sent;
    };
    const int32_t hp = int32_t(SlotOf("hp")), label = int32_t(SlotOf("label"));
    for (const Row& r : std::vector<Row>{{hp, 3, true}, {label, 3, false}, {A, 4, true}, {int32_t(SlotOf("arr")) + 1, 4, false},
                                         {0, 1, true}}) {
        SCOPED_TRACE(r.paramAttr);
        EXPECT_EQ(net->Notify(me, hp, label, hp, r.paramAttr, 1, 6, r.type), r.sent);
    }
}

}  // namespace
