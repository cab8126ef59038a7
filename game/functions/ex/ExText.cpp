/*
 * Converts text to numbers and numbers to text without consulting the process locale, and cuts GBK
 * text to a byte budget. The two readers skip blanks and take the sign themselves, read the
 * magnitude, then apply the sign last; null or unreadable text gives 0. The functions share no
 * state and can be called in any order.
 */
#include "game/functions/ex/ExText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace VokD3D {

namespace {

bool CSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool HexDigit(char c) { return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

double CLocaleAtof(const char* text) {
    if (!text) return 0.0;
    const char* p = text;
    while (CSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* end = p + strlen(p);
    std::chars_format format = std::chars_format::general;
    // The prefix counts as hexadecimal only with a digit behind it, directly or after a point:
    // "0x.8" reads 0.5, while "0xg" stays decimal and reads its 0. from_chars accepts no "0x", so
    // it is skipped here.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && (HexDigit(p[2]) || (p[2] == '.' && HexDigit(p[3])))) {
        p += 2;
        format = std::chars_format::hex;
    }
    // from_chars takes no sign of its own after ours.
    if (*p == '+' || *p == '-') return 0.0;
    double value = 0.0;
    std::from_chars_result got = std::from_chars(p, end, value, format);
    if (got.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: find which by the exponent.
        const char* e = p;
        while (e < got.ptr && *e != 'e' && *e != 'E' && *e != 'p' && *e != 'P') ++e;
        bool tiny = e + 1 < got.ptr && e[1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (got.ec != std::errc()) {
        return 0.0;
    }
    return negative ? -value : value;
}

int32_t CLocaleAtoi(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (CSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    for (; Digit(*p); ++p) {
        value = value * 10 + (*p - '0');
        // Clamping at 2147483648 in each round keeps the 64-bit value from overflowing on a long
        // run of digits, and still lets "-2147483648" come out exactly.
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) return int32_t(-value);
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

std::string FormatFixed3(double value) {
    // The largest double has 309 digits before the point.
    char buffer[400];
    std::to_chars_result got = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    if (got.ec != std::errc()) return "0.000";
    return std::string(buffer, got.ptr);
}

size_t FitGbk(const char* text, size_t length, size_t room) {
    if (!text) return 0;
    if (length <= room) return length;
    size_t i = 0;
    while (i < length) {
        // A lead byte that ends the text counts as one byte. Two two-byte characters in a room of
        // 3 give 2.
        size_t n = (uint8_t(text[i]) >= 0x80 && i + 1 < length) ? 2 : 1;
        if (i + n > room) break;
        i += n;
    }
    return i;
}

}  // namespace VokD3D
