// Reader of DirectDraw Surface textures: the top image of a DXT1, DXT3 or
// DXT5 compressed surface, or of an uncompressed RGB/RGBA surface with
// channel masks. Used by the 3-D library's image loading through our own
// loader (the library as shipped has none for this format).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VokD3D {

struct SDdsImage {
    uint32_t width = 0, height = 0;
    // 0xAARRGGBB per pixel, rows top to bottom.
    std::vector<uint32_t> argb;
};

// Reads the file's bytes; false with a reason for anything malformed,
// truncated or unsupported. Never reads past `size`.
bool DecodeDds(const uint8_t* data, size_t size, SDdsImage& out, std::string* error = nullptr);

// True when the bytes start with the format's magic and header size.
bool LooksLikeDds(const uint8_t* data, size_t size);

}  // namespace VokD3D
