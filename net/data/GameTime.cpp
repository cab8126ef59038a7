/*
 * Does calendar arithmetic on six-field dates and runs a game clock on top of it. Dates become day
 * numbers and back, which lets DealTimeRul carry overflowing fields through months and leap years.
 * The clock keeps a base time from SetBase and a server time from TakeServerTime, and moves either
 * forward by elapsed milliseconds times the speed. Both calls set the same speed, so the later one
 * decides the rate for both.
 */
#include "net/data/GameTime.h"

#include <cmath>
#include <cstring>

#include "engine/foundation/io/ByteCursor.h"

namespace VokNet {
namespace {

// Rounds down where C++ division rounds toward zero, so remainders stay non-negative: -1 by 60
// gives -1 and leaves 59. `b` must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1970-01-01 of a proleptic Gregorian date (any month and day
// that are in range).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps it out of the month formula.
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    // Days before the month in a year starting in March: March gives 0, April (153 + 2) / 5 = 31.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant makes 1970-01-01 day 0: era 4 and day 135080 give 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Leap days are taken out before dividing by 365. Day 1460 is a 29 February and must stay in
    // year 3: (1460 - 1) / 365 = 3, while 1460 / 365 would give 4.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    // Undoes the March start: January and February belong to the next calendar year.
    y += m <= 2;
}

const int64_t kDayOne = DaysFromCivil(1, 1, 1);

}  // namespace

bool isleap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t MonthLength(int32_t year, int32_t month) {
    switch (month) {
    case 2: return isleap(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return 31;
    }
}

// The month is checked before MonthLength is asked, because that answers 31 for any number it
// doesn't know.
bool ServerTimeValid(const EServerTime& t) {
    return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= MonthLength(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
           t.second >= 0 && t.second <= 59;
}

// Normalises fields that are too large or negative, carrying from seconds up to years. With
// `halfDay`, 12 hours make a day. 2024-01-31 23:59:60 becomes 2024-02-01 00:00:00.
bool DealTimeRul(EServerTime& t, bool halfDay) {
    const int64_t dayLimit = halfDay ? 12 : 24;
    int64_t seconds = t.second, minutes = t.minute, hours = t.hour;
    minutes += FloorDiv(seconds, 60);
    seconds -= FloorDiv(seconds, 60) * 60;
    hours += FloorDiv(minutes, 60);
    minutes -= FloorDiv(minutes, 60) * 60;
    const int64_t dayCarry = FloorDiv(hours, dayLimit);
    hours -= dayCarry * dayLimit;
    // Months first (they carry into years), then the day count from the
    // first of that month, so every month has its own length.
    int64_t month0 = int64_t(t.month) - 1;
    // Month 14 of 2023 has month0 13, which becomes month0 1 of 2024, February.
    int64_t year = int64_t(t.year) + FloorDiv(month0, 12);
    month0 -= FloorDiv(month0, 12) * 12;
    int64_t y, m, d;
    CivilFromDays(DaysFromCivil(year, month0 + 1, 1) + int64_t(t.day) - 1 + dayCarry, y, m, d);
    // Tested before `t` is written, so a refused time leaves the caller's value as it was.
    if (y < 1 || y > 9999) return false;
    t = EServerTime{int32_t(y), int32_t(m), int32_t(d), int32_t(hours), int32_t(minutes), int32_t(seconds)};
    return true;
}

int64_t TimeSeconds(const EServerTime& t) {
    return (DaysFromCivil(t.year, t.month, t.day) - kDayOne) * 86400 + int64_t(t.hour) * 3600 + t.minute * 60 +
           t.second;
}

int32_t PickServerTime(const EServerTime& t, int32_t part) {
    switch (part) {
    case 0: return t.year;
    case 1: return t.month;
    case 2: return t.day;
    case 3: return t.hour;
    case 4: return t.minute;
    case 5: return t.second;
    default: return 0;
    }
}

EServerTime FromLocalTime(const vokplat::LocalTime& t) {
    return EServerTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// Writes 24 bytes, year first, each field as four bytes with the lowest first.
void WriteServerTime(const EServerTime& t, uint8_t* out) {
    const int32_t f[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    for (int i = 0; i < 6; ++i)
        for (int b = 0; b < 4; ++b) out[4 * i + b] = uint8_t(uint32_t(f[i]) >> (8 * b));
}

// Ranges aren't checked here; ServerTimeValid does that.
EServerTime ReadServerTime(const uint8_t* in) {
    int32_t f[6];
    for (int i = 0; i < 6; ++i) f[i] = int32_t(VokD3D::ByteCursor::U32At(in + 4 * i));
    return EServerTime{f[0], f[1], f[2], f[3], f[4], f[5]};
}

bool GameSpeedValid(float speed) { return std::isfinite(speed) && speed >= 0.0f && speed <= kMaxGameSpeed; }

// Everything is checked before the first write, so a refused call keeps the previous base.
bool CGameClock::SetBase(const EServerTime& base, int32_t crossBase, float speed, uint32_t nowTick) {
    if (!ServerTimeValid(base) || !GameSpeedValid(speed)) return false;
    m_base = base;
    m_crossBase = crossBase;
    m_speed = speed;
    m_baseTick = nowTick;
    return true;
}

EServerTime CGameClock::Advance(const EServerTime& from, uint32_t elapsed) {
    // The speed is checked where it is taken, so the product fits 64 bits.
    const uint32_t g = uint32_t(uint64_t(int64_t(double(m_speed) * double(elapsed))));
    EServerTime t = from;
    // At speed 2, 1500 ticks make 3000 ms, so 3 seconds are added. Whole minutes are split off
    // next, and DealTimeRul carries the rest.
    const int64_t seconds = int64_t(t.second) + g / 1000;
    t.minute += int32_t(seconds / 60);
    t.second = int32_t(seconds % 60);
    // A date past year 9999 returns `from` and leaves m_last alone.
    if (DealTimeRul(t)) m_last = t;
    else t = from;
    return t;
}

EServerTime CGameClock::ServerGameTime(uint32_t nowTick) {
    // Unsigned arithmetic survives the tick counter's wrap: from 4294967196 to 100 is 200 ticks.
    return Advance(m_base, nowTick + uint32_t(m_crossBase) - m_baseTick);
}

bool CGameClock::TakeServerTime(const EServerTime& serverReal, const EServerTime& serverGame, float speed,
                                int32_t cross, uint32_t nowTick, const vokplat::LocalTime& local) {
    const EServerTime here = FromLocalTime(local);
    if (!ServerTimeValid(serverReal) || !ServerTimeValid(serverGame) || !GameSpeedValid(speed) ||
        !ServerTimeValid(here))
        return false;
    // Server minus local, in seconds: positive when the server is ahead. RealTime adds it to later
    // local times.
    const int64_t offset = TimeSeconds(serverReal) - TimeSeconds(here);
    if (offset < INT32_MIN || offset > INT32_MAX) return false;
    m_bServerTime = true;
    m_receiptTick = nowTick;
    m_serverReal = serverReal;
    m_serverGame = serverGame;
    m_speed = speed;
    m_serverCross = cross;
    m_clockOffset = int32_t(offset);
    return true;
}

EServerTime CGameClock::ClientGameTime(uint32_t nowTick) {
    if (!m_bServerTime) return EServerTime{};
    return Advance(m_serverGame, nowTick - m_receiptTick);
}

// Until a server time is taken, this counts from m_startTick. Afterwards it continues the server's
// value: 5000 received at tick 1000 reads 5250 at tick 1250.
int32_t CGameClock::ClientCrossTime(uint32_t nowTick) const {
    if (!m_bServerTime) return int32_t(nowTick - m_startTick);
    return int32_t(nowTick + uint32_t(m_serverCross) - m_receiptTick);
}

EServerTime CGameClock::RealTime(const vokplat::LocalTime& local) {
    EServerTime t = FromLocalTime(local);
    EServerTime moved = t;
    moved.second = int32_t(int64_t(moved.second) + m_clockOffset);
    // The sum is compared in 64 bits to catch a narrowing that changed it. If that or the carry
    // fails, the unshifted local time is returned.
    if (int64_t(t.second) + m_clockOffset == moved.second && DealTimeRul(moved)) t = moved;
    m_realRecord = t;
    return t;
}

}  // namespace VokNet
