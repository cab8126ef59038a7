// The entry to the Irrlicht driver for code that must not see Irrlicht's
// headers: the engine root registers it as the driver table's default.
#pragma once
#include <cstdint>

namespace VokD3D {

// Makes CreateMultiMediaDriver build the Irrlicht driver when no other
// creator is installed.
void RegisterIrrlichtDriver();

// The texture decode budget: at most `maxPixels` pixels in one texture image
// and `maxBytesInFlight` bytes held by images being decoded at once; a
// texture beyond is refused with a logged error before any decoder runs,
// whoever names it (game data or a mesh file). The engine sets it from its
// ini ("MaxTexturePixels", "MaxTextureDecodeMB" in [Video]; 4096 x 4096 and
// 160 MB by default). Zero keeps a limit as it is.
void SetTextureBudget(uint64_t maxPixels, uint64_t maxBytesInFlight);

}  // namespace VokD3D
