// The thread wrapper: start, restart, stop by request, the critical section
// taken only while a thread runs, thread times; the runtime's clock; and
// slot texts on a thread of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/data/Instance.h"
#include "game/runtime/base/RuntimeBase.h"
#include "game/runtime/base/Thread.h"
#include "platform/Platform.h"

using namespace VokD3D;

namespace {

using Clock = std::chrono::steady_clock;

// Waits for a condition another thread makes true, failing after 10 s.
template <class F>
bool WaitFor(F done) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Runs until asked to stop; counts its runs.
class Looper : public CThread {
public:
    ~Looper() override { Stop(); }
    uint32_t Working() override {
        runs.fetch_add(1);
        running = true;
        while (!StopRequested()) {
            if (lockInLoop) {
                Guard g(*this);
                if (g.Locked()) lockedOnce = true;
            }
            std::this_thread::yield();
        }
        running = false;
        return 0;
    }
    std::atomic<int> runs{0};
    std::atomic<bool> running{false};
    std::atomic<bool> lockInLoop{false};
    std::atomic<bool> lockedOnce{false};
};

// Reads its own members in Working and leaves stopping to whoever makes it.
class Summer : public CThread {
public:
    uint32_t Working() override {
        started = true;
        while (!StopRequested()) {
            long sum = 0;
            for (int v : values) sum += v;
            total = sum;
        }
        return 0;
    }
    std::vector<int> values = std::vector<int>(4096, 1);
    std::atomic<long> total{0};
    std::atomic<bool> started{false};
};

}  // namespace

// Destroyed while its thread works: the thread is joined before the
// members it reads go (the sanitizers see a use after free or a race on the
// object otherwise).
TEST(Thread, AJoinedThreadStopsBeforeItsWorkersMembersGo) {
    for (int round = 0; round < 20; ++round) {
        auto t = std::make_unique<TJoinedThread<Summer>>();
        ASSERT_TRUE(t->Start(false));
        ASSERT_TRUE(WaitFor([&] { return t->started.load(); }));
        t.reset();
    }
}

TEST(Thread, DefaultWorkingFinishes) {
    CThread t;
    EXPECT_FALSE(t.GetStatus());
    ASSERT_TRUE(t.Start(false));
    EXPECT_TRUE(t.GetStatus());
    ASSERT_TRUE(WaitFor([&] { return t.IsFinished(); }));
    t.Stop();
    EXPECT_FALSE(t.GetStatus());
    EXPECT_TRUE(t.IsInterrupted());
}

TEST(Thread, StartRefusesASecondThreadAndRestartReplacesIt) {
    Looper t;
    ASSERT_TRUE(t.Start(false));
    ASSERT_TRUE(WaitFor([&] { return t.running.load(); }));
    EXPECT_FALSE(t.Start(false));
    EXPECT_EQ(t.runs.load(), 1);

    ASSERT_TRUE(t.Start(true));
    EXPECT_TRUE(t.IsInterrupted()) << "the first thread was stopped";
    ASSERT_TRUE(WaitFor([&] { return t.runs.load() == 2 && t.running.load(); }));
    EXPECT_FALSE(t.StopRequested()) << "the new thread starts without the old request";
    t.Stop();
    EXPECT_FALSE(t.running.load()) << "Stop joins: the body has returned";
    EXPECT_FALSE(t.GetStatus());
}

TEST(Thread, LockOnlyWhileAThreadExists) {
    Looper t;
    EXPECT_FALSE(t.Lock()) << "no thread: the section is not entered";
    t.UnLock();  // not held: nothing to leave

    t.lockInLoop = true;
    ASSERT_TRUE(t.Start(false));
    ASSERT_TRUE(t.Lock());
    // While the host holds the section the worker cannot enter it.
    t.lockedOnce = false;
    auto until = Clock::now() + std::chrono::milliseconds(30);
    while (Clock::now() < until) std::this_thread::yield();
    EXPECT_FALSE(t.lockedOnce.load());
    t.UnLock();
    ASSERT_TRUE(WaitFor([&] { return t.lockedOnce.load(); }));
    t.Stop();
}

TEST(Thread, UnlockAfterTheThreadEndedStillLeavesTheSection) {
    Looper t;
    ASSERT_TRUE(t.Start(false));
    ASSERT_TRUE(t.Lock());
    t.Stop();  // the thread is gone between Lock and UnLock
    t.UnLock();
    // Were the section still held by this thread, the next worker would
    // never get in.
    t.lockInLoop = true;
    t.lockedOnce = false;
    ASSERT_TRUE(t.Start(false));
    EXPECT_TRUE(WaitFor([&] { return t.lockedOnce.load(); }));
    t.Stop();
}

TEST(Thread, ThreadTimesGrowWhileItWorks) {
    Looper t;
    unsigned long kernel = 1, user = 1;
    EXPECT_FALSE(t.GetThreadTimes(kernel, user));
    ASSERT_TRUE(t.Start(false));
    ASSERT_TRUE(WaitFor([&] { return t.running.load(); }));
    EXPECT_TRUE(WaitFor([&] { return t.GetThreadTimes(kernel, user) && kernel + user > 0; }));
    t.Stop();
}

TEST(Clock, TickIsMillisecondsAndWrapsAsUnsigned) {
    uint32_t now = 0xFFFFFF00u;
    vokplat::SetTickSource([&] { return now; });
    uint32_t a = CBase::GetTick();
    now += 0x200;  // wraps past zero
    uint32_t b = CBase::GetTick();
    EXPECT_EQ(static_cast<uint32_t>(b - a), 0x200u);
    vokplat::SetTickSource(nullptr);

    // The real clock follows the steady clock in milliseconds. Each tick is
    // read between two steady readings, so a preemption only widens the
    // window the difference must fall in.
    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    auto before0 = Clock::now();
    uint32_t t0 = CBase::GetTick();
    auto after0 = Clock::now();
    while (Clock::now() - after0 < std::chrono::milliseconds(40)) std::this_thread::yield();
    auto before1 = Clock::now();
    uint32_t t1 = CBase::GetTick();
    auto after1 = Clock::now();
    auto diff = static_cast<long long>(static_cast<uint32_t>(t1 - t0));
    EXPECT_GE(diff, ms(before1 - after0) - 1);
    EXPECT_LE(diff, ms(after1 - before0) + 1);
}

// A thread's texts before its kept blocks exist, while they do, and after
// they are gone: the first freed text makes them, a freed block serves the
// next copy, and texts freed or made by a thread-local destructor that runs
// after them go to the allocator instead of the blocks already given back.
namespace {
struct LateTexts {
    char* held = nullptr;
    std::string* seen = nullptr;
    ~LateTexts() {
        FreeText(held);
        char* again = DupText("after", 5);
        if (seen) *seen = again;
        FreeText(again);
    }
};
thread_local LateTexts t_lateTexts;
}  // namespace

TEST(SlotTexts, AThreadsTextsBeforeDuringAndAfterItsKeptBlocks) {
    std::string first, reused, after;
    const void* firstAt = nullptr;
    const void* reusedAt = nullptr;
    std::thread([&] {
        // Made before any text, so destroyed after the thread's kept blocks.
        t_lateTexts.seen = &after;
        size_t length = 0;
        char* text = DupTextToZero("first\0rest", 11, length);
        first = text ? text : "";
        firstAt = text;
        FreeText(text);
        char* next = DupText("again", 5);
        reused = next;
        reusedAt = next;
        FreeText(next);
        t_lateTexts.held = DupText("held over", 9);
    }).join();
    EXPECT_EQ(first, "first");
    EXPECT_EQ(reused, "again");
    EXPECT_EQ(reusedAt, firstAt);
    EXPECT_EQ(after, "after");
}
