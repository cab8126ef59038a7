// The game clock: calendar carries, the client's and the server's game time,
// the clock offset, and what the wire may not set.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "net/data/GameTime.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"

namespace {

using VokNet::CGameClock;
using VokNet::DealTimeRul;
using VokNet::EServerTime;

// Fields are printed as they are, without padding or correction, so a negative or uncarried field
// stays visible in a failed comparison. Six ints of at most 11 characters, five separators and the
// end mark need 72 bytes of the 96.
std::string Show(const EServerTime& t) {
    char text[96];
    snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

struct NormaliseCase {
    const char* name;
    EServerTime in, want;
};

TEST(GameTimeNormalise, CarriesAndBorrowsLikeACalendar) {
    // Days are carried month by month. 61 January is 30 February after taking off 31, and since
    // 2023 gives February 28 days, it ends as 2 March. Likewise day 60 of April loses 30 and
    // becomes 30 May.
    const NormaliseCase cases[] = {
        {"23:59:50 plus 15 s is the next day", {2023, 5, 10, 23, 59, 65}, {2023, 5, 11, 0, 0, 5}},
        {"31 January plus one day", {2023, 1, 32, 0, 0, 0}, {2023, 2, 1, 0, 0, 0}},
        {"28 February + 1 in a leap year", {2024, 2, 29, 0, 0, 0}, {2024, 2, 29, 0, 0, 0}},
        {"28 February + 1 in a plain year", {2023, 2, 29, 0, 0, 0}, {2023, 3, 1, 0, 0, 0}},
        {"1900 is no leap year", {1900, 2, 29, 0, 0, 0}, {1900, 3, 1, 0, 0, 0}},
        {"2000 is a leap year", {2000, 2, 29, 0, 0, 0}, {2000, 2, 29, 0, 0, 0}},
        {"twice a 30-day month", {2023, 4, 60, 0, 0, 0}, {2023, 5, 30, 0, 0, 0}},
        {"a multi-month carry uses every month's length", {2023, 1, 31 + 28 + 31 + 1, 0, 0, 0}, {2023, 4, 1, 0, 0, 0}},
        {"no 30 February from a January carry", {2023, 1, 61, 0, 0, 0}, {2023, 3, 2, 0, 0, 0}},
        {"month 13 is January next year", {2023, 13, 1, 0, 0, 0}, {2024, 1, 1, 0, 0, 0}},
        {"negative seconds borrow", {2023, 3, 1, 0, 0, -1}, {2023, 2, 28, 23, 59, 59}},
        {"negative hours borrow a day", {2024, 3, 1, -1, 0, 0}, {2024, 2, 29, 23, 0, 0}},
        {"day 0 is the month's eve", {2024, 1, 0, 12, 0, 0}, {2023, 12, 31, 12, 0, 0}},
        {"month 0 is December before", {2024, 0, 15, 0, 0, 0}, {2023, 12, 15, 0, 0, 0}},
        {"a valid time stays", {2026, 12, 14, 20, 45, 7}, {2026, 12, 14, 20, 45, 7}},
    };
    for (const NormaliseCase& c : cases) {
        EServerTime t = c.in;
        ASSERT_TRUE(DealTimeRul(t)) << c.name;
        EXPECT_EQ(Show(t), Show(c.want)) << c.name;
    }
    // Past year 9999 nothing is changed.
    EServerTime far{9999, 12, 31, 23, 59, 60};
    // The 60th second would carry through every field into year 10000. The call answers false and
    // must leave the input as it was, with no half-done carry.
    EXPECT_FALSE(DealTimeRul(far));
    EXPECT_EQ(far.second, 60);
}

// Checks the carries against an independent calendar: a script writes lines of twelve numbers, the
// raw time first and the normalised one after it.
TEST(GameTimeNormalise, AgreesWithPythonDatetime) {
    voktest::TempDir out;
    const std::string cmd = "python3 '" + voktest::SourcePath("tools/gametime_model.py") + "' 1213 4000 > '" +
                            out.file("times.txt") + "'";
    // A script that fails to run ends the test here, before its output is read.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out.file("times.txt"));
    EServerTime t, want;
    int checked = 0;
    while (in >> t.year >> t.month >> t.day >> t.hour >> t.minute >> t.second >> want.year >> want.month >>
           want.day >> want.hour >> want.minute >> want.second) {
        // DealTimeRul works in place, so the input is kept for the failure message.
        const EServerTime before = t;
        ASSERT_TRUE(DealTimeRul(t)) << Show(before);
        ASSERT_EQ(Show(t), Show(want)) << "from " << Show(before);
        ++checked;
    }
    // The read loop ends at the first thing that is not a number. Without this count, a short or
    // empty file would pass with few comparisons or none.
    EXPECT_EQ(checked, 4000);
}

// Validity is a plain range check with no carrying: day 32 is something DealTimeRul would mend,
// but a date from the wire has to be right already. Years run from 1 to 9999.
TEST(GameTimeNormalise, ValidityOfWireDates) {
    struct {
        EServerTime t;
        bool valid;
    } cases[] = {
        {{2024, 2, 29, 0, 0, 0}, true},  {{2023, 2, 29, 0, 0, 0}, false}, {{2023, 13, 1, 0, 0, 0}, false},
        {{2023, 0, 1, 0, 0, 0}, false},  {{2023, 1, 0, 0, 0, 0}, false},  {{2023, 4, 31, 0, 0, 0}, false},
        {{2023, 1, 1, 24, 0, 0}, false}, {{2023, 1, 1, 0, 60, 0}, false}, {{2023, 1, 1, 0, 0, -1}, false},
        {{0, 1, 1, 0, 0, 0}, false},     {{10000, 1, 1, 0, 0, 0}, false}, {{9999, 12, 31, 23, 59, 59}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(VokNet::ServerTimeValid(c.t), c.valid) << Show(c.t);
}

vokplat::LocalTime Local(int y, int mo, int d, int h, int mi, int s) { return vokplat::LocalTime{y, mo, d, h, mi, s}; }

// The client clock extrapolates from the last server answer: elapsed ticks times the speed, added
// to the game time that came with it.
TEST(GameClock, ClientRunsTheGameTimeAtTheSpeedFactor) {
    CGameClock clock(0);
    clock.SetStartTick(1000);
    // Before the answer: no game time, cross time from the start.
    EXPECT_EQ(Show(clock.ClientGameTime(5000)), Show(EServerTime{}));
    // Before an answer, cross time is the ticks since the start: 5000 - 1000 = 4000.
    EXPECT_EQ(clock.ClientCrossTime(5000), 4000);
    const EServerTime real{2026, 12, 14, 12, 0, 0}, game{2100, 2, 28, 23, 59, 30};
    ASSERT_TRUE(clock.TakeServerTime(real, game, 2.0f, 777, 10000, Local(2026, 12, 14, 12, 0, 0)));
    // 30 real seconds at speed 2 are a game minute, over midnight into
    // 1 March (2100 is no leap year).
    EXPECT_EQ(Show(clock.ClientGameTime(40000)), Show(EServerTime{2100, 3, 1, 0, 0, 30}));
    // Needs no tick: it gives back the time the ClientGameTime call just above worked out.
    EXPECT_EQ(Show(clock.LastGameTime()), Show(EServerTime{2100, 3, 1, 0, 0, 30}));
    // Cross time runs in real milliseconds, so the speed factor of 2 does not touch it. The
    // answer's 777 replaces the count from the start tick.
    EXPECT_EQ(clock.ClientCrossTime(40000), 777 + 30000);
}

TEST(GameClock, ServerRunsFromItsBase) {
    CGameClock clock(0);
    // The base is taken at tick 100. At tick 1600, 1500 ms have passed; with the 500 of the cross
    // base that makes 2000 ms, and 2 s times 3600 is the 7200 s added to 23:00.
    ASSERT_TRUE(clock.SetBase({2024, 2, 28, 23, 0, 0}, 500, 3600.0f, 100));
    // 1.5 real seconds at speed 3600 after 500 ms of cross base: 2 hours.
    EXPECT_EQ(Show(clock.ServerGameTime(1600)), Show(EServerTime{2024, 2, 29, 1, 0, 0}));
    EXPECT_EQ(clock.ServerCrossTime(1600), 2000);
}

// The offset is server minus local in seconds, over date and time together. Comparing the time of
// day alone would turn the 2 seconds across midnight into nearly a day.
TEST(GameClock, OffsetComparesWholeDateTimes) {
    struct {
        const char* name;
        EServerTime server;
        vokplat::LocalTime local;
        int32_t offset;
    } cases[] = {
        {"server just past midnight", {2026, 1, 2, 0, 0, 1}, Local(2026, 1, 1, 23, 59, 59), 2},
        {"server just before midnight", {2025, 12, 31, 23, 59, 59}, Local(2026, 1, 1, 0, 0, 1), -2},
        {"same time", {2026, 6, 1, 8, 0, 0}, Local(2026, 6, 1, 8, 0, 0), 0},
        {"a day ahead", {2026, 6, 2, 8, 0, 0}, Local(2026, 6, 1, 8, 0, 0), 86400},
    };
    for (const auto& c : cases) {
        CGameClock clock(0);
        ASSERT_TRUE(clock.TakeServerTime(c.server, c.server, 1.0f, 0, 0, c.local)) << c.name;
        EXPECT_EQ(clock.ClockOffset(), c.offset) << c.name;
        // The local clock moved by the offset is the server's real time,
        // with no negative fields around midnight.
        EXPECT_EQ(Show(clock.RealTime(c.local)), Show(c.server)) << c.name;
    }
}

// A refusal must have no effect, for a clock that already runs as well as for one that has never
// had an answer.
TEST(GameClock, WireValuesThatWouldBreakTheClockAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct {
        const char* name;
        EServerTime date;
        float speed;
    } cases[] = {
        {"NaN speed", {2026, 1, 1, 0, 0, 0}, nan},
        {"infinite speed", {2026, 1, 1, 0, 0, 0}, inf},
        {"negative speed", {2026, 1, 1, 0, 0, 0}, -1.0f},
        {"huge speed", {2026, 1, 1, 0, 0, 0}, 1e30f},
        {"month 13", {2026, 13, 1, 0, 0, 0}, 1.0f},
        {"31 April", {2026, 4, 31, 0, 0, 0}, 1.0f},
        {"hour 24", {2026, 1, 1, 24, 0, 0}, 1.0f},
        {"negative second", {2026, 1, 1, 0, 0, -5}, 1.0f},
    };
    for (const auto& c : cases) {
        CGameClock server(0);
        // A good base comes first, so the checks after the refused call can tell an untouched
        // clock from one that was partly overwritten.
        ASSERT_TRUE(server.SetBase({2020, 5, 5, 5, 5, 5}, 0, 2.0f, 0));
        EXPECT_FALSE(server.SetBase(c.date, 0, c.speed, 0)) << c.name;
        EXPECT_EQ(Show(server.Base()), Show(EServerTime{2020, 5, 5, 5, 5, 5})) << c.name;
        EXPECT_EQ(server.Speed(), 2.0f) << c.name;

        CGameClock client(0);
        EXPECT_FALSE(client.TakeServerTime(c.date, c.date, c.speed, 0, 0, Local(2026, 1, 1, 0, 0, 0))) << c.name;
        // A refused answer doesn't count as an answer: the clock still reports that it has no
        // server time.
        EXPECT_FALSE(client.HasServerTime()) << c.name;
    }
    // The largest accepted speed over the longest tick span stays defined.
    CGameClock fast(0);
    ASSERT_TRUE(fast.SetBase({2020, 1, 1, 0, 0, 0}, 0, VokNet::kMaxGameSpeed, 0));
    // The full 32-bit tick range is about 49.7 days of milliseconds. The exact date is not
    // checked, just that the product of span and speed still ends in a valid one.
    const EServerTime t = fast.ServerGameTime(0xFFFFFFFFu);
    EXPECT_TRUE(VokNet::ServerTimeValid(t)) << Show(t);
}

}  // namespace
