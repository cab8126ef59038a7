// The few OpenGL calls the driver makes beside the 3-D library, all on the
// context current on the calling thread.
#pragma once
#include <cstdint>
#include <vector>

namespace vokplat {

bool HasCurrentGlContext();

// Reads the back buffer (what the frame drew before it is presented) as
// RGBA bytes, rows top to bottom. Reading the front buffer is unreliable:
// under Xvfb it reads black.
bool ReadBackBuffer(int width, int height, std::vector<uint8_t>& rgbaTopDown);

// Polygon offset of filled polygons (lines and points keep their depth).
void SetFillPolygonOffset(float factor, float units);
// The same for a caller that knows a context is current (a draw of the 3-D
// library's OpenGL driver): asking which context is current costs a system
// call per ask under the GL dispatch library, which adds up per draw.
void SetFillPolygonOffsetInCurrentContext(float factor, float units);
bool FillPolygonOffsetEnabled(float* factor, float* units);

}  // namespace vokplat
