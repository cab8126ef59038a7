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
    std::mt19937 rnd(5);
    for (int step = 0; step < 60000; ++step) {
        const SInstance* p = &records[rnd() % records.size()];
        if (rnd() % 3) {
            uint32_t v = rnd();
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

TEST(ClassInstances, KeepOrderOfJoiningThroughGapsAndCompaction) {
    std::vector<SInstance> records(500);
    std::vector<SInstance*> reference;
    CClassInstances list;
    std::mt19937 rnd(9);
    for (int step = 0; step < 20000; ++step) {
        SInstance* p = &records[rnd() % records.size()];
        bool member = std::find(reference.begin(), reference.end(), p) != reference.end();
        if (rnd() % 2) {
            EXPECT_EQ(list.Add(p), !member);
            if (!member) reference.push_back(p);
        } else {
            EXPECT_EQ(list.Remove(p), member);
            reference.erase(std::remove(reference.begin(), reference.end(), p), reference.end());
        }
        ASSERT_EQ(list.Count(), reference.size());
        if (step % 97 == 0) {
            ASSERT_EQ(list.Members(), reference) << step;
        }
    }
    EXPECT_EQ(list.Members(), reference);
}
