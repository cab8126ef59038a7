/*
 * Keeps the process-wide table of live drivers and the two creator pointers that decide how a new
 * one is made. A creation call picks a creator, puts its result in the first free entry and
 * returns it; release deletes the driver and frees that entry. A creator must therefore be
 * registered before the first creation call.
 */
#include "engine/foundation/render/MultiMediaDriver.h"

#include <new>

namespace VokD3D {

namespace {
IMultiMediaDriver* g_drivers[8] = {};

// The device library's driver, registered by its own library; the override
// is what a test or tool installed.
MultiMediaDriverCreator g_default = nullptr;
MultiMediaDriverCreator g_creator = nullptr;
}  // namespace

void SetDefaultMultiMediaDriverCreator(MultiMediaDriverCreator creator) { g_default = creator; }

void SetMultiMediaDriverCreator(MultiMediaDriverCreator creator) { g_creator = creator; }

MultiMediaDriverCreator GetMultiMediaDriverCreator() { return g_creator ? g_creator : g_default; }

IMultiMediaDriver* CreateMultiMediaDriver(int width, int height) {
    return CreateMultiMediaDriver(GetMultiMediaDriverCreator(), width, height);
}

IMultiMediaDriver* CreateMultiMediaDriver(MultiMediaDriverCreator create, int width, int height) {
    if (!create) return nullptr;
    for (auto& slot : g_drivers) {
        if (slot) continue;
        // A creator that answers null leaves the entry free, so a failed creation uses up no place
        // in the table.
        slot = create(width, height);
        return slot;
    }
    return nullptr;
}

void ReleaseMultiMediaDriver(IMultiMediaDriver* driver) {
    if (!driver) return;
    delete driver;
    for (auto& slot : g_drivers) {
        if (slot == driver) {
            slot = nullptr;
            break;
        }
    }
}

IMultiMediaDriver* GetMultiMediaDriverSlot(int index) {
    if (index < 0 || index >= 8) return nullptr;
    return g_drivers[index];
}

}  // namespace VokD3D
