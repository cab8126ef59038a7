// The address index and the class lists over it, against plain standard
// containers: random inserts and removals (with the gaps and rehashes they
// cause) keep the same members, numbers and order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "game/data/Instance.h"
#include "game/runtime/rules/VokRuleSpace.h"

using namespace VokD3D;

TEST(PtrIndex, AgreesWithAMapThroughInsertsAndRemovals) {
    std::vector<SInstance> records(3000);
    std::map<const void*, uint32_t> reference;
    CPtrIndex index;
    // The fixed seed makes the sequence of operations the same on each run, so a failure can be
    // repeated.
    std::mt19937 rnd(5);
    for (int step = 0; step < 60000; ++step) {
        // 60000 steps over 3000 addresses come back to the same address often, so repeated inserts
        // and removals of absent members are exercised as well.
        const SInstance* p = &records[rnd() % records.size()];
        if (rnd() % 3) {
            uint32_t v = rnd();
            // emplace leaves an existing entry alone, so Insert must answer false for a duplicate
            // and keep the first number. The sweep after the loop would show an overwritten one.
            EXPECT_EQ(index.Insert(p, v), reference.emplace(p, v).second);
        } else {
            EXPECT_EQ(index.Erase(p), reference.erase(p) == 1);
        }
        ASSERT_EQ(index.Size(), reference.size());
    }
    for (const SInstance& r : records) {
        auto at = reference.find(&r);
        const uint32_t* v = index.Find(&r);
        ASSERT_EQ(v != nullptr, at != reference.end());
        if (v) {
            EXPECT_EQ(*v, at->second);
        }
    }
    EXPECT_FALSE(index.Insert(nullptr, 1));
    EXPECT_FALSE(index.Contains(nullptr));
}

// A set filled and emptied again and again (a read of rows, then their
// deletion) keeps finding exactly its members whatever order they leave
// in; Add hands back the new entry's number and refuses what Insert does.
TEST(PtrIndex, FilledAndEmptiedInAnyOrderFindsExactlyItsMembers) {
    std::vector<SInstance> records(1500);
    enum Order { kSame, kReverse, kShuffled, kEveryOtherFirst };
    for (Order order : {kSame, kReverse, kShuffled, kEveryOtherFirst}) {
        SCOPED_TRACE(int(order));
        CPtrIndex index;
        std::mt19937 rnd(11 + int(order));
        for (int round = 0; round < 4; ++round) {
            std::vector<const SInstance*> in;
            // Even rounds take all 1500 records, odd rounds every second one, 750. The same index
            // is refilled each round, so it starts from whatever state the previous emptying left.
            for (size_t k = 0; k < records.size(); k += 1 + round % 2) in.push_back(&records[k]);
            for (size_t k = 0; k < in.size(); ++k) {
                // Add's pointer leads to the stored number itself: adding 7 through it must show
                // up in the later Find calls. It is used before the next Add, and nothing is asked
                // of it afterwards.
                uint32_t* number = index.Add(in[k], uint32_t(k));
                ASSERT_NE(number, nullptr);
                EXPECT_EQ(*number, uint32_t(k));
                *number = uint32_t(k) + 7;
                // The refused second Add must not store its 1 either; the sweeps below still
                // expect k + 7.
                EXPECT_EQ(index.Add(in[k], 1), nullptr);
            }
            // Holds positions in `in`, not addresses, so the same position also marks the member
            // in `gone`.
            std::vector<size_t> leave(in.size());
            for (size_t k = 0; k < leave.size(); ++k) leave[k] = k;
            if (order == kReverse) std::reverse(leave.begin(), leave.end());
            if (order == kShuffled) std::shuffle(leave.begin(), leave.end(), rnd);
            if (order == kEveryOtherFirst)
                std::stable_partition(leave.begin(), leave.end(), [](size_t k) { return k % 2 == 0; });
            std::vector<bool> gone(in.size(), false);
            for (size_t n = 0; n < leave.size(); ++n) {
                ASSERT_TRUE(index.Erase(in[leave[n]]));
                EXPECT_FALSE(index.Erase(in[leave[n]]));
                gone[leave[n]] = true;
                // A full sweep after each removal would be quadratic. With 1500 members it runs at
                // n = 0, 97, ... 1455 and after the last removal, 17 times in all.
                if (n % 97 == 0 || n + 1 == leave.size()) {
                    for (size_t k = 0; k < in.size(); ++k) {
                        const uint32_t* v = index.Find(in[k]);
                        ASSERT_EQ(v == nullptr, bool(gone[k])) << "member " << k << " after " << n + 1 << " left";
                        if (v) EXPECT_EQ(*v, uint32_t(k) + 7);
                    }
                }
            }
            EXPECT_EQ(index.Size(), 0u);
        }
        EXPECT_EQ(index.Add(nullptr, 1), nullptr);
        // Address 1 is refused like null, so a non-null pointer alone is not enough to be
        // accepted.
        EXPECT_EQ(index.Add(reinterpret_cast<const void*>(uintptr_t(1)), 1), nullptr);
    }
}

TEST(ClassInstances, KeepOrderOfJoiningThroughGapsAndCompaction) {
    std::vector<SInstance> records(500);
    std::vector<SInstance*> reference;
    CClassInstances list;
    std::mt19937 rnd(9);
    for (int step = 0; step < 20000; ++step) {
        SInstance* p = &records[rnd() % records.size()];
        // Membership is looked up before either container changes, since it is the answer expected
        // from both Add and Remove.
        bool member = std::find(reference.begin(), reference.end(), p) != reference.end();
        if (rnd() % 2) {
            EXPECT_EQ(list.Add(p), !member);
            // A member that left and joins again goes to the end; it does not get its former place
            // back.
            if (!member) reference.push_back(p);
        } else {
            EXPECT_EQ(list.Remove(p), member);
            reference.erase(std::remove(reference.begin(), reference.end(), p), reference.end());
        }
        ASSERT_EQ(list.Count(), reference.size());
        if (step % 97 == 0) {
            // Vector equality compares order as well as content. The whole list is compared every
            // 97 steps only, the count on each step.
            ASSERT_EQ(list.Members(), reference) << step;
        }
    }
    EXPECT_EQ(list.Members(), reference);
}
