/*
 * Forwards the runtime's clock reads to the platform layer, keeping no state.
 */
#include "game/runtime/base/RuntimeBase.h"

#include "platform/Platform.h"

namespace VokD3D {

uint32_t CBase::GetTick() { return vokplat::Tick(); }

}  // namespace VokD3D
