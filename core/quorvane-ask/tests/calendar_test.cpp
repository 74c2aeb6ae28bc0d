// Wall-clock arithmetic and unit intervals across month ends, week starts
// and daylight-saving changes.
#include "quorvane_ask/calendar.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "berlin_clock.hpp"

namespace {

using namespace quorvane_ask::calendar;
using namespace date;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::seconds;

using ask_test::berlin;

// Goes through resolve_local, so a wall time that doesn't exist in the zone is moved forward
// instead of making the date library throw. Without h and m it asks for midnight.
ZonedDateTime at(const time_zone* zone, year_month_day day, int h = 0, int m = 0) {
    return resolve_local(zone, LocalDateTime{local_days{day}} + hours{h} + minutes{m});
}

// The offset is printed with the wall time because two instants in a repeated hour differ only
// there.
std::string local_text(const ZonedDateTime& z) {
    return format("%F %T %z", zoned_time{z.zone, z.utc});
}
std::string local_text(const time_zone* zone, Instant utc) {
    return local_text(ZonedDateTime{utc, zone});
}

// Berlin jumps from 02:00 to 03:00 on 30 March 2025, so 02:30 doesn't exist and becomes the end of
// the gap, 03:00, not 03:30. On 26 October 02:30 happens twice, first at +0200 and then at +0100,
// and the first is taken. 01:30 that night happens once and serves as the control.
TEST(ResolveLocal, GapsMoveForwardAndRepeatedHoursTakeTheEarlierReading) {
    EXPECT_EQ(local_text(at(berlin(), 2025_y / March / 30, 2, 30)),
              "2025-03-30 03:00:00.000000 +0200");
    EXPECT_EQ(local_text(at(berlin(), 2025_y / October / 26, 1, 30)),
              "2025-10-26 01:30:00.000000 +0200");
    EXPECT_EQ(local_text(at(berlin(), 2025_y / October / 26, 2, 30)),
              "2025-10-26 02:30:00.000000 +0200");
    // A fraction inside the gap is dropped with it.
    const auto fraction = resolve_local(
        berlin(), LocalDateTime{local_days{2025_y / March / 30}} + hours{2} + microseconds{1500});
    EXPECT_EQ(local_text(fraction), "2025-03-30 03:00:00.000000 +0200");
    // A zone that skipped midnight starts that day at 01:00.
    const time_zone* havana = locate_zone("America/Havana");
    EXPECT_EQ(local_text(at(havana, 2014_y / March / 9)), "2014-03-09 01:00:00.000000 -0400");
}

// Noon on 29 March is 11:00 UTC at +0100 and noon on the 30th is 10:00 UTC at +0200, so one
// calendar day is 23 hours here. Adding a fixed 24 hours would give 13:00.
TEST(AddingDays, KeepsTheWallClockAcrossTheSpringNight) {
    const auto evening = at(berlin(), 2025_y / March / 29, 12);
    const auto next = adding_days(evening, 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(local_text(*next), "2025-03-30 12:00:00.000000 +0200");
    EXPECT_EQ(next->utc - evening.utc, hours{23});
    EXPECT_EQ(adding_days(evening, std::numeric_limits<std::int64_t>::max()), std::nullopt);
    // 200 million days is roughly 547,000 years, far past the date library's year range of ±32767;
    // such a shift must give nullopt, not a wrapped date.
    EXPECT_EQ(adding_days(evening, -200'000'000), std::nullopt);
}

// A day the target month lacks becomes that month's last: 31 March less one month is 28 February,
// or 29 in 2024. Thirteen months before January 2025 is December 2023. The time stays 14:20 even
// from March's +0200 to February's +0100. A shift too large to represent returns the date
// unchanged, where adding_days returns nullopt.
TEST(AddingMonths, ClampsTheDayAndCarriesTheYear) {
    const struct {
        year_month_day from;
        std::int32_t n;
        const char* to;
    } cases[] = {
        {2025_y / March / 31, -1, "2025-02-28 14:20:00.000000 +0100"},
        {2024_y / March / 31, -1, "2024-02-29 14:20:00.000000 +0100"},
        {2025_y / January / 31, -1, "2024-12-31 14:20:00.000000 +0100"},
        {2025_y / January / 15, -13, "2023-12-15 14:20:00.000000 +0100"},
        {2025_y / December / 15, 1, "2026-01-15 14:20:00.000000 +0100"},
        {2025_y / January / 15, std::numeric_limits<std::int32_t>::max(),
         "2025-01-15 14:20:00.000000 +0100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(local_text(adding_months(at(berlin(), c.from, 14, 20), c.n)), c.to);
}

// start and end are local dates whose midnights bound the interval; end is the first day after the
// unit. first is the day a week begins on.
struct UnitCase {
    Unit unit;
    std::int32_t n;
    year_month_day now;
    weekday first;
    const char* start;
    const char* end;
};

TEST(UnitInterval, LocalBoundsOfTheShiftedUnit) {
    // The unit is found first and then shifted whole: 31 January plus one month is all of
    // February, with no clamping of the day. The same Sunday opens a week when weeks start on
    // Sunday and closes one when they start on Monday.
    const UnitCase cases[] = {
        // 2025-03-16 is a Sunday.
        {Unit::Week, 0, 2025_y / March / 16, Sunday, "2025-03-16", "2025-03-23"},
        {Unit::Week, 0, 2025_y / March / 16, Monday, "2025-03-10", "2025-03-17"},
        {Unit::Week, -1, 2025_y / March / 12, Monday, "2025-03-03", "2025-03-10"},
        {Unit::Month, 1, 2025_y / January / 31, Monday, "2025-02-01", "2025-03-01"},
        {Unit::Month, 1, 2025_y / December / 15, Monday, "2026-01-01", "2026-02-01"},
        {Unit::Year, -1, 2024_y / February / 29, Monday, "2023-01-01", "2024-01-01"},
        {Unit::Day, 1, 2025_y / March / 29, Monday, "2025-03-30", "2025-03-31"},
    };
    for (const auto& c : cases) {
        const auto got = unit_interval(c.unit, c.n, at(berlin(), c.now, 10), c.first);
        ASSERT_TRUE(got);
        // The first 19 characters hold date and time without fraction or offset. The Day case
        // needs that: 30 March starts at +0100 and ends at +0200.
        EXPECT_EQ(local_text(berlin(), got->start).substr(0, 19),
                  std::string(c.start) + " 00:00:00");
        EXPECT_EQ(local_text(berlin(), got->end).substr(0, 19), std::string(c.end) + " 00:00:00");
    }
    // Both extremes of the shift must come back as nullopt, so callers have to check the result
    // before using its bounds.
    EXPECT_EQ(unit_interval(Unit::Year, std::numeric_limits<std::int32_t>::max(),
                            at(berlin(), 2025_y / March / 1), Monday),
              std::nullopt);
    EXPECT_EQ(unit_interval(Unit::Day, std::numeric_limits<std::int32_t>::min(),
                            at(berlin(), 2025_y / March / 1), Monday),
              std::nullopt);
}

// Havana went from 00:00 straight to 01:00 on 9 March 2014, so the day containing that noon can't
// begin at midnight.
TEST(DayInterval, ADayWhoseMidnightIsSkippedStartsAtTheGapsEnd) {
    const time_zone* havana = locate_zone("America/Havana");
    const auto day = day_interval(at(havana, 2014_y / March / 9, 12));
    ASSERT_TRUE(day);
    EXPECT_EQ(local_text(havana, day->start), "2014-03-09 01:00:00.000000 -0400");
    EXPECT_EQ(local_text(havana, day->end), "2014-03-10 01:00:00.000000 -0400");
}

// Formatted without a zone, so the text is UTC and doesn't depend on where the test runs.
TEST(Sentinels, AreFixedUtcDates) {
    EXPECT_EQ(format("%F %T", date::floor<seconds>(distant_past())), "0000-12-30 00:00:00");
    EXPECT_EQ(format("%F %T", date::floor<seconds>(distant_future())), "4001-01-01 00:00:00");
}

}  // namespace
