#include "engine/foundation/MultiMediaDriver.h"

namespace VokD3D {

namespace {
IMultiMediaDriver* g_drivers[8] = {};
MultiMediaDriverCreator g_creator = nullptr;
}  // namespace

void SetMultiMediaDriverCreator(MultiMediaDriverCreator creator) { g_creator = creator; }

IMultiMediaDriver* CreateMultiMediaDriver(int width, int height) {
    for (auto& slot : g_drivers) {
        if (slot) continue;
        if (!g_creator) return nullptr;
        slot = g_creator(width, height);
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

}  // namespace VokD3D
