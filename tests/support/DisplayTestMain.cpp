// The main of the test programs that open the game window and the 3-D
// device. After the tests it closes SDL (sound device, video, its session)
// and runs the leak check itself, once everything of ours is released and no
// thread of SDL's runs. Left to the exit handlers, the check stops the world
// while the process is coming apart, and under load its tracer crashed there
// now and then, failing a test that had passed. The check runs once: the
// exit handler's own check does nothing after it, and a leak still ends the
// program with the checker's error code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/GameWindow.h"

#if defined(__SANITIZE_ADDRESS__)
#define VOK_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VOK_LEAK_CHECK 1
#endif
#endif
#ifdef VOK_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// VOK_PLANT_LEAK=1 loses a block on purpose, so that a test can show that a
// leak in a display program still fails it.
constexpr size_t kPlantedLeakBytes = 4243;

__attribute__((noinline)) void PlantLeak() {
    volatile char* block = new char[kPlantedLeakBytes];
    block[0] = 1;
    block = nullptr;
}

// Overwrites the stack the planted block's address may still sit in, so the
// check does not find it there and call it reachable.
__attribute__((noinline)) void ScrubStack() {
    volatile char scratch[16384];
    std::memset(const_cast<char*>(scratch), 0, sizeof scratch);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    // Every window and device is gone with its test; what SDL keeps for the
    // process goes now, its audio thread joined.
    vokplat::ShutdownMedia();
    const char* plant = std::getenv("VOK_PLANT_LEAK");
    if (plant && !std::strcmp(plant, "1")) PlantLeak();
    ScrubStack();
#ifdef VOK_LEAK_CHECK
    __lsan_do_leak_check();
#endif
    return status;
}
