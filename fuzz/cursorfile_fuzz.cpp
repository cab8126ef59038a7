// The cursor file reader over arbitrary bytes: it refuses or decodes, never
// reads outside the input, and a decoded image has four bytes a pixel and
// its hot spot inside.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/CursorFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vokplat::CursorImage image;
    std::string error;
    if (vokplat::ReadCursorFile(data, size, image, &error)) {
        if (image.width <= 0 || image.height <= 0 || image.width > vokplat::kMaxCursorSide ||
            image.height > vokplat::kMaxCursorSide)
            abort();
        if (image.rgba.size() != size_t(image.width) * size_t(image.height) * 4) abort();
        if (image.hotX < 0 || image.hotY < 0 || image.hotX >= image.width || image.hotY >= image.height) abort();
    } else if (error.empty() || !image.rgba.empty()) {
        abort();
    }
    return 0;
}
