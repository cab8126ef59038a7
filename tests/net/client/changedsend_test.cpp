// The client's sending step over the changed instances only, against the
// walk of every class it replaces: two clients of the same game take the
// same random changes tick by tick (marks, new and deleted instances,
// send-unite sets, owners changing hands, the link and the net state going
// and coming, the clock), one sending by the walk, one by the hand-over;
// the messages must be the same bytes in the same order, and the flags
// left behind the same.
#include <gtest/gtest.h>

#include <random>

#include "engine/foundation/core/Log.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/client/ChangedSendGame.h"
#include "tests/support/TestSupport.h"

namespace {

using VokD3D::SInstance;
using voktest::SendSlots;

class ChangedSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        VokD3D::PLog(0)->SetPrjName("", false);
        ASSERT_TRUE(voktest::WriteChangedSendGame(dir.path()));
        ASSERT_TRUE(scan.Start(dir.path()));
        ASSERT_TRUE(handOver.Start(dir.path()));
    }
    // Instances made in the same order in both clients stand side by side.
    void AddBoth(uint32_t cls, uint32_t owner) {
        SInstance* a = scan.Add(cls, nextNetId);
        SInstance* b = handOver.Add(cls, nextNetId);
        ASSERT_TRUE(a && b);
        ++nextNetId;
        a->uData[4].ndData = b->uData[4].ndData = owner;
        pairs.push_back({a, b});
    }
    // Flags of every pair agree.
    void ExpectSameFlags() {
        for (size_t n = 0; n < pairs.size(); ++n)
            for (uint32_t s = 0; s < pairs[n].first->nwSlotCount; ++s)
                ASSERT_EQ(pairs[n].first->pcModify[s], pairs[n].second->pcModify[s]) << "pair " << n << " slot " << s;
    }

    voktest::TempDir dir;
    voktest::ManualClock clock;
    voktest::ChangedSendClient scan, handOver;
    std::vector<std::pair<SInstance*, SInstance*>> pairs;
    uint32_t nextNetId = 100;
};

TEST_F(ChangedSendTest, RandomChangesGiveTheWalksMessagesByteForByte) {
    pairs.push_back({scan.own, handOver.own});
    std::mt19937 gen(20261215);
    auto roll = [&](uint32_t n) { return uint32_t(gen() % n); };
    for (int i = 0; i < 60; ++i) AddBoth(roll(4), roll(3) ? voktest::ChangedSendClient::kOwnNetId : 7);
    size_t messages = 0, ticks = 0;
    for (int tick = 0; tick < 400; ++tick, ++ticks) {
        // Marks, with the values that go with them.
        for (uint32_t m = roll(12); m > 0; --m) {
            const auto& [a, b] = pairs[roll(uint32_t(pairs.size()))];
            const uint32_t slot = SendSlots::kFirst + roll(SendSlots::kEnd - SendSlots::kFirst + 1);
            const int32_t value = int32_t(gen());
            for (SInstance* i : {a, b}) {
                if (slot < i->nwSlotCount && i->pndType[slot] == VokD3D::EDT_INT) i->uData[slot].nData = value;
                VokD3D::MarkModified(i, slot);
            }
        }
        if (roll(4) == 0) AddBoth(roll(4), roll(3) ? voktest::ChangedSendClient::kOwnNetId : 7);
        if (roll(5) == 0 && pairs.size() > 2) {
            const size_t n = 1 + roll(uint32_t(pairs.size() - 1));  // never the own actor
            ASSERT_TRUE(scan.rt->DelInstance(pairs[n].first));
            ASSERT_TRUE(handOver.rt->DelInstance(pairs[n].second));
            pairs.erase(pairs.begin() + long(n));
        }
        if (roll(6) == 0) {
            const auto& [a, b] = pairs[roll(uint32_t(pairs.size()))];
            std::vector<uint8_t> unite(SendSlots::kEnd, 0);
            for (uint32_t s = SendSlots::kFirst; s < SendSlots::kEnd; ++s) unite[s] = roll(2);
            scan.net->ClientSendUnite(a, unite.data(), unite.size());
            handOver.net->ClientSendUnite(b, unite.data(), unite.size());
        }
        // An actor changes hands the way the server says so: no mark.
        if (roll(8) == 0) {
            const auto& [a, b] = pairs[1 + roll(uint32_t(pairs.size() - 1))];
            a->uData[4].ndData = b->uData[4].ndData = a->uData[4].ndData == 7 ? 1 : 7;
        }
        const bool link = roll(10) != 0, inGame = roll(12) != 0;
        for (voktest::ChangedSendClient* c : {&scan, &handOver}) {
            c->SetLink(link);
            c->net->SetNetState(inGame ? 8 : 36);
        }
        clock.Advance(roll(700));
        scan.sent.clear();
        handOver.sent.clear();
        scan.net->ActorInstanceSendScan();
        handOver.net->ActorInstanceSend();
        ASSERT_EQ(handOver.sent, scan.sent) << "tick " << tick;
        messages += scan.sent.size();
        ExpectSameFlags();
        if (HasFatalFailure()) return;
        ASSERT_LE(handOver.rt->ChangedInstances().Size(), pairs.size());
    }
    // The run exercised the step rather than passing on empty ticks.
    EXPECT_GT(messages, ticks);
}

// The list keeps what the walk would still send and lets go of the rest.
TEST_F(ChangedSendTest, TheListHoldsOnlyWhatWaits) {
    AddBoth(3, 1);  // a plain instance
    AddBoth(1, 1);  // scoped "self"
    AddBoth(0, 7);  // another player's actor
    SInstance* plain = pairs[0].second;
    SInstance* self = pairs[1].second;
    SInstance* other = pairs[2].second;
    VokD3D::CChangedInstances& list = handOver.rt->ChangedInstances();
    struct Row {
        const char* name;
        SInstance* instance;
        uint32_t slot;
        bool link;
        bool listedAfter;
        size_t messages;
    };
    const std::vector<Row> rows = {
        {"a server attribute alone is not kept", plain, SendSlots::kSvrToCli, true, false, 0},
        {"a plain attribute alone is not kept", plain, SendSlots::kPlain, true, false, 0},
        {"sent: let go", plain, SendSlots::kCliToSvr, true, false, 1},
        {"link down: kept", plain, SendSlots::kSvrOrCli, false, true, 0},
        {"  ... and sent once it works", nullptr, 0, true, false, 1},
        {"a self-scoped class is let go", self, SendSlots::kCliToSvr, true, false, 0},
        {"another player's actor is kept", other, SendSlots::kCliToSvr, true, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.instance) {
            VokD3D::MarkModified(r.instance, r.slot);
            EXPECT_TRUE(list.Listed(r.instance));
        }
        handOver.SetLink(r.link);
        handOver.sent.clear();
        clock.Advance(1000);
        handOver.net->ActorInstanceSend();
        EXPECT_EQ(handOver.sent.size(), r.messages);
        if (r.instance) {
            EXPECT_EQ(list.Listed(r.instance), r.listedAfter);
        }
    }
    // A deleted instance leaves the list; one not yet live is never listed.
    ASSERT_TRUE(handOver.rt->DelInstance(other));
    EXPECT_EQ(list.Size(), 0u);
    SInstance* unlinked = handOver.rt->CreateInstance(3, 0, nullptr, nullptr, -1, 0);
    ASSERT_NE(unlinked, nullptr);
    VokD3D::MarkModified(unlinked, SendSlots::kCliToSvr);
    EXPECT_EQ(list.Size(), 0u);
    handOver.rt->DelInstanceData(unlinked);
}

}  // namespace
