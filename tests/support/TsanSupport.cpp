// Linked into every test program whose tests run threads.
//
// VOK_PLANT_RACE=1 makes the program race on purpose before its tests run,
// so a test can show that ThreadSanitizer watches this program and fails it
// on a race (tests/support/expect_race.sh). Without the variable, or in a
// build without ThreadSanitizer, nothing happens.
//
// ThreadSanitizer's suppressions are compiled in, so they hold however the
// program is started. Only third-party code may be suppressed, each entry
// with the reason; a report in our own code is a fault to fix.
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Two threads write this without a lock: the planted race.
long g_plantedRaceCounter = 0;

__attribute__((noinline)) void PlantedRaceWriter() {
    for (int i = 0; i < 1000; ++i) {
        auto* counter = static_cast<volatile long*>(&g_plantedRaceCounter);
        *counter = *counter + 1;
    }
}

struct PlantRaceOnRequest {
    PlantRaceOnRequest() {
        const char* plant = std::getenv("VOK_PLANT_RACE");
        if (!plant || std::strcmp(plant, "1") != 0) return;
        std::thread first(PlantedRaceWriter);
        std::thread second(PlantedRaceWriter);
        first.join();
        second.join();
    }
} g_plantRaceOnRequest;

}  // namespace

extern "C" const char* __tsan_default_suppressions() {
    // The web-page engine (WebKitGTK, its script runtime, the GLib and
    // fontconfig under it, and the software GL it draws with) is not built
    // for ThreadSanitizer: its allocator, atomics and GLib's futex locks
    // synchronise where the tool cannot see, so its threads' ordinary work
    // is reported as races and lock faults. Our overlay calls it from the
    // game's thread only.
    return "race:libjavascriptcoregtk-4.1.so\n"
           "race:libwebkit2gtk-4.1.so\n"
           "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libfontconfig.so\n"
           "race:swrast_dri.so\n"
           "mutex:libglib-2.0.so\n"
           "deadlock:libglib-2.0.so\n"
           "called_from_lib:libjavascriptcoregtk-4.1.so\n"
           "called_from_lib:libwebkit2gtk-4.1.so\n";
}
