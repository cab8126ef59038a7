#include <gtest/gtest.h>

#include <atomic>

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
    EXPECT_EQ(cap.boxes[1].text.size(), 259u);
}

TEST(OsLayer, TickFollowsTheInjectedClock) {
    uint32_t now = 5000;
    vokplat::SetTickSource([&] { return now; });
    EXPECT_EQ(OS_GetTick(), 5000u);
    now += 16;
    EXPECT_EQ(OS_GetTick(), 5016u);
    vokplat::SetTickSource(nullptr);
    unsigned a = OS_GetTick();
    OS_Sleep(2);
    EXPECT_GE(OS_GetTick(), a);
}

TEST(OsLayer, ThreadAndMutexServeALoaderThread) {
    void* mutex = nullptr;
    EXPECT_EQ(OS_CreateMutex(&mutex), 0);
    ASSERT_NE(mutex, nullptr);
    struct Shared {
        void* mutex;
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
    for (auto* t : threads) EXPECT_EQ(OS_DestroyThread(t), 0);
    EXPECT_EQ(shared.counter, 4000);
    OS_DestroyMutex(mutex);
    EXPECT_EQ(OS_DestroyThread(nullptr), -1);
}

TEST(OsLayer, CurrentDirectory) { EXPECT_EQ(std::string(OS_GetCurrentDirectory()), vokplat::CurrentDirectory()); }
