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

// What the header says: the top image's size and where its bytes lie.
struct SDdsHeader {
    uint32_t width = 0, height = 0;
    size_t dataOffset = 0;  // from the start of the file
    size_t dataBytes = 0;   // of the top image
    int squishFlags = 0;    // the block format; 0 for uncompressed pixels
    size_t bytesPerPixel = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    bool luminance = false;
};

// Reads and checks the header alone (the first 128 bytes): false with a
// reason for a malformed or unsupported one.
bool ReadDdsHeader(const uint8_t* data, size_t size, SDdsHeader& out, std::string* error = nullptr);

// Decodes the top image the header describes into `argb` (width x height
// values); false when the file is too short for it.
bool DecodeDdsInto(const uint8_t* data, size_t size, const SDdsHeader& header, uint32_t* argb,
                   std::string* error = nullptr);

// Reads the file's bytes; false with a reason for anything malformed,
// truncated or unsupported. Never reads past `size`.
bool DecodeDds(const uint8_t* data, size_t size, SDdsImage& out, std::string* error = nullptr);

// True when the bytes start with the format's magic and header size.
bool LooksLikeDds(const uint8_t* data, size_t size);

}  // namespace VokD3D
