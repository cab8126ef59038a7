// Line breaking of the in-game UI's marked-up texts: the script's break of a
// text into lines of a given width in character units, and the widgets' wrap
// after a number of bytes. Both keep a double-byte character (GBK) whole and
// write no more than the buffer they are given.
#pragma once
#include <cstddef>

namespace VokD3D {

// A byte that opens a double-byte character of code page 936.
inline bool IsGuiLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Copies `text` into `out` and inserts '\n' so that no line runs past
// `width` units of `unit` each: a single-byte character counts one unit, a
// double-byte character two, a colour or highlight code (backslash, 'c' or
// 'b', six hexadecimal digits) one and its ';' one more, "\d" and "\e" one, a doubled
// backslash two, and a bracket group (backslash, '[' up to ']') 16 whatever
// the unit; a group without ']' runs to the end of the text. A unit below 1
// counts as 1. At most outSize - 1 bytes and a terminator are written; a
// character or code that does not fit whole ends the output there. False
// for a null text or buffer.
bool BreakMarkedText(char* out, size_t outSize, const char* text, int width, int unit);

// Copies `text` into `out` with a line break before any character that
// would take a line past `bytesPerLine` bytes (at least 1); a double-byte
// character moves whole to the next line, and the text's own line breaks
// start a new count. Writes at most outSize - 1 bytes and a terminator,
// stopping before a character that does not fit. Returns the number of lines
// (0 for an empty text; a final line break opens no line).
int WrapBytes(char* out, size_t outSize, const char* text, int bytesPerLine);

}  // namespace VokD3D
