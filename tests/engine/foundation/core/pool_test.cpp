/*
 * Tests the building blocks for engine records: a pool that hands out records from blocks, linked
 * lists, and a buffer that knows whether it owns its memory. The pool tests follow one record type
 * through Alloc, Free and Release and compare addresses to see which record comes next. The list
 * tests link records that live on the stack and check head, tail, order and count after each kind
 * of change. The report for a full pool is shared by all pools, so a test that needs it sets it
 * and clears it again.
 */
#include <gtest/gtest.h>

#include "engine/foundation/core/Pool.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {
// Carries its own prev and next pointers, through which the list links it without allocating
// nodes.
struct Rec {
    int id = 0;
    Rec* prev = nullptr;
    Rec* next = nullptr;
};

// Follows next from the head until null, so it shows the forward order only; the tail and count
// are checked apart.
std::vector<int> Ids(const CDLink<Rec>& l) {
    std::vector<int> out;
    for (Rec* r = l.head; r; r = r->next) out.push_back(r->id);
    return out;
}
}  // namespace

TEST(Pool, LimitShowsTheMessageOnceReachedAndFailsFromThenOn) {
    voktest::MessageBoxCapture cap;
    // What the engine root installs.
    SetPoolLimitReport(ShowPoolLimitInMessageBox);
    TPool<Rec> pool;
    // Two records to a block and one block at most: the third Alloc is the first to fail.
    pool.Init(2, 1, "CoreKeyframe");
    EXPECT_NE(pool.Alloc(), nullptr);
    EXPECT_NE(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.Alloc(), nullptr);
    // Every refused Alloc reports, so two failures give two boxes.
    ASSERT_EQ(cap.boxes.size(), 2u);
    EXPECT_EQ(cap.boxes[0].caption, "CoreKeyframe");
    EXPECT_EQ(cap.boxes[0].text, "内存扩展超过预定上限！");
    // Leaves no report behind for the tests that follow.
    SetPoolLimitReport(nullptr);
}

TEST(Pool, WithoutAReportTheLimitOnlyAnswersNull) {
    voktest::MessageBoxCapture cap;
    SetPoolLimitReport(nullptr);
    TPool<Rec> pool;
    pool.Init(1, 1, "quiet");
    EXPECT_NE(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_TRUE(cap.boxes.empty()) << "the pool opens no message box of its own";
}

TEST(Pool, FreedRecordsComeBackInTheOrderTheyWereFreed) {
    voktest::MessageBoxCapture cap;
    TPool<Rec> pool;
    // Blocks of four, two at most, make eight records. Six are taken, so the second block still
    // has two unused ones.
    pool.Init(4, 2, "p");
    Rec* r[6];
    for (int i = 0; i < 6; ++i) {
        r[i] = pool.Alloc();
        ASSERT_NE(r[i], nullptr);
        r[i]->id = i;
    }
    EXPECT_EQ(pool.UsedCount(), 6);
    pool.Free(r[4]);
    pool.Free(r[1]);
    EXPECT_EQ(pool.Alloc(), r[5] + 1);  // the rest of the second block first
    EXPECT_EQ(pool.Alloc(), r[5] + 2);
    // Freed records join the end of the free list: 4 was freed before 1, so it comes back first,
    // after the unused rest.
    EXPECT_EQ(pool.Alloc(), r[4]);
    EXPECT_EQ(pool.Alloc(), r[1]);
    EXPECT_EQ(pool.FreeCount(), 0);
    pool.Release();
    EXPECT_EQ(pool.UsedCount(), 0);
    EXPECT_EQ(pool.Alloc(), nullptr);  // released: no block slots left
}

TEST(DLink, InsertSortedFollowsTheComparator) {
    Rec r[4];
    for (int i = 0; i < 4; ++i) r[i].id = i;
    CDLink<Rec> zero;
    // A comparator that calls all records equal keeps them in the order of insertion: an equal
    // record goes behind those already there.
    zero.comparator = [](Rec*, Rec*) { return 0; };
    for (auto& x : r) zero.InsertSorted(&x);
    EXPECT_EQ(Ids(zero), (std::vector<int>{0, 1, 2, 3}));

    Rec s[4];
    for (int i = 0; i < 4; ++i) s[i].id = i;
    CDLink<Rec> one;
    // A positive answer puts the new record in front, so one that is always positive turns the
    // order round.
    one.comparator = [](Rec*, Rec*) { return 1; };
    for (auto& x : s) one.InsertSorted(&x);
    EXPECT_EQ(Ids(one), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(one.tail->id, 0);

    Rec t[5];
    int order[] = {5, 1, 4, 2, 3};
    for (int i = 0; i < 5; ++i) t[i].id = order[i];
    CDLink<Rec> sorted;
    // The difference of the ids sorts upwards: 5, 1, 4, 2, 3 goes through 1 5, then 1 4 5, then 1
    // 2 4 5 to the full row.
    sorted.comparator = [](Rec* a, Rec* b) { return a->id - b->id; };
    for (auto& x : t) sorted.InsertSorted(&x);
    EXPECT_EQ(Ids(sorted), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(sorted.count, 5);
}

TEST(DLink, RemoveKeepsHeadTailAndCountExact) {
    Rec r[3];
    CDLink<Rec> l;
    for (int i = 0; i < 3; ++i) {
        r[i].id = i;
        l.PushFront(&r[i]);
    }
    EXPECT_EQ(Ids(l), (std::vector<int>{2, 1, 0}));
    // The three removals take the head, then the tail, then the only record left, so each end
    // pointer has to be moved and at last both cleared.
    l.Remove(&r[2]);
    EXPECT_EQ(l.head, &r[1]);
    l.Remove(&r[0]);
    EXPECT_EQ(l.tail, &r[1]);
    l.Remove(&r[1]);
    EXPECT_EQ(l.head, nullptr);
    EXPECT_EQ(l.tail, nullptr);
    EXPECT_EQ(l.count, 0);
}

TEST(DLink, WrappedEraseOfTheOnlyNodeEmptiesTheList) {
    CDLinkWrapped<int> l;
    auto* n = l.PushBack(7);
    EXPECT_EQ(l.count, 1);
    // Erase answers the node after the erased one, and null when there is none, so a loop can go
    // on from its result.
    EXPECT_EQ(l.Erase(n), nullptr);
    EXPECT_EQ(l.head, nullptr);
    EXPECT_EQ(l.tail, nullptr);
    EXPECT_EQ(l.count, 0);
    l.PushBack(1);
    auto* mid = l.PushBack(2);
    l.PushBack(3);
    EXPECT_EQ(l.Erase(mid)->value, 3);
    // With the middle gone, 1 must lead straight to 3.
    EXPECT_EQ(l.head->next, l.tail);
}

TEST(OwnedBuffer, FreesOnlyWhatItOwns) {
    unsigned char local[4];
    OwnedBuffer b{local, 4, false};
    // The memory is on the stack, so Free may only forget the pointer; deleting it would be an
    // error.
    b.Free();
    EXPECT_EQ(b.data, nullptr);
    OwnedBuffer o{new unsigned char[8], 8, true};
    o.Free();  // ASan reports a leak or double free if this is wrong
    EXPECT_EQ(o.size, 0);
}
