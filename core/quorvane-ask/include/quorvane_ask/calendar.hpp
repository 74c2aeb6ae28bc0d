// Date arithmetic of the question pipeline in the user's IANA zone: local
// wall-clock times read as instants, days and months added on the wall
// clock, and the UTC intervals (end exclusive) of a day, week, month or
// year. Nothing here reads the clock; "now" is always passed in.
#pragma once

#include <date/date.h>
#include <date/tz.h>

#include <cstdint>
#include <optional>
#include <quorvane_parser/calendar.hpp>

namespace quorvane_ask::calendar {

using quorvane_parser::calendar::Instant;
using quorvane_parser::calendar::LocalDateTime;
using quorvane_parser::calendar::ZonedDateTime;

struct Interval {
    Instant start{};
    Instant end{};  // exclusive
    friend bool operator==(const Interval&, const Interval&) = default;
};

// Day 0, week 1, month 2, year 3.
enum class Unit : std::uint8_t { Day, Week, Month, Year };

// `local` in `zone`: a repeated wall-clock time takes the earlier instant; a
// skipped one moves forward to the first whole second at or after it, the
// end of the gap.
ZonedDateTime resolve_local(const date::time_zone* zone, LocalDateTime local);

// `n` wall-clock days later, the time of day kept unless the target day
// skips or repeats it; none outside the years the calendar holds.
std::optional<ZonedDateTime> adding_days(const ZonedDateTime& when, std::int64_t n);

// `n` months later, the day clamped into the target month (January 31 plus
// one month is the end of February); `when` itself when the target month is
// outside the years the calendar holds.
ZonedDateTime adding_months(const ZonedDateTime& when, std::int32_t n);

// From the local day's first instant to the same wall-clock time a day on.
std::optional<Interval> day_interval(const ZonedDateTime& when);

// The unit that holds `now` shifted by `n` units; weeks start on
// `first_weekday`. None when the shift leaves the calendar.
std::optional<Interval> unit_interval(Unit unit, std::int32_t n, const ZonedDateTime& now,
                                      date::weekday first_weekday);

// The open ends of windows: 0000-12-30 and 4001-01-01, both 00:00:00 UTC.
Instant distant_past();
Instant distant_future();

}  // namespace quorvane_ask::calendar
