/*
 * Answers both unlinked clock reads from one local tick, keeping RuntimeBase.h out of the header.
 */
#include "game/runtime/VokNetLink.h"

#include "game/runtime/RuntimeBase.h"

namespace VokD3D {

uint32_t NullNetLink::GetGlobalTime() { return CBase::GetTick(); }
uint32_t NullNetLink::GetCrossTime() { return CBase::GetTick(); }

}  // namespace VokD3D
