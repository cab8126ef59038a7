/*
 * Supplies the time answers used without a network: both clocks return the runtime's tick, and
 * date fields come from the local clock, with 0 for game time or an unknown part.
 */
#include "game/runtime/netlink/VokNetLink.h"

#include "game/runtime/base/RuntimeBase.h"
#include "platform/Platform.h"

namespace VokD3D {

uint32_t NullNetLink::GetGlobalTime() { return CBase::GetTick(); }
uint32_t NullNetLink::GetCrossTime() { return CBase::GetTick(); }

int32_t IVokNetLink::GetGlobalTimeField(int32_t game, int32_t part) {
    if (game != 0) return 0;
    vokplat::LocalTime t = vokplat::Now();
    switch (part) {
    case 0: return t.year;
    case 1: return t.month;
    case 2: return t.day;
    case 3: return t.hour;
    case 4: return t.minute;
    case 5: return t.second;
    default: return 0;
    }
}

}  // namespace VokD3D
