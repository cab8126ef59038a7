// A module that holds a heap block in its static data for as long as it is
// mapped, as a GL driver holds its tables: nothing frees it, and nothing
// needs to while the module stays.
#include <cstdlib>

namespace {
void* g_held = nullptr;
}

extern "C" void vok_hold_block() { g_held = std::realloc(g_held, 4243); }
