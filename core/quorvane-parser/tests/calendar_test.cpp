/*
 * Checks the calendar arithmetic on zoned times: local times that a clock change skips or repeats,
 * edits of the time or the day, and the choice of a year for a date written without one. Most
 * results are compared as wall-clock text, and utc() is added where the wall time alone can't tell
 * which instant was chosen.
 */
#include "quorvane_parser/calendar.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace quorvane_parser::calendar {
namespace {

using quorvane_parser::testing::at;
using quorvane_parser::testing::local;
using quorvane_parser::testing::utc;
using quorvane_parser::testing::wall;
using quorvane_parser::testing::zone;

// Berlin's clocks jump from 02:00 to 03:00 that night, so 02:30 does not exist. The result is the
// moment of the jump, not 03:30.
TEST(ResolveLocal, skipped_hour_lands_on_the_transition) {
    const auto t = resolve_local(zone("Europe/Berlin"), local(2026, 3, 29, 2, 30));
    EXPECT_EQ(wall(t), "2026-03-29 03:00:00");
    EXPECT_EQ(utc(t), "2026-03-29 01:00:00");
}

TEST(ResolveLocal, repeated_hour_takes_the_first_pass) {
    const auto t = resolve_local(zone("Europe/Berlin"), local(2026, 10, 25, 2, 30));
    // 02:30 occurs at 00:30 UTC in summer time and again at 01:30 UTC; the earlier one is
    // expected.
    EXPECT_EQ(utc(t), "2026-10-25 00:30:00");
    // A half-hour zone: Lord Howe sets its clocks back by 30 minutes.
    const auto lh = resolve_local(zone("Australia/Lord_Howe"), local(2026, 4, 5, 1, 45));
    // 01:45 comes first at UTC+11, which is 14:45 UTC, and again at UTC+10:30, which is 15:15 UTC.
    EXPECT_EQ(utc(lh), "2026-04-04 14:45:00");
}

TEST(ApplyTime, out_of_range_fields_leave_the_input) {
    const auto t = at("Europe/Berlin", 2026, 7, 11, 9, 30, 15);
    // A field out of range returns the input whole, with its 15 seconds, while a valid time sets
    // the seconds to zero.
    EXPECT_EQ(apply_time(24, 0, t), t);
    EXPECT_EQ(apply_time(10, 60, t), t);
    EXPECT_EQ(wall(apply_time(23, 59, t)), "2026-07-11 23:59:00");
    // Into a skipped hour: the transition.
    EXPECT_EQ(wall(apply_time(2, 30, at("Europe/Berlin", 2026, 3, 29, 12))),
              "2026-03-29 03:00:00");
}

TEST(StartOfDay, is_local_midnight) {
    // The clocks go back on this day, so it has 25 hours. Taking 23 hours and 10 minutes of
    // elapsed time off would give 01:00, not midnight.
    EXPECT_EQ(wall(start_of_day(at("America/New_York", 2026, 11, 1, 23, 10))),
              "2026-11-01 00:00:00");
}

TEST(DayOfMonth, clamps_the_day_and_keeps_the_time) {
    // The day is clamped at both ends: 31 becomes 28 in February 2027, and 0 becomes 1.
    const auto feb = at("Europe/Berlin", 2027, 2, 10, 14, 5, 30);
    EXPECT_EQ(wall(day_of_month(feb, 31)), "2027-02-28 14:05:30");
    EXPECT_EQ(wall(day_of_month(feb, 0)), "2027-02-01 14:05:30");
    EXPECT_EQ(wall(day_of_month(at("UTC", 2026, 4, 3), 31)), "2026-04-30 00:00:00");
}

TEST(EndOfMonth, follows_the_leap_year_rule) {
    EXPECT_EQ(wall(end_of_month(at("UTC", 2028, 2, 3, 8))), "2028-02-29 08:00:00");
    // 2100 is divisible by 100 but not by 400, so it has no leap day; 2000 has one.
    EXPECT_EQ(wall(end_of_month(at("UTC", 2100, 2, 3, 8))), "2100-02-28 08:00:00");
    EXPECT_EQ(wall(end_of_month(at("UTC", 2000, 2, 3, 8))), "2000-02-29 08:00:00");
}

struct OmittedCase {
    const char* name;
    ZonedDateTime parsed;
    ZonedDateTime now;
    bool prefer_future;
    const char* expected;
};

TEST(ResolveOmittedYear, picks_the_coming_or_nearest_year) {
    // Counted in days, 2 July 2026 is 182 after 1 January and 183 before the next; a day later it
    // is the reverse. In the leap year 2028, 2 July is 183 from both. In the zone case, 23:30 UTC
    // on 31 December is already 08:30 on 1 January in Tokyo, and that day is the one resolved.
    // From 1 May 2026 the leap day of 2028 is 669 days ahead and that of 2024 is 792 back.
    const OmittedCase cases[] = {
        {"nearest back", at("UTC", 2000, 1, 1, 12), at("UTC", 2026, 7, 2, 10), false,
         "2026-01-01 12:00:00"},
        {"nearest ahead", at("UTC", 2000, 1, 1, 12), at("UTC", 2026, 7, 3, 10), false,
         "2027-01-01 12:00:00"},
        {"equal distance keeps the past", at("UTC", 2000, 1, 1, 12), at("UTC", 2028, 7, 2, 10),
         false, "2028-01-01 12:00:00"},
        {"earlier today still counts", at("UTC", 2000, 1, 5, 9), at("UTC", 2026, 1, 5, 15), true,
         "2026-01-05 09:00:00"},
        {"yesterday moves on a year", at("UTC", 2000, 1, 4, 9), at("UTC", 2026, 1, 5, 15), true,
         "2027-01-04 09:00:00"},
        {"seen in now's zone", at("UTC", 2000, 12, 31, 23, 30), at("Asia/Tokyo", 2026, 6, 1), true,
         "2027-01-01 08:30:00"},
        // A leap day never slides to March 1: the next year that has it.
        {"leap day ahead", at("UTC", 2024, 2, 29, 12), at("UTC", 2026, 5, 1), true,
         "2028-02-29 12:00:00"},
        {"leap day across 2100", at("UTC", 2096, 2, 29, 12), at("UTC", 2097, 1, 1), true,
         "2104-02-29 12:00:00"},
        {"leap day nearest back", at("UTC", 2024, 2, 29, 12), at("UTC", 2025, 5, 1), false,
         "2024-02-29 12:00:00"},
        {"leap day nearest beyond a year", at("UTC", 2024, 2, 29, 12), at("UTC", 2026, 5, 1),
         false, "2028-02-29 12:00:00"},
        {"leap day this year", at("UTC", 2024, 2, 29, 12), at("UTC", 2028, 1, 10), true,
         "2028-02-29 12:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wall(resolve_omitted_year(c.parsed, c.now, c.prefer_future)), c.expected)
            << c.name;
    }
}

TEST(ResolveOmittedYear, result_carries_the_zone_of_now) {
    const auto now = at("Asia/Tokyo", 2026, 6, 1);
    // The input is in UTC and `now` in Tokyo, so a result that kept the input's zone would fail.
    EXPECT_EQ(resolve_omitted_year(at("UTC", 2000, 8, 1), now, true).zone, now.zone);
}

}  // namespace
}  // namespace quorvane_parser::calendar
