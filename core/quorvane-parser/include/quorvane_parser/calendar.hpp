// Date arithmetic of the parser on zone-aware date-times: wall-clock times
// turned into instants across daylight-saving transitions, times of day, days
// of the month, and the year of a date written without one.
#pragma once

#include <chrono>

#include <date/date.h>
#include <date/tz.h>

namespace quorvane_parser::calendar {

using Duration = std::chrono::microseconds;
using Instant = date::sys_time<Duration>;
// A wall-clock date-time without a zone (proleptic Gregorian).
using LocalDateTime = date::local_time<Duration>;

// The zone every default-constructed date-time carries.
const date::time_zone* utc_zone();

// An instant together with the IANA zone it is seen in. `zone` is never null.
struct ZonedDateTime {
    Instant utc{};
    const date::time_zone* zone = utc_zone();

    LocalDateTime local() const { return zone->to_local(utc); }
    date::local_days local_day() const { return date::floor<date::days>(local()); }
    date::year_month_day local_date() const { return date::year_month_day{local_day()}; }
    // Time since local midnight.
    Duration local_time_of_day() const { return local() - local_day(); }

    friend bool operator==(const ZonedDateTime& a, const ZonedDateTime& b) {
        return a.utc == b.utc && a.zone == b.zone;
    }
};

// Builds a local date-time from calendar fields (no validation of ranges
// beyond what date::year_month_day normalisation does through sys_days).
LocalDateTime make_local(date::year_month_day day, std::chrono::hours h = {},
                         std::chrono::minutes m = {}, std::chrono::seconds s = {});

// The instant of `local` in `zone`: a repeated wall-clock time takes the earlier
// instant, a skipped one the first instant not earlier than it (the transition).
ZonedDateTime resolve_local(const date::time_zone* zone, LocalDateTime local);

// `when`'s local date at hour:minute:00; unchanged when hour > 23 or minute > 59.
ZonedDateTime apply_time(unsigned hour, unsigned minute, const ZonedDateTime& when);

ZonedDateTime start_of_day(const ZonedDateTime& when);

// Same local month and time of day, `day` clamped into 1..=month length.
ZonedDateTime day_of_month(const ZonedDateTime& when, unsigned day);

ZonedDateTime end_of_month(const ZonedDateTime& when);

// A date the scanner produced with a provisional year, placed in the year that
// makes it the coming occurrence (`prefer_future`) or the nearest one. A day
// that does not exist in a candidate year (February 29) rules that year out
// instead of sliding to March 1.
ZonedDateTime resolve_omitted_year(const ZonedDateTime& parsed, const ZonedDateTime& now,
                                   bool prefer_future);

bool is_leap_year(int year);
unsigned month_length(int year, unsigned month);

}  // namespace quorvane_parser::calendar
