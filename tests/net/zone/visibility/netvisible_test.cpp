// What each user of a zone server sees and is told: the sight edge cases,
// the send masks, groups, and the grid against the plain walks on random
// worlds.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tests/net/zone/visibility/SightWorld.h"
#include "tests/support/TestSupport.h"

namespace {

using VokD3D::SInstance;
using VokD3D::SLineUserInfo;
using voktest::SightWorld;
using voktest::SSentMsg;

// Runs a real zone server runtime in-process and judges it by what it leaves behind: each user's
// visible list, the messages recorded per account, and the marks in the instances. A test loads a
// SightWorld from the game files that the fixture wrote, places users and beasts, writes slots
// straight into memory, and calls ModifyInstanceCast as one distribution tick. The records only
// grow, so a test clears them before the step it wants to judge. Client changes go through the
// net's shared message into NetModifyAttrib, and cache traffic goes to a recording link.
constexpr uint32_t k11 = VokNet::EMT_NEW_INSTANCE, k13 = VokNet::EMT_DEL_INSTANCE, k14 = VokNet::EMT_MODIFY_ATTRIB;

// Each World() call loads a runtime of its own, so tests share the folder on disk but no
// instances, users or messages.
class SightTest : public ::testing::Test {
protected:
    // The game is written once for the suite.
    static void SetUpTestSuite() {
        s_dir = new voktest::TempDir;
        // Writing runs an external python3 script and can fail. The result is kept instead of
        // asserted here, so that SetUp can report it for every test of the suite.
        s_written = SightWorld::Write(s_dir->path());
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test loads a game that was
    // not written.
    void SetUp() override { ASSERT_TRUE(s_written); }
    std::unique_ptr<SightWorld> World(bool scan = false) {
        auto w = std::make_unique<SightWorld>(s_dir->path(), scan);
        // EXPECT and not ASSERT, because a gtest ASSERT needs a function that returns void. After
        // a failed load the world's net pointer is still null.
        EXPECT_TRUE(w->loaded);
        return w;
    }
    static inline voktest::TempDir* s_dir = nullptr;
    static inline bool s_written = false;
};

// The cache link as a recorder: every message with the user it is for.
struct SightCacheRecorder : VokNet::ICacheLink {
    // Set to false by a test to play a link that is down; nothing else changes it.
    bool working = true;
    std::vector<SSentMsg> sent;
    // Runs parallel to sent: entry k is the numeric source port of message k, to be compared with
    // a user's client port.
    std::vector<uint32_t> from;
    bool Working() override { return working; }
    void Send(VokNet::CVokNetMsg& m) override {
        // A cache message names its user by source port, so the port as text takes the place of
        // the account. The items are copied, since the message is only lent for the call.
        sent.push_back(SSentMsg{std::to_string(m.m_head.srcPort), m.m_head.id, m.m_head.subId,
                                std::vector<uint8_t>(m.Items(), m.Items() + m.m_head.dataLength)});
        from.push_back(m.m_head.srcPort);
    }
};

// Reads the net ids at the moment of the call, so every instance passed must still be alive. A
// test that deletes one takes its id beforehand. The order given is kept and counts in the
// comparisons.
std::vector<uint32_t> Ids(std::initializer_list<const SInstance*> list) {
    std::vector<uint32_t> out;
    for (const SInstance* i : list) out.push_back(SightWorld::NetId(i));
    return out;
}
// Keeps the order of the visible list, head first, and drops the flags, for cases where membership
// and order matter but not what put a node there.
std::vector<uint32_t> ListIds(const SLineUserInfo* u) {
    std::vector<uint32_t> out;
    for (auto [id, flags] : SightWorld::List(u)) out.push_back(id);
    return out;
}
// Writes the value and marks the slot as changed. The mark is what the send masks go by: a value
// written without it still counts for sight, as the target slot does in the cases below, but is
// not picked as a change.
void Change(SInstance* i, uint32_t slot, int32_t value) {
    i->uData[slot].nData = value;
    i->pcModify[slot] = 1;
}

// Checks that the description survived the assembler and the loader, so that a slot with the wrong
// type or place shows up here and not as a puzzling sight failure further down.
TEST_F(SightTest, GameHasTheSlotsTheTestsName) {
    auto w = World();
    // Fatal, because the lines below index the classes.
    ASSERT_EQ(w->rt->Substances().size(), 5u);
    const VokD3D::SSubstance& p = w->rt->Substances()[voktest::kPlayer];
    EXPECT_EQ(p.TypeOf(5), VokD3D::EDT_FLOAT);
    EXPECT_EQ(p.TypeOf(11), VokD3D::EDT_INSTANCE);
    EXPECT_EQ(p.placeKind[voktest::kSightCli], 148);
    // The third number of a slot's flags in the description. Slot 42 is the one written with 0
    // there, which keeps it from other users.
    EXPECT_EQ(p.flag3[voktest::kSightSecret], 0);
    EXPECT_EQ(w->rt->ActorClass(), voktest::kPlayer);
    EXPECT_EQ(w->rt->Substances()[voktest::kMine].scope, 160);
}

// Each case is a small story run in a world of its own, once with the grid and once with the plain
// walks. An ASSERT inside a case leaves only that lambda, so the cases after it still run.
TEST_F(SightTest, EdgeCasesOfSight) {
    struct Case {
        const char* name;
        std::function<void(SightWorld&)> run;
    };
    const std::vector<Case> cases = {
        {"a range of 0 or below is never seen by range; a shared group shows it",
         [](SightWorld& w) {
             SLineUserInfo* u = w.AddUser(0, 0);
             // Both beasts stand at the same near spot and differ only in their range, 0 and -5.
             // Only the first joins the group later, so the second shows that the spot alone gives
             // no sight.
             SInstance* zero = w.Make(voktest::kBeast, 1, 1, 0);
             SInstance* below = w.Make(voktest::kBeast, 1, 1, -5);
             w.net->ModifyInstanceCast();
             EXPECT_TRUE(u->visible.empty());
             // Joining takes effect at once: the list is read below without a tick in between. The
             // user's actor joins first, so the beast's own joining has to reach a member who is
             // already there.
             EXPECT_TRUE(w.net->JoinGroup(7, u->psActor));
             EXPECT_TRUE(w.net->JoinGroup(7, zero));
             // The flags are compared here as well: a node that only a group put in the list
             // carries 0x10.
             EXPECT_EQ(SightWorld::List(u), (std::vector<std::pair<uint32_t, int>>{{SightWorld::NetId(zero), 0x10}}));
             // Two ticks, to show that the range walk does not take the group's node away and that
             // the 11 goes out once, not once per tick.
             w.net->ModifyInstanceCast();
             w.net->ModifyInstanceCast();
             EXPECT_EQ(ListIds(u), Ids({zero}));
             EXPECT_EQ(w.Ids("u1", k11), Ids({zero}));
             EXPECT_TRUE(w.net->SameGroup(u, zero));
             EXPECT_FALSE(w.net->SameGroup(u, below));
         }},
        {"exactly at the range on x is out of sight; just inside is in",
         [](SightWorld& w) {
             // The range that counts is that of the instance looked at. The beasts below have 10,
             // and the compare is strict: 10 < 10 fails, 9.999 < 10 holds, and -10 on z is as far
             // as 10.
             SLineUserInfo* u = w.AddUser(0, 0);
             SInstance* edge = w.Make(voktest::kBeast, 10, 0, 10);
             SInstance* inside = w.Make(voktest::kBeast, 9.999f, 0, 10);
             SInstance* edgeZ = w.Make(voktest::kBeast, 0, -10, 10);
             w.net->ModifyInstanceCast();
             EXPECT_EQ(ListIds(u), Ids({inside}));
             EXPECT_EQ(w.net->BeInList(u, edge), VokNet::ELT_NOT_IN_LIST);
             EXPECT_EQ(w.net->BeInList(u, edgeZ), VokNet::ELT_NOT_IN_LIST);
             EXPECT_EQ(w.net->BeInList(u, inside), VokNet::ELT_IN_LIST);
             // A null user is a valid question with an answer of its own, apart from "not in the
             // list".
             EXPECT_EQ(w.net->BeInList(nullptr, inside), VokNet::ELT_NO_USER);
         }},
        {"30 players stay; a 31st farther is never announced; a nearer one sends the farthest a 13",
         [](SightWorld& w) {
             SLineUserInfo* u = w.AddUser(0, 0, 100);
             std::vector<SLineUserInfo*> others;
             // The thirty stand at x = 1 to 30, so the last one made is the farthest. All ranges
             // are 100, which leaves the cap as the only thing that can drop anyone.
             for (int k = 0; k < 30; ++k) others.push_back(w.AddUser(float(k + 1), 0, 100));
             w.net->ModifyInstanceCast();
             EXPECT_EQ(u->visible.size(), 30u);
             EXPECT_EQ(w.net->GetLineUserPlayerCount(u), 30);
             EXPECT_EQ(w.Of("u1", k11).size(), 30u);
             // At x = 50 it is within its range of 100 but ranks 31st. The cap must work before
             // the messages are made, or the user would get an 11 followed by a 13 for it.
             SLineUserInfo* far = w.AddUser(50, 0, 100);
             w.sent.clear();
             w.net->ModifyInstanceCast();
             EXPECT_EQ(u->visible.size(), 30u);
             EXPECT_EQ(w.net->BeInList(u, far->psActor), VokNet::ELT_NOT_IN_LIST);
             EXPECT_TRUE(w.Of("u1", k11).empty());
             EXPECT_TRUE(w.Of("u1", k13).empty());
             // At 0.5 it becomes the nearest, so the player at x = 30 is now 31st. The swap is one
             // 11 and one 13, and the count stays at 30.
             SightWorld::Move(far->psActor, 0.5f, 0);
             w.sent.clear();
             w.net->ModifyInstanceCast();
             EXPECT_EQ(w.Ids("u1", k11), Ids({far->psActor}));
             EXPECT_EQ(w.Ids("u1", k13), Ids({others.back()->psActor}));
             EXPECT_EQ(w.net->GetLineUserPlayerCount(u), 30);
         }},
        {"of equal distances past the cap the one met later in the list stays",
         [](SightWorld& w) {
             SLineUserInfo* u = w.AddUser(0, 0, 100);
             std::vector<SLineUserInfo*> ring;
             // Thirty-one others for a cap of thirty, so exactly one has to go and only the tie
             // rule can choose it.
             for (int k = 0; k < 31; ++k) {
                 // The place on the circle is only a start. Move then puts the player at x = -3
                 // for an even k and 3 for an odd one, with z = 0, so that every squared distance
                 // is exactly 9.
                 const float a = float(k) * 6.2831853f / 31;
                 ring.push_back(w.AddUser(3 * std::cos(a), 3 * std::sin(a), 100));
                 // Equal squared distances whatever the rounding.
                 SightWorld::Move(ring.back()->psActor, k % 2 ? 3.0f : -3.0f, 0);
             }
             w.net->ModifyInstanceCast();
             // New nodes go to the head in walk order: the first made is
             // met last and ranks nearest; the last made drops.
             EXPECT_EQ(u->visible.size(), 30u);
             // Both ends are asked, since dropping any other node would leave a list of 30 as
             // well.
             EXPECT_EQ(w.net->BeInList(u, ring.back()->psActor), VokNet::ELT_NOT_IN_LIST);
             EXPECT_EQ(w.net->BeInList(u, ring.front()->psActor), VokNet::ELT_IN_LIST);
         }},
        {"what a visible instance targets stays visible out of range",
         [](SightWorld& w) {
             SLineUserInfo* u = w.AddUser(0, 0);
             SInstance* hunter = w.Make(voktest::kBeast, 1, 0, 10);
             // At 500 with a range of 1 the prey can't be seen by range; the hunter's target slot
             // is its only way into the list.
             SInstance* prey = w.Make(voktest::kBeast, 500, 0, 1);
             hunter->uData[11].psData = prey;
             w.net->ModifyInstanceCast();
             // New nodes go to the head, so the prey in front shows that it was added after the
             // hunter that brought it in.
             EXPECT_EQ(ListIds(u), Ids({prey, hunter}));
             // A second tick must leave list and order alone. A prey taken out for its range and
             // put back for its hunter would show as a 13.
             w.net->ModifyInstanceCast();
             EXPECT_EQ(ListIds(u), Ids({prey, hunter}));
             EXPECT_TRUE(w.Of("u1", k13).empty());
             // With the target gone nothing holds the prey any more, and the next tick sends its
             // 13.
             hunter->uData[11].psData = nullptr;
             w.net->ModifyInstanceCast();
             EXPECT_EQ(ListIds(u), Ids({hunter}));
             EXPECT_EQ(w.Ids("u1", k13), Ids({prey}));
         }},
        {"with AreaSyn 0 only groups and deletions change lists; their 11 and 13 still go",
         [](SightWorld& w) {
             // Switches off sight by range for this world. The beast below stands at distance 1
             // with a range of 10 and would otherwise be listed in the first tick.
             w.rt->m_bAreaSyn = false;
             SLineUserInfo* u = w.AddUser(0, 0);
             SInstance* near = w.Make(voktest::kBeast, 1, 0, 10);
             w.net->ModifyInstanceCast();
             EXPECT_TRUE(u->visible.empty());
             w.net->JoinGroup(3, u->psActor);
             w.net->JoinGroup(3, near);
             w.net->ModifyInstanceCast();
             EXPECT_EQ(w.Ids("u1", k11), Ids({near}));
             // Taken before the deletion, because the instance must not be read afterwards.
             const uint32_t id = SightWorld::NetId(near);
             w.rt->DelInstance(near);
             // The deletion takes the node out and sends the 13 itself; no tick runs between it
             // and these checks.
             EXPECT_TRUE(u->visible.empty());
             EXPECT_EQ(w.Ids("u1", k13), std::vector<uint32_t>{id});
             // The group lives on with the user's actor as its one member.
             EXPECT_EQ(w.net->GetNetGroup(3)->members.size(), 1u);
         }},
        {"a user's own actor is never in its own list",
         [](SightWorld& w) {
             SLineUserInfo* a = w.AddUser(0, 0);
             SLineUserInfo* b = w.AddUser(1, 1);
             // The two are in each other's range and in one group, so both ways into a list are
             // tried for the own actor.
             w.net->JoinGroup(4, a->psActor);
             w.net->JoinGroup(4, b->psActor);
             w.net->ModifyInstanceCast();
             EXPECT_EQ(ListIds(a), Ids({b->psActor}));
             EXPECT_EQ(ListIds(b), Ids({a->psActor}));
             // Visible and listed are two questions: the own actor counts as visible although the
             // list never holds it.
             EXPECT_TRUE(w.net->IsInstanceVisable(a, a->psActor));
         }},
        {"positions that are not finite are never in sight, on either side",
         [](SightWorld& w) {
             SLineUserInfo* u = w.AddUser(0, 0);
             // A compare with NaN is false, so a distance or range that is NaN never passes the
             // "nearer than the range" test. An infinite distance is not below a range of 10
             // either.
             w.Make(voktest::kBeast, NAN, 0, 10);
             w.Make(voktest::kBeast, INFINITY, 0, 10);
             w.Make(voktest::kBeast, 0, -INFINITY, 10);
             w.Make(voktest::kBeast, 1, 1, NAN);
             // The counterpart: a finite place with an infinite range is legal and is seen from
             // anywhere finite.
             SInstance* wide = w.Make(voktest::kBeast, 5000, 5000, INFINITY);
             // Now the viewer's side. Even the beast with infinite range stays out of these lists,
             // since the distance to it is NaN or infinite, and infinity is not below infinity.
             SLineUserInfo* lost = w.AddUser(NAN, 0);
             SLineUserInfo* away = w.AddUser(INFINITY, INFINITY);
             w.net->ModifyInstanceCast();
             EXPECT_EQ(ListIds(u), Ids({wide}));
             EXPECT_TRUE(lost->visible.empty());
             EXPECT_TRUE(away->visible.empty());
         }},
        {"an 11 is built once for every new viewer; a public change goes to viewers, a private one only to the owner",
         [](SightWorld& w) {
             std::vector<SLineUserInfo*> u;
             // The players have a range of 0 and so don't see each other, which leaves the beast
             // as the only source of messages. It is seen all the same, because its own range of
             // 50 decides.
             for (int k = 0; k < 3; ++k) u.push_back(w.AddUser(float(k), 0, 0));
             SInstance* b = w.Make(voktest::kBeast, 0, 0, 50);
             w.net->ModifyInstanceCast();
             for (const char* a : {"u1", "u2", "u3"}) {
                 ASSERT_EQ(w.Of(a, k11).size(), 1u) << a;
                 // The same bytes for all three viewers, and without the private slot, whose
                 // public flag is 0.
                 EXPECT_EQ(w.Of(a, k11)[0].items, w.Of("u1", k11)[0].items);
                 EXPECT_FALSE(SightWorld::HasSlot(w.Of(a, k11)[0], voktest::kSightSecret));
             }
             w.sent.clear();
             Change(b, voktest::kSightHp, 5);
             Change(b, voktest::kSightSecret, 6);
             // One 14 for each of the three viewers, which is also the count that the call
             // returns.
             EXPECT_EQ(w.net->ModifyInstanceCast(), 3);
             for (const char* a : {"u1", "u2", "u3"}) {
                 ASSERT_EQ(w.Of(a, k14).size(), 1u) << a;
                 // The beast's private change appears in no message: the pairs hold the public
                 // slot alone.
                 EXPECT_EQ(SightWorld::Pairs(w.Of(a, k14)[0]),
                           (std::vector<std::pair<int32_t, int32_t>>{{int32_t(voktest::kSightHp), 5}}));
             }
             w.sent.clear();
             // The same private slot, but on a user's own actor: now there is an owner to tell,
             // and only u2 may hear of it.
             Change(u[1]->psActor, voktest::kSightSecret, 9);
             w.net->ModifyInstanceCast();
             ASSERT_EQ(w.sent.size(), 1u);
             EXPECT_EQ(w.sent[0].account, "u2");
             EXPECT_EQ(SightWorld::Pairs(w.sent[0]),
                       (std::vector<std::pair<int32_t, int32_t>>{{int32_t(voktest::kSightSecret), 9}}));
             // The distribution takes the mark away, so the change is not sent again in the next
             // tick.
             EXPECT_EQ(u[1]->psActor->pcModify[voktest::kSightSecret], 0);
         }},
        {"more than a thousand come into sight at once",
         [](SightWorld& w) {
             SLineUserInfo* u = w.AddUser(0, 0);
             // Forty columns and thirty rows at a spacing of 0.1 reach at most to (3.9, 2.9), well
             // inside the range of 50. The cap of 30 counts players only, so all 1200 beasts must
             // be listed.
             for (int k = 0; k < 1200; ++k) w.Make(voktest::kBeast, float(k % 40) * 0.1f, float(k / 40) * 0.1f, 50);
             w.net->ModifyInstanceCast();
             EXPECT_EQ(u->visible.size(), 1200u);
             EXPECT_EQ(w.Of("u1", k11).size(), 1200u);
         }},
        {"out of sight: 13, and the actor stops chasing it",
         [](SightWorld& w) {
             SLineUserInfo* u = w.AddUser(2, 3);
             SInstance* b = w.Make(voktest::kBeast, 1, 0, 5);
             w.net->ModifyInstanceCast();
             SInstance* a = u->psActor;
             // Target and action are set by hand, without marks, as if the actor were already
             // chasing. The reset that follows has to set the marks itself for the owner to hear
             // of it.
             a->uData[11].psData = b;
             a->uData[10].nData = 67;
             SightWorld::Move(b, 100, 0);
             w.sent.clear();
             w.net->ModifyInstanceCast();
             EXPECT_EQ(w.Ids("u1", k13), Ids({b}));
             EXPECT_EQ(a->uData[11].psData, nullptr);
             EXPECT_EQ(a->uData[10].nData, 80);
             // The target position falls back to where the actor stands, (2, 3), so that it has
             // nowhere left to go.
             EXPECT_EQ(a->uData[12].fData, 2.0f);
             EXPECT_EQ(a->uData[14].fData, 3.0f);
             // The owner hears of its actor's new target at once.
             ASSERT_EQ(w.Of("u1", k14).size(), 1u);
             EXPECT_TRUE(SightWorld::HasSlot(w.Of("u1", k14)[0], 11));
             EXPECT_TRUE(SightWorld::HasSlot(w.Of("u1", k14)[0], 12));
         }},
        {"the instance an actor chases is deleted: its owner hears of the whole target reset",
         [](SightWorld& w) {
             SLineUserInfo* u = w.AddUser(2, 3);
             SInstance* b = w.Make(voktest::kBeast, 1, 0, 5);
             w.net->ModifyInstanceCast();
             SInstance* a = u->psActor;
             a->uData[11].psData = b;
             a->uData[10].nData = 67;
             // A target position away from the actor, so that the fall back to (2, 3) below is a
             // visible change.
             a->uData[12].fData = 40;
             a->uData[14].fData = 50;
             // Settles the world while the chase is on, so that the messages judged below come
             // from the deletion alone.
             w.net->ModifyInstanceCast();
             w.sent.clear();
             w.rt->DelInstance(b);
             // The reset is part of the deletion: slots 10, 11, 12 and 14 are checked before the
             // next tick. The 14 that tells the owner goes out only with that tick.
             EXPECT_EQ(a->uData[11].psData, nullptr);
             EXPECT_EQ(a->uData[10].nData, 80);
             EXPECT_EQ(a->uData[12].fData, 2.0f);
             EXPECT_EQ(a->uData[14].fData, 3.0f);
             w.net->ModifyInstanceCast();
             ASSERT_EQ(w.Of("u1", k14).size(), 1u);
             for (uint32_t slot : {11u, 12u, 14u}) EXPECT_TRUE(SightWorld::HasSlot(w.Of("u1", k14)[0], slot)) << slot;
         }},
        {"a deleted instance: 13 to every viewer, out of its groups",
         [](SightWorld& w) {
             w.AddUser(0, 0);
             w.AddUser(1, 0);
             SInstance* b = w.Make(voktest::kBeast, 0, 1, 5);
             // The beast is the group's only member, so no list changes by it. It is there to show
             // that the deletion also empties the group.
             w.net->JoinGroup(5, b);
             w.net->ModifyInstanceCast();
             const uint32_t id = SightWorld::NetId(b);
             w.sent.clear();
             w.rt->DelInstance(b);
             EXPECT_EQ(w.Ids("u1", k13), std::vector<uint32_t>{id});
             EXPECT_EQ(w.Ids("u2", k13), std::vector<uint32_t>{id});
             // A group without members is removed, so looking it up gives null and not an empty
             // group.
             EXPECT_EQ(w.net->GetNetGroup(5), nullptr);
         }},
        {"a deleted user's actor leaves the others' lists and its record's sets",
         [](SightWorld& w) {
             SLineUserInfo* a = w.AddUser(0, 0);
             SLineUserInfo* b = w.AddUser(1, 0);
             w.net->ModifyInstanceCast();
             // Fetched first, because the user record goes together with its actor and b can't be
             // read after the deletion.
             SInstance* actor = b->psActor;
             w.rt->DelInstance(actor);
             EXPECT_TRUE(a->visible.empty());
             EXPECT_EQ(w.net->LineUsers().Count(), 1u);
             // A new user at the place of the old one. The first user's list must hold exactly
             // this one and nothing left over from the deleted actor.
             w.AddUser(1, 0);
             w.net->ModifyInstanceCast();
             EXPECT_EQ(a->visible.size(), 1u);
         }},
        {"a removed user is skipped; back again it takes what it missed",
         [](SightWorld& w) {
             SLineUserInfo* a = w.AddUser(0, 0);
             // Marked before the beast exists, so the whole arrival falls into the time in which
             // the user is skipped.
             a->nRemoved = 1;
             SInstance* b = w.Make(voktest::kBeast, 1, 0, 5);
             w.net->ModifyInstanceCast();
             EXPECT_TRUE(a->visible.empty());
             // A removed user is answered like no user at all, though its record still exists.
             EXPECT_EQ(w.net->BeInList(a, b), VokNet::ELT_NO_USER);
             a->nRemoved = 0;
             // Nothing is queued for the removed user: the tick after its return finds the beast
             // not yet listed and announces it then.
             w.net->ModifyInstanceCast();
             EXPECT_EQ(w.Ids("u1", k11), Ids({b}));
         }},
    };
    for (const Case& c : cases) {
        // Both ways of walking have to meet the same expectations; the trace names the one that
        // failed.
        for (bool scan : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (scan ? " (plain walks)" : " (grid)"));
            auto w = World(scan);
            c.run(*w);
        }
    }
}

// Asks MakeSvrAttrSendState directly, without a tick, and reads the mask it leaves. Each row names
// the marks set beforehand, the occasion, and the slots that must come out.
TEST_F(SightTest, SendMarksByOccasion) {
    using voktest::kSightAid;
    using voktest::kSightCli;
    using voktest::kSightHp;
    using voktest::kSightSecret;
    using voktest::kSightSrv;
    using S = std::vector<uint32_t>;
    // The slots whose place is 146 or 147 in the description and whose public flag is 1. Slots 45
    // (place 148) and 46 (place 142) fall out by place, slot 42 by its flag.
    const S m0 = {0, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 21, kSightHp, voktest::kSightName, kSightAid};
    S m1 = m0;
    m1.push_back(kSightSecret);
    // The marks are collected in rising slot order and compared as vectors, so 42 has to stand
    // between 41 and 43.
    std::sort(m1.begin(), m1.end());
    // By the public flag alone, whatever the place: 1, 2, 45 and 46 come in, and 42 stays out.
    S pub = {0, 1, 2, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 21, kSightHp, voktest::kSightName, kSightAid, kSightCli, kSightSrv};
    // Slot 10 must be in the list passed, since erasing at the end iterator is undefined.
    auto without10 = [](S s) {
        s.erase(std::find(s.begin(), s.end(), 10u));
        return s;
    };
    struct Case {
        const char* name;
        unsigned cls;
        bool userActor;
        int32_t action;
        // changed becomes the marks in pcModify, remote those in pcCastFlag, which stand for
        // changes that came from a client.
        S changed, remote;
        VokNet::EAttribSendType type;
        bool result;
        S marked;
        S remoteAfter;
    };
    // The first row traced: 41 is public with place 146 and is marked; 42 is not public; 45 and 46
    // have places the server does not send from. So {41} remains of the four changes.
    const std::vector<Case> cases = {
        {"0: changed and public to others", voktest::kBeast, false, 0, {kSightHp, kSightSecret, kSightCli, kSightSrv}, {},
         VokNet::EAST_PUBLIC_CHANGED, true, {kSightHp}, {}},
        {"1: changed, private too, to the owner", voktest::kBeast, false, 0,
         {kSightHp, kSightSecret, kSightCli, kSightSrv}, {}, VokNet::EAST_NET_CHANGED, true, {kSightHp, kSightSecret}, {}},
        {"1: nothing the client gets", voktest::kBeast, false, 0, {kSightCli, kSightSrv}, {}, VokNet::EAST_NET_CHANGED,
         false, {}, {}},
        {"2: a client's change, public; its mark taken", voktest::kBeast, false, 0, {},
         {kSightHp, kSightSecret, kSightCli}, VokNet::EAST_REMOTE_CHANGED, true, {kSightHp, kSightCli}, {kSightSecret}},
        {"3: all the owner gets, an order kept", voktest::kBeast, false, 65, {}, {}, VokNet::EAST_OWN_ALL, true, m1, {}},
        {"3: a movement state is not sent", voktest::kBeast, false, 80, {}, {}, VokNet::EAST_OWN_ALL, true, without10(m1),
         {}},
        {"4: all that is public, the action whatever it is", voktest::kBeast, false, 80, {}, {}, VokNet::EAST_PUBLIC_ALL,
         true, pub, {}},
        {"5: nothing", voktest::kBeast, false, 0, {kSightHp}, {}, VokNet::EAST_NONE, false, {}, {}},
        {"6: every cache-stored slot", voktest::kBeast, false, 0, {}, {}, VokNet::EAST_CACHE_ALL, true, {kSightAid}, {}},
        {"7: changed and cache-stored", voktest::kBeast, false, 0, {kSightHp, kSightAid}, {}, VokNet::EAST_CACHE_CHANGED,
         true, {kSightAid}, {}},
        {"8: a client's change, cache-stored", voktest::kBeast, false, 0, {}, {kSightHp, kSightAid},
         VokNet::EAST_CACHE_REMOTE, true, {kSightAid}, {kSightHp, kSightAid}},
        {"0: a user's actor's order stays with its client", voktest::kPlayer, true, 65, {10, kSightHp}, {},
         VokNet::EAST_PUBLIC_CHANGED, true, {kSightHp}, {}},
        {"a class scoped to its owner has no masks", voktest::kMine, false, 0, {kSightHp}, {}, VokNet::EAST_PUBLIC_ALL,
         false, {}, {}},
        {"an area class without a height has no masks", voktest::kPatch, false, 0, {kSightHp}, {},
         VokNet::EAST_PUBLIC_ALL, false, {}, {}},
    };
    // One world serves all rows. The mask is shared too, so a mark left over from the row before
    // would show up in the next comparison.
    auto w = World();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SInstance* i = nullptr;
        // A user's actor differs from a beast in the order in slot 10: 65 on a beast goes out, on
        // a user's actor it is held back because its client gave it.
        if (c.userActor) i = w->AddUser(0, 0)->psActor;
        else i = w->Make(c.cls, 0, 0, 1);
        ASSERT_NE(i, nullptr);
        i->uData[10].nData = c.action;
        // Clears whatever marks making the instance left, so that only the row's own marks count.
        for (uint32_t s = 0; s < i->nwSlotCount; ++s) i->pcModify[s] = i->pcCastFlag[s] = 0;
        for (uint32_t s : c.changed) i->pcModify[s] = 1;
        for (uint32_t s : c.remote) i->pcCastFlag[s] = 1;
        EXPECT_EQ(w->net->MakeSvrAttrSendState(i, c.type), c.result);
        S marked, remoteAfter;
        for (uint32_t s = 0; s < w->net->SendMaskSize(); ++s)
            if (w->net->SendMask()[s]) marked.push_back(s);
        for (uint32_t s = 0; s < i->nwSlotCount; ++s)
            if (i->pcCastFlag[s]) remoteAfter.push_back(s);
        EXPECT_EQ(marked, c.marked);
        // Only occasion 2 takes client marks away, and it may take all of them, hence the test of
        // the type. For other rows an empty remoteAfter means "unchanged". In the row for 2 the
        // marks {41, 42, 45} shrink to {42}, which is not public.
        EXPECT_EQ(remoteAfter, c.type == VokNet::EAST_REMOTE_CHANGED || !c.remoteAfter.empty() ? c.remoteAfter : c.remote);
    }
}

// The grid and viewer sets against the plain walks: the same worlds, the
// same steps, the same lists and messages.
TEST_F(SightTest, GridAnswersAsThePlainWalks) {
    // Two worlds fed with the same calls in the same order, so net ids and accounts agree and can
    // be compared directly. Every random value is drawn once and given to both.
    auto grid = World(false), walk = World(true);
    SightCacheRecorder gridCache, walkCache;
    grid->net->SetCacheLink(&gridCache);
    walk->net->SetCacheLink(&walkCache);
    // A fixed seed, so that a failing tick comes back on the next run.
    std::mt19937 rng(20261215);
    auto real = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    // n must be above 0, since the result is an index from 0 to n - 1.
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
    // A coordinate on a coarse lattice (equal distances), a free one, or
    // now and then one that is not finite.
    auto coord = [&]() -> float {
        const double k = std::uniform_real_distribution<double>(0, 1)(rng);
        if (k < 0.02) return NAN;
        if (k < 0.03) return -INFINITY;
        // The cast cuts toward zero, so the lattice runs over the even numbers from -10 to 10 and
        // many distances tie. By the thresholds 2% of the coordinates are NaN, 1% negative
        // infinity, 47% on the lattice and 50% free.
        if (k < 0.5) return float(int(real(-6, 6))) * 2.0f;
        return real(-40, 40);
    };
    // Players crowd a small square, so most of them see more than thirty.
    auto crowd = [&]() -> float { return chance(0.8) ? float(int(real(-5, 5))) * 1.5f : coord(); };
    // Instances made in both worlds alike, by index.
    std::vector<SInstance*> g, s;
    // Entry k is the same user in both worlds. Entries stay after the user is gone, so live[k]
    // must be asked before one is read.
    std::vector<SLineUserInfo*> gu, su;
    // Users are followed by index: a freed record's address can come back
    // for a new one, so the list's membership cannot tell a gone user.
    std::vector<bool> live;
    std::vector<int> userOf;  // by instance index: its user's index or -1
    // Calls make once per world, so make must not draw random numbers itself. It extends g, s and
    // userOf; the caller adds the entry to player, which keeps the four the same length.
    auto both = [&](auto&& make) {
        g.push_back(make(*grid));
        s.push_back(make(*walk));
        userOf.push_back(-1);
    };
    std::vector<bool> player;
    for (int k = 0; k < 40; ++k) {
        // A crowd coordinate is mostly a multiple of 1.5 between -6 and 6. Two players there are
        // at most about 17 apart, so ranges from 15 up let nearly all of them see each other and
        // the cap comes into play.
        const float x = crowd(), z = crowd(), r = real(15, 40);
        player.push_back(true);
        gu.push_back(grid->AddUser(x, z, r));
        su.push_back(walk->AddUser(x, z, r));
        g.push_back(gu.back()->psActor);
        s.push_back(su.back()->psActor);
        userOf.push_back(int(gu.size()) - 1);
        live.push_back(true);
    }
    // Some beasts belong to a user's actor and are mirrored on the cache.
    auto makeOne = [&](unsigned cls) {
        const float x = coord(), z = coord(), r = chance(0.1) ? real(-2, 0) : real(1, 25);
        // AddUser numbers the actors 1001, 1002 and so on, so 1001 plus 0 to 39 always names one
        // of the first forty users. 0 means that the beast belongs to nobody.
        const int32_t owner = chance(0.4) ? 1001 + int32_t(pick(40)) : 0;
        both([&](SightWorld& w) {
            SInstance* i = w.Make(cls, x, z, r);
            i->uData[voktest::kSightAid].nData = owner;
            // 1 is the state in which an instance waits to be mirrored on the cache, as in the
            // cache tests below.
            i->ucSyncKind = owner ? 1 : 16;
            return i;
        });
        player.push_back(false);
    };
    for (int k = 0; k < 150; ++k) makeOne(voktest::kBeast);
    // These are seen only through groups, so the joins and quits below are their only way into
    // lists.
    for (int k = 0; k < 10; ++k) makeOne(voktest::kParty);
    size_t news = 0, dels = 0, changes = 0, capped = 0, cached = 0;
    // A tick moves instances, then does some group, target and slot changes, then perhaps deletes,
    // makes, adds or toggles a user, always in both worlds. After that both distribute and
    // everything they show is compared.
    for (int tick = 0; tick < 60; ++tick) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        // Fixed for the whole tick: what is made further down is left out of this tick's draws.
        const size_t n = g.size();
        for (size_t k = 0; k < n; ++k) {
            // g alone is asked, because g[k] and s[k] are always set to null together.
            if (!g[k] || !chance(0.3)) continue;
            const float x = player[k] ? crowd() : coord(), z = player[k] ? crowd() : coord();
            SightWorld::Move(g[k], x, z);
            SightWorld::Move(s[k], x, z);
        }
        for (int e = 0; e < 6; ++e) {
            const size_t a = pick(n), b = pick(n);
            if (!g[a] || !g[b]) continue;
            const int32_t key = int32_t(pick(4));
            // Join, quit, new target or changed slot, each with the same chance. With only four
            // group keys, joins meet in the same group and quits often hit a real member.
            const int what = int(pick(4));
            if (what == 0) {
                grid->net->JoinGroup(key, g[a]);
                walk->net->JoinGroup(key, s[a]);
            } else if (what == 1) {
                grid->net->QuitGroup(key, g[a]);
                walk->net->QuitGroup(key, s[a]);
            } else if (what == 2) {
                g[a]->uData[11].psData = chance(0.5) ? g[b] : nullptr;
                // Follows what the first world got instead of drawing again: a second draw could
                // differ and the worlds would part.
                s[a]->uData[11].psData = g[a]->uData[11].psData ? s[b] : nullptr;
            } else {
                const int32_t v = int32_t(pick(100));
                const uint32_t slot = chance(0.5) ? voktest::kSightHp : voktest::kSightAid;
                // The actor id keeps its value and only gets the mark. That is enough to cause a
                // cache message, while a new value would change who owns the beast.
                Change(g[a], slot, slot == voktest::kSightAid ? g[a]->uData[slot].nData : v);
                Change(s[a], slot, slot == voktest::kSightAid ? s[a]->uData[slot].nData : v);
            }
        }
        if (chance(0.3)) {
            const size_t k = pick(n);
            if (g[k]) {
                grid->rt->DelInstance(g[k]);
                walk->rt->DelInstance(s[k]);
                g[k] = s[k] = nullptr;
                // Deleting a user's actor also ends the user record, so its pointers in gu and su
                // must not be read from here on.
                if (userOf[k] >= 0) live[size_t(userOf[k])] = false;
            }
        }
        if (chance(0.3)) makeOne(chance(0.8) ? voktest::kBeast : voktest::kParty);
        if (chance(0.1)) {
            const float x = crowd(), z = crowd();
            gu.push_back(grid->AddUser(x, z, 10));
            su.push_back(walk->AddUser(x, z, 10));
            player.push_back(true);
            g.push_back(gu.back()->psActor);
            s.push_back(su.back()->psActor);
            userOf.push_back(int(gu.size()) - 1);
            live.push_back(true);
        }
        if (chance(0.2)) {
            const size_t k = pick(gu.size());
            // Asked before nRemoved is read, as a gone user's pointer leads to freed memory.
            if (live[k]) {
                // The new state is worked out from the first world and assigned to both, so they
                // can't drift apart.
                gu[k]->nRemoved = su[k]->nRemoved = gu[k]->nRemoved ? 0 : 1;
            }
        }
        const int sentG = grid->net->ModifyInstanceCast(), sentW = walk->net->ModifyInstanceCast();
        EXPECT_EQ(sentG, sentW);
        ASSERT_EQ(grid->net->LineUsers().Count(), walk->net->LineUsers().Count());
        for (size_t k = 0; k < gu.size(); ++k) {
            if (!live[k]) continue;
            // Makes sure that the record is still online before its list is read.
            ASSERT_TRUE(grid->net->LineUsers().Contains(gu[k]));
            ASSERT_TRUE(walk->net->LineUsers().Contains(su[k]));
            // Net ids, flags and order all count, so a grid that finds the same instances in
            // another order fails as well.
            ASSERT_EQ(SightWorld::List(gu[k]), SightWorld::List(su[k])) << gu[k]->szAccount;
        }
        ASSERT_EQ(grid->sent.size(), walk->sent.size());
        for (size_t m = 0; m < grid->sent.size(); ++m) {
            // Compares account, id, sub id and item bytes, and by its index also the order in
            // which the messages left.
            ASSERT_EQ(grid->sent[m], walk->sent[m]) << "message " << m;
            news += grid->sent[m].id == k11;
            dels += grid->sent[m].id == k13;
            changes += grid->sent[m].id == k14;
        }
        for (size_t k = 0; k < gu.size(); ++k)
            if (live[k] && grid->net->GetLineUserPlayerCount(gu[k]) == 30) ++capped;
        ASSERT_EQ(gridCache.sent, walkCache.sent);
        cached += gridCache.sent.size();
        // Emptied in both worlds each tick, so that a difference is reported in the tick that made
        // it.
        gridCache.sent.clear();
        walkCache.sent.clear();
        grid->sent.clear();
        walk->sent.clear();
    }
    // The worlds did what the comparison is for.
    EXPECT_GT(cached, 30u);
    // Without these floors the test could pass with two worlds in which hardly anything happened.
    EXPECT_GT(news, 1000u);
    EXPECT_GT(dels, 500u);
    EXPECT_GT(changes, 200u);
    EXPECT_GT(capped, 20u);
}

// A client's 14 on the server, one row per way it may go wrong.
TEST_F(SightTest, HostileAttributeChangesFromClients) {
    using Bytes = std::vector<uint8_t>;
    auto i32 = [](int32_t v) {
        Bytes b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    // The layout of item 8000: eight bytes per pair, the slot first and then the value, both in
    // native byte order. SightWorld::Pairs reads the same layout back.
    auto pairs = [&](std::initializer_list<std::pair<int32_t, int32_t>> list) {
        Bytes b;
        for (auto [k, v] : list) {
            Bytes a = i32(k), c = i32(v);
            b.insert(b.end(), a.begin(), a.end());
            b.insert(b.end(), c.begin(), c.end());
        }
        return b;
    };
    // Built anew for each row, so that a row may change it, as the removed user does. The world
    // owns what the pointers lead to.
    struct Setup {
        std::unique_ptr<SightWorld> w;
        SLineUserInfo *a, *b;
        SInstance *near, *far, *led;
    };
    struct Case {
        const char* name;
        // Called only after the world is built and the message filled, so it can also alter the
        // sender just before the change arrives.
        std::function<SLineUserInfo*(Setup&)> sender;
        std::function<SInstance*(Setup&)> target;  // null: the net id 404
        int32_t sub;                               // -1: the target's class
        std::function<std::vector<std::pair<int, Bytes>>(uint32_t netId)> items;
        // ok is the answer of NetModifyAttrib, refused that of Refused(), and applied whether slot
        // 41 became 77. They differ on purpose: a change dropped quietly is ok and not refused,
        // yet not applied.
        bool ok, refused, applied;
        std::vector<std::string> told;  // accounts that got a 14
    };
    const int32_t hp = int32_t(voktest::kSightHp);
    auto own = [](Setup& x) { return x.a; };
    auto hpTo = [&](int32_t v) {
        // v is copied because this inner lambda outlives the call of hpTo. The helpers and hp are
        // taken by reference and live as long as the test.
        return [&, v](uint32_t id) { return std::vector<std::pair<int, Bytes>>{{0, i32(int32_t(id))}, {8000, pairs({{hp, v}})}}; };
    };
    // By place, slot 41 (146) goes both ways, 45 (148) only from clients, and 42 (147) and 46
    // (142) only from the server. The sender gets no 14 for a change to its own actor, but does
    // for another instance that it sees.
    const std::vector<Case> cases = {
        {"its own actor, an attribute both sides send", own, [](Setup& x) { return x.a->psActor; }, -1, hpTo(77), true,
         false, true, {"u2"}},
        {"its own actor, an attribute only clients send", own, [](Setup& x) { return x.a->psActor; }, -1,
         [&](uint32_t id) {
             return std::vector<std::pair<int, Bytes>>{
                 {0, i32(int32_t(id))}, {8000, pairs({{hp, 77}, {int32_t(voktest::kSightCli), 77}})}};
         },
         true, false, true, {"u2"}},
        {"its own actor, an attribute only the server sends", own, [](Setup& x) { return x.a->psActor; }, -1,
         [&](uint32_t id) {
             return std::vector<std::pair<int, Bytes>>{{0, i32(int32_t(id))},
                                                       {8000, pairs({{int32_t(voktest::kSightSecret), 77}})}};
         },
         false, true, false, {}},
        {"its own actor, a server-only attribute after an allowed one", own, [](Setup& x) { return x.a->psActor; }, -1,
         [&](uint32_t id) {
             // The allowed pair stands first, so this row shows that a change is taken whole or
             // not at all: 41 must not become 77 when a later pair is refused.
             return std::vector<std::pair<int, Bytes>>{
                 {0, i32(int32_t(id))}, {8000, pairs({{hp, 77}, {int32_t(voktest::kSightSrv), 1}})}};
         },
         false, true, false, {}},
        {"a text the client may send", own, [](Setup& x) { return x.a->psActor; }, -1,
         [&](uint32_t id) {
             // A text travels as an item of its own under its slot number, with the closing zero,
             // and not as a pair.
             return std::vector<std::pair<int, Bytes>>{
                 {0, i32(int32_t(id))}, {int(voktest::kSightName), Bytes{'x', 0}}, {8000, pairs({{hp, 77}})}};
         },
         true, false, true, {"u2"}},
        {"a text item for a number the client may send", own, [](Setup& x) { return x.a->psActor; }, -1,
         [&](uint32_t id) {
             return std::vector<std::pair<int, Bytes>>{{0, i32(int32_t(id))}, {hp, Bytes{'7', '7', 0}}};
         },
         false, true, false, {}},
        {"a pair that renames the instance", own, [](Setup& x) { return x.a->psActor; }, -1,
         [&](uint32_t id) {
             // Slot 0 holds the net id, by which everything else finds the instance.
             return std::vector<std::pair<int, Bytes>>{{0, i32(int32_t(id))}, {8000, pairs({{0, 5}, {hp, 77}})}};
         },
         false, true, false, {}},
        {"an instance it sees: every viewer hears", own, [](Setup& x) { return x.near; }, -1, hpTo(77), true, false, true,
         {"u2", "u1"}},
        {"an instance out of its sight is dropped quietly", own, [](Setup& x) { return x.far; }, -1, hpTo(77), true,
         false, false, {}},
        {"an instance its actor controls, out of sight", own, [](Setup& x) { return x.led; }, -1, hpTo(77), true, false,
         true, {}},
        {"an instance that is not there", own, nullptr, voktest::kBeast, hpTo(77), true, false, false, {}},
        {"a connection without a user record", [](Setup&) { return static_cast<SLineUserInfo*>(nullptr); },
         [](Setup& x) { return x.a->psActor; }, -1, hpTo(77), false, true, false, {}},
        {"a record not in the online list",
         [](Setup&) {
             // A real record that was never added to the online list. It is static because the
             // pointer is used after the lambda has returned.
             static SLineUserInfo stray;
             return &stray;
         },
         [](Setup& x) { return x.a->psActor; }, -1, hpTo(77), false, true, false, {}},
        {"a removed user",
         [](Setup& x) {
             x.a->nRemoved = 1;
             return x.a;
         },
         [](Setup& x) { return x.a->psActor; }, -1, hpTo(77), false, true, false, {}},
        {"a class that is not there", own, [](Setup& x) { return x.a->psActor; }, 99, hpTo(77), false, true, false, {}},
        {"a net id of three bytes", own, [](Setup& x) { return x.a->psActor; }, -1,
         [&](uint32_t) { return std::vector<std::pair<int, Bytes>>{{0, Bytes{1, 0, 0}}, {8000, pairs({{hp, 77}})}}; },
         false, true, false, {}},
        {"a pair past the class", own, [](Setup& x) { return x.a->psActor; }, -1,
         [&](uint32_t id) {
             // Slot 5000 lies past the slots of the class. As above, the good pair in front of it
             // must not be applied either.
             return std::vector<std::pair<int, Bytes>>{{0, i32(int32_t(id))}, {8000, pairs({{hp, 77}, {5000, 1}})}};
         },
         false, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Setup x;
        x.w = World(false);
        x.a = x.w->AddUser(0, 0);
        x.b = x.w->AddUser(1, 0);
        // In sight of both users, unlike the next two, whose range of 1 at 500 and 600 reaches
        // nobody.
        x.near = x.w->Make(voktest::kBeast, 2, 0, 10);
        x.far = x.w->Make(voktest::kBeast, 500, 0, 1);
        x.led = x.w->Make(voktest::kBeast, 600, 0, 1);
        // Slot 4 with the net id of the user's actor is what makes the beast controlled by it.
        // That alone lets the change through although the beast is out of sight.
        x.led->uData[4].nData = int32_t(SightWorld::NetId(x.a->psActor));
        // Fills the visible lists, which decide what a sender may change and who hears of it. The
        // 11s it causes are cleared, so only 14s can follow.
        x.w->net->ModifyInstanceCast();
        x.w->sent.clear();
        SInstance* target = c.target ? c.target(x) : nullptr;
        const uint32_t id = target ? SightWorld::NetId(target) : 404u;
        VokNet::CVokNetMsg& m = x.w->net->Msg();
        m.BNetAddMsgBegin(k14);
        // The target is read only when the row gives no class, so a row without a target has to
        // name one.
        m.m_head.subId = c.sub >= 0 ? c.sub : int32_t(target->ndSubID);
        for (auto& [key, bytes] : c.items(id)) ASSERT_TRUE(m.BNetAddMsgData(key, int(bytes.size()), bytes.data(), 0));
        SLineUserInfo* sender = c.sender(x);
        const int32_t before = target ? target->uData[hp].nData : 0;
        EXPECT_EQ(x.w->net->NetModifyAttrib(sender), c.ok);
        EXPECT_EQ(x.w->net->Refused(), c.refused);
        // Slot 41 is looked at in refused rows too: it must hold what it held before.
        if (target) EXPECT_EQ(target->uData[hp].nData, c.applied ? 77 : before);
        std::vector<std::string> told;
        for (const SSentMsg& sm : x.w->sent) {
            EXPECT_EQ(sm.id, k14);
            if (c.applied) EXPECT_EQ(SightWorld::MsgNetId(sm), id);
            told.push_back(sm.account);
        }
        // Compared as a list, so an account told twice or in another order fails too.
        EXPECT_EQ(told, c.told);
    }
}

// The instances of a user's actor that the cache server mirrors, over a
// recording cache link.
TEST_F(SightTest, CacheListsFollowWhatTheUserMirrors) {
    SightCacheRecorder cache;
    auto w = World();
    w->net->SetCacheLink(&cache);
    SLineUserInfo* u = w->AddUser(0, 0);
    const int32_t aid = u->psActor->uData[voktest::kSightAid].nData;
    SInstance* mine = w->Make(voktest::kBeast, 1, 0, 10);
    mine->uData[voktest::kSightAid].nData = aid;
    mine->ucSyncKind = 1;
    // Belongs to another actor id but is otherwise like the first, so that only the owner can make
    // the difference.
    SInstance* other = w->Make(voktest::kBeast, 1, 1, 10);
    other->uData[voktest::kSightAid].nData = aid + 1;
    other->ucSyncKind = 1;
    // The three answers: 1 for what is already mirrored, the actor itself included, 0 for what
    // belongs to the user but is not listed yet, and -1 for what is not the user's.
    EXPECT_EQ(w->net->IsCacheSynList(u, u->psActor), 1);
    EXPECT_EQ(w->net->IsCacheSynList(u, mine), 0);
    EXPECT_EQ(w->net->IsCacheSynList(u, other), -1);
    w->net->ModifyInstanceCast();
    ASSERT_EQ(u->cacheSyn.size(), 1u);
    EXPECT_EQ(u->cacheSyn.front().psInstance, mine);
    EXPECT_EQ(w->net->IsCacheSynList(u, mine), 1);
    ASSERT_EQ(cache.sent.size(), 1u);
    EXPECT_EQ(cache.sent[0].id, uint32_t(VokNet::EMT_CACHE_SYN_NEW));
    const VokD3D::SSubstance& beast = w->rt->Substances()[voktest::kBeast];
    // The sub id packs two numbers: the class plus 10000 times its attribute count. With 20
    // attributes, class 1 would give 200001.
    EXPECT_EQ(cache.sent[0].sub, int32_t(voktest::kBeast + 10000u * beast.nwAttribNum));
    EXPECT_EQ(cache.from[0], u->ndClientPort);
    // The state goes from 1, waiting, to 0 once the instance is mirrored, and slot 2 then holds
    // its cache id.
    EXPECT_EQ(mine->ucSyncKind, 0);
    EXPECT_NE(mine->uData[2].nData, 0);
    // A change of what the cache keeps goes as 143; of other slots not.
    Change(mine, voktest::kSightHp, 4);
    w->net->ModifyInstanceCast();
    EXPECT_EQ(cache.sent.size(), 1u);
    // Written with the value it had: the mark alone causes the message. Of the two slots changed
    // here only this one has a store entry in the description.
    Change(mine, voktest::kSightAid, aid);
    w->net->ModifyInstanceCast();
    ASSERT_EQ(cache.sent.size(), 2u);
    EXPECT_EQ(cache.sent[1].id, uint32_t(VokNet::EMT_CACHE_SYN_MODIFY));
    // Leaving the cache: 144 with the cache id.
    const int32_t cacheId = mine->uData[2].nData;
    // Must be set before the deletion, which sends the 144. The cache id is read first as well,
    // since the instance is gone afterwards.
    mine->ucCacheLeave = 1;
    w->rt->DelInstance(mine);
    ASSERT_EQ(cache.sent.size(), 3u);
    EXPECT_EQ(cache.sent[2].id, uint32_t(VokNet::EMT_CACHE_SYN_DEL));
    int32_t carried = 0;
    // Skips the first item's four bytes of key and length to reach its value.
    std::memcpy(&carried, cache.sent[2].items.data() + 4, 4);
    EXPECT_EQ(carried, cacheId);
    EXPECT_TRUE(u->cacheSyn.empty());
    // The link lost: every node goes and its instance waits to be mirrored
    // again; the link back: the actor whole with its name, and the lists
    // made again from what is seen.
    SInstance* again = w->Make(voktest::kBeast, 2, 0, 10);
    again->uData[voktest::kSightAid].nData = aid;
    again->ucSyncKind = 1;
    w->net->ModifyInstanceCast();
    ASSERT_EQ(u->cacheSyn.size(), 1u);
    w->net->DelAllCacheSynList();
    EXPECT_TRUE(u->cacheSyn.empty());
    // Back to waiting, which is what lets the instance be listed again when the link returns.
    EXPECT_EQ(again->ucSyncKind, 1);
    cache.sent.clear();
    w->net->SendAllCacheSynList();
    // One message for the whole resend, though the list below is filled again by the same call.
    ASSERT_EQ(cache.sent.size(), 1u);
    EXPECT_EQ(cache.sent[0].id, uint32_t(VokNet::EMT_CACHE_SYN_ALL));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cache.sent[0].items.data() + 4)), "u1");
    EXPECT_EQ(u->cacheSyn.size(), 1u);
    // Without a working link nothing is listed or sent.
    cache.working = false;
    w->net->DelAllCacheSynList();
    cache.sent.clear();
    SInstance* late = w->Make(voktest::kBeast, 1, 2, 10);
    late->uData[voktest::kSightAid].nData = aid;
    late->ucSyncKind = 1;
    w->net->ModifyInstanceCast();
    // 0 and not -1: the beast still belongs to the user and would be listed if the link worked.
    EXPECT_EQ(w->net->IsCacheSynList(u, late), 0);
    EXPECT_TRUE(cache.sent.empty());
}

// A resend after the cache link came back keeps the cache ids of what was
// mirrored, so that however often the link goes, a class's ids last; an
// instance that had none takes a new one, and the counter moves for it only.
TEST_F(SightTest, ResendsKeepTheCacheIdsOfWhatWasMirrored) {
    SightCacheRecorder cache;
    auto w = World();
    w->net->SetCacheLink(&cache);
    SLineUserInfo* u = w->AddUser(0, 0);
    const int32_t aid = u->psActor->uData[voktest::kSightAid].nData;
    std::vector<SInstance*> mine;
    for (int k = 0; k < 20; ++k) {
        SInstance* i = w->Make(voktest::kBeast, 1, float(k % 5), 10);
        i->uData[voktest::kSightAid].nData = aid;
        i->ucSyncKind = 1;
        mine.push_back(i);
    }
    // Done before the first tick, because the snapshot below covers slot 2 of the actor as well as
    // those of the beasts.
    ASSERT_EQ(w->net->GetEmptyCacheID(u->psActor), 1);
    w->net->ModifyInstanceCast();
    ASSERT_EQ(u->cacheSyn.size(), mine.size());
    // Reads mine by reference each time it is called, so after the pop_back below it gives one
    // entry less.
    auto ids = [&] {
        std::vector<uint32_t> out{u->psActor->uData[2].raw};
        for (SInstance* i : mine) out.push_back(i->uData[2].raw);
        return out;
    };
    const std::vector<uint32_t> before = ids();
    // If each resend gave new ids, the twenty beasts would use up 2000 of them in these rounds.
    for (int resend = 0; resend < 100; ++resend) {
        w->net->DelAllCacheSynList();
        w->net->SendAllCacheSynList();
        w->net->ModifyInstanceCast();
        ASSERT_EQ(ids(), before) << "resend " << resend;
        ASSERT_EQ(u->cacheSyn.size(), mine.size());
    }
    // The counter did not move: the next new instance takes the id right
    // after the last one given (ids count per class).
    uint64_t highest = 0;
    for (SInstance* i : mine) highest = std::max(highest, i->uData[2].raw);
    SInstance* late = w->Make(voktest::kBeast, 1, 0, 10);
    late->uData[voktest::kSightAid].nData = aid;
    late->ucSyncKind = 1;
    w->net->ModifyInstanceCast();
    EXPECT_EQ(late->uData[2].raw, highest + 1);
    // An instance deleted while the link was down, and one that came into
    // sight meanwhile with the same id in its slot, keep nothing of it.
    w->net->DelAllCacheSynList();
    cache.working = false;
    // The id is kept so that it can be put into a newcomer's slot below, where it is a leftover
    // and not an id that was given.
    const uint64_t gone = mine.back()->uData[2].raw;
    w->rt->DelInstance(mine.back());
    mine.pop_back();
    SInstance* again = w->Make(voktest::kBeast, 1, 0, 10);
    again->uData[voktest::kSightAid].nData = aid;
    again->ucSyncKind = 1;
    again->uData[2].raw = gone;
    w->net->ModifyInstanceCast();
    cache.working = true;
    w->net->SendAllCacheSynList();
    // The last entry is left out because that beast was deleted; all the others must still have
    // their old ids.
    EXPECT_EQ(ids(), std::vector<uint32_t>(before.begin(), before.end() - 1));
    EXPECT_EQ(late->uData[2].raw, highest + 1);
    // It takes a free id of its class (one of the deleted instances'),
    // never one that a live instance of the class holds.
    const uint32_t given = uint32_t(again->uData[2].raw);
    EXPECT_NE(given, 0u);
    EXPECT_NE(given, uint32_t(late->uData[2].raw));
    for (SInstance* i : mine) EXPECT_NE(given, uint32_t(i->uData[2].raw));
}

// An actor that enters again takes the cache id it had, so that entering
// and leaving do not use up the class's ids; while someone online holds
// that id, or for an actor without an actor id, a new one is given.
TEST_F(SightTest, AnActorEnteringAgainTakesItsCacheIdBack) {
    auto w = World();
    SLineUserInfo* u = w->AddUser(0, 0);
    const int32_t aid = u->psActor->uData[voktest::kSightAid].nData;
    ASSERT_NE(aid, 0);
    ASSERT_EQ(w->net->ActorCacheID(u->psActor), 1);
    const uint64_t id = u->psActor->uData[2].raw;
    // Held online: the same actor id gets another one.
    SLineUserInfo* twin = w->AddUser(1, 0);
    // AddUser gave it a number of its own. The shared actor id has to be in place before
    // ActorCacheID is called, since that is what the old cache id is looked up by.
    twin->psActor->uData[voktest::kSightAid].nData = aid;
    ASSERT_EQ(w->net->ActorCacheID(twin->psActor), 1);
    const uint64_t twinId = twin->psActor->uData[2].raw;
    EXPECT_NE(twinId, id);
    // The twin leaves first and the first holder after it, so both ids are free when the rounds
    // start.
    w->rt->DelInstance(twin->psActor);
    w->rt->DelInstance(u->psActor);
    for (int round = 0; round < 50; ++round) {
        SLineUserInfo* again = w->AddUser(0, 0);
        again->psActor->uData[voktest::kSightAid].nData = aid;
        ASSERT_EQ(w->net->ActorCacheID(again->psActor), 1);
        // The id must also lead back to the new record, not to that of an earlier round.
        ASSERT_EQ(w->net->GetUserInfoByCacheId(uint32_t(again->psActor->uData[2].raw)), again);
        w->rt->DelInstance(again->psActor);
    }
    SLineUserInfo* last = w->AddUser(0, 0);
    last->psActor->uData[voktest::kSightAid].nData = aid;
    ASSERT_EQ(w->net->ActorCacheID(last->psActor), 1);
    EXPECT_NE(last->psActor->uData[2].raw, 0u);
    const uint64_t kept = last->psActor->uData[2].raw;
    // Of the two ids this actor id has had, the one given last is remembered.
    EXPECT_EQ(kept, twinId);
    // The id the actor gave up to its twin went back to the pool when its
    // holder left (kept for ever, every such overlap would use up one more):
    // the next actor takes it, and no entry since took a new one.
    SLineUserInfo* fresh = w->AddUser(2, 0);
    fresh->psActor->uData[voktest::kSightAid].nData = aid + 1000;
    ASSERT_EQ(w->net->ActorCacheID(fresh->psActor), 1);
    EXPECT_EQ(fresh->psActor->uData[2].raw, id);
    SLineUserInfo* next = w->AddUser(3, 0);
    next->psActor->uData[voktest::kSightAid].nData = aid + 2000;
    ASSERT_EQ(w->net->ActorCacheID(next->psActor), 1);
    // Over fifty entries only two ids were ever in use. Both are held now, so this actor is the
    // first to need a new one, right after the higher of the two.
    EXPECT_EQ(next->psActor->uData[2].raw, std::max(kept, id) + 1);
}

// Backup mode: values copied aside, texts not, until the next distribution.
TEST_F(SightTest, BackupCopiesValuesAside) {
    auto w = World();
    SInstance* b = w->Make(voktest::kBeast, 3, 4, 5);
    // Scoped to its owner, so it serves as the instance that the backup has to leave out.
    SInstance* own = w->Make(voktest::kMine, 1, 1, 1);
    b->uData[voktest::kSightName].pcData = VokD3D::DupText("x", 1);
    b->pcModify[voktest::kSightName] = 1;
    Change(b, voktest::kSightHp, 9);
    EXPECT_FALSE(w->net->BackupPending());
    // Only asks for a backup, which then counts as pending; the copying is done by BackupNetData
    // below.
    w->net->SetBackup(true);
    EXPECT_TRUE(w->net->BackupPending());
    w->net->BackupNetData();
    EXPECT_TRUE(w->net->BackupTaken());
    EXPECT_EQ(b->pBackupData.Get(voktest::kSightHp).nData, 9);
    EXPECT_EQ(b->pBackupData.Get(7).fData, 3.0f);
    // Empty, although the instance has a text there: the copy must not hold a pointer to a text
    // that it does not own.
    EXPECT_EQ(b->pBackupData.Get(voktest::kSightName).raw, 0u);
    // The text's mark is taken by the backup, while the number's mark stays for the distribution.
    EXPECT_EQ(b->pcModify[voktest::kSightName], 0);
    EXPECT_EQ(b->pcModify[voktest::kSightHp], 1);
    EXPECT_EQ(own->pBackupData.Get(7).fData, 0.0f) << "a class scoped to its owner is not backed up";
    // The distribution ends the backup, so the next one has to be taken anew.
    w->net->ModifyInstanceCast();
    EXPECT_FALSE(w->net->BackupTaken());
}

}  // namespace
