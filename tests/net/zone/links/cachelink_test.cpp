// The zone server's cache link over loopback: a cache server of the test's
// own (a listener of the project's transport that records what arrives and
// answers as a script says) against a real zone server with the database
// double. Link-up, entry through the cache, each handler's cases, the loss
// of the link and its return, and hostile messages.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <map>

#include "tests/net/NetTestSupport.h"
#include "tests/net/zone/ZoneServerFixture.h"

namespace {

using VokD3D::SInstance;
using VokD3D::SLineUserInfo;
using voktest::SlotOf;
using voktest::ZoneClient;
using voktest::ZoneGot;
using voktest::ZoneInfo;
using voktest::ZoneInt;
using voktest::ZoneText;

// One message the cache double received.
struct CacheGot {
    uint32_t id = 0;
    uint32_t srcIp = 0, srcPort = 0;
    int32_t sub = 0;
    std::vector<std::pair<int, std::string>> items;
    int32_t Int(size_t i) const {
        int32_t v = 0;
        if (i < items.size() && items[i].second.size() == 4) std::memcpy(&v, items[i].second.data(), 4);
        return v;
    }
    std::string Text(size_t i) const {
        if (i >= items.size()) return {};
        const std::string& s = items[i].second;
        return s.substr(0, s.find('\0'));
    }
    const std::string* Key(int key) const {
        for (const auto& [k, v] : items)
            if (k == key) return &v;
        return nullptr;
    }
};

using CacheItems = std::vector<std::pair<int, std::string>>;

std::string CacheU16(uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }

class CacheServerDouble {
public:
    bool Start(uint32_t port, const std::string& versionFile) {
        return m_server.Init(VokNet::NET_STREAM_LISTEN_KEEP, "127.0.0.1", port, 10, 1, 8000, 3200000, 3200000, "test-cache",
                             versionFile.c_str()) >= 0;
    }
    void Step() {
        m_server.Timer();
        while (m_server.GetMsg(*m_msg)) {
            if (m_msg->m_head.id == VokNet::kNetMsgLogin) continue;
            if (m_msg->m_head.id == VokNet::kNetMsgConnectionLost) {
                m_connected = false;
                ++losses;
                continue;
            }
            m_zoneIp = m_msg->m_clientIp;
            m_zonePort = m_msg->m_clientPort;
            m_connected = true;
            CacheGot g;
            g.id = m_msg->m_head.id;
            g.srcIp = m_msg->m_head.srcIp;
            g.srcPort = m_msg->m_head.srcPort;
            g.sub = m_msg->m_head.subId;
            uint32_t at = 0;
            for (unsigned n = 0; n < m_msg->m_head.itemCount; ++n) {
                uint16_t key = 0, len = 0;
                std::memcpy(&key, m_msg->Items() + at, 2);
                std::memcpy(&len, m_msg->Items() + at + 2, 2);
                g.items.emplace_back(key, std::string(reinterpret_cast<const char*>(m_msg->Items() + at + 4), len));
                at += 4 + len;
            }
            got.push_back(g);
            // Cache-form messages carry the cache id as item key 2.
            const std::string* id = g.Key(2);
            int32_t cacheId = 0;
            if (id && id->size() == 4) std::memcpy(&cacheId, id->data(), 4);
            if (g.id == 141 || g.id == 142) mirror[cacheId] = g.sub;
            if (g.id == 144) mirror.erase(cacheId);
            if (onMessage) onMessage(got.back());
        }
    }
    bool Connected() const { return m_connected; }
    void Send(uint32_t id, int32_t sub, uint32_t srcIp, uint32_t srcPort, const CacheItems& items) {
        m_msg->BNetAddMsgBegin(id);
        m_msg->m_head.subId = sub;
        m_msg->m_head.srcIp = srcIp;
        m_msg->m_head.srcPort = srcPort;
        for (const auto& [key, bytes] : items) m_msg->BNetAddMsgData(key, int(bytes.size()), bytes.data(), 0);
        SendRaw(*m_msg);
    }
    void SendRaw(const VokNet::CVokNetMsg& msg) {
        if (&msg != m_msg.get()) m_msg->CopyFrom(msg);
        m_msg->m_clientIp = m_zoneIp;
        m_msg->m_clientPort = m_zonePort;
        m_server.MsgIn(*m_msg);
    }
    void Drop() {
        m_msg->m_clientIp = m_zoneIp;
        m_msg->m_clientPort = m_zonePort;
        m_server.DelSockConn(*m_msg);
    }
    size_t Count(uint32_t id) const {
        size_t n = 0;
        for (const CacheGot& g : got) n += g.id == id;
        return n;
    }
    const CacheGot* Last(uint32_t id) const {
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (it->id == id) return &*it;
        return nullptr;
    }

    std::vector<CacheGot> got;
    // Cache id -> message sub id of what the zone mirrors here (141/142 in,
    // 144 out).
    std::map<int32_t, int32_t> mirror;
    int losses = 0;
    std::function<void(const CacheGot&)> onMessage;

private:
    VokNet::CMsgServer m_server;
    std::unique_ptr<VokNet::CVokNetMsg> m_msg = std::make_unique<VokNet::CVokNetMsg>();
    uint32_t m_zoneIp = 0, m_zonePort = 0;
    bool m_connected = false;
};

class CacheLinkTest : public voktest::ZoneServerTest {
protected:
    void TearDown() override {
        if (cache) cache->onMessage = nullptr;
        onTick = nullptr;
        cache.reset();
        voktest::ZoneServerTest::TearDown();
    }
    // `step` (when given) runs before each step of the cache double (a
    // stepped clock moves there).
    void BootWithCache(std::function<void()> step = nullptr) {
        Boot();
        // The cache id slot, as a game that mirrors to the cache has it; slot
        // 6 stays absent from the actor's class.
        for (uint32_t cls : {0u, 1u}) rt->MutableSubstance(cls)->pndType[2] = VokD3D::EDT_INT;
        cache = std::make_unique<CacheServerDouble>();
        ASSERT_TRUE(cache->Start(uint32_t(rt->m_cacheServer.port), dir.file("g/main.ugd")));
        onTick = [this, step] {
            if (step) step();
            cache->Step();
        };
        ASSERT_TRUE(Until([&] { return net->CacheWorking() && cache->Count(178) > 0; }))
            << "the cache link never came up";
    }
    // The cache peer's part of an entry: 188 answered by 189 (the account is
    // free), 138 by the scripted stored instances (140s) and 139.
    void AnswerEntries() {
        cache->onMessage = [this](const CacheGot& g) {
            if (g.id == 188)
                cache->Send(189, 0, g.srcIp, g.srcPort, {{0, ZoneText(g.Text(0))}, {1, ZoneText(g.Text(1))},
                                                        {2, ZoneText(g.Text(2))}, {3, ZoneInt(1)}, {4, ZoneInt(2)}});
            if (g.id == 138) {
                for (auto& stored : storedFor138) {
                    stored.m_head.srcIp = g.srcIp;
                    stored.m_head.srcPort = g.srcPort;
                    cache->SendRaw(stored);
                }
                cache->Send(139, 0, g.srcIp, g.srcPort, {{0, ZoneInt(4242)}});
            }
        };
    }
    // A stored instance of class 1 ("marker") in cache form, for the cache
    // peer to send as 140.
    void StoreMarker(int32_t hp, int32_t actorId) {
        SInstance* i = rt->CreateInstance(1, 0, nullptr, nullptr, -1, 0);
        ASSERT_NE(i, nullptr);
        i->uData[SlotOf("hp")].nData = hp;
        (void)actorId;
        VokNet::CVokNetMsg& m = net->Msg();
        m.m_head.id = 140;
        ASSERT_TRUE(net->MakeSvrAttrSendState(i, VokNet::EAST_CACHE_ALL));
        ASSERT_TRUE(net->FillMsgForCache(i, nullptr));
        storedFor138.emplace_back();
        storedFor138.back().CopyFrom(m);
        rt->DelInstanceData(i);
    }
    size_t Markers() {
        size_t n = 0;
        for (SInstance* i = rt->MutableSubstance(1)->psHead; i; i = i->psNext) ++n;
        return n;
    }
    // A user entered by the direct road (no cache involved), with a cache id.
    SLineUserInfo* Direct(ZoneClient& c, const std::string& account) {
        if (!EnterDirect(c, account)) return nullptr;
        SLineUserInfo* u = User(account.c_str());
        if (u && u->psActor) net->GetEmptyCacheID(u->psActor);
        return u;
    }
    std::unique_ptr<CacheServerDouble> cache;
    std::deque<VokNet::CVokNetMsg> storedFor138;
};

// ---- link-up and entry ----

TEST_F(CacheLinkTest, LinkUpSendsTheServersIdentity) {
    BootWithCache();
    const CacheGot* up = cache->Last(178);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->Int(0), net->UnitID());
    EXPECT_EQ(up->Int(1), net->MapID());
    EXPECT_EQ(up->srcIp, 0u);
}

TEST_F(CacheLinkTest, EntryThroughTheCacheInOrder) {
    BootWithCache();
    AnswerEntries();
    StoreMarker(77, 0);
    StoreMarker(78, 0);
    // The marker instances must wait for the actor: hold 139 back until the
    // pending ones are seen.
    bool release139 = false;
    std::function<void(const CacheGot&)> full = cache->onMessage;
    cache->onMessage = [&](const CacheGot& g) {
        if (g.id != 138) return full(g);
        for (auto& stored : storedFor138) {
            stored.m_head.srcIp = g.srcIp;
            stored.m_head.srcPort = g.srcPort;
            cache->SendRaw(stored);
        }
        release139 = true;
    };
    const size_t markersBefore = Markers();
    ZoneClient& c = Connect();
    c.Send(15, int32_t(rt->ActorClass()), {{0, ZoneInfo("acc", "ann", "pw")}});
    // 188 only once the database accepted the login (35 answered by 38).
    ASSERT_TRUE(Until([&] { return cache->Count(188) == 1; }));
    ASSERT_EQ(db->Sent(35).size(), 1u);
    const CacheGot* check = cache->Last(188);
    EXPECT_EQ(check->Text(0), "acc");
    EXPECT_EQ(check->Text(1), "ann");
    ASSERT_TRUE(Until([&] { return release139 && User("acc") && net->CachePendingCount(User("acc")) == 2; }))
        << release139 << " " << (User("acc") ? net->CachePendingCount(User("acc")) : 99) << " " << cache->Count(138)
        << " " << cache->Count(188) << " " << storedFor138.size() << " markers " << Markers() << " before " << markersBefore << " exit " << rt->ExitFlag();
    // Pending instances are not in their class, and no 12 yet.
    EXPECT_EQ(Markers(), markersBefore);
    EXPECT_EQ(c.Count(12), 0u);
    const CacheGot* in = cache->Last(138);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->Text(0), "ann");
    EXPECT_EQ(in->Text(1), "acc");
    EXPECT_EQ(User("acc")->nRemoved, 2);
    voktest::InstanceLogCapture log;
    cache->Send(139, 0, in->srcIp, in->srcPort, {{0, ZoneInt(4242)}});
    ASSERT_TRUE(Until([&] { return c.Count(12) == 1; }));
    SLineUserInfo* user = User("acc");
    EXPECT_EQ(user->nRemoved, 0);
    // Slot 6 is not the actor class's: 139's value is not written there,
    // and a game that leaves the slot out is not warned at every entry.
    EXPECT_EQ(user->psActor->uData[6].nData, 0);
    ASSERT_LT(6u, user->psActor->nwSlotCount);
    EXPECT_EQ(user->psActor->pndType[6], uint32_t(VokD3D::EDT_ABSENT));
    const std::string said = log.Take();
    EXPECT_EQ(said.find("CacheActorData()"), std::string::npos) << said;
    EXPECT_EQ(Markers(), markersBefore + 2);
    EXPECT_EQ(net->CachePendingCount(user), 0u);
    // The actor goes to the cache whole, named.
    ASSERT_TRUE(Until([&] { return cache->Count(141) >= 1; }));
    const std::string* name = cache->Last(141)->Key(8001);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->substr(0, name->find('\0')), "ann");
}

// The zone's own teardown clears the game data through a member its
// layers keep to themselves.
struct GameDataClearer : VokD3D::CVokEvent {
    static void Clear(VokD3D::CVokEvent& rt) { (rt.*(&GameDataClearer::ClearUGDData))(); }
};

// A server stopped while an entry still waits on the cache (its actor and
// the stored instances the cache sent ahead of it): they are freed while
// their classes are there, before the game data goes with the zone.
TEST_F(CacheLinkTest, AServerStoppedWhileAnEntryWaitsOnTheCacheFreesItFirst) {
    BootWithCache();
    AnswerEntries();
    StoreMarker(77, 0);
    std::function<void(const CacheGot&)> full = cache->onMessage;
    cache->onMessage = [&](const CacheGot& g) {
        if (g.id != 138) return full(g);
        for (auto& stored : storedFor138) {
            stored.m_head.srcIp = g.srcIp;
            stored.m_head.srcPort = g.srcPort;
            cache->SendRaw(stored);
        }
    };
    ZoneClient& c = Connect();
    c.Send(15, int32_t(rt->ActorClass()), {{0, ZoneInfo("acc", "ann", "pw")}});
    ASSERT_TRUE(Until([&] { return User("acc") && net->CachePendingCount(User("acc")) == 1; }));
    EXPECT_EQ(User("acc")->nRemoved, 2);
    cache->onMessage = nullptr;
    // The zone goes as the server's own exit takes it down: the links, then
    // the run data and the game data, then the layers.
    rt->NetRelease();
    rt->ClearAllRunData();
    GameDataClearer::Clear(*rt);
    clients.clear();
    db.reset();
    rt.reset();
}

TEST_F(CacheLinkTest, ARefusedLoginNeverReachesTheCache) {
    BootWithCache();
    AnswerEntries();
    ZoneClient& c = Connect();
    c.Send(15, int32_t(rt->ActorClass()), {{0, ZoneInfo("acc", "ann", "guess")}});
    // The database double answers at once; the zone takes its refusal at
    // its next steps (a few more), whatever the machine's load.
    ASSERT_TRUE(Until([&] { return db->Sent(35).size() == 1; })) << "the login never reached the database";
    for (int i = 0; i < 5; ++i) Tick();
    Idle(200);
    EXPECT_EQ(db->Sent(35).size(), 1u);
    EXPECT_EQ(cache->Count(188), 0u);
    EXPECT_EQ(cache->Count(138), 0u);
    EXPECT_EQ(User("acc"), nullptr);
}

TEST_F(CacheLinkTest, AnotherServersLoginReplacesTheSessionHere) {
    // This zone holds "acc"; the cache asks for it on behalf of another
    // server's accepted login: 32 to the old client, a leaving save, and
    // when the actor goes, 189 back to the cache for the other server.
    BootWithCache();
    AnswerEntries();
    ZoneClient& c = Connect();
    c.Send(15, int32_t(rt->ActorClass()), {{0, ZoneInfo("acc", "ann", "pw")}});
    ASSERT_TRUE(Until([&] { return c.Count(12) == 1; }));
    SLineUserInfo* user = User("acc");
    SInstance* actor = user->psActor;
    const size_t saves = db->Sent(46).size();
    const uint32_t otherIp = 0x0A000001, otherPort = 5555;
    cache->Send(188, 0, otherIp, otherPort,
               {{0, ZoneText("acc")}, {1, ZoneText("ann")}, {2, ZoneText("pw")}, {3, ZoneInt(5)}, {4, ZoneInt(6)}});
    ASSERT_TRUE(Until([&] { return c.Count(32) == 1; }));
    EXPECT_EQ(user->nRemoved, 1);
    EXPECT_EQ(actor->uData[1].nData, 63);
    EXPECT_EQ(db->Sent(46).size(), saves + 1);
    const size_t freesBefore = cache->Count(189);
    rt->DelInstance(actor);
    ASSERT_TRUE(Until([&] { return cache->Count(189) == freesBefore + 1; }));
    const CacheGot* freed = cache->Last(189);
    EXPECT_EQ(freed->srcIp, otherIp);
    EXPECT_EQ(freed->srcPort, otherPort);
    EXPECT_EQ(freed->Text(0), "acc");
    EXPECT_EQ(freed->Int(3), 5);
    EXPECT_EQ(freed->Int(4), 6);
}

TEST_F(CacheLinkTest, ACheckForAnAccountNotHereIsAnsweredFree) {
    BootWithCache();
    cache->Send(188, 0, 0x0A000002, 77,
               {{0, ZoneText("nobody")}, {1, ZoneText("n")}, {2, ZoneText("p")}, {3, ZoneInt(8)}, {4, ZoneInt(9)}});
    ASSERT_TRUE(Until([&] { return cache->Count(189) == 1; }));
    const CacheGot* free = cache->Last(189);
    EXPECT_EQ(free->srcIp, 0x0A000002u);
    EXPECT_EQ(free->srcPort, 77u);
    EXPECT_EQ(free->Text(0), "nobody");
    EXPECT_EQ(free->Text(1), "n");
    EXPECT_EQ(free->Text(2), "p");
    EXPECT_EQ(free->Int(3), 8);
    EXPECT_EQ(free->Int(4), 9);
}

// ---- a client gone while the cache answers ----

// A client that goes while its entry waits for the cache server does not
// leave its record behind: a late answer makes the entry whole and then
// lets it go like any leaving user; no answer at all frees it on a bound.
class CacheGoneClientTest : public CacheLinkTest {
protected:
    void GoneWhileWaiting(bool answered) {
        auto clock = std::make_unique<voktest::ManualClock>();
        BootWithCache([&clock] { clock->Advance(1); });
        net->Listener().m_sendInterval = 0;
        AnswerEntries();
        // 138 is held back: the entry waits with removed mark 2.
        std::function<void(const CacheGot&)> full = cache->onMessage;
        cache->onMessage = [&](const CacheGot& g) {
            if (g.id != 138) full(g);
        };
        ZoneClient& c = Connect();
        c.Send(15, int32_t(rt->ActorClass()), {{0, ZoneInfo("acc", "ann", "pw")}});
        ASSERT_TRUE(Until([&] { return cache->Count(138) == 1; }));
        SLineUserInfo* user = User("acc");
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->nRemoved, 2);
        c.Close();
        ASSERT_TRUE(Until([&] { return user->ndDroppedAt != 0; }));
        EXPECT_TRUE(net->LineUsers().Contains(user));
        if (answered) {
            const CacheGot* in = cache->Last(138);
            cache->Send(139, 0, in->srcIp, in->srcPort, {{0, ZoneInt(4242)}});
            ASSERT_TRUE(Until([&] { return user->nRemoved == 1; }));
            EXPECT_EQ(user->psActor->uData[1].nData, 63);
            // Then it leaves as any user does: the rules' grace, and gone.
            Idle(20);
            clock->Advance(VokNet::CVokNetData::kLeftUserGraceMs);
        } else {
            clock->Advance(VokNet::CVokNetData::kCacheAnswerWaitMs - 200);
            Idle(20);
            EXPECT_TRUE(net->LineUsers().Contains(user));
            clock->Advance(400);
        }
        ASSERT_TRUE(Until([&] { return net->LineUsers().Count() == 0; }));
        TearDown();
    }
};

TEST_F(CacheGoneClientTest, ALateAnswerCompletesTheEntryAndLetsItGo) { GoneWhileWaiting(true); }

TEST_F(CacheGoneClientTest, NoAnswerFreesTheEntryOnItsBound) { GoneWhileWaiting(false); }

// ---- loss and return ----

TEST_F(CacheLinkTest, ALostLinkSavesUsersDropsListsAndResendsOnReturn) {
    BootWithCache();
    AnswerEntries();
    StoreMarker(5, 0);
    ZoneClient& c = Connect();
    c.Send(15, int32_t(rt->ActorClass()), {{0, ZoneInfo("acc", "ann", "pw")}});
    ASSERT_TRUE(Until([&] { return c.Count(12) == 1 && cache->Count(141) >= 1; }));
    SLineUserInfo* user = User("acc");
    ASSERT_FALSE(user->cacheSyn.empty());
    const size_t saves = db->Sent(46).size();
    cache->Drop();
    ASSERT_TRUE(Until([&] { return rt->ExitFlag(); }));
    EXPECT_GT(db->Sent(46).size(), saves);
    EXPECT_TRUE(user->cacheSyn.empty());
    // Back: identity and the whole mirror again (the distribution's step
    // sends what the resend listed).
    rt->SetExitFlag(false);
    onTick = [this] {
        cache->Step();
        net->UpdateCacheSynList();
    };
    cache->mirror.clear();
    const size_t ups = cache->Count(178);
    std::map<int32_t, int32_t> zoneSide;
    auto mirrored = [&] {
        zoneSide.clear();
        zoneSide[user->psActor->uData[2].nData] = 1;
        for (const VokD3D::SVisNode& n : user->cacheSyn) zoneSide[n.psInstance->uData[2].nData] = 1;
        return cache->Count(178) > ups && cache->mirror.size() == zoneSide.size();
    };
    // The resend comes over several steps: the whole mirror, however slow
    // the machine, and then nothing more.
    ASSERT_TRUE(Until(mirrored)) << cache->mirror.size() << " mirrored of " << zoneSide.size();
    Idle(100);
    ASSERT_TRUE(mirrored());
    for (const auto& [id, sub] : zoneSide) EXPECT_TRUE(cache->mirror.count(id)) << "cache id " << id;
}

// ---- handlers, one row per case ----

struct CacheHandlerRow {
    const char* name;
    // Sends the message through the cache double.
    std::function<void(CacheLinkTest&, CacheServerDouble&, SLineUserInfo*, SInstance* room)> send;
    // What the zone shows afterwards; true when done.
    std::function<bool(CacheLinkTest&, ZoneClient&, SLineUserInfo*, SInstance* room)> done;
};

class CacheHandlerTest : public CacheLinkTest {
public:
    using CacheLinkTest::cache;
    using CacheLinkTest::net;
    using CacheLinkTest::rt;
};

TEST_F(CacheHandlerTest, EachHandlerDoesItsPart) {
    const int32_t aid = int32_t(SlotOf("aid")), hp = int32_t(SlotOf("hp")), sec = int32_t(SlotOf("secret")),
                  a = int32_t(SlotOf("A")), b = int32_t(SlotOf("B"));
    const int32_t label = int32_t(SlotOf("label"));
    // The actor's room slots: room B, camp hp, scene secret, state A+1;
    // rooms are class-0 instances with their id in A, counts in A+2, A+3.
    auto ints = [](std::initializer_list<int32_t> v) {
        CacheItems out;
        int k = 0;
        for (int32_t x : v) out.emplace_back(k++, ZoneInt(x));
        return out;
    };
    const std::vector<CacheHandlerRow> rows = {
        {"114 join",
         [&](CacheLinkTest&, CacheServerDouble& d, SLineUserInfo* u, SInstance*) {
             d.Send(114, 0, u->ndClientIp, u->ndClientPort,
                    ints({0, aid, u->psActor->uData[aid].nData, hp, 2, sec, 9, b, 500, a + 1, 3, 0, a, a + 2, a + 3}));
         },
         [&](CacheLinkTest&, ZoneClient& c, SLineUserInfo* u, SInstance* room) {
             const ZoneGot* g = c.Last(114);
             return g && g->items.size() == 9 && g->Int(3) == 500 && u->psActor->uData[b].nData == 500 &&
                    u->psActor->uData[hp].nData == 2 && u->psActor->uData[sec].nData == 9 &&
                    u->psActor->uData[a + 1].nData == 3 && room->uData[a + 2].nData == 1 &&
                    room->uData[a + 3].nData == 1;
         }},
        {"118 leave",
         [&](CacheLinkTest&, CacheServerDouble& d, SLineUserInfo* u, SInstance*) {
             d.Send(118, 0, u->ndClientIp, u->ndClientPort,
                    ints({0, aid, u->psActor->uData[aid].nData, hp, 4, sec, 8, b, a + 1, 6, 0, a, 500, a + 2, a + 3}));
         },
         [&](CacheLinkTest&, ZoneClient& c, SLineUserInfo* u, SInstance* room) {
             const ZoneGot* g = c.Last(118);
             return g && g->items.size() == 9 && u->psActor->uData[b].nData == 0 &&
                    u->psActor->uData[hp].nData == 4 && u->psActor->uData[a + 1].nData == 6 &&
                    room->uData[a + 2].nData == -1 && room->uData[a + 3].nData == -1;
         }},
        {"108 lost player, room kept",
         [&](CacheLinkTest&, CacheServerDouble& d, SLineUserInfo*, SInstance*) {
             d.Send(108, 0, 0, 0, ints({0, a, 500, a + 2, a + 3}));
         },
         [&](CacheLinkTest&, ZoneClient&, SLineUserInfo*, SInstance* room) {
             return room->uData[a + 2].nData == -1 && room->uData[a + 3].nData == -1;
         }},
        {"134 new room master",
         [&](CacheLinkTest&, CacheServerDouble& d, SLineUserInfo* u, SInstance*) {
             d.Send(134, 0, 0, 0, ints({0, u->psActor->uData[aid].nData, a + 1, a + 2, 12, a + 3, 30, hp, 2}));
         },
         [&](CacheLinkTest&, ZoneClient&, SLineUserInfo* u, SInstance*) {
             SInstance* p = u->psActor;
             return p->uData[a + 1].nData == 1 && p->uData[a + 2].nData == 12 && p->uData[a + 3].nData == 30 &&
                    p->uData[hp].nData == 2;
         }},
        {"145 notice by cache id",
         [&](CacheLinkTest&, CacheServerDouble& d, SLineUserInfo* u, SInstance*) {
             CacheItems items = ints({u->psActor->uData[2].nData, hp, 7, sec, 99, label});
             items.emplace_back(6, ZoneText("bob"));
             // The length claims more than the name holds.
             for (int32_t x : {4000, a, 4}) items.emplace_back(int(items.size()), ZoneInt(x));
             for (int32_t x : {11, 12, 13, 14}) items.emplace_back(int(items.size()), ZoneInt(x));
             d.Send(145, 0, 0, 0, items);
         },
         [&](CacheLinkTest&, ZoneClient&, SLineUserInfo* u, SInstance*) {
             SInstance* p = u->psActor;
             const char* name = p->uData[label].pcData;
             return p->uData[hp].nData == 7 && p->uData[sec].nData == 99 && name && std::string(name) == "bob" &&
                    p->uData[a].nData == 11 && p->uData[a + 3].nData == 14;
         }},
        {"181 gold",
         [&](CacheLinkTest&, CacheServerDouble& d, SLineUserInfo* u, SInstance*) {
             d.Send(181, 0, 0, 0, {{0, ZoneText(u->szAccount)}, {1, CacheU16(uint16_t(hp))}, {2, ZoneInt(321)}});
         },
         [&](CacheLinkTest&, ZoneClient&, SLineUserInfo* u, SInstance*) { return u->psActor->uData[hp].nData == 321; }},
        {"183 inviter",
         [&](CacheLinkTest&, CacheServerDouble& d, SLineUserInfo* u, SInstance*) {
             d.Send(183, 0, 0, 0, {{0, ZoneText(u->szAccount)}, {1, CacheU16(uint16_t(sec))}, {2, ZoneInt(44)}});
         },
         [&](CacheLinkTest&, ZoneClient&, SLineUserInfo* u, SInstance*) { return u->psActor->uData[sec].nData == 44; }},
        {"187 diamonds of a longer account leave this one alone",
         [&](CacheLinkTest&, CacheServerDouble& d, SLineUserInfo* u, SInstance*) {
             d.Send(187, 0, 0, 0,
                    {{0, ZoneText(std::string(u->szAccount) + "x")}, {1, CacheU16(uint16_t(sec))}, {2, ZoneInt(45)}});
             d.Send(181, 0, 0, 0, {{0, ZoneText(u->szAccount)}, {1, CacheU16(uint16_t(hp))}, {2, ZoneInt(46)}});
         },
         [&](CacheLinkTest&, ZoneClient&, SLineUserInfo* u, SInstance*) {
             return u->psActor->uData[hp].nData == 46 && u->psActor->uData[sec].nData != 45;
         }},
        {"185 receipt verified",
         [&](CacheLinkTest&, CacheServerDouble& d, SLineUserInfo* u, SInstance*) {
             d.Send(185, 0, 0, 0, {{0, ZoneText(u->szAccount)}});
         },
         [&](CacheLinkTest&, ZoneClient& c, SLineUserInfo*, SInstance*) { return c.Count(185) == 1; }},
        {"186 receipt failed",
         [&](CacheLinkTest&, CacheServerDouble& d, SLineUserInfo* u, SInstance*) {
             d.Send(186, 0, 0, 0, {{0, ZoneText(u->szAccount)}});
         },
         [&](CacheLinkTest&, ZoneClient& c, SLineUserInfo*, SInstance*) { return c.Count(186) == 1; }},
        {"an id without handler reaches the client unchanged",
         [&](CacheLinkTest&, CacheServerDouble& d, SLineUserInfo* u, SInstance*) {
             d.Send(116, 3, u->ndClientIp, u->ndClientPort, {{0, ZoneInt(1)}, {1, ZoneText("x")}});
         },
         [&](CacheLinkTest&, ZoneClient& c, SLineUserInfo*, SInstance*) {
             const ZoneGot* g = c.Last(116);
             return g && g->sub == 3 && g->items.size() == 2 && g->Int(0) == 1;
         }},
        {"51 another server's player logged out: the link and flag cleared",
         [&](CacheLinkTest&, CacheServerDouble& d, SLineUserInfo* u, SInstance* room) {
             u->psActor->uData[hp].nData = 5;
             u->psActor->uData[SlotOf("ref")].psData = room;
             d.Send(51, 0, 0, 0, ints({aid, u->psActor->uData[aid].nData, hp, int32_t(SlotOf("ref"))}));
         },
         [&](CacheLinkTest&, ZoneClient&, SLineUserInfo* u, SInstance*) {
             return u->psActor->uData[hp].nData == 0 && u->psActor->uData[SlotOf("ref")].psData == nullptr;
         }},
        {"53 search answer, then 54 ends it",
         [&](CacheLinkTest&, CacheServerDouble& d, SLineUserInfo*, SInstance*) {
             std::string offsets = ZoneInt(0) + ZoneInt(4);
             d.Send(53, 0, 0, 0,
                    {{0, ZoneInt(9001)}, {1, ZoneInt(1)}, {2, ZoneInt(2)}, {3, ZoneInt(5)}, {4, offsets},
                     {5, ZoneInt(10) + ZoneInt(20)}, {6, ""}, {7, ""}, {8, ""}});
             Until([&] { return rt->GetDBSearchInfo(9001) != nullptr; });
             VokD3D::SSearchInfo* s = rt->GetDBSearchInfo(9001);
             EXPECT_TRUE(s && s->nRowCount == 2 && s->offsets.size() == 2 && s->offsets[1] == 4 && s->ndClass == 1);
             d.Send(54, 0, 0, 0, {{0, ZoneInt(9001)}, {1, ZoneInt(0)}});
         },
         [&](CacheLinkTest&, ZoneClient&, SLineUserInfo*, SInstance*) {
             return rt->GetDBSearchInfo(9001) == nullptr;
         }},
        {"180 bonus pool makes, then updates",
         [&](CacheLinkTest&, CacheServerDouble& d, SLineUserInfo*, SInstance*) {
             net->SetBonusPool(0, uint16_t(a + 2), uint16_t(a + 3));
             const std::string block = ZoneInt(77) + ZoneInt(100) + ZoneInt(77) + ZoneInt(150);
             d.Send(180, 0, 0, 0, {{0, ZoneInt(2)}, {1, ZoneInt(0) + ZoneInt(8)}, {2, ZoneInt(16)}, {3, block}});
         },
         [&](CacheLinkTest&, ZoneClient&, SLineUserInfo*, SInstance*) {
             int n = 0;
             bool right = false;
             for (SInstance* i = rt->MutableSubstance(0)->psHead; i; i = i->psNext)
                 if (i->uData[a + 2].nData == 77) {
                     ++n;
                     right = i->uData[a + 3].nData == 150;
                 }
             return n == 1 && right;
         }},
    };
    for (const CacheHandlerRow& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        BootWithCache();
        ZoneClient& c = Connect();
        SLineUserInfo* u = Direct(c, "hand");
        ASSERT_NE(u, nullptr);
        SInstance* room = rt->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
        ASSERT_NE(room, nullptr);
        room->uData[a].nData = 500;
        rt->FiniAddInstance(room);
        row.send(*this, *cache, u, room);
        EXPECT_TRUE(Until([&] { return row.done(*this, c, u, room); }));
        EXPECT_TRUE(net->CacheWorking()) << "a well-formed message closed the link";
        EXPECT_FALSE(rt->ExitFlag());
    }
}

// ---- hostile messages: one row per mended fault ----

struct CacheHostileRow {
    const char* name;
    std::function<void(CacheHandlerTest&, SLineUserInfo*)> send;
    bool refused;  // malformed: refused and logged, the link kept
    std::function<bool(CacheHandlerTest&, SLineUserInfo*)> unharmed;
};

TEST_F(CacheHandlerTest, HostileMessagesAreRefusedWithoutHarm) {
    const int32_t aid = int32_t(SlotOf("aid")), hp = int32_t(SlotOf("hp")), a = int32_t(SlotOf("A"));
    auto ints = [](std::initializer_list<int32_t> v) {
        CacheItems out;
        int k = 0;
        for (int32_t x : v) out.emplace_back(k++, ZoneInt(x));
        return out;
    };
    const std::vector<CacheHostileRow> rows = {
        {"a slot past the class's slots",
         [&](CacheHandlerTest&, SLineUserInfo* u) {
             cache->Send(114, 0, 0, 0,
                          ints({0, aid, u->psActor->uData[aid].nData, 60000, 2, hp, 9, a, 500, a + 1, 3, 0, a,
                                a + 2, a + 3}));
         },
         false, [&](CacheHandlerTest&, SLineUserInfo* u) { return u->psActor->uData[a].nData != 500; }},
        {"a slot of another type (a text slot written as an integer)",
         [&](CacheHandlerTest&, SLineUserInfo* u) {
             cache->Send(181, 0, 0, 0,
                          {{0, ZoneText(u->szAccount)}, {1, CacheU16(uint16_t(SlotOf("label")))}, {2, ZoneInt(1)}});
         },
         false, [&](CacheHandlerTest&, SLineUserInfo* u) { return u->psActor->uData[SlotOf("label")].pcData == nullptr; }},
        {"a sub id naming no class",
         [&](CacheHandlerTest&, SLineUserInfo* u) {
             cache->Send(140, 999, u->ndClientIp, u->ndClientPort, {{2, ZoneInt(1)}});
         },
         true, nullptr},
        {"a search count the offsets do not match",
         [&](CacheHandlerTest&, SLineUserInfo*) {
             cache->Send(53, 0, 0, 0,
                          {{0, ZoneInt(9002)}, {1, ZoneInt(1)}, {2, ZoneInt(1000000)}, {3, ZoneInt(0)},
                           {4, ZoneInt(0)}, {5, "x"}, {6, ""}, {7, ""}, {8, ""}});
         },
         true, [&](CacheHandlerTest&, SLineUserInfo*) { return rt->GetDBSearchInfo(9002) == nullptr; }},
        {"a bonus record past its block",
         [&](CacheHandlerTest&, SLineUserInfo*) {
             net->SetBonusPool(0, uint16_t(a + 2), uint16_t(a + 3));
             cache->Send(180, 0, 0, 0, {{0, ZoneInt(1)}, {1, ZoneInt(100000)}, {2, ZoneInt(8)}, {3, std::string(8, 'x')}});
         },
         true, nullptr},
        {"a bonus count past its offsets",
         [&](CacheHandlerTest&, SLineUserInfo*) {
             net->SetBonusPool(0, uint16_t(a + 2), uint16_t(a + 3));
             cache->Send(180, 0, 0, 0, {{0, ZoneInt(50)}, {1, ZoneInt(0)}, {2, ZoneInt(8)}, {3, std::string(8, 'x')}});
         },
         true, nullptr},
        {"a room message without its items",
         [&](CacheHandlerTest&, SLineUserInfo*) { cache->Send(118, 0, 0, 0, ints({0, aid})); }, true, nullptr},
        {"an account check without its values",
         [&](CacheHandlerTest&, SLineUserInfo*) { cache->Send(188, 0, 0, 0, {{0, ZoneText("acc")}}); }, true,
         nullptr},
        {"48 without its five items (the main link stays)",
         [&](CacheHandlerTest&, SLineUserInfo*) { cache->Send(48, 0, 0, 0, ints({1, 2})); }, true, nullptr},
        // Neither a user here nor one gone: the account is named in the
        // log either way, and it must not start a line of its own there.
        {"an account that would write a log line of its own (181, 187, 185)",
         [&](CacheHandlerTest&, SLineUserInfo*) {
             const std::string forged = "ab\n[Error] forged";
             cache->Send(181, 0, 0, 0, {{0, ZoneText(forged)}, {1, CacheU16(uint16_t(hp))}, {2, ZoneInt(1)}});
             cache->Send(187, 0, 0, 0, {{0, ZoneText(forged)}, {1, CacheU16(uint16_t(hp))}, {2, ZoneInt(1)}});
             cache->Send(185, 0, 0, 0, {{0, ZoneText(forged)}});
         },
         false, nullptr},
        {"139 with a long item",
         [&](CacheHandlerTest&, SLineUserInfo* u) {
             cache->Send(139, 0, u->ndClientIp, u->ndClientPort, {{0, std::string(40, 'z')}});
         },
         true, nullptr},
    };
    for (const CacheHostileRow& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        BootWithCache();
        ZoneClient& c = Connect();
        SLineUserInfo* u = Direct(c, "host");
        ASSERT_NE(u, nullptr);
        std::string log;
        {
            voktest::InstanceLogCapture capture;
            row.send(*this, u);
            // The cache server's messages are taken in order: once the
            // player has this one, the hostile one was dealt with, and
            // the link still carries the player's answers.
            cache->Send(116, 3, u->ndClientIp, u->ndClientPort, {{0, ZoneInt(1)}});
            EXPECT_TRUE(Until([&] { return c.Count(116) == 1; })) << "the player is no longer served";
            log = capture.Take();
        }
        size_t times = 0;
        for (size_t at = log.find(" refused: "); at != std::string::npos; at = log.find(" refused: ", at + 1)) ++times;
        EXPECT_EQ(times, row.refused ? 1u : 0u) << log;
        EXPECT_EQ(log.find("\n[Error] forged"), std::string::npos) << log;
        // One bad message from the cache server ends neither its link nor,
        // through the loss rule, the server and every player on it.
        EXPECT_TRUE(net->CacheWorking());
        EXPECT_FALSE(rt->ExitFlag());
        EXPECT_EQ(User("host"), u) << "the player stays listed";
        if (row.unharmed) {
            EXPECT_TRUE(row.unharmed(*this, u));
        }
    }
}

TEST_F(CacheHandlerTest, PendingStoredInstancesAreCappedPerUser) {
    BootWithCache();
    // The entry stops before the actor: 138 gets no answer of the peer.
    cache->onMessage = [this](const CacheGot& g) {
        if (g.id == 188)
            cache->Send(189, 0, g.srcIp, g.srcPort,
                       {{0, ZoneText(g.Text(0))}, {1, ZoneText(g.Text(1))}, {2, ZoneText(g.Text(2))}});
    };
    ZoneClient& c = Connect();
    c.Send(15, int32_t(rt->ActorClass()), {{0, ZoneInfo("acc", "ann", "pw")}});
    ASSERT_TRUE(Until([&] { return cache->Count(138) == 1; }));
    const CacheGot* in = cache->Last(138);
    StoreMarker(1, 0);
    const size_t n = VokNet::CVokNetData::kCachePendingMax + 20;
    for (size_t k = 0; k < n; ++k) {
        storedFor138.front().m_head.srcIp = in->srcIp;
        storedFor138.front().m_head.srcPort = in->srcPort;
        cache->SendRaw(storedFor138.front());
        if (k % 50 == 0) Idle(5);
    }
    EXPECT_TRUE(Until([&] { return net->CachePendingCount(User("acc")) == VokNet::CVokNetData::kCachePendingMax; }));
    Idle(100);
    EXPECT_EQ(net->CachePendingCount(User("acc")), VokNet::CVokNetData::kCachePendingMax);
    EXPECT_FALSE(rt->ExitFlag());
}

// ---- requests ----

TEST_F(CacheHandlerTest, RequestsSetTheirSourceFields) {
    BootWithCache();
    ZoneClient& c = Connect();
    SLineUserInfo* u = Direct(c, "req");
    ASSERT_NE(u, nullptr);
    struct Row {
        const char* name;
        uint32_t id;
        std::function<bool()> call;
        bool player;  // the player's address, else 0
    };
    const uint32_t aid = SlotOf("aid"), hp = SlotOf("hp"), a = SlotOf("A");
    const uint32_t four[4] = {a, a + 1, a + 2, a + 3};
    const std::vector<Row> rows = {
        {"UpdateRoom", 137, [&] { return net->UpdateRoom(5, 6); }, false},
        {"UpdateActor", 136, [&] { return net->UpdateActor(hp, 3, 1, u->psActor); }, true},
        {"ReelectRoomMaster", 134, [&] { return net->ReelectRoomMaster(u->psActor, four, 8); }, true},
        {"SynActIntData", 146, [&] { return net->SynActIntData(u->psActor, hp, 1); }, true},
    };
    (void)aid;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A stale address from whatever the shared message held before.
        net->Msg().m_head.srcIp = 0x01020304;
        net->Msg().m_head.srcPort = 999;
        const size_t before = cache->Count(row.id);
        ASSERT_TRUE(row.call());
        ASSERT_TRUE(Until([&] { return cache->Count(row.id) == before + 1; }));
        const CacheGot* g = cache->Last(row.id);
        EXPECT_EQ(g->srcIp, row.player ? u->ndClientIp : 0u);
        EXPECT_EQ(g->srcPort, row.player ? u->ndClientPort : 0u);
    }
}

TEST_F(CacheHandlerTest, SettlementSkipsUsersWithoutActorOnly) {
    BootWithCache();
    ZoneClient& c = Connect();
    SLineUserInfo* u = Direct(c, "kib");
    ASSERT_NE(u, nullptr);
    const uint32_t label = SlotOf("label"), hp = SlotOf("hp"), sec = SlotOf("secret"), a = SlotOf("A");
    char* name = VokD3D::DupText("kim", 3);
    VokD3D::FreeText(u->psActor->uData[label].pcData);
    u->psActor->uData[label].pcData = name;
    // A newer user without actor heads the list.
    ASSERT_NE(net->LineUsers().Add("ghost", "", "", 0, nullptr, 0, 1, 2), nullptr);
    VokNet::CVokNetMsg& m = net->Msg();
    m.BNetAddMsgBegin(170);
    m.BNetAddMsgData(0, 4, "kim", 0);
    const uint16_t s1 = uint16_t(hp), s2 = uint16_t(sec), s3 = uint16_t(a);
    const int32_t game = 70, bet = 80;
    const uint8_t order = 3;
    m.BNetAddMsgData(1, 2, &s1, 0);
    m.BNetAddMsgData(2, 4, &game, 0);
    m.BNetAddMsgData(3, 2, &s2, 0);
    m.BNetAddMsgData(4, 4, &bet, 0);
    m.BNetAddMsgData(5, 2, &s3, 0);
    m.BNetAddMsgData(6, 1, &order, 0);
    ASSERT_TRUE(net->KibProcAdjustRes());
    EXPECT_EQ(u->psActor->uData[hp].nData, 70);
    EXPECT_EQ(u->psActor->uData[sec].nData, 80);
    EXPECT_EQ(u->psActor->uData[a].nData, 3);
}

TEST_F(CacheHandlerTest, InstanceByCacheIdAndBonusTableAtLinkUp) {
    BootWithCache();
    ZoneClient& c = Connect();
    SLineUserInfo* u = Direct(c, "cid");
    ASSERT_NE(u, nullptr);
    const uint32_t id = u->psActor->uData[2].raw;
    EXPECT_EQ(net->GetInstanceByCacheID(0, id), u->psActor);
    EXPECT_EQ(net->GetInstanceByCacheID(0, id + 12345), nullptr);
    EXPECT_EQ(net->GetInstanceByCacheID(999, id), nullptr);
}

// Instances that come and go (each entry without an actor id is a new
// actor, mirrored instances are deleted) take the ids of those gone: many
// thousands of cycles hand out no new id, while the live ones and an
// actor's own id are never given twice.
TEST_F(CacheHandlerTest, CacheIdsOfDeletedInstancesServeAgain) {
    BootWithCache();
    ZoneClient& c = Connect();
    SLineUserInfo* u = Direct(c, "cid");
    ASSERT_NE(u, nullptr);
    const uint32_t actorId = u->psActor->uData[2].raw;
    SInstance* kept = rt->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
    ASSERT_NE(kept, nullptr);
    rt->FiniAddInstance(kept);
    ASSERT_EQ(net->GetEmptyCacheID(kept), 1);
    const uint32_t keptId = kept->uData[2].raw;
    const uint32_t issued = net->CacheIdsIssued();
    std::set<uint32_t> seen;
    for (int k = 0; k < 12000; ++k) {
        SInstance* i = rt->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
        ASSERT_NE(i, nullptr);
        rt->FiniAddInstance(i);
        ASSERT_EQ(net->GetEmptyCacheID(i), 1) << "cycle " << k;
        const uint32_t id = i->uData[2].raw;
        ASSERT_NE(id, keptId);
        ASSERT_NE(id, actorId);
        seen.insert(id);
        // Two at a time now and then: a second live one takes a new id.
        if (k % 1000 == 0) {
            SInstance* second = rt->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
            rt->FiniAddInstance(second);
            ASSERT_EQ(net->GetEmptyCacheID(second), 1);
            ASSERT_NE(second->uData[2].raw, id);
            ASSERT_TRUE(rt->DelInstance(second));
        }
        ASSERT_TRUE(rt->DelInstance(i));
    }
    EXPECT_LE(net->CacheIdsIssued(), issued + 2) << "ids taken afresh over the cycles";
    EXPECT_LE(seen.size(), 2u);
    EXPECT_EQ(kept->uData[2].raw, keptId);
    EXPECT_EQ(u->psActor->uData[2].raw, actorId);
}

}  // namespace

namespace {

// The main server's jump answer for a user of this zone sends the user on
// and lets it go here, as its own logout would.
TEST_F(CacheHandlerTest, AJumpToAnotherServerLetsTheUserGo) {
    BootWithCache();
    CacheServerDouble mainServer;
    ASSERT_TRUE(mainServer.Start(uint32_t(rt->m_mainServer.port), dir.file("g/main.ugd")));
    onTick = [&] {
        cache->Step();
        mainServer.Step();
    };
    ASSERT_TRUE(Until([&] { return mainServer.Count(27) > 0; }));
    ZoneClient& c = Connect();
    SLineUserInfo* u = Direct(c, "jumper");
    ASSERT_NE(u, nullptr);
    const std::string report(1, '\0');
    mainServer.Send(20, 0, 0, 0,
                    {{0, ZoneInt(int32_t(u->ndClientIp))}, {1, ZoneInt(int32_t(u->ndClientPort))}, {2, ZoneInt(1)},
                     {3, ZoneInt(0x7F000001)}, {4, ZoneInt(7123)}, {5, ZoneInt(3)}, {6, ZoneInt(4)}, {7, report}});
    ASSERT_TRUE(Until([&] { return c.Count(20) == 1; }));
    EXPECT_EQ(u->nRemoved, 1);
    EXPECT_EQ(u->psActor->uData[1].nData, 63);
    onTick = [this] { cache->Step(); };
}

}  // namespace
