// Game text is GBK; glyph lookup needs Unicode one character at a time, many
// thousands of times a frame, so this converter keeps its descriptor open.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vokplat {

// Converts the first character of GBK (GB18030) text into UTF-16 units.
// Reads at most `maxBytes` bytes and stops at a NUL byte. Returns the
// number of units written to `units` (0 for empty text, 1, or 2 for a
// character outside the basic plane); `bytesUsed` (optional) receives the
// bytes of the character. A byte sequence that does not decode gives 0
// units and consumes one byte.
int GbkFirstCharToUtf16(const char* text, size_t maxBytes, uint16_t units[2], int* bytesUsed);

}  // namespace vokplat
