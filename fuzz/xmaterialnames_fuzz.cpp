// Material names of .x mesh files: any bytes parse or fail cleanly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/driver_irr/internal/XMaterialNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<VokD3D::XMaterialEntry> buffers;
    VokD3D::ParseXMaterialNames(reinterpret_cast<const char*>(data), size, buffers);
    return 0;
}
