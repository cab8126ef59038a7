/*
 * Checks the thin system layer: message boxes, the tick, threads with a mutex, and the current
 * directory. Boxes are captured and the tick is fed from a variable, so those tests need neither a
 * user nor real time. The thread tests hand their state over through a void pointer, and read it
 * back only after OS_DestroyThread has joined the thread. The state lives on the test's stack, so
 * that join must come before the test returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "engine/foundation/core/OS.h"
#include "platform/Platform.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

TEST(OsLayer, MessageBoxFormatsWithTheMessageCaption) {
    voktest::MessageBoxCapture cap;
    OS_MessageBox("%d", 5);
    std::string longText(400, 'w');
    OS_MessageBox("%s", longText.c_str());
    ASSERT_EQ(cap.boxes.size(), 2u);
    EXPECT_EQ(cap.boxes[0].caption, "Message");
    EXPECT_EQ(cap.boxes[0].text, "5");
    // Text of 400 characters is cut to 259 and still shown, not refused.
    EXPECT_EQ(cap.boxes[1].text.size(), 259u);
}

TEST(OsLayer, TickFollowsTheInjectedClock) {
    uint32_t now = 5000;
    // The lambda holds the variable by reference, so raising it by 16 moves the tick by 16.
    vokplat::SetTickSource([&] { return now; });
    EXPECT_EQ(OS_GetTick(), 5000u);
    now += 16;
    EXPECT_EQ(OS_GetTick(), 5016u);
    // Removed before the variable goes out of scope, as the source refers to it.
    vokplat::SetTickSource(nullptr);
    unsigned a = OS_GetTick();
    OS_Sleep(2);
    // Only not going backwards is asked for: a coarse clock may show the same tick after so short
    // a sleep.
    EXPECT_GE(OS_GetTick(), a);
}

TEST(OsLayer, ThreadAndMutexServeALoaderThread) {
    void* mutex = nullptr;
    EXPECT_EQ(OS_CreateMutex(&mutex), 0);
    ASSERT_NE(mutex, nullptr);
    struct Shared {
        void* mutex;
        // A plain int, so only the mutex keeps two threads from losing each other's increments.
        // Four threads of 1000 rounds must give exactly 4000.
        int counter = 0;
    } shared{mutex};
    void* threads[4];
    for (auto& t : threads) {
        EXPECT_EQ(OS_CreateThread(
                      &t,
                      [](void* p) {
                          auto* s = static_cast<Shared*>(p);
                          for (int i = 0; i < 1000; ++i) {
                              OS_LockMutex(s->mutex);
                              ++s->counter;
                              OS_UnlockMutex(s->mutex);
                          }
                      },
                      &shared),
                  0);
        ASSERT_NE(t, nullptr);
    }
    // Destroying a thread waits for its end, which makes the counter final and lets the mutex be
    // destroyed afterwards.
    for (auto* t : threads) EXPECT_EQ(OS_DestroyThread(t), 0);
    EXPECT_EQ(shared.counter, 4000);
    OS_DestroyMutex(mutex);
    // A null handle is answered with -1 and not joined.
    EXPECT_EQ(OS_DestroyThread(nullptr), -1);
}

// A thread that ends itself deep in its work: the code after the call never
// runs, the objects on its way are destroyed (the lock it held is free
// again), a handler for standard exceptions lets the end through, and its
// owner joins it as a thread that returned. Elsewhere the call ends nothing.
TEST(OsLayer, ExitThreadEndsTheCallingThreadAndUnwindsItsFrames) {
    struct Shared {
        std::mutex lock;
        bool destroyed = false;
        bool after = false;
        // A value the call does not give: still 99 afterwards, it shows that OS_ExitThread never
        // returned to the assignment.
        int answer = 99;
    } shared;
    // Records that its destructor ran, which proves that the frame was unwound and not simply
    // abandoned.
    struct Mark {
        bool* flag;
        ~Mark() { *flag = true; }
    };
    void* thread = nullptr;
    EXPECT_EQ(OS_CreateThread(
                  &thread,
                  [](void* p) {
                      auto* s = static_cast<Shared*>(p);
                      std::lock_guard<std::mutex> hold(s->lock);
                      Mark mark{&s->destroyed};
                      try {
                          s->answer = OS_ExitThread();
                      } catch (const std::exception&) {
                      }
                      s->after = true;
                  },
                  &shared),
              0);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(OS_DestroyThread(thread), 0);
    EXPECT_TRUE(shared.destroyed);
    EXPECT_FALSE(shared.after);
    EXPECT_EQ(shared.answer, 99);
    // Succeeds only if the guard in the thread let go of the lock. It is released again next,
    // since a mutex must not be destroyed while locked.
    EXPECT_TRUE(shared.lock.try_lock());
    shared.lock.unlock();

    // Both streams are captured, so the check does not depend on which of them carries the
    // message.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The test's own thread was not started by OS_CreateThread, so the call returns -1 and the
    // test goes on.
    EXPECT_EQ(OS_ExitThread(), -1);
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("not started by OS_CreateThread"), std::string::npos) << said;
}

TEST(OsLayer, CurrentDirectory) { EXPECT_EQ(std::string(OS_GetCurrentDirectory()), vokplat::CurrentDirectory()); }
