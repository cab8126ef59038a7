// Number and text helpers of the script libraries that must not depend on
// the process locale: a game written with "1.5" reads 1.5 on a machine whose
// locale writes a decimal comma. Texts are GBK bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace VokD3D {

// What atof reads in the C locale: leading blanks, a sign, a decimal or
// hexadecimal number, "inf" or "nan"; 0 when nothing is read. Out of range
// gives the signed infinity or 0, as the C library does.
double CLocaleAtof(const char* text);
// What atoi reads in the C locale: leading blanks, a sign, decimal digits.
// A value past the 32-bit range saturates.
int32_t CLocaleAtoi(const char* text);
// printf's "%.3f" in the C locale.
std::string FormatFixed3(double value);
// The bytes of `text` that fit in `room` bytes without cutting a two-byte
// character in half.
size_t FitGbk(const char* text, size_t length, size_t room);

}  // namespace VokD3D
