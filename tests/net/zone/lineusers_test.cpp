// The zone server's online users: the list itself, whether a net id is a
// user's actor (indexed, against the list's walk) and the release of a
// deleted actor's user, as the movement layer sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <random>
#include <string>
#include <unordered_map>

#include "net/data/VokNetData.h"
// The runtime's instance fixture brings a log capture of its own; the
// resource fixtures of the link tests have another by the same name.
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace {

using VokD3D::SInstance;
using VokD3D::SLineUserInfo;

class LineUsersTest : public voktest::InstanceTest {
protected:
    // The fixture's game with the motion slots in class 0, on a zone server.
    void BootServer() {
        std::string d = game.Description();
        const std::string from = R"({"index": 3})";
        std::string motion = from;
        for (int slot : {2, 4, 7, 8, 9, 12, 13, 14, 21}) motion += R"(, {"index": )" + std::to_string(slot) + "}";
        d.replace(d.find(from), from.size(), motion);
        ASSERT_TRUE(voktest::MakeGameData(dir.path(), d));
        rt = Start(VokD3D::NET_ZONE_SERVER);
        ASSERT_EQ(rt->Substances().size(), 2u);
        net = &VokNet::InstallNetData(*rt);
    }
    SInstance* WithId(unsigned cls, uint32_t id) {
        SInstance* i = Make(*rt, cls);
        i->uData[0].raw = id;
        rt->NoteNetId(i);
        return i;
    }
    SLineUserInfo* Enter(SInstance* actor, const char* account = "acc") {
        return net->LineUsers().Add(account, "name", "pw", 0, actor, int32_t(actor->ndSubID), 0x7F000001, 4000);
    }
    VokNet::CVokNetData* net = nullptr;
};

TEST_F(LineUsersTest, TheListKeepsNewestFirstAndLinksActorsBothWays) {
    BootServer();
    VokNet::CLineUserList& users = net->LineUsers();
    SInstance* a = WithId(0, 1);
    SInstance* b = WithId(0, 2);
    SLineUserInfo* ua = Enter(a, "first");
    SLineUserInfo* ub = Enter(b, "second");
    ASSERT_TRUE(ua && ub);
    EXPECT_EQ(users.Head(), ub);
    EXPECT_EQ(users.Tail(), ua);
    EXPECT_EQ(users.Count(), 2u);
    EXPECT_EQ(a->psLineUser, ua);
    EXPECT_EQ(ua->psActor, a);
    EXPECT_EQ(ua->nReserved, -1);
    // One actor, one user.
    EXPECT_EQ(Enter(a, "again"), nullptr);
    EXPECT_EQ(users.Count(), 2u);

    EXPECT_TRUE(users.Remove(ub));
    EXPECT_EQ(b->psLineUser, nullptr);
    EXPECT_EQ(users.Head(), ua);
    EXPECT_EQ(ua->psPrev, nullptr);
    EXPECT_FALSE(users.Remove(ub));
    SLineUserInfo stranger;
    EXPECT_FALSE(users.Remove(&stranger));
    EXPECT_EQ(users.Count(), 1u);
}

TEST_F(LineUsersTest, ANewNicknameIsWhatTheUserIsFoundBy) {
    BootServer();
    VokNet::CLineUserList& users = net->LineUsers();
    const uint16_t label = uint16_t(voktest::SlotOf("label"));
    SInstance* a = WithId(0, 1);
    a->uData[label].pcData = VokD3D::DupText("ann", 3);
    SLineUserInfo* u = users.Add("acc", "ann", "pw", 0, a, int32_t(a->ndSubID), 0x7F000001, 4000);
    ASSERT_NE(u, nullptr);
    ASSERT_TRUE(net->SetNickname(a, label, "bob"));
    EXPECT_EQ(users.ByActorName("bob"), u);
    EXPECT_EQ(users.ByActorName("ann"), nullptr);
    EXPECT_STREQ(u->szActorName, "bob");
    // And renamed again under the name it has now.
    ASSERT_TRUE(net->SetNickname(a, label, "cid"));
    EXPECT_EQ(users.ByActorName("cid"), u);
    EXPECT_EQ(users.ByActorName("bob"), nullptr);
}

TEST_F(LineUsersTest, LongTextsAreCutWithoutSplittingACharacter) {
    BootServer();
    struct {
        std::string text;
        size_t kept;
    } cases[] = {
        {std::string(63, 'a'), 63},
        {std::string(64, 'a'), 63},
        // A double-byte character across byte 63 stays out whole.
        {std::string(62, 'a') + "\xC4\xE3" + "b", 62},
        {std::string(61, 'a') + "\xC4\xE3" + "b", 63},
    };
    for (const auto& c : cases) {
        SInstance* actor = WithId(0, 9);
        SLineUserInfo* u =
            net->LineUsers().Add(c.text.c_str(), c.text.c_str(), c.text.c_str(), 0, actor, 0, 0, 0);
        ASSERT_TRUE(u);
        EXPECT_EQ(std::string(u->szAccount), c.text.substr(0, c.kept));
        EXPECT_EQ(std::string(u->szActorName), c.text.substr(0, c.kept));
        EXPECT_EQ(std::string(u->szPassword), c.text.substr(0, c.kept));
    }
}

// Random entries, departures, deletions and net-id rewrites: after every
// step the index answers every id as the walk of the list does.
TEST_F(LineUsersTest, IndexAnswersAsTheWalk) {
    BootServer();
    std::mt19937 rng(7);
    std::vector<SInstance*> live;
    VokNet::CLineUserList& users = net->LineUsers();
    for (int step = 0; step < 800; ++step) {
        const unsigned op = rng() % 12;
        if (op < 3 || live.empty()) {
            live.push_back(WithId(rng() % 2, rng() % 12));
        } else if (op < 6) {
            SInstance* i = live[rng() % live.size()];
            if (!i->psLineUser) {
                SLineUserInfo* u = Enter(i);
                ASSERT_TRUE(u);
                u->nRemoved = int32_t(rng() % 3);
            }
        } else if (op < 8) {
            SInstance* i = live[rng() % live.size()];
            i->uData[0].raw = rng() % 12;
            rt->NoteNetId(i);
        } else if (op < 10) {
            const size_t at = rng() % live.size();
            ASSERT_TRUE(rt->DelInstance(live[at]));
            live.erase(live.begin() + long(at));
        } else if (users.Head()) {
            // A user leaves without its actor.
            SLineUserInfo* u = users.Head();
            for (unsigned skip = rng() % users.Count(); skip && u->psNext; --skip) u = u->psNext;
            ASSERT_TRUE(users.Remove(u));
        }
        for (uint32_t id = 0; id < 13; ++id)
            ASSERT_EQ(net->IsLineUserActor(id), users.IsUserActorWalk(id)) << "step " << step << " id " << id;
    }
    EXPECT_GT(users.Count(), 0u);
}

// Random entries, departures, moves, cache ids and marks: every look-up
// (by account, actor name, address, cache id; with and without skipping
// removed users) answers as the walk from the head does.
TEST_F(LineUsersTest, LookUpsAnswerAsTheWalk) {
    BootServer();
    std::mt19937 rng(11);
    VokNet::CLineUserList& users = net->LineUsers();
    const char* const texts[] = {"a", "b", "c", "d"};
    using Accept = VokNet::CLineUserList::Accept;
    auto walk = [&](const std::function<bool(const SLineUserInfo*)>& key, const Accept& accept) {
        for (SLineUserInfo* u = users.Head(); u; u = u->psNext)
            if (key(u) && (!accept || accept(u))) return u;
        return static_cast<SLineUserInfo*>(nullptr);
    };
    const Accept active = [](const SLineUserInfo* u) { return u->nRemoved == 0; };
    for (int step = 0; step < 600; ++step) {
        const unsigned op = rng() % 10;
        SLineUserInfo* some = users.Head();
        for (unsigned skip = users.Count() ? rng() % users.Count() : 0; skip && some && some->psNext; --skip)
            some = some->psNext;
        if (op < 3 || !some) {
            SInstance* actor = WithId(0, rng() % 50);
            actor->uData[2].raw = rng() % 4;
            ASSERT_TRUE(users.Add(texts[rng() % 4], texts[rng() % 4], "pw", 0, actor, 0, 1 + rng() % 2, rng() % 3));
        } else if (op < 4) {
            ASSERT_TRUE(users.Remove(some));
        } else if (op < 6) {
            users.SetAddress(some, 1 + rng() % 2, rng() % 3);
        } else if (op < 8) {
            some->psActor->uData[2].raw = rng() % 4;
            users.NoteCacheId(some);
        } else {
            some->nRemoved = int32_t(rng() % 3);
        }
        for (const Accept& accept : {Accept(), active}) {
            for (const char* t : texts) {
                ASSERT_EQ(users.ByAccount(t, accept),
                          walk([&](const SLineUserInfo* u) { return std::string(u->szAccount) == t; }, accept))
                    << "step " << step;
                ASSERT_EQ(users.ByActorName(t, accept),
                          walk([&](const SLineUserInfo* u) { return std::string(u->szActorName) == t; }, accept))
                    << "step " << step;
            }
            for (uint32_t id = 0; id < 4; ++id)
                ASSERT_EQ(users.ByCacheId(id, accept),
                          walk([&](const SLineUserInfo* u) { return u->psActor->uData[2].ndData == id; }, accept))
                    << "step " << step;
            for (uint32_t ip = 1; ip <= 2; ++ip)
                for (uint32_t port = 0; port < 3; ++port)
                    ASSERT_EQ(users.ByAddress(ip, port, accept),
                              walk([&](const SLineUserInfo* u) { return u->ndClientIp == ip && u->ndClientPort == port; },
                                   accept))
                        << "step " << step;
        }
    }
    EXPECT_GT(users.Count(), 3u);
}

TEST_F(LineUsersTest, ADeletedActorReleasesItsUser) {
    BootServer();
    SInstance* actor = WithId(0, 5);
    SLineUserInfo* u = Enter(actor);
    ASSERT_TRUE(u);
    ASSERT_TRUE(net->IsLineUserActor(5));
    {
        voktest::InstanceLogCapture log;
        ASSERT_TRUE(rt->DelInstance(actor));
        // Still active when its actor went.
        EXPECT_NE(log.Take().find(voktest::U8(u8"删除尚未断线实例：帐号[acc]名字[name]")), std::string::npos);
    }
    EXPECT_EQ(net->LineUsers().Count(), 0u);
    EXPECT_FALSE(net->IsLineUserActor(5));
    EXPECT_FALSE(net->LineUsers().IsUserActorWalk(5));
}

// The movement layer leaves users' actors, and whatever they control, to
// their clients; everything else the server moves itself.
TEST_F(LineUsersTest, MovementAsksTheNetworkLayerWhichInstancesAreUsers) {
    BootServer();
    VokD3D::CVokMove& move = rt->Move();
    uint32_t own = 0, frame = 0;
    int32_t ban = 0;
    move.Init(VokD3D::NET_ZONE_SERVER, rt->Substances().data(), uint32_t(rt->Substances().size()), 0, &own, &frame,
              &ban);
    SInstance* actor = WithId(0, 40);
    SInstance* pet = WithId(0, 41);
    pet->uData[4].nData = 40;
    SInstance* crate = WithId(0, 42);
    SInstance* marker = WithId(1, 40);
    ASSERT_TRUE(Enter(actor));
    struct {
        const char* name;
        SInstance* instance;
        VokD3D::EMoveClass expected;
    } cases[] = {
        {"a user's actor", actor, VokD3D::MOVECLASS_REMOTE},
        {"controlled by a user's actor", pet, VokD3D::MOVECLASS_REMOTE},
        {"nobody's", crate, VokD3D::MOVECLASS_LOCAL},
        {"a class without motion slots", marker, VokD3D::MOVECLASS_STATIC},
    };
    for (const auto& c : cases) EXPECT_EQ(move.InstanceMoveClass(c.instance), c.expected) << c.name;
    ASSERT_TRUE(rt->DelInstance(actor));
    EXPECT_EQ(move.InstanceMoveClass(pet), VokD3D::MOVECLASS_LOCAL);
}

}  // namespace

namespace {

// A user's visible list keeps std::list's order and positions whatever
// comes and goes: random pushes, erasures through kept positions and
// clears, checked against std::list after every step.
TEST(VisList, KeepsOrderAndPositionsAsAStdList) {
    std::mt19937 rng(11);
    VokD3D::SVisList ours;
    std::list<VokD3D::SVisNode> theirs;
    std::vector<std::pair<VokD3D::SVisList::iterator, std::list<VokD3D::SVisNode>::iterator>> kept;
    for (int step = 0; step < 4000; ++step) {
        const unsigned op = rng() % 20;
        if (op < 10 || kept.empty()) {
            const VokD3D::SVisNode node{nullptr, uint64_t(step), uint8_t(rng() % 256)};
            ours.push_front(node);
            theirs.push_front(node);
            kept.emplace_back(ours.begin(), theirs.begin());
        } else if (op < 19) {
            const size_t at = rng() % kept.size();
            auto [mine, ref] = kept[at];
            ASSERT_EQ(mine->ndSerial, ref->ndSerial);
            auto afterMine = ours.erase(mine);
            auto afterRef = theirs.erase(ref);
            ASSERT_EQ(afterMine == ours.end(), afterRef == theirs.end());
            if (afterRef != theirs.end()) ASSERT_EQ(afterMine->ndSerial, afterRef->ndSerial);
            kept[at] = kept.back();
            kept.pop_back();
        } else if (rng() % 8 == 0) {
            ours.clear();
            theirs.clear();
            kept.clear();
        }
        ASSERT_EQ(ours.size(), theirs.size());
        ASSERT_EQ(ours.empty(), theirs.empty());
        if (!theirs.empty()) ASSERT_EQ(ours.front().ndSerial, theirs.front().ndSerial);
        const VokD3D::SVisList& view = ours;
        auto r = theirs.begin();
        for (const VokD3D::SVisNode& n : view) {
            ASSERT_NE(r, theirs.end()) << "step " << step;
            ASSERT_EQ(n.ndSerial, r->ndSerial) << "step " << step;
            ASSERT_EQ(n.ucFlags, r->ucFlags) << "step " << step;
            ++r;
        }
        ASSERT_EQ(r, theirs.end()) << "step " << step;
        // The walk of the block meets every node once, whatever the order.
        std::vector<uint64_t> inBlock, inList;
        ours.ForEachInBlock([&](VokD3D::SVisList::iterator it) { inBlock.push_back(it->ndSerial); });
        for (const VokD3D::SVisNode& n : theirs) inList.push_back(n.ndSerial);
        std::sort(inBlock.begin(), inBlock.end());
        std::sort(inList.begin(), inList.end());
        ASSERT_EQ(inBlock, inList) << "step " << step;
    }
}

// Erasing during the walk of the block leaves the others in list order.
TEST(VisList, AWalkOfTheBlockMayEraseWhatItMeets) {
    VokD3D::SVisList list;
    for (uint64_t k = 0; k < 12; ++k) list.push_front(VokD3D::SVisNode{nullptr, k, 0});
    // Holes in the block first: a walk must pass over freed links.
    for (auto it = list.begin(); it != list.end();) it = it->ndSerial % 4 == 1 ? list.erase(it) : std::next(it);
    std::vector<uint64_t> met;
    list.ForEachInBlock([&](VokD3D::SVisList::iterator it) {
        met.push_back(it->ndSerial);
        if (it->ndSerial % 2 == 0) list.erase(it);
    });
    std::sort(met.begin(), met.end());
    EXPECT_EQ(met, (std::vector<uint64_t>{0, 2, 3, 4, 6, 7, 8, 10, 11}));
    std::vector<uint64_t> left;
    for (const VokD3D::SVisNode& n : list) left.push_back(n.ndSerial);
    EXPECT_EQ(left, (std::vector<uint64_t>{11, 7, 3}));
    EXPECT_EQ(list.size(), 3u);
}

// The index of a user's list against std::unordered_map: random takes,
// erases, look-ups and clears over a small pool of addresses (the null one
// among them), so that runs of probes form, wrap round the table and are
// closed up again by erases; every key is checked after every step.
TEST(VisIndex, FindsWhatAMapFinds) {
    std::mt19937 rng(7);
    VokD3D::SVisList list;
    VokD3D::SVisIndex ours;
    std::unordered_map<const VokD3D::SInstance*, uint64_t> theirs;
    std::vector<const VokD3D::SInstance*> keys{nullptr};
    for (uintptr_t k = 1; k < 96; ++k) keys.push_back(reinterpret_cast<const VokD3D::SInstance*>(k * 64));
    for (int step = 0; step < 6000; ++step) {
        const VokD3D::SInstance* key = keys[rng() % keys.size()];
        const unsigned op = rng() % 40;
        if (op < 22) {
            list.push_front(VokD3D::SVisNode{nullptr, uint64_t(step), 0});
            ours[key] = list.begin();
            theirs[key] = uint64_t(step);
        } else if (op < 39) {
            ours.erase(key);
            theirs.erase(key);
        } else if (rng() % 4 == 0) {
            ours.clear();
            theirs.clear();
        }
        ASSERT_EQ(ours.size(), theirs.size()) << "step " << step;
        for (const VokD3D::SInstance* k : keys) {
            auto at = theirs.find(k);
            ASSERT_EQ(ours.count(k), at == theirs.end() ? 0u : 1u) << "step " << step;
            auto mine = ours.find(k);
            ASSERT_EQ(mine == ours.end(), at == theirs.end()) << "step " << step;
            if (mine != ours.end()) ASSERT_EQ(mine->second->ndSerial, at->second) << "step " << step;
        }
    }
}

}  // namespace
