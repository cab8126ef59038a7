// Game text is GBK; glyph lookup needs Unicode one character at a time, many
// thousands of times a frame, so this converter keeps its descriptor open.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vokplat {

// Converts the first character of GBK (GB18030) text into UTF-16 units.
// Reads at most `maxBytes` bytes and stops at a NUL byte. Returns the
// number of units written to `units` (0 for empty text, 1, or 2 for a
// character outside the basic plane); `bytesUsed` (optional) receives the
// bytes of the character. A byte sequence that does not decode gives 0
// units and consumes one byte.
int GbkFirstCharToUtf16(const char* text, size_t maxBytes, uint16_t units[2], int* bytesUsed);

// ---- GBK names ---------------------------------------------------------------
// The second byte of a double-byte GBK character may look like an ASCII letter
// or a backslash (0x40..0xFE); it belongs to the character. Every place that
// lower-cases, splits or normalises a name from game data (pool keys, package
// entries, the path resolver) goes through these.

// A byte that starts a double-byte character (0x81..0xFE).
inline bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
// Lower-cases the single-byte letters A-Z only.
void GbkLowerInPlace(std::string& text);
std::string GbkLower(const char* text);
// Turns each single-byte "\" into "/".
void GbkBackslashesToSlashesInPlace(std::string& text);
// Equal when only single-byte letters differ in case.
bool GbkEqualIgnoreCase(const char* a, const char* b);
// The last single-byte "\" (and "/" too when `slashToo`) of `text`, or null.
const char* GbkLastSeparator(const char* text, bool slashToo);

}  // namespace vokplat
