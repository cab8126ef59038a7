// The DDS reader over arbitrary bytes: it must refuse or decode, never read
// outside the input, and a decoded image has one pixel per texel.
#include <cstdint>
#include <cstdlib>

#include "engine/foundation/driver_irr/internal/DdsImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VokD3D::SDdsImage image;
    if (VokD3D::DecodeDds(data, size, image)) {
        if (image.argb.size() != static_cast<size_t>(image.width) * image.height) abort();
    } else if (!image.argb.empty()) {
        abort();
    }
    VokD3D::LooksLikeDds(data, size);
    return 0;
}
