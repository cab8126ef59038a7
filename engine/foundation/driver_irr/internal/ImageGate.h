// The check every texture file passes before the 3-D library's image loaders
// see it. Those loaders trust their headers: a BMP or TGA whose sizes do not
// match its data makes them read and write outside their buffers, and a
// file can reach a loader it was not named for (the library sniffs the
// content when the loader of the extension refuses). Texture files come from
// game data, packages and downloads, so only these forms pass:
//   .png   PNG signature
//   .jpg   JPEG whose markers up to the first scan lie inside the file and
//          whose rows (width x components) fit 16 bits (also .jpeg)
//   .bmp   uncompressed 1, 4, 8, 16, 24 or 32 bits, bottom-up rows, every
//          palette index inside the palette, the rows inside the file
//   .tga   uncompressed or run-length true colour (16, 24, 32 bits),
//          uncompressed grey (8 bits) or colour-mapped (8-bit indices inside
//          a 16/24/32-bit map), every run inside the image and the file
//   .dds   DDS signature (our own reader checks the rest)
// and nothing but a .tga may end in the TGA footer the library sniffs for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/foundation/driver_irr/IrrlichtDriver.h"

namespace VokD3D {

// Largest side of an image that passes.
constexpr uint32_t kMaxImageSide = 16384;

// The texture decode budget (see IrrlichtDriver.h): the pixels of one image,
// read from its header before any decoder runs, and the bytes of decoded
// images being made at once. A small file may claim a huge image; these keep
// what it can make the decoders allocate within bounds.
struct STextureBudget {
    uint64_t maxPixels = 4096ull * 4096;
    // A 4096 x 4096 texture of any format fits, its file included (a
    // progressive colour JPEG of full chroma needs about 150 MB).
    uint64_t maxBytesInFlight = 160ull * 1024 * 1024;
};
STextureBudget GetTextureBudget();

// The pixels the file's header claims (for a DDS its largest level); false
// for a header too short to say.
bool ImageFilePixels(const char* name, const uint8_t* data, size_t size, uint64_t& pixels);
// Bytes a decode of the file holds at its peak: our copy of the file
// (`fileSize` bytes), what the library's loader for the name's format
// allocates for the image the header describes (JPEG: its components,
// row buffers and, when progressive, the coefficients of the whole image)
// and our DDS reader's copy. 0 when the first `size` bytes do not say.
uint64_t DecodeBytes(const char* name, const uint8_t* data, size_t size, uint64_t fileSize);

// The loader's own accounting of decode memory: a decode reserves its bytes
// before it starts and gives them back when it ends; a reservation beyond the
// budget is refused. The peak is what a test reads.
bool ReserveDecodeBytes(uint64_t bytes);
void ReleaseDecodeBytes(uint64_t bytes);
uint64_t DecodeBytesInFlight();
uint64_t DecodePeakBytes();
void ResetDecodePeak();

// True when the bytes may be handed to the library's loader for the name's
// extension and the image fits the pixel budget; otherwise false with the
// reason.
bool CheckImageFile(const char* name, const uint8_t* data, size_t size, std::string* why = nullptr);

}  // namespace VokD3D
