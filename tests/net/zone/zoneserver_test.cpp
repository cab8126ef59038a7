// The zone server's users over loopback: entry by the database and
// directly, a second login of the same account, logout, loss and
// reconnection, the release of a user with its save, and the release of the
// whole server with users online.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Socket.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/zone/ZoneServerFixture.h"

namespace {

using voktest::ZoneInt;
using voktest::ZoneInfo;
using voktest::ZoneText;
using voktest::ZoneClient;
using voktest::ZoneGot;
using VokD3D::SInstance;
using VokD3D::SLineUserInfo;

constexpr uint32_t kZoneNetStateSlot = 1;

int32_t ZoneNetState(SInstance* actor) { return actor->uData[kZoneNetStateSlot].nData; }

// The item 0 of a save request: 0 at entry, 1 otherwise.
int32_t ZoneSaveKind(const VokD3D::CDBItemList* m) {
    int32_t v = -1;
    m->Int(0, v);
    return v;
}

class ZoneEntryTest : public voktest::ZoneServerTest {};

TEST_F(ZoneEntryTest, DirectEntryMakesTheActorAndAnswersIt) {
    Boot();
    ZoneClient& c = Connect();
    const ZoneGot* own = EnterDirect(c, "solo");
    ASSERT_NE(own, nullptr);
    SLineUserInfo* user = User("solo");
    ASSERT_NE(user, nullptr);
    ASSERT_NE(user->psActor, nullptr);
    EXPECT_EQ(user->nRemoved, 0);
    EXPECT_EQ(ZoneNetState(user->psActor), 57);
    // The actor id is the class's counter, in the actor-id slot.
    EXPECT_EQ(user->psActor->uData[voktest::SlotOf("aid")].nData, 1);
    EXPECT_EQ(net->ActorIdCounter(rt->ActorClass()), 1u);
    // The client learns its actor's net id.
    EXPECT_EQ(uint32_t(own->Int(0)), user->psActor->uData[0].ndData);
    EXPECT_EQ(own->sub, int32_t(rt->ActorClass()));
    // A second account gets the next id.
    ZoneClient& d = Connect();
    ASSERT_NE(EnterDirect(d, "duo"), nullptr);
    EXPECT_EQ(User("duo")->psActor->uData[voktest::SlotOf("aid")].nData, 2);
    EXPECT_EQ(net->LineUsers().Count(), 2u);
}

TEST_F(ZoneEntryTest, EntryByTheDatabaseTakesTheStoredActor) {
    Boot();
    ZoneClient& c = Connect();
    const ZoneGot* own = EnterByDB(c, "acc", "ann", "pw");
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(db->Sent(35).size(), 1u);
    SLineUserInfo* user = User("acc");
    ASSERT_NE(user, nullptr);
    SInstance* actor = user->psActor;
    EXPECT_STREQ(user->szActorName, "ann");
    EXPECT_EQ(user->nLoginValue, 7);
    EXPECT_EQ(actor->uData[voktest::SlotOf("hp")].nData, 31);
    EXPECT_STREQ(actor->uData[voktest::SlotOf("tag")].pcData, "kept");
    EXPECT_STREQ(actor->uData[voktest::SlotOf("label")].pcData, "ann");
    EXPECT_EQ(net->GetUserInfoByActorName("ann"), user);
    std::string account;
    EXPECT_TRUE(net->GetActorAccount(account, "ann"));
    EXPECT_EQ(account, "acc");
    // The entry saves the actor at once (kind 0, with the account).
    auto saves = db->Sent(46);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(ZoneSaveKind(saves[0]), 0);
    // A wrong password is never let in: no answer, no user.
    ZoneClient& d = Connect();
    d.Send(15, int32_t(rt->ActorClass()), {{0, ZoneInfo("bea", "bea", "wrong")}});
    Idle(150);
    EXPECT_EQ(User("bea"), nullptr);
    EXPECT_EQ(d.Count(12), 0u);
}

TEST_F(ZoneEntryTest, ASecondLoginReplacesTheFirstOnlyOnceAccepted) {
    Boot();
    ZoneClient& first = Connect();
    ASSERT_NE(EnterByDB(first, "acc", "ann", "pw"), nullptr);
    SLineUserInfo* old = User("acc");
    SInstance* oldActor = old->psActor;
    // A login the database does not accept leaves the session alone.
    ZoneClient& rogue = Connect();
    rogue.Send(15, int32_t(rt->ActorClass()), {{0, ZoneInfo("acc", "ann", "guess")}});
    Idle(150);
    EXPECT_EQ(old->nRemoved, 0);
    EXPECT_EQ(first.Count(32), 0u);
    EXPECT_EQ(rogue.Count(39), 0u);
    EXPECT_NE(ZoneNetState(oldActor), 63);
    const size_t savesBefore = db->Sent(46).size();
    // The accepted one: the old client gets 32, its actor is saved and
    // goes (the new one carries its state on); the new client gets 39 with
    // 40 and its own actor.
    ZoneClient& second = Connect();
    ASSERT_NE(EnterByDB(second, "acc", "ann", "pw"), nullptr);
    ASSERT_TRUE(Until([&] { return first.Count(32) == 1; }));
    const ZoneGot* select = second.Last(39);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->Int(0), 40);
    // (The old record's memory may already hold the new one.)
    EXPECT_FALSE(rt->InstanceValid(oldActor));
    auto saves = db->Sent(46);
    ASSERT_EQ(saves.size(), savesBefore + 2);  // the old one's leaving save, the new one's entry save
    EXPECT_EQ(ZoneSaveKind(saves[savesBefore]), 1);
    // Look-ups by account find the newcomer.
    EXPECT_EQ(User("acc")->nRemoved, 0);
    EXPECT_NE(User("acc")->psActor, oldActor);
    EXPECT_EQ(net->LineUsers().Count(), 1u);
}

// A login while an earlier session of the account is still listed, however
// it ended (or not): the new actor plays on from where the earlier one
// stood, not from the database's older row, and nothing the earlier record
// saves later puts that older state back. A session that left is saved
// before the database is asked for the new one.
TEST_F(ZoneEntryTest, ALoginTakesTheStateOfTheAccountsSessionStillListed) {
    struct Case {
        const char* name;
        const char* ini;
        int leaving;                // 0 still playing, 1 logged out, 2 connection lost
        bool savedBeforeTheAnswer;  // a save (46) precedes the entry's request (35)
    };
    const Case cases[] = {
        {"still playing (replaced)", "", 0, false},
        {"logged out, not yet removed", "", 1, true},
        {"lost, not yet removed", "", 2, true},
        {"lost under DisOverTime", "[Other]\nDisOverTime=60\n", 2, true},
    };
    const uint32_t hp = voktest::SlotOf("hp"), tag = voktest::SlotOf("tag");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Boot(k.ini);
        ZoneClient& first = Connect();
        ASSERT_NE(EnterByDB(first, "acc", "ann", "pw"), nullptr);
        SLineUserInfo* old = User("acc");
        SInstance* oldActor = old->psActor;
        // Played on since the database's row (hp 31, tag "kept").
        oldActor->uData[hp].nData = 77;
        VokD3D::FreeText(oldActor->uData[tag].pcData);
        oldActor->uData[tag].pcData = VokD3D::DupText("walked", 6);
        if (k.leaving == 1) {
            first.Send(6, 0, {{0, ZoneInt(0)}, {1, ZoneInt(0)}});
            ASSERT_TRUE(Until([&] { return first.Count(6) == 1; }));
        } else if (k.leaving == 2) {
            first.Close();
            ASSERT_TRUE(Until([&] { return old->nRemoved == 1; }));
        }
        const size_t before = db->sent.size();
        ZoneClient& second = Connect();
        ASSERT_NE(EnterByDB(second, "acc", "ann", "pw"), nullptr);
        SLineUserInfo* now = User("acc");
        ASSERT_NE(now->psActor, oldActor);
        EXPECT_EQ(now->psActor->uData[hp].nData, 77);
        EXPECT_STREQ(now->psActor->uData[tag].pcData, "walked");
        std::vector<uint32_t> ids;
        for (size_t i = before; i < db->sent.size(); ++i) ids.push_back(db->sent[i].id);
        const auto entry = std::find(ids.begin(), ids.end(), 35u);
        ASSERT_NE(entry, ids.end());
        EXPECT_EQ(std::find(ids.begin(), entry, 46u) != entry, k.savedBeforeTheAnswer);
        // The earlier session ended with the entry: its actor and record are
        // gone, and nothing of it is saved after the entry's own save.
        EXPECT_FALSE(rt->InstanceValid(oldActor));
        EXPECT_EQ(net->LineUsers().Count(), 1u);
        EXPECT_EQ(ZoneSaveKind(db->Sent(46).back()), 0) << "the entry's save is the last";
        TearDown();
    }
}

TEST_F(ZoneEntryTest, LogoutLossAndReconnect) {
    struct Case {
        const char* name;
        const char* ini;
        bool logout;        // 6 rather than a dropped connection
        int32_t state;      // the actor's net state after
        bool lossTime;      // a loss time recorded
        bool reconnects;    // 175 with the credential gets 176
    };
    const Case cases[] = {
        {"logout", "", true, 63, false, false},
        {"loss", "", false, 63, false, false},
        {"logout with DisOverTime", "[Other]\nDisOverTime=60\n", true, 63, false, false},
        {"loss with DisOverTime", "[Other]\nDisOverTime=60\n", false, 57, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Boot(k.ini);
        ZoneClient& c = Connect();
        ASSERT_NE(EnterByDB(c, "acc", "ann", "pw"), nullptr);
        SLineUserInfo* user = User("acc");
        rt->AddActInstance(user->psActor);
        user->psActor->uData[kZoneNetStateSlot].nData = 57;
        if (k.logout) {
            c.Send(6, 0, {{0, ZoneInt(0)}, {1, ZoneInt(0)}});
            ASSERT_TRUE(Until([&] { return c.Count(6) == 1; }));
        } else {
            c.Close();
            ASSERT_TRUE(Until([&] { return user->nRemoved == 1; }));
        }
        EXPECT_EQ(user->nRemoved, 1);
        EXPECT_EQ(ZoneNetState(user->psActor), k.state);
        EXPECT_EQ(user->ndLossTime != 0, k.lossTime);
        ZoneClient& again = Connect();
        again.Send(175, 0, {{0, ZoneText("acc")}, {1, ZoneText("pw")}});
        ASSERT_TRUE(Until([&] { return again.Count(176) + again.Count(177) == 1; }));
        // The record is still listed (its actor not yet deleted), so a
        // holder of the credential takes it over in every case; with the
        // actor going it is the rules' to end.
        EXPECT_EQ(again.Count(176), 1u);
        EXPECT_EQ(user->nRemoved, 0);
        EXPECT_EQ(user->ndLossTime, 0u);
        EXPECT_EQ(net->GetUserInfoByAddress(user->ndClientIp, user->ndClientPort), user);
        TearDown();
    }
}

// A user who left is freed even when the game's rules never delete its
// actor: after a grace for the rules, its actor goes and with it the record
// (saved on the way out); a session lost under "DisOverTime" is kept for
// that time first. Meanwhile the record stays, for a reconnect to find.
class ZoneLeftUserTest : public ZoneEntryTest {
protected:
    void TearDown() override {
        ZoneEntryTest::TearDown();
        onTick = nullptr;
        clock.reset();
    }
    void BootStepped(const std::string& ini) {
        onTick = [this] { clock->Advance(1); };
        Boot(ini);
        net->Listener().m_sendInterval = 0;
    }
    // Each user leaves as `logout` says; through each stage of `kept` ms
    // (less the steps' own) each is still listed with its actor live, a
    // little after the last one gone.
    void LeaveAndWait(const std::vector<std::pair<std::string, bool>>& users, const std::vector<uint32_t>& kept) {
        std::vector<SLineUserInfo*> left;
        std::vector<SInstance*> actors;
        for (const auto& [account, logout] : users) {
            SCOPED_TRACE(account);
            ZoneClient& c = Connect();
            const std::string name = account == "acc" ? "ann" : "bea", password = account == "acc" ? "pw" : "pw2";
            ASSERT_NE(EnterByDB(c, account, name, password), nullptr);
            SLineUserInfo* user = User(account.c_str());
            left.push_back(user);
            actors.push_back(user->psActor);
            if (logout) {
                c.Send(6, 0, {{0, ZoneInt(0)}, {1, ZoneInt(0)}});
                ASSERT_TRUE(Until([&] { return c.Count(6) == 1; }));
            } else {
                c.Close();
                ASSERT_TRUE(Until([&] { return user->nRemoved == 1; }));
            }
        }
        Idle(20);
        const size_t saves = db->Sent(46).size();
        for (size_t stage = 0; stage < kept.size(); ++stage) {
            if (stage) {
                clock->Advance(400);
                Idle(20);
            }
            clock->Advance(kept[stage] - 200);
            Idle(20);
            for (size_t i = 0; i < left.size(); ++i) {
                EXPECT_TRUE(net->LineUsers().Contains(left[i]));
                EXPECT_TRUE(rt->InstanceValid(actors[i]));
            }
        }
        clock->Advance(400);
        ASSERT_TRUE(Until([&] { return net->LineUsers().Count() == 0; }));
        for (SInstance* actor : actors) EXPECT_FALSE(rt->InstanceValid(actor));
        EXPECT_EQ(db->Sent(46).size(), saves + users.size());
    }
    std::unique_ptr<voktest::ManualClock> clock = std::make_unique<voktest::ManualClock>();
};

TEST_F(ZoneLeftUserTest, LoggedOutAndLostUsersAreFreedAfterTheRulesGrace) {
    BootStepped("");
    LeaveAndWait({{"acc", true}, {"bea", false}}, {VokNet::CVokNetData::kLeftUserGraceMs});
}

// The ini sets the grace (the world's tests shorten their waits by it).
TEST_F(ZoneLeftUserTest, TheIniSetsTheRulesGrace) {
    BootStepped("[Other]\nLeftUserGraceMs=1500\n");
    LeaveAndWait({{"acc", true}, {"bea", false}}, {1500});
}

TEST_F(ZoneLeftUserTest, ALostSessionUnderDisOverTimeEndsWhenThatTimeIsOver) {
    BootStepped("[Other]\nDisOverTime=60\n");
    // The session's time, then the rules' grace.
    LeaveAndWait({{"acc", false}}, {60000, VokNet::CVokNetData::kLeftUserGraceMs});
}

TEST_F(ZoneEntryTest, ReconnectWithoutAUserIsRefused) {
    Boot();
    ZoneClient& c = Connect();
    c.Send(175, 0, {{0, ZoneText("nobody")}, {1, ZoneText("pw")}});
    ASSERT_TRUE(Until([&] { return c.Count(177) == 1; }));
    EXPECT_EQ(c.Count(176), 0u);
}

TEST_F(ZoneEntryTest, ReleasingTheServerSavesEveryOnlineActorFirst) {
    Boot();
    ZoneClient& a = Connect();
    ZoneClient& b = Connect();
    ASSERT_NE(EnterByDB(a, "acc", "ann", "pw"), nullptr);
    ASSERT_NE(EnterByDB(b, "bea", "bea", "pw2"), nullptr);
    const size_t before = db->Sent(46).size();
    net->NetRelease();
    auto saves = db->Sent(46);
    ASSERT_EQ(saves.size(), before + 2);
    EXPECT_EQ(ZoneSaveKind(saves[before]), 1);
    EXPECT_EQ(db->flushes, 1);
    // Without a working database link nothing can be saved, and nothing
    // is tried.
    TearDown();
    Boot();
    ZoneClient& c = Connect();
    ASSERT_NE(EnterByDB(c, "acc", "ann", "pw"), nullptr);
    db->working = false;
    const size_t sent = db->sent.size();
    net->NetRelease();
    EXPECT_EQ(db->sent.size(), sent);
    EXPECT_EQ(db->flushes, 0);
}

// A host's save of every online user: one save per online user's actor, as
// at leaving (the row's first value 0) when the server stops, as online (1)
// while they play; the users stay online either way.
TEST_F(ZoneEntryTest, SavingAllClientDataSavesEachOnlineActorOnce) {
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "while they play" : "at the stop");
        Boot();
        EXPECT_EQ(rt->NetLink().SaveAllClientData(), 0);  // nobody online: nothing
        EXPECT_EQ(db->Sent(46).size(), 0u);
        ZoneClient& a = Connect();
        ZoneClient& b = Connect();
        ASSERT_NE(EnterByDB(a, "acc", "ann", "pw"), nullptr);
        ASSERT_NE(EnterByDB(b, "bea", "bea", "pw2"), nullptr);
        SInstance* ann = User("acc")->psActor;
        SInstance* bea = User("bea")->psActor;
        const size_t before = db->Sent(46).size();
        EXPECT_EQ(rt->NetLink().SaveAllClientData(playing), 0);
        auto saves = db->Sent(46);
        ASSERT_EQ(saves.size(), before + 2);
        std::vector<std::string> rows;
        for (size_t i = before; i < saves.size(); ++i) {
            std::string row;
            ASSERT_TRUE(saves[i]->Text(3, row));
            // The head: method flag, unit, map, actor id.
            size_t end = 0;
            for (int field = 0; field < 4 && end != std::string::npos; ++field) end = row.find(',', end ? end + 1 : 0);
            rows.push_back(row.substr(0, end));
        }
        std::vector<std::string> want;
        for (SInstance* actor : {ann, bea})
            want.push_back(std::string(playing ? "1," : "0,") + std::to_string(net->UnitID()) + "," +
                           std::to_string(net->MapID()) + "," +
                           std::to_string(actor->uData[rt->ActorIdAttrib()].nData));
        std::sort(rows.begin(), rows.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(rows, want);
        EXPECT_NE(User("acc"), nullptr);
        EXPECT_NE(User("bea"), nullptr);
        EXPECT_TRUE(rt->InstanceValid(ann));
        TearDown();
    }
}

TEST_F(ZoneEntryTest, AClientWhoseTransportLoginFailedCannotEnter) {
    Boot();
    clients.push_back(std::make_unique<ZoneClient>(uint32_t(listenPort), "not-this-game"));
    ZoneClient& stranger = *clients.back();
    ASSERT_TRUE(Until([&] { return stranger.Count(3) == 1; }));
    const size_t sent = db->sent.size();
    stranger.Send(171, int32_t(rt->ActorClass()),
                  {{0, ZoneInt(int32_t(rt->ActorIdAttrib()))}, {1, ZoneText("acc")}});
    EXPECT_TRUE(Until([&] { return stranger.Lost(); }));
    EXPECT_EQ(User("acc"), nullptr);
    EXPECT_EQ(db->sent.size(), sent);
    // A client that logged in is still served.
    ZoneClient& c = Connect();
    c.Send(175, 0, {{0, ZoneText("nobody")}, {1, ZoneText("pw")}});
    EXPECT_TRUE(Until([&] { return c.Count(177) == 1; }));
}

TEST_F(ZoneEntryTest, ANewActorTakesOnlyWhatAClientMaySet) {
    Boot();
    ZoneClient& c = Connect();
    // Class 0 instance message: hit points (sent both ways), "secret" (the
    // server's) and the label; then the user info.
    auto pair = [](uint32_t slot, int32_t v) { return ZoneInt(int32_t(slot)) + ZoneInt(v); };
    c.Send(16, int32_t(rt->ActorClass()),
           {{0, ZoneInt(0)},
            {int(voktest::SlotOf("label")), ZoneText("eve")},
            {8000, pair(voktest::SlotOf("hp"), 44) + pair(voktest::SlotOf("secret"), 999)},
            {0, ZoneInfo("acc", "eve", "pw")}});
    ASSERT_TRUE(Until([&] { return db->Sent(36).size() == 1; }));
    const VokD3D::CDBItemList* insert = db->Sent(36)[0];
    std::string values;
    ASSERT_TRUE(insert->Text(2, values));
    EXPECT_NE(values.find("44"), std::string::npos) << values;
    EXPECT_NE(values.find("eve"), std::string::npos) << values;
    EXPECT_EQ(values.find("999"), std::string::npos) << values;
    EXPECT_FALSE(c.Lost());
}

}  // namespace

namespace {

// One row per message a client may not send as it stands: what it sends,
// whether its connection must be closed, and what must (not) have changed.
struct HostileRow {
    const char* name;
    std::function<void(ZoneClient&)> send;
    bool closed;
    std::function<void(ZoneClient&)> check;
};

class ZoneHostileTest : public voktest::ZoneServerTest {};

TEST_F(ZoneHostileTest, EachForbiddenOrMalformedMessageIsRefusedAndTheServerGoesOn) {
    Boot();
    ZoneClient& owner = Connect();
    ASSERT_NE(EnterByDB(owner, "acc", "ann", "pw"), nullptr);
    SLineUserInfo* victim = User("acc");
    SInstance* actor = victim->psActor;
    const uint32_t ownerIp = victim->ndClientIp, ownerPort = victim->ndClientPort;
    const int32_t cls = int32_t(rt->ActorClass());
    const std::string idSlot = ZoneInt(int32_t(rt->ActorIdAttrib()));
    auto untouched = [&]() {
        EXPECT_EQ(victim->nRemoved, 0);
        EXPECT_EQ(victim->ndClientIp, ownerIp);
        EXPECT_EQ(victim->ndClientPort, ownerPort);
        EXPECT_NE(actor->uData[kZoneNetStateSlot].nData, 63);
        EXPECT_EQ(owner.Count(32), 0u);
    };
    const HostileRow rows[] = {
        {"14 from a connection without an online user",
         [&](ZoneClient& c) {
             c.Send(14, cls, {{0, ZoneInt(actor->uData[0].nData)},
                              {8000, ZoneInt(int32_t(voktest::SlotOf("hp"))) + ZoneInt(1234)}});
         },
         false, [&](ZoneClient& c) { untouched(); EXPECT_EQ(actor->uData[voktest::SlotOf("hp")].nData, 31); }},
        {"171 naming another slot than the actor id",
         [&](ZoneClient& c) { c.Send(171, cls, {{0, ZoneInt(int32_t(voktest::SlotOf("hp")))}, {1, ZoneText("x1")}}); },
         true, [&](ZoneClient&) { EXPECT_EQ(User("x1"), nullptr); }},
        {"171 naming another class",
         [&](ZoneClient& c) { c.Send(171, 1, {{0, idSlot}, {1, ZoneText("x2")}}); }, true,
         [&](ZoneClient&) { EXPECT_EQ(User("x2"), nullptr); }},
        {"171 for an account whose client is still there",
         [&](ZoneClient& c) { c.Send(171, cls, {{0, idSlot}, {1, ZoneText("acc")}}); }, false,
         [&](ZoneClient& c) {
             EXPECT_TRUE(Until([&] { return c.Count(32) == 1; }));
             EXPECT_EQ(c.Count(12), 0u);
             untouched();
         }},
        {"175 with a wrong credential",
         [&](ZoneClient& c) { c.Send(175, 0, {{0, ZoneText("acc")}, {1, ZoneText("pX")}}); }, false,
         [&](ZoneClient& c) {
             EXPECT_TRUE(Until([&] { return c.Count(177) == 1; }));
             EXPECT_EQ(c.Count(176), 0u);
             untouched();
         }},
        {"175 without a credential",
         [&](ZoneClient& c) { c.Send(175, 0, {{0, ZoneText("acc")}}); }, false,
         [&](ZoneClient& c) {
             EXPECT_TRUE(Until([&] { return c.Count(177) == 1; }));
             EXPECT_EQ(c.Count(176), 0u);
             untouched();
         }},
        {"15 for an online account, not accepted",
         [&](ZoneClient& c) { c.Send(15, cls, {{0, ZoneInfo("acc", "ann", "nope")}}); }, false,
         [&](ZoneClient& c) {
             Idle(100);
             EXPECT_EQ(c.Count(39), 0u);
             untouched();
         }},
        {"40 for a name never listed to the connection",
         [&](ZoneClient& c) { c.Send(40, 0, {{0, ZoneText("ann")}}); }, true,
         [&](ZoneClient&) { EXPECT_TRUE(db->Sent(40).empty()); }},
        {"184 for another account",
         [&](ZoneClient& c) {
             c.Send(184, 0, {{0, ZoneText("acc")}, {1, ZoneText("r")}, {2, ZoneInt(1)}, {3, ZoneText("s")}, {4, ZoneInt(2)}, {5, ZoneInt(3)}});
         },
         true, nullptr},
        {"6 with one item", [&](ZoneClient& c) { c.Send(6, 0, {{0, ZoneInt(0)}}); }, true, nullptr},
        {"15 without user info", [&](ZoneClient& c) { c.Send(15, cls, {{0, ZoneText("acc")}}); }, true, nullptr},
        {"171 with a slot of three bytes",
         [&](ZoneClient& c) { c.Send(171, cls, {{0, std::string("\1\2\3", 3)}, {1, ZoneText("x3")}}); }, true,
         [&](ZoneClient&) { EXPECT_EQ(User("x3"), nullptr); }},
        {"175 with an account not ended",
         [&](ZoneClient& c) { c.Send(175, 0, {{0, std::string("acc")}, {1, ZoneText("pw")}}); }, true,
         [&](ZoneClient& c) { untouched(); }},
        {"16 whose last item is no user info",
         [&](ZoneClient& c) { c.Send(16, cls, {{0, ZoneInt(0)}, {0, ZoneText("acc") + ZoneText("ann") + "pw"}}); }, true,
         [&](ZoneClient&) { EXPECT_TRUE(db->Sent(36).empty()); }},
        {"16 of another class",
         [&](ZoneClient& c) { c.Send(16, 1, {{0, ZoneInt(0)}, {0, ZoneInfo("acc", "z", "pw")}}); }, true, nullptr},
        {"20 without its three bytes",
         [&](ZoneClient& c) { c.Send(20, 0, {{0, ZoneInt(1)}, {1, ZoneInt(1)}}); }, true, nullptr},
        {"190 without its text", [&](ZoneClient& c) { c.Send(190, 0, {{0, ZoneInt(1)}}); }, true, nullptr},
    };
    for (const HostileRow& row : rows) {
        SCOPED_TRACE(row.name);
        ZoneClient& c = Connect();
        row.send(c);
        if (row.closed) {
            EXPECT_TRUE(Until([&] { return c.Lost(); })) << "the connection stayed open";
        } else {
            Idle(50);
            EXPECT_FALSE(c.Lost());
        }
        if (row.check) row.check(c);
    }
    // The server still serves.
    ZoneClient& last = Connect();
    last.Send(175, 0, {{0, ZoneText("nobody")}, {1, ZoneText("pw")}});
    EXPECT_TRUE(Until([&] { return last.Count(177) == 1; }));
    EXPECT_EQ(victim->nRemoved, 0);
}

// An actor class no client is ever sent (scope "self") cannot be entered
// directly: nothing is made, so nothing is left half made.
TEST_F(ZoneHostileTest, DirectEntryIntoAClassNeverSentMakesNothing) {
    actorScope = 160;
    Boot();
    const uint32_t before = rt->Substances()[rt->ActorClass()].ndCount;
    ZoneClient& c = Connect();
    c.Send(171, int32_t(rt->ActorClass()), {{0, ZoneInt(int32_t(rt->ActorIdAttrib()))}, {1, ZoneText("self")}});
    Idle(150);
    EXPECT_EQ(User("self"), nullptr);
    EXPECT_EQ(c.Count(12), 0u);
    EXPECT_EQ(rt->Substances()[rt->ActorClass()].ndCount, before);
    EXPECT_EQ(net->ActorIdCounter(rt->ActorClass()), 0u);
}

TEST_F(ZoneHostileTest, OnlyNamesTheDatabaseListedToTheConnectionMayBeDeleted) {
    Boot();
    ZoneClient& lister = Connect();
    ZoneClient& other = Connect();
    lister.Send(42, 0, {{0, ZoneInfo("acc", "Request", "pw")}, {1, ZoneInt(0)}});
    ASSERT_TRUE(Until([&] { return lister.Count(44) == 1; }));
    // The list passes through to the client unchanged.
    EXPECT_EQ(lister.Last(44)->items.size(), 3u);
    other.Send(40, 0, {{0, ZoneText("ann")}});
    EXPECT_TRUE(Until([&] { return other.Lost(); }));
    EXPECT_TRUE(db->Sent(40).empty());
    lister.Send(40, 0, {{0, ZoneText("ann")}});
    ASSERT_TRUE(Until([&] { return db->Sent(40).size() == 1; }));
    // Once only: the name is gone from the list.
    lister.Send(40, 0, {{0, ZoneText("ann")}});
    EXPECT_TRUE(Until([&] { return lister.Lost(); }));
    EXPECT_EQ(db->Sent(40).size(), 1u);
}

TEST_F(ZoneHostileTest, EachConnectionKeepsItsOwnRequestValue) {
    Boot();
    ZoneClient& a = Connect();
    ZoneClient& b = Connect();
    a.Send(42, 0, {{0, ZoneInfo("acc", "Request", "pw")}, {1, ZoneInt(0)}});
    b.Send(42, 0, {{0, ZoneInfo("bea", "Request", "pw2")}, {1, ZoneInt(1)}});
    ASSERT_TRUE(Until([&] { return a.Count(44) == 1 && b.Count(44) == 1; }));
    EXPECT_EQ(db->Sent(42).size(), 2u);
    for (const VokD3D::CDBItemList* r : db->Sent(42)) {
        // Each request is answered to its own connection with its own value.
        const std::string account = r->items[0].bytes.substr(0, 3);
        EXPECT_EQ(net->RequestValue(r->srcIp, r->srcPort), account == "acc" ? 0 : 1) << account;
    }
    EXPECT_NE(db->Sent(42)[0]->srcPort, db->Sent(42)[1]->srcPort);
}

TEST_F(ZoneHostileTest, OpenUrlFollowsTheIniAsItWasAtStart) {
    for (const char* setting : {"", "[Other]\nOpenUrl=0\n"}) {
        SCOPED_TRACE(setting);
        Boot(setting);
        // Changing the file afterwards changes nothing.
        std::ofstream(dir.file("server.ini"), std::ios::app) << "[Other]\nOpenUrl=" << (*setting ? 1 : 0) << "\n";
        ZoneClient& c = Connect();
        c.Send(190, 0, {{0, ZoneText("https://example.org/a")}});
        c.Send(175, 0, {{0, ZoneText("nobody")}, {1, ZoneText("")}});
        ASSERT_TRUE(Until([&] { return c.Count(177) == 1; }));
        EXPECT_EQ(c.Count(190), *setting ? 0u : 1u);
        if (const ZoneGot* url = c.Last(190)) EXPECT_EQ(url->items[0], ZoneText("https://example.org/a"));
        TearDown();
    }
}

}  // namespace

namespace {

size_t ZoneCountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A client that names what it may not change is told nothing and kept, but
// the operator reads of it once, not once a message; a text for a number
// closes its connection. The other client is served throughout.
TEST_F(ZoneHostileTest, ProbingChangesAreLoggedOnceAndATextForANumberIsRefused) {
    Boot();
    ZoneClient& owner = Connect();
    ASSERT_NE(EnterByDB(owner, "acc", "ann", "pw"), nullptr);
    ZoneClient& prober = Connect();
    ASSERT_NE(EnterDirect(prober, "probe"), nullptr);
    SInstance* victim = User("acc")->psActor;
    SInstance* own = User("probe")->psActor;
    const int32_t cls = int32_t(rt->ActorClass()), hp = int32_t(voktest::SlotOf("hp"));
    Idle(50);
    ASSERT_FALSE(net->IsInstanceVisable(User("probe"), victim));
    voktest::InstanceLogCapture log;
    for (int k = 0; k < 40; ++k) {
        prober.Send(14, cls, {{0, ZoneInt(404040 + k)}, {8000, ZoneInt(hp) + ZoneInt(1)}});
        prober.Send(14, cls, {{0, ZoneInt(victim->uData[0].nData)}, {8000, ZoneInt(hp) + ZoneInt(2)}});
    }
    prober.Send(34, 0, {});
    ASSERT_TRUE(Until([&] { return prober.Count(34) == 1; }));
    EXPECT_FALSE(prober.Lost());
    EXPECT_EQ(victim->uData[hp].nData, 31);
    // Its own actor's number as a text item.
    prober.Send(14, cls, {{0, ZoneInt(own->uData[0].nData)}, {hp, ZoneText("77")}});
    EXPECT_TRUE(Until([&] { return prober.Lost(); })) << "the connection stayed open";
    owner.Send(34, 0, {});
    EXPECT_TRUE(Until([&] { return owner.Count(34) == 1; }));
    const std::string said = log.Take();
    // One line for the whole run of probes, naming the client's account.
    EXPECT_EQ(ZoneCountOf(said, "sent attribute changes for"), 1u) << said;
    EXPECT_NE(said.find("[probe]"), std::string::npos) << said;
    EXPECT_EQ(ZoneCountOf(said, "text item for a slot that holds no text"), 1u) << said;
    EXPECT_EQ(victim->uData[hp].nData, 31);
    EXPECT_FALSE(owner.Lost());
}

TEST_F(ZoneHostileTest, AWrongCredentialIsLoggedWithoutTheSecret) {
    Boot();
    ZoneClient& owner = Connect();
    ASSERT_NE(EnterByDB(owner, "acc", "ann", "pw"), nullptr);
    ZoneClient& c = Connect();
    voktest::InstanceLogCapture log;
    c.Send(175, 0, {{0, ZoneText("acc")}, {1, ZoneText("s3cr3tZ")}});
    ASSERT_TRUE(Until([&] { return c.Count(177) == 1; }));
    const std::string said = log.Take();
    EXPECT_NE(said.find("acc"), std::string::npos) << said;
    EXPECT_EQ(said.find("s3cr3tZ"), std::string::npos) << said;
}

// A session goes to another connection only with a credential the database
// checked (its hashed check, counted against the account and the client's
// address): by a reconnect (175) for a session entered with a credential,
// by a direct entry (171) for one entered without, never by a name alone,
// never without the database to check it. The connection that held it is
// told (32) and closed.
class ZoneReconnectTest : public voktest::ZoneServerTest {};

TEST_F(ZoneReconnectTest, ASessionGoesOnlyWithACredentialTheDatabaseChecked) {
    struct Case {
        const char* name;
        bool direct;       // the session entered by 171 (no credential kept)
        bool ownerCloses;  // the session's own connection is gone first
        uint32_t via;      // the newcomer's message: 175 or 171
        const char* credential;
        bool dbWorking;    // false: the zone runs its listener only (OnlyStart)
        bool handed;       // the session at the new connection (176, or 12 for a 171)
        size_t checks;     // actor-list checks the database was asked for
    };
    const Case cases[] = {
        {"175, the right credential, owner still there", false, false, 175, "pw", true, true, 1},
        {"175, the right credential, owner gone", false, true, 175, "pw", true, true, 1},
        {"175, a wrong credential, owner gone", false, true, 175, "pX", true, false, 1},
        {"175, the right credential on a zone without a database", false, true, 175, "pw", false, false, 0},
        {"175, an empty credential for a direct entry, owner gone", true, true, 175, "", true, false, 0},
        {"175, any credential for a direct entry, owner gone", true, true, 175, "pw", true, false, 0},
        {"171 naming a session entered with a credential, owner gone", false, true, 171, "", true, false, 0},
        {"171 with the right credential for such a session, owner gone", false, true, 171, "pw", true, false, 0},
        {"171 naming such a session on a zone without a database", false, true, 171, "", false, false, 0},
        {"171 without a credential for an account the database holds, owner gone", true, true, 171, "", true, false,
         1},
        {"171 with a wrong credential for it", true, true, 171, "pX", true, false, 1},
        {"171 with the account's credential, owner gone", true, true, 171, "pw", true, true, 1},
        {"171 with the account's credential, owner still there", true, false, 171, "pw", true, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Boot();
        ZoneClient& owner = Connect();
        if (k.direct) ASSERT_NE(EnterDirect(owner, "acc", "pw"), nullptr);
        else ASSERT_NE(EnterByDB(owner, "acc", "ann", "pw"), nullptr);
        SLineUserInfo* user = User("acc");
        const uint32_t ownerIp = user->ndClientIp, ownerPort = user->ndClientPort;
        if (k.ownerCloses) {
            owner.Close();
            ASSERT_TRUE(Until([&] { return user->nRemoved == 1; }));
        }
        const size_t before = db->Sent(42).size();
        rt->m_bOnlyStart = !k.dbWorking;
        ZoneClient& thief = Connect();
        const uint32_t ok = k.via == 175 ? 176 : 12, refused = k.via == 175 ? 177 : 32;
        if (k.via == 175) {
            thief.Send(175, 0, {{0, ZoneText("acc")}, {1, ZoneText(k.credential)}});
        } else {
            std::vector<std::pair<int, std::string>> items{{0, ZoneInt(int32_t(rt->ActorIdAttrib()))},
                                                           {1, ZoneText("acc")}};
            if (k.credential[0]) items.push_back({2, ZoneText(k.credential)});
            thief.Send(171, int32_t(rt->ActorClass()), items);
        }
        ASSERT_TRUE(Until([&] { return thief.Count(ok) + thief.Count(refused) == 1; }));
        EXPECT_EQ(thief.Count(ok), k.handed ? 1u : 0u);
        const auto sent = db->Sent(42);
        ASSERT_EQ(sent.size() - before, k.checks);
        if (k.checks) {
            // Checked as the client's own login would be: its credential,
            // from its address.
            const VokD3D::CDBItemList* check = sent.back();
            EXPECT_EQ(check->srcIp, ownerIp);
            const VokD3D::SDBItem* info = check->At(0);
            ASSERT_NE(info, nullptr);
            EXPECT_NE(info->bytes.find(std::string("acc\0", 4)), std::string::npos);
            EXPECT_NE(info->bytes.find(ZoneText(k.credential)), std::string::npos);
        }
        if (k.handed) {
            EXPECT_EQ(user->nRemoved, 0);
            EXPECT_NE(user->ndClientPort, ownerPort);
            EXPECT_EQ(User("acc"), user) << "the session itself moved";
            EXPECT_EQ(thief.Count(44) + thief.Count(45) + thief.Count(39), 0u) << "the check's answer reached the client";
            if (!k.ownerCloses) {
                // The connection that held it is told and closed.
                EXPECT_TRUE(Until([&] { return owner.Lost(); })) << "the replaced connection stayed open";
                EXPECT_EQ(owner.Count(32), 1u);
                Idle(50);
                EXPECT_EQ(user->nRemoved, 0) << "the replaced connection's loss took the session";
            }
        } else {
            EXPECT_EQ(User("acc"), user);
            EXPECT_EQ(user->ndClientIp, ownerIp);
            EXPECT_EQ(user->ndClientPort, ownerPort);
            EXPECT_EQ(user->nRemoved, k.ownerCloses ? 1 : 0);
            if (!k.ownerCloses) EXPECT_FALSE(owner.Lost());
        }
        if (!k.handed && k.ownerCloses && !k.direct && k.dbWorking) {
            // The player comes back with the password.
            ZoneClient& back = Connect();
            back.Send(175, 0, {{0, ZoneText("acc")}, {1, ZoneText("pw")}});
            ASSERT_TRUE(Until([&] { return back.Count(176) + back.Count(177) == 1; }));
            EXPECT_EQ(back.Count(176), 1u);
            EXPECT_EQ(user->nRemoved, 0);
        }
        TearDown();
    }
}

TEST_F(ZoneReconnectTest, AConnectionHasOneCheckAtATimeAndItsGuessesReachTheDatabaseLimits) {
    Boot();
    ZoneClient& owner = Connect();
    ASSERT_NE(EnterByDB(owner, "acc", "ann", "pw"), nullptr);
    SLineUserInfo* user = User("acc");
    const uint32_t ownerPort = user->ndClientPort;
    ZoneClient& thief = Connect();
    const size_t before = db->Sent(42).size();
    // A burst of guesses: the first waits on the database, the others are
    // refused at once without reaching it.
    for (int i = 0; i < 50; ++i) thief.Send(175, 0, {{0, ZoneText("acc")}, {1, ZoneText("g" + std::to_string(i))}});
    ASSERT_TRUE(Until([&] { return thief.Count(177) == 50; }));
    EXPECT_EQ(db->Sent(42).size() - before, 1u);
    EXPECT_EQ(thief.Count(176), 0u);
    // The right credential sent alongside a client's own actor-list request
    // is not mistaken for the request's answer, nor the other way round.
    thief.Send(42, 0, {{0, ZoneInfo("bea", "bea", "pw2")}, {1, ZoneInt(3)}});
    thief.Send(175, 0, {{0, ZoneText("acc")}, {1, ZoneText("nope")}});
    ASSERT_TRUE(Until([&] { return thief.Count(177) == 51 && thief.Count(44) == 1; }));
    EXPECT_EQ(thief.Count(176), 0u);
    EXPECT_EQ(user->ndClientPort, ownerPort);
    // While the database is slow, one address has two checks waiting at
    // most, however many connections it opens.
    db->hold = true;
    std::vector<ZoneClient*> more;
    for (int i = 0; i < 3; ++i) more.push_back(&Connect());
    const size_t held = db->Sent(42).size();
    for (int i = 0; i < 3; ++i) {
        more[size_t(i)]->Send(175, 0, {{0, ZoneText("acc")}, {1, ZoneText(i == 0 ? "pw" : "guess")}});
        ASSERT_TRUE(Until([&] { return db->Sent(42).size() == held + size_t(std::min(i + 1, 2)) &&
                                       (i < 2 || more[2]->Count(177) == 1); }));
    }
    EXPECT_EQ(more[0]->Count(176) + more[1]->Count(177), 0u) << "answered before the database was";
    db->hold = false;
    ASSERT_TRUE(Until([&] { return more[0]->Count(176) == 1 && more[1]->Count(177) == 1; }));
    EXPECT_EQ(db->Sent(42).size(), held + 2);
}

// Actor-list requests (42) are password checks at the database: one waits
// per connection and a few per address; the rest are answered busy (39
// with 26) without reaching the database, and an answer frees the place.
TEST_F(ZoneReconnectTest, ActorListRequestsWaitingAreCappedPerConnectionAndAddress) {
    Boot();
    db->hold = true;
    const int perAddress = VokNet::CVokNetData::kListRequestsPerAddress;
    std::vector<ZoneClient*> cs;
    for (int i = 0; i <= perAddress; ++i) cs.push_back(&Connect());
    auto ask = [](ZoneClient& c, const char* password) {
        c.Send(42, 0, {{0, ZoneInfo("bea", "bea", password)}, {1, ZoneInt(3)}});
    };
    auto busy = [](const ZoneClient& c) {
        const auto* got = c.Last(39);
        return got && got->Int(0) == 26;
    };
    const size_t before = db->Sent(42).size();
    struct Row {
        const char* what;
        size_t client;
        bool reaches;  // the request goes on to the database
    };
    std::vector<Row> rows{{"a connection's first", 0, true}, {"its second while the first waits", 0, false}};
    for (int i = 1; i < perAddress; ++i) rows.push_back({"another connection of the address", size_t(i), true});
    rows.push_back({"one connection more than the address's share", size_t(perAddress), false});
    size_t reached = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ZoneClient& c = *cs[r.client];
        const size_t refused = c.Count(39);
        ask(c, "pw2");
        reached += r.reaches;
        ASSERT_TRUE(Until([&] { return db->Sent(42).size() - before == reached && (r.reaches || c.Count(39) > refused); }));
        if (!r.reaches) EXPECT_TRUE(busy(c));
        Idle(20);
        EXPECT_EQ(db->Sent(42).size() - before, reached);
    }
    // Answered, the places are free again.
    db->hold = false;
    ASSERT_TRUE(Until([&] { return cs[0]->Count(44) == 1; }));
    ask(*cs[perAddress], "pw2");
    ASSERT_TRUE(Until([&] { return cs[perAddress]->Count(44) == 1; }));
    EXPECT_EQ(db->Sent(42).size() - before, reached + 1);
}

// What clients can make the server write is bounded per address over time,
// however many connections they use: a few lines, then a count once the
// interval is over; texts they sent are cut and escaped; nothing is kept for
// a connection once it closed.
TEST_F(ZoneReconnectTest, AClientsLogLinesAreLimitedAndItsEntriesGoWithIt) {
    // A stepped clock, 1 ms a step: the budget's intervals are counted in
    // steps, never in how long a loaded machine takes them.
    voktest::ManualClock clock;
    onTick = [&clock] { clock.Advance(1); };
    Boot();
    ZoneClient& owner = Connect();
    ASSERT_NE(EnterByDB(owner, "acc", "ann", "pw"), nullptr);
    const int32_t cls = int32_t(rt->ActorClass());
    const int32_t id = User("acc")->psActor->uData[0].nData;
    voktest::InstanceLogCapture log;
    const uint32_t start = clock.Now();
    {
        ZoneClient& c = Connect();
        for (int i = 0; i < 40; ++i) c.Send(175, 0, {{0, ZoneText("ab\n[Error] forged line")}, {1, ZoneText("pw")}});
        for (int i = 0; i < 300; ++i)
            c.Send(14, cls, {{0, ZoneInt(id)}, {8000, ZoneInt(int32_t(voktest::SlotOf("hp"))) + ZoneInt(i)}});
        ASSERT_TRUE(Until([&] { return c.Count(177) == 40; }));
        Idle(50);
        c.Close();
    }
    // Short connections, each asking for a list and deleting nothing.
    for (int i = 0; i < 20; ++i) {
        ZoneClient& c = Connect();
        c.Send(42, 0, {{0, ZoneInfo("bea", "bea", "pw2")}, {1, ZoneInt(i)}});
        ASSERT_TRUE(Until([&] { return c.Last(44) != nullptr; }));
        c.Send(175, 0, {{0, ZoneText("acc")}, {1, ZoneText("no")}});
        ASSERT_TRUE(Until([&] { return c.Count(177) == 1; }));
        c.Close();
    }
    // The owner's own connection is the only one left.
    ASSERT_TRUE(Until([&] { return net->ClientEntries() <= 1; }));
    EXPECT_LE(net->ClientEntries(), 1u);
    // Once an interval is over, its count is written.
    const uint32_t intervals = (clock.Now() - start) / 10000 + 1;
    clock.Advance(10001);
    Tick();
    onTick = nullptr;
    const std::string said = log.Take();
    // Each interval's lines for the address, of sixty reconnects (two lines
    // each) and 300 attribute messages; the rest counted.
    EXPECT_GE(ZoneCountOf(said, voktest::U8(u8"[断线重连]")), 2u);
    EXPECT_LE(ZoneCountOf(said, voktest::U8(u8"[断线重连]")) + ZoneCountOf(said, "which has no online user"),
              intervals * size_t(VokNet::kPeerLogLines))
        << said.substr(0, 4000);
    EXPECT_NE(said.find("more log lines caused by 127.0.0.1 were not written"), std::string::npos);
    EXPECT_NE(said.find("ab\\x0A[Error] forged"), std::string::npos);
    EXPECT_EQ(said.find("\n[Error] forged"), std::string::npos);
}

// One address holds its share of the listener and no more: a connection
// counts as pending until its user is in, one that is not in within the
// deadline is closed, and all of an address's connections have a limit.
TEST_F(ZoneReconnectTest, OneAddressHoldsItsShareOfTheSlotsAndIdleLoginsGo) {
    // A stepped clock, 5 ms a step: the second's deadline passes after two
    // hundred steps however slowly the machine takes them, so the one that
    // enters is in long before it.
    voktest::ManualClock clock;
    onTick = [&clock] { clock.Advance(5); };
    Boot("[Gorvane]\nEnterDeadline=1\nPendingPerAddress=3\nConnectionsPerAddress=5\n");
    auto refused = [&]() {
        clients.push_back(std::make_unique<ZoneClient>(uint32_t(listenPort), dataVersion));
        ZoneClient& c = *clients.back();
        return Until([&] { return c.Lost(); });
    };
    // Logged in with the right versions, never entering: three, then no more.
    std::vector<ZoneClient*> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(&Connect());
    EXPECT_TRUE(refused()) << "a fourth connection not in was taken";
    // One that enters no longer counts as pending.
    ASSERT_NE(EnterDirect(*idle[0], "in0"), nullptr);
    idle.push_back(&Connect());
    // Past the deadline the connections not in are closed; the one in stays.
    for (size_t i = 1; i < idle.size(); ++i)
        EXPECT_TRUE(Until([&] { return idle[i]->Lost(); })) << "connection " << i << " stayed without entering";
    EXPECT_FALSE(idle[0]->Lost());
    // However many are in, one address holds five connections at most.
    for (int i = 1; i < 5; ++i) {
        ZoneClient& c = Connect();
        ASSERT_NE(EnterDirect(c, "in" + std::to_string(i)), nullptr);
    }
    EXPECT_TRUE(refused()) << "a sixth connection of one address was taken";
    EXPECT_EQ(net->LineUsers().Count(), 5u);
    EXPECT_FALSE(idle[0]->Lost());
    onTick = nullptr;
}

// Connections from many addresses that log in with the public versions and
// never enter, each address opening as many as it may hold in all: with the
// listener's default limits they hold a share of its slots, and a player
// still connects and enters, on a zone and on an entry server.
TEST_F(ZoneReconnectTest, TenCrowdedAddressesLeaveRoomForAPlayerToEnter) {
    constexpr int kAddresses = 10, kEach = 256;
    for (VokD3D::ENetType mode : {VokD3D::NET_ZONE_SERVER, VokD3D::NET_ENTRY_SERVER}) {
        SCOPED_TRACE(mode == VokD3D::NET_ZONE_SERVER ? "zone" : "entry server");
        TearDown();
        clients.clear();
        runMode = mode;
        Boot();
        // A connecting end's first frame is the same on every connection:
        // one login with the server's versions, made once.
        std::string login;
        {
            voktest::SocketPair pair;
            auto work = std::make_unique<VokNet::CVokNetMsg>();
            std::unique_ptr<uint8_t[]> scratch(new uint8_t[VokNet::kNetScratchSize]);
            VokNet::CNetConnect maker;
            ASSERT_TRUE(maker.Init(VokNet::NET_STREAM_CLIENT, pair.fd[0], 0x7F000001, 1, 0x7F000001, 2, 1, 8192, 65536,
                                   65536, "crowd", work.get(), scratch.get()));
            work->BNetAddMsgBegin(VokNet::kNetMsgLogin);
            work->BNetAddMsgData(0, int(std::strlen(VokNet::kProgramVersion) + 1), VokNet::kProgramVersion, 0);
            work->BNetAddMsgData(1, int(dataVersion.size() + 1), dataVersion.c_str(), 0);
            VokNet::CMsgQueue::PushMsg(maker.m_write.queue, *work);
            ASSERT_EQ(maker.SendStep(true), 1);
            char bytes[4096];
            const long n = vokplat::TcpRead(pair.fd[1], bytes, sizeof bytes);
            ASSERT_GT(n, 0);
            login.assign(bytes, size_t(n));
            maker.m_socket = -1;
        }
        struct Crowd {
            int fd = -1;
            int state = 0;  // 0 connecting, 1 logged in, -1 turned away
        };
        std::vector<Crowd> crowd(size_t(kAddresses * kEach));
        for (size_t i = 0; i < crowd.size(); ++i) {
            Crowd& c = crowd[i];
            c.fd = vokplat::TcpOpen();
            ASSERT_GE(c.fd, 0);
            ASSERT_TRUE(vokplat::TcpBindLocal(c.fd, 0x7F000002 + uint32_t(i / kEach), 0));
            if (vokplat::TcpConnect(c.fd, 0x7F000001, uint16_t(listenPort)) < 0) c.state = -1;
        }
        auto step = [&] {
            int open = 0;
            for (Crowd& c : crowd) {
                if (c.state == 0) {
                    const int r = vokplat::TcpConnectCheck(c.fd);
                    if (r == 1) c.state = vokplat::TcpWrite(c.fd, login.data(), login.size()) == long(login.size()) ? 1 : -1;
                    else if (r < 0) c.state = -1;
                }
                if (c.state == 1) {
                    char buf[256];
                    if (vokplat::TcpRead(c.fd, buf, sizeof buf) < 0) c.state = -1;
                }
                open += c.state >= 0;
            }
            return open;
        };
        int settledAt = -1, open = 0;
        ASSERT_TRUE(Until([&] {
            const int now = step();
            const bool same = now == open;
            open = now;
            settledAt = same ? settledAt + 1 : 0;
            return settledAt >= 50 && net->ListenerConnections() == open;
        })) << open << " crowd connections, " << net->ListenerConnections() << " on the server";
        // Each address holds a fiftieth of the thousand slots at most.
        EXPECT_LE(open, kAddresses * 20);
        EXPECT_GT(open, 0);
        ZoneClient& player = Connect();
        ASSERT_TRUE(player.Working());
        player.Send(15, int32_t(rt->ActorClass()), {{0, ZoneInfo("acc", "ann", "pw")}});
        ASSERT_TRUE(Until([&] { return User("acc") != nullptr || player.Lost(); }));
        EXPECT_FALSE(player.Lost());
        if (mode == VokD3D::NET_ZONE_SERVER) EXPECT_TRUE(Until([&] { return player.Last(12) != nullptr; }));
        for (Crowd& c : crowd)
            if (c.fd >= 0) vokplat::TcpClose(c.fd);
    }
    runMode = VokD3D::NET_ZONE_SERVER;
}

// A stranger that only logged in, sending 10,000 messages of any id the
// listener takes (with no items, and with texts holding a line break),
// reconnecting whenever it is closed: the log grows by a few KB at most,
// and no text it sent starts a line of its own. The stranger is a bare
// connection, so that only the server's lines are measured; each id comes
// from its own address.
TEST_F(ZoneReconnectTest, AStrangersTenThousandMessagesOfAnyIdWriteAFewKBOfLog) {
    voktest::ManualClock clock;
    onTick = [&clock] { clock.Advance(1); };
    Boot();
    // Answers leave at the next step, so that each burst's end is seen at once.
    net->Listener().m_sendInterval = 0;
    const unsigned ids[] = {0,  1,  5,  6,  14, 15, 16, 20, 21, 23,  34,  40,  42,  48,  49,  64,  65,  67,  68,
                            69, 70, 71, 73, 74, 75, 76, 77, 114, 118, 122, 125, 126, 127, 132, 145, 166, 168, 171,
                            175, 184, 190, 999};
    constexpr int kMessages = 10000, kBurst = 400;
    auto work = std::make_unique<VokNet::CVokNetMsg>();
    std::unique_ptr<uint8_t[]> scratch(new uint8_t[VokNet::kNetScratchSize]);
    for (size_t row = 0; row < std::size(ids); ++row) {
        const unsigned id = ids[row];
        SCOPED_TRACE(id);
        const uint32_t source = 0x7F000010 + uint32_t(row);
        const uint32_t start = clock.Now();
        std::string said;
        int sent = 0, connections = 0;
        {
            voktest::InstanceLogCapture log;
            while (sent < kMessages) {
                const int fd = vokplat::TcpOpen();
                ASSERT_GE(fd, 0);
                ASSERT_TRUE(vokplat::TcpBindLocal(fd, source, 0));
                int r = vokplat::TcpConnect(fd, 0x7F000001, uint16_t(listenPort));
                ASSERT_TRUE(Until([&] { return r == 1 || (r = vokplat::TcpConnectCheck(fd)) != 0; }));
                ASSERT_EQ(r, 1);
                ++connections;
                VokNet::CNetConnect c;
                ASSERT_TRUE(c.Init(VokNet::NET_STREAM_CLIENT, fd, source, 1, 0x7F000001, uint32_t(listenPort), 1, 8192,
                                   4000000, 4000000, "stranger", work.get(), scratch.get()));
                auto push = [&](unsigned what, bool texts) {
                    work->BNetAddMsgBegin(what);
                    if (what == VokNet::kNetMsgLogin) {
                        work->BNetAddMsgData(0, int(std::strlen(VokNet::kProgramVersion) + 1), VokNet::kProgramVersion, 0);
                        work->BNetAddMsgData(1, int(dataVersion.size() + 1), dataVersion.c_str(), 0);
                    } else if (texts) {
                        const std::string info = ZoneInfo("acc\n[Error] FORGED", "ann\n[Error] FORGED", "pw");
                        work->BNetAddMsgData(0, int(info.size()), info.data(), 0);
                        const std::string text = ZoneText("x\n[Error] FORGED");
                        work->BNetAddMsgData(1, int(text.size()), text.data(), 0);
                    }
                    VokNet::CMsgQueue::PushMsg(c.m_write.queue, *work);
                };
                push(VokNet::kNetMsgLogin, false);
                const int burst = std::min(kBurst, kMessages - sent);
                for (int k = 0; k < burst; ++k) push(id, (sent + k) % 2 == 1);
                sent += burst;
                push(34, false);
                // Until the server answered the time request after the burst,
                // or closed the connection.
                bool closed = false, answered = false;
                ASSERT_TRUE(Until([&] {
                    if (!closed && c.SendStep(true) < 0) closed = true;
                    const int got = closed ? -1 : c.ReadFrames();
                    if (got < 0) closed = true;
                    while (c.m_read.queue.Pop(*work) == 1) answered = answered || work->m_head.id == 34;
                    return closed || answered;
                }));
                vokplat::TcpClose(fd);
            }
            // The interval's count is written once it is over.
            clock.Advance(10001);
            Idle(20);
            said = log.Take();
        }
        const uint32_t intervals = (clock.Now() - start) / 10000 + 1;
        EXPECT_LE(said.size(), size_t(intervals) * 5000u)
            << connections << " connections, " << intervals << " intervals:\n" << said.substr(0, 3000);
        EXPECT_EQ(said.find("\n[Error] FORGED"), std::string::npos);
        EXPECT_EQ(said.find("\n[Error] FORGED"), std::string::npos);
        std::printf("id %u: %zu bytes of log for %d messages on %d connections over %u intervals\n", id, said.size(),
                    kMessages, connections, intervals);
    }
    onTick = nullptr;
}

// A client's messages are taken a budget a tick: a burst of a few ticks'
// worth waits in its own queue, every message of it handled in order, while
// another client's request is answered before the burst is through; a flood
// past what the queue holds closes its connection, and nothing it queued is
// handled after the close.
TEST_F(ZoneReconnectTest, AFloodIsTakenABudgetATickWhileOthersAreServed) {
    struct Row {
        const char* what;
        int sent;
        bool closed;
    } rows[] = {
        {"eight ticks of the budget wait their turn", 8 * 4, false},
        {"past what the queue holds the flooder goes", 300, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        clients.clear();
        Boot("[Gorvane]\nClientMessagesPerTick=4\nReadQueueTicks=8\n");
        ZoneClient& quiet = Connect();
        ASSERT_NE(EnterDirect(quiet, "quiet"), nullptr);
        ZoneClient& flood = Connect();
        ASSERT_NE(EnterDirect(flood, "flood"), nullptr);
        SInstance* own = User("flood")->psActor;
        const int32_t cls = int32_t(rt->ActorClass()), hp = int32_t(voktest::SlotOf("hp")), id = own->uData[0].nData;
        voktest::InstanceLogCapture log;
        for (int k = 1; k <= r.sent; ++k)
            flood.Send(14, cls, {{0, ZoneInt(id)}, {8000, ZoneInt(hp) + ZoneInt(1000 + k)}});
        flood.Step();
        quiet.Send(34, 0, {});
        // Counted from 1000: the actor's own points are below it.
        int last = 1000, most = 0, whenAnswered = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        auto done = [&] { return r.closed ? flood.Lost() && quiet.Count(34) == 1 : last == 1000 + r.sent; };
        bool ordered = true;
        while (!done() && std::chrono::steady_clock::now() < end) {
            Tick();
            const int now = std::max(1000, own->uData[hp].nData);
            ordered = ordered && now >= last;
            most = std::max(most, now - last);
            last = now;
            if (whenAnswered < 0 && quiet.Count(34) == 1) whenAnswered = now;
        }
        Idle(50);
        const std::string said = log.Take();
        EXPECT_TRUE(ordered) << "the flood was taken out of order";
        EXPECT_LE(most, 4) << "more than the budget was taken in one tick";
        EXPECT_EQ(quiet.Count(34), 1u);
        EXPECT_FALSE(quiet.Lost());
        EXPECT_EQ(flood.Lost(), r.closed);
        if (r.closed) {
            // Closed at the message that did not fit: nothing past the queue,
            // nothing after the close.
            EXPECT_LE(own->uData[hp].nData, 1000 + 8 * 4);
        } else {
            EXPECT_EQ(own->uData[hp].nData, 1000 + r.sent) << "part of the burst was lost";
            EXPECT_GE(whenAnswered, 0);
            EXPECT_LT(whenAnswered, 1000 + r.sent) << "the other client waited for the whole burst";
            EXPECT_EQ(ZoneCountOf(said, voktest::U8(u8"一次处理的消息已达上限")), 1u);
        }
    }
}

}  // namespace

namespace {

// The client's own road against this server: it enters by 171, takes its
// actor, answers the heartbeat and logs out.
TEST_F(ZoneEntryTest, TheClientsOwnRoadEntersDirectlyAndLeaves) {
    // A stepped clock, 5 ms a step: the beat and the wait for its answer
    // are counted in steps, never in how long a loaded machine takes them.
    voktest::ManualClock clock;
    Boot("[HeartBeat]\nHeartBeatTime=1\n");
    auto client = std::make_unique<VokD3D::CVokEvent>();
    client->SetNetType(VokD3D::NET_CLIENT);
    client->SetProgramFolder((dir.path() + "/").c_str());
    ASSERT_TRUE(client->LoadUGD(dir.file("g/main.ugd").c_str(), false));
    client->CreateVariableInstance();
    VokNet::CVokNetData& road = VokNet::InstallNetData(*client);
    road.InitNetData();
    std::snprintf(road.m_szAccount, sizeof road.m_szAccount, "%s", "roadie");
    ASSERT_TRUE(road.RequestActor(1, rt->ActorClass()));
    road.m_ndGVSvrIp = 0x7F000001;
    road.m_ndGVSvrPort = uint32_t(listenPort);
    ASSERT_TRUE(road.OpenZoneLink());
    auto step = [&] {
        clock.Advance(5);
        road.ProcessUGDMsg();
        net->CheckHeartBeatNow();
    };
    onTick = step;
    ASSERT_TRUE(Until([&] { return road.GetNetState() == 8 && User("roadie"); })) << road.GetNetState();
    VokD3D::SLineUserInfo* user = User("roadie");
    ASSERT_NE(road.m_psActorInstance, nullptr);
    EXPECT_EQ(road.m_psActorInstance->uData[0].ndData, user->psActor->uData[0].ndData);
    // A probe a beat later, answered by the client's own code.
    bool probed = false;
    EXPECT_TRUE(Until([&] {
        probed = probed || user->ndProbeSent != 0;
        return probed && user->ndProbeSent == 0;
    })) << (probed ? "a probe stayed unanswered" : "no probe went out");
    EXPECT_EQ(user->nRemoved, 0);
    ASSERT_TRUE(road.ClientLogout(1));
    ASSERT_TRUE(Until([&] { return user->nRemoved == 1; }));
    EXPECT_EQ(user->psActor->uData[kZoneNetStateSlot].nData, 63);
    onTick = nullptr;
}

}  // namespace
