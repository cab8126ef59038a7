// The game clock: a date-time that runs at a speed factor from a base the
// main server (or a script, on an entry server) gives; a client runs it
// itself from the zone server's answer. Also the calendar arithmetic it
// rests on.
//
// Normalising carries with each month's own length and borrows for negative
// fields, so that any field values give the date-time a calendar would: no
// "30 February", no negative hours around midnight.
#pragma once
#include <cstdint>

#include "platform/Platform.h"

namespace VokNet {

// Year, month (1-12), day, hour, minute, second. On the wire one 24-byte
// item of six 32-bit integers in this order.
struct EServerTime {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const EServerTime&) const = default;
};
constexpr int kServerTimeBytes = 24;

bool isleap(int32_t year);
int32_t MonthLength(int32_t year, int32_t month);
// Fields of a real date-time: year 1-9999, month 1-12, day within the
// month, hour 0-23, minute and second 0-59.
bool ServerTimeValid(const EServerTime& t);
// Carries (and borrows) every field into range; hours carry into days at
// 12 when `halfDay`, else at 24. False, `t` unchanged, when the result
// would leave years 1-9999.
bool DealTimeRul(EServerTime& t, bool halfDay = false);
// Seconds since 1 January of year 1, 00:00:00 (for a valid date-time).
int64_t TimeSeconds(const EServerTime& t);
// Field `part` (0 year .. 5 second); any other part gives 0.
int32_t PickServerTime(const EServerTime& t, int32_t part);
EServerTime FromLocalTime(const vokplat::LocalTime& t);
void WriteServerTime(const EServerTime& t, uint8_t* out);  // 24 bytes
EServerTime ReadServerTime(const uint8_t* in);             // 24 bytes
// A speed factor that scales any 32-bit tick count into a defined 64-bit
// value: finite, not negative, at most this.
constexpr float kMaxGameSpeed = 1000000.0f;
bool GameSpeedValid(float speed);

// The clock of one runtime. Ticks come from the caller: the system tick on
// servers, the runtime's clock on clients.
class CGameClock {
public:
    explicit CGameClock(uint32_t nowTick = 0) : m_baseTick(nowTick), m_startTick(nowTick) {}

    // Server base (message 27, or the script on an entry server). False,
    // the old base kept, for an invalid date or speed.
    bool SetBase(const EServerTime& base, int32_t crossBase, float speed, uint32_t nowTick);
    EServerTime ServerGameTime(uint32_t nowTick);
    int32_t ServerCrossTime(uint32_t nowTick) const { return int32_t(nowTick + uint32_t(m_crossBase) - m_baseTick); }

    // The zone server's answer on a client. False, nothing taken, for an
    // invalid date-time or speed.
    bool TakeServerTime(const EServerTime& serverReal, const EServerTime& serverGame, float speed, int32_t cross,
                        uint32_t nowTick, const vokplat::LocalTime& local);
    // Game time on a client; all zero before the answer.
    EServerTime ClientGameTime(uint32_t nowTick);
    int32_t ClientCrossTime(uint32_t nowTick) const;
    // The local clock moved by the offset (0 on servers and before the
    // answer).
    EServerTime RealTime(const vokplat::LocalTime& local);

    void SetStartTick(uint32_t tick) { m_startTick = tick; }
    bool HasServerTime() const { return m_bServerTime; }
    int32_t ClockOffset() const { return m_clockOffset; }
    float Speed() const { return m_speed; }
    const EServerTime& Base() const { return m_base; }
    const EServerTime& LastGameTime() const { return m_last; }
    void SetLastGameTime(const EServerTime& t) { m_last = t; }

private:
    // `from` moved by the low 32 bits of speed x elapsed, in milliseconds.
    EServerTime Advance(const EServerTime& from, uint32_t elapsed);

    EServerTime m_base{};
    float m_speed = 0.5f;
    uint32_t m_baseTick = 0;
    int32_t m_crossBase = 0;
    EServerTime m_last{};
    EServerTime m_realRecord{};
    int32_t m_clockOffset = 0;
    bool m_bServerTime = false;
    uint32_t m_receiptTick = 0;
    EServerTime m_serverReal{}, m_serverGame{};
    int32_t m_serverCross = 0;
    uint32_t m_startTick = 0;
};

}  // namespace VokNet
