/*
 * Keeps a table of up to eight live drivers, made by a replaceable creator function. Creating
 * fills the first free slot and releasing empties it. The table and creator are unguarded globals,
 * so calls from several threads need outside ordering.
 */
#include "engine/foundation/MultiMediaDriver.h"

#include <new>

#include "engine/foundation/driver/MultiMediaDriverIrr.h"

namespace VokD3D {

namespace {
IMultiMediaDriver* g_drivers[8] = {};

IMultiMediaDriver* CreateIrrlichtDriver(int width, int height) {
    return new (std::nothrow) CMultiMediaDriverIrr(width, height);
}

MultiMediaDriverCreator g_creator = CreateIrrlichtDriver;
}  // namespace

void SetMultiMediaDriverCreator(MultiMediaDriverCreator creator) {
    g_creator = creator ? creator : CreateIrrlichtDriver;
}

IMultiMediaDriver* CreateMultiMediaDriver(int width, int height) {
    for (auto& slot : g_drivers) {
        if (slot) continue;
        // A creator that returns null leaves the slot free for a later call.
        slot = g_creator(width, height);
        return slot;
    }
    return nullptr;
}

void ReleaseMultiMediaDriver(IMultiMediaDriver* driver) {
    if (!driver) return;
    delete driver;
    // Only the pointer's value is compared after the delete.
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
