// The exported display factory over its eight slots.
#include <new>

#include "game/display/D3DScense.h"

namespace VokD3D {

namespace {
IVokDisplay* g_displays[kDisplaySlots] = {};
// How many holders each slot's display has: two runtimes of one process both
// take slot 0, and only the last release may destroy it.
int g_holders[kDisplaySlots] = {};

IVokDisplay* MakeDisplayObject() { return new (std::nothrow) CD3DScense; }
DisplayMaker g_maker = MakeDisplayObject;

bool ValidSlot(int index) { return index >= 0 && index < kDisplaySlots; }
}  // namespace

void SetDisplayMaker(DisplayMaker maker) { g_maker = maker ? maker : MakeDisplayObject; }

extern "C" {

IVokDisplay* InitVokDisplay(int index) {
    if (!ValidSlot(index)) return nullptr;
    if (!g_displays[index]) {
        g_displays[index] = g_maker();
        g_holders[index] = 0;
    }
    if (g_displays[index]) ++g_holders[index];
    return g_displays[index];
}

IVokDisplay* GetVokDisplay(int index) { return ValidSlot(index) ? g_displays[index] : nullptr; }

int ReleaseVokDisplay(IVokDisplay** display) {
    if (!display || !*display) return 0;
    int slot = kDisplaySlots;
    for (int i = 0; i < kDisplaySlots; ++i)
        if (g_displays[i] == *display) {
            slot = i;
            break;
        }
    if (slot < kDisplaySlots && --g_holders[slot] > 0) {
        // Another holder still uses it: only this hold goes.
        *display = nullptr;
        return slot;
    }
    if (slot < kDisplaySlots) {
        g_displays[slot] = nullptr;
        g_holders[slot] = 0;
    }
    delete *display;
    *display = nullptr;
    return slot;
}

int GetVokDisplayVer() { return kDisplayVersion; }

}  // extern "C"

}  // namespace VokD3D
