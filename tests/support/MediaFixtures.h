// Fixtures of the media tests: the image files written by
// tools/make_images.py, and small byte helpers.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/TestPaths.h"

namespace voktest {

// Writes quad.bmp, quad.tga, quad.png, opaque.png and quad_*.dds into the
// folder (see the tool for the picture); false when the tool fails.
inline bool MakeImages(const std::string& folder) {
    std::string cmd = "python3 '" + voktest::SourcePath("tools/make_images.py") + "' '" + folder + "'";
    return std::system(cmd.c_str()) == 0;
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The fixture picture: quadrants red, green / blue, white (transparent
// where the file has alpha).
struct Argb {
    uint32_t v;
};
inline uint32_t ExpectedQuadPixel(int x, int y, bool withAlpha) {
    if (y < 4) return x < 4 ? 0xFFFF0000u : 0xFF00FF00u;
    if (x < 4) return 0xFF0000FFu;
    return withAlpha ? 0x00FFFFFFu : 0xFFFFFFFFu;
}

}  // namespace voktest
