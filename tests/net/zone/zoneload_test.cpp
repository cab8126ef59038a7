// A zone server under a crowd: what a leaving user keeps of its sight,
// what its own client is sent of its actor, and the main-server requests
// of a server that has no main server.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/net/zone/visibility/SightWorld.h"
#include "tests/support/TestSupport.h"

namespace {

using VokD3D::SInstance;
using VokD3D::SLineUserInfo;
using voktest::SightWorld;
using voktest::SSentMsg;

class ZoneLoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_loadDir = new voktest::TempDir;
        s_loadWritten = SightWorld::Write(s_loadDir->path());
    }
    static void TearDownTestSuite() {
        delete s_loadDir;
        s_loadDir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_loadWritten); }
    std::unique_ptr<SightWorld> World() {
        auto w = std::make_unique<SightWorld>(s_loadDir->path());
        EXPECT_TRUE(w->loaded);
        return w;
    }
    static inline voktest::TempDir* s_loadDir = nullptr;
    static inline bool s_loadWritten = false;
};

std::vector<uint32_t> LoadListIds(const SLineUserInfo* u) {
    std::vector<uint32_t> out;
    for (auto [id, flags] : SightWorld::List(u)) out.push_back(id);
    return out;
}

TEST_F(ZoneLoadTest, LeavingEmptiesTheVisibleListOnlyOnAStandAloneServer) {
    struct Case {
        const char* name;
        bool onlyStart;
        int disOverTime;
        int abnormal;
        bool emptied;
    };
    const Case cases[] = {
        {"stand-alone, logout", true, 0, 0, true},
        {"stand-alone, loss", true, 0, 1, true},
        {"stand-alone, loss kept for a reconnect", true, 60000, 1, true},
        {"linked, logout", false, 0, 0, false},
        {"linked, loss kept for a reconnect", false, 60000, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = World();
        w->rt->m_bOnlyStart = c.onlyStart;
        w->rt->m_nDisOverTime = c.disOverTime;
        SLineUserInfo* leaver = w->AddUser(0, 0);
        SLineUserInfo* stayer = w->AddUser(1, 1);
        SInstance* beast = w->Make(voktest::kBeast, 2, 2, 10);
        w->net->ModifyInstanceCast();
        ASSERT_EQ(leaver->visible.size(), 2u);
        const std::vector<uint32_t> before = LoadListIds(leaver), stayerSees = LoadListIds(stayer);
        ASSERT_EQ(stayerSees.size(), 2u);

        w->net->NetOut(c.abnormal, leaver->ndClientIp, leaver->ndClientPort);
        EXPECT_EQ(leaver->nRemoved, 1);
        EXPECT_EQ(leaver->visible.empty(), c.emptied);
        if (!c.emptied) EXPECT_EQ(LoadListIds(leaver), before);
        // Only the leaver's own list goes: the others still see its actor,
        // until the actor itself is deleted.
        EXPECT_EQ(LoadListIds(stayer), stayerSees);
        // No 13 goes to a client that has left.
        w->sent.clear();
        w->net->ModifyInstanceCast();
        EXPECT_TRUE(w->Of(leaver->szAccount, VokNet::EMT_DEL_INSTANCE).empty());
        EXPECT_EQ(leaver->visible.empty(), c.emptied);
        // The viewers of the beast no longer count the leaver's list.
        beast->uData[voktest::kSightHp].nData = 9;
        beast->pcModify[voktest::kSightHp] = 1;
        w->sent.clear();
        w->net->ModifyInstanceCast();
        EXPECT_EQ(w->Of(stayer->szAccount, VokNet::EMT_MODIFY_ATTRIB).size(), 1u);
        EXPECT_TRUE(w->Of(leaver->szAccount, VokNet::EMT_MODIFY_ATTRIB).empty());
        // The actor's deletion afterwards finds nothing left to undo.
        const uint32_t leaverId = SightWorld::NetId(leaver->psActor);
        w->rt->DelInstance(leaver->psActor);
        w->rt->FinishDelInstances();
        std::vector<uint32_t> rest = stayerSees;
        std::erase(rest, leaverId);
        EXPECT_EQ(LoadListIds(stayer), rest);
    }
}

// What a user's client was sent of its actor before the own-actor send
// took the server's common send marks: every attribute of net kind 146 or
// 147 of a class that has send masks.
bool FormerOwnActorMarks(SightWorld& w, unsigned cls) {
    const VokD3D::SSubstance& c = w.rt->Substances()[cls];
    if (c.scope == 160 || c.ucLocalOnly) return false;
    if (c.scope == 161 || c.scope == 163)
        for (uint32_t s : {0u, 5u, 7u, 8u, 9u})
            if (c.TypeOf(s) == VokD3D::EDT_ABSENT) return false;
    uint8_t* mask = w.net->SendMask();
    std::memset(mask, 0, w.net->SendMaskSize());
    for (uint32_t j = 0; j < c.nwAttribNum && j < w.net->SendMaskSize(); ++j) {
        if (c.TypeOf(j) == VokD3D::EDT_ABSENT || j >= c.placeKind.size()) continue;
        mask[j] = c.placeKind[j] == 146 || c.placeKind[j] == 147;
    }
    return true;
}

// Message 12's items as the former marks built it, the action slot left
// out when `withoutAction`.
std::vector<uint8_t> FormerOwnActorItems(SightWorld& w, SInstance* actor, bool withoutAction) {
    if (!FormerOwnActorMarks(w, actor->ndSubID)) return {};
    if (withoutAction) w.net->SendMask()[10] = 0;
    VokNet::CVokNetMsg& m = w.net->Msg();
    m.BNetAddMsgBegin(VokNet::EMT_ACTOR_INSTANCE);
    EXPECT_TRUE(w.net->FillMsgFromInstance(actor));
    std::memset(w.net->SendMask(), 0, w.net->SendMaskSize());
    return std::vector<uint8_t>(m.Items(), m.Items() + m.m_head.dataLength);
}

TEST_F(ZoneLoadTest, TheOwnActorMessageIsTheCommonOwnerMarksOnEveryClass) {
    struct Case {
        const char* name;
        unsigned cls;
        int32_t action;
        bool sent;
        // A user's actor is moved by its client, so its action slot is that
        // side's own: the only attribute the common marks leave out of the
        // former message; every other byte is the same.
        bool actionLeftOut;
    };
    const Case cases[] = {
        {"a player: all it had but its movement state", voktest::kPlayer, 0, true, true},
        {"a beast as a user's actor, under an order: its client moves it, all but the action", voktest::kBeast, 65,
         true, true},
        {"a beast as a user's actor, walking: all but the walking", voktest::kBeast, 80, true, true},
        {"a class scoped to its owner: nothing, as before", voktest::kMine, 0, false, false},
        {"an area class without a height: nothing, as before", voktest::kPatch, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = World();
        SInstance* actor = w->Make(c.cls, 3, 4, 10);
        ASSERT_NE(actor, nullptr);
        actor->uData[10].nData = c.action;
        actor->uData[voktest::kSightHp].nData = 77;
        actor->uData[voktest::kSightSecret].nData = 5;
        actor->uData[voktest::kSightCli].nData = 6;
        actor->uData[voktest::kSightSrv].nData = 8;
        // A user whose connection was lost comes back by 171 on a new one,
        // on a server that stands alone (a linked one asks the database).
        w->rt->m_bOnlyStart = true;
        SLineUserInfo* u = w->net->LineUsers().Add("back", "back", "", 0, actor, int32_t(c.cls), 0x7F000001u, 30001);
        ASSERT_NE(u, nullptr);
        u->nRemoved = 1;
        VokNet::CVokNetMsg& m = w->net->Msg();
        m.BNetAddMsgBegin(VokNet::EMT_TAVIK_ACT_ENTER_GV);
        m.m_head.subId = int32_t(w->rt->ActorClass());
        m.BNetAddMsgIntData(0, int32_t(w->rt->ActorIdAttrib()), 0);
        m.BNetAddMsgData(1, 5, "back", 0);
        m.m_clientIp = 0x7F000001u;
        m.m_clientPort = 30002;
        w->net->DispatchSvrMsg();
        EXPECT_EQ(u->nRemoved, 0);
        EXPECT_EQ(u->ndClientPort, 30002u);

        const std::vector<SSentMsg> got = w->Of("back", VokNet::EMT_ACTOR_INSTANCE);
        const std::vector<uint8_t> former = FormerOwnActorItems(*w, actor, false);
        ASSERT_EQ(got.size(), c.sent ? 1u : 0u);
        EXPECT_EQ(former.empty(), !c.sent);
        if (!c.sent) continue;
        EXPECT_EQ(got[0].sub, int32_t(c.cls));
        EXPECT_EQ(got[0].items == former, !c.actionLeftOut);
        EXPECT_EQ(got[0].items, FormerOwnActorItems(*w, actor, c.actionLeftOut));
        EXPECT_EQ(SightWorld::HasSlot(got[0], 10), !c.actionLeftOut);
        // The client's own private attribute goes; one it only sends does not.
        EXPECT_TRUE(SightWorld::HasSlot(got[0], voktest::kSightSecret));
        EXPECT_FALSE(SightWorld::HasSlot(got[0], voktest::kSightCli));
        EXPECT_FALSE(SightWorld::HasSlot(got[0], voktest::kSightSrv));
        // The shared marks are left clear for the next sender.
        for (size_t s = 0; s < w->net->SendMaskSize(); ++s) ASSERT_EQ(w->net->SendMask()[s], 0) << s;
    }
}

}  // namespace

// A server makes its links (and so its send masks) before it loads its
// game: the masks then follow the classes loaded, and a user entering gets
// its actor and sees the others.
TEST_F(ZoneLoadTest, MasksMadeBeforeTheGameIsLoadedFollowItsClasses) {
    auto rt = std::make_unique<VokD3D::CVokEvent>();
    rt->SetNetType(VokD3D::NET_ZONE_SERVER);
    VokNet::CVokNetData& net = VokNet::InstallNetData(*rt);
    net.InitSubAttrSendType();
    EXPECT_FALSE(net.HasSendMasks(voktest::kPlayer));
    ASSERT_TRUE(rt->LoadUGD((s_loadDir->path() + "/g/main.ugd").c_str(), false));
    rt->CreateVariableInstance();
    EXPECT_TRUE(net.HasSendMasks(voktest::kPlayer));
    EXPECT_TRUE(net.HasSendMasks(voktest::kBeast));
    EXPECT_FALSE(net.HasSendMasks(voktest::kMine));
    EXPECT_FALSE(net.HasSendMasks(voktest::kPatch));
    VokD3D::SInstance* beast = rt->CreateInstance(voktest::kBeast, 0, nullptr, nullptr, -1, 0);
    ASSERT_NE(beast, nullptr);
    rt->FiniAddInstance(beast);
    EXPECT_TRUE(net.MakeSvrAttrSendState(beast, VokNet::EAST_PUBLIC_ALL));
    EXPECT_EQ(net.SendMask()[voktest::kSightHp], 1);
    std::memset(net.SendMask(), 0, net.SendMaskSize());
}

// A ring's storage follows its backlog while traffic goes on: a burst
// grows it, and once the backlog has stayed small for a while the ring
// goes back to about twice that backlog, records whole and in order.
TEST(ZoneLoadRing, StorageFollowsTheBacklogWhileTrafficGoesOn) {
    using VokNet::CMsgQueue;
    CMsgQueue q;
    ASSERT_TRUE(q.Create(4000000, "busy"));
    auto in = std::make_unique<VokNet::CVokNetMsg>(), out = std::make_unique<VokNet::CVokNetMsg>();
    uint32_t pushed = 0, popped = 0;
    auto push = [&](int bytes) {
        std::vector<uint8_t> body(static_cast<size_t>(bytes), static_cast<uint8_t>(pushed));
        std::memcpy(body.data(), &pushed, 4);
        in->BNetAddMsgBegin(100);
        in->BNetAddMsgData(0, bytes, body.data(), 0);
        ASSERT_TRUE(CMsgQueue::PushMsg(q, *in));
        ++pushed;
    };
    auto drain = [&] {
        while (q.Pop(*out) == 1) {
            uint32_t n = 0;
            std::memcpy(&n, out->Items() + 4, 4);
            ASSERT_EQ(n, popped);
            ++popped;
        }
    };
    // A tick: a few small messages queued, then all sent.
    uint32_t now = 1000;
    auto ticks = [&](int count, int perTick) {
        for (int t = 0; t < count; ++t) {
            for (int k = 0; k < perTick; ++k) push(60);
            drain();
            now += 50;
            q.ReleaseIfIdle(now);
        }
    };
    ticks(10, 4);
    const uint32_t steady = q.Reserved();
    EXPECT_LE(steady, VokNet::kMsgQueueKeptStorage);

    // A burst of 600 KB (the crowd an entering user sees at once).
    for (int k = 0; k < 600; ++k) push(1000);
    const uint32_t burst = q.Reserved();
    EXPECT_GE(burst, 600000u);
    drain();
    // Traffic goes on: the ring is never quiet, so only the backlog can
    // tell it to shrink; within two windows it has.
    ticks(int(2 * VokNet::kMsgQueueIdleMs / 50) + 1, 4);
    EXPECT_LE(q.Reserved(), VokNet::kMsgQueueKeptStorage);
    EXPECT_EQ(popped, pushed);

    // A backlog that stays large keeps its storage: one that would not
    // fit a quarter of it is not worth a move.
    for (int k = 0; k < 100; ++k) push(1000);
    const uint32_t held = q.Reserved();
    for (int t = 0; t < int(3 * VokNet::kMsgQueueIdleMs / 50); ++t) {
        for (int k = 0; k < 40; ++k) {
            ASSERT_EQ(q.Pop(*out), 1);
            uint32_t n = 0;
            std::memcpy(&n, out->Items() + 4, 4);
            ASSERT_EQ(n, popped);
            ++popped;
        }
        for (int k = 0; k < 40; ++k) push(1000);
        now += 50;
        q.ReleaseIfIdle(now);
    }
    EXPECT_EQ(q.Reserved(), held);
    drain();
    EXPECT_EQ(popped, pushed);
}
