// The empty base of the runtime's layers and of the network classes; it
// carries the clock every timing of the runtime reads.
#pragma once
#include <cstdint>

namespace VokD3D {

class CBase {
public:
    // Milliseconds of a monotonic clock, wrapping as an unsigned 32-bit
    // value: durations are differences in unsigned 32-bit arithmetic. Tests
    // drive it through vokplat::SetTickSource.
    static uint32_t GetTick();
};

}  // namespace VokD3D
