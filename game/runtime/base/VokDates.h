// Date arithmetic of the built-in functions on YYMMDD integers (year 2000 +
// YY for every leap-year purpose).
#pragma once
#include <cstdint>

namespace VokD3D {

// True for a real date: YY 0-99, a month 1-12 and a day of that month.
bool IsYYMMDD(int32_t date);
// Days between two dates: from b to a when b's year is before a's, else
// from a to b (negative when b lies before a). False for an invalid date.
bool DaysBetween(int32_t a, int32_t b, int32_t& days);
// The date n days after `date` (before it for negative n), its year taken
// modulo 100. The date comes back unchanged for n = 0, for n outside
// -3,649,269 .. 3,649,269 and (with `valid` false) for an invalid date.
int32_t AddDays(int32_t date, int32_t n, bool* valid = nullptr);

}  // namespace VokD3D
