/*
 * Does calendar arithmetic on wall-clock time in a zone and turns days, weeks, months and years
 * into pairs of UTC instants. Shifts are made on local dates and then mapped to instants through
 * resolve_local, so the time of day survives a change of offset where it exists on the new day.
 * unit_interval first shifts now by n units and then widens the result to the unit around it.
 * Functions that return an optional give nothing when a year limit check fails.
 */
#include "quorvane_ask/calendar.hpp"

#include <chrono>

namespace quorvane_ask::calendar {

namespace {

using std::chrono::floor;
using std::chrono::seconds;

// Well inside the years date::year_month_day holds, with room for a zone's
// offset and a month's clamp either side.
constexpr int kYearLimit = 30000;

bool holds(date::local_days day) {
    const int year = int(date::year_month_day{day}.year());
    return year >= -kYearLimit && year <= kYearLimit;
}

// k counts months from January of the starting year, and the division rounds down so that negative
// counts reach earlier years. From January with n = -1, k is -1, the year drops by (11 + 1) / 12 =
// 1 and the month index is -1 + 12 = 11, December.
std::optional<ZonedDateTime> shifted_months(const ZonedDateTime& when, std::int64_t n) {
    const date::year_month_day ymd = when.local_date();
    const std::int64_t k = std::int64_t(unsigned(ymd.month())) - 1 + n;
    const std::int64_t year = int(ymd.year()) + (k >= 0 ? k / 12 : -((11 - k) / 12));
    // This must precede the narrowing to int and the building of date::year, which holds far fewer
    // years than k can express.
    if (year < -kYearLimit || year > kYearLimit) return std::nullopt;
    const auto month = date::month{unsigned(k - (year - int(ymd.year())) * 12) + 1};
    const date::year_month first{date::year{int(year)}, month};
    const auto length = date::sys_days{first / 1 + date::months{1}} - date::sys_days{first / 1};
    // The day is clamped to the target month's length: January 31 plus one month gives February
    // 28, or 29 in a leap year.
    const auto day = std::min(unsigned(ymd.day()), unsigned(length.count()));
    const date::local_days target{first / date::day{day}};
    return resolve_local(when.zone, LocalDateTime{target} + when.local_time_of_day());
}

ZonedDateTime midnight(const date::time_zone* zone, date::local_days day) {
    return resolve_local(zone, LocalDateTime{day});
}

}  // namespace

ZonedDateTime resolve_local(const date::time_zone* zone, LocalDateTime local) {
    // The parser's search over whole seconds starts from the requested
    // time; started from its whole second, it lands on the gap's end with
    // no fraction left.
    if (zone->get_info(local).result == date::local_info::nonexistent)
        local = floor<seconds>(local);
    return quorvane_parser::calendar::resolve_local(zone, local);
}

std::optional<ZonedDateTime> adding_days(const ZonedDateTime& when, std::int64_t n) {
    // The limit is 24,000,000 days, above the roughly 21.9 million between the years -30000 and
    // 30000, so it refuses no move between two dates in range.
    if (n > std::int64_t(kYearLimit) * 800 || n < -std::int64_t(kYearLimit) * 800)
        return std::nullopt;
    const LocalDateTime local = when.local() + date::days{n};
    if (!holds(floor<date::days>(local)) || !holds(when.local_day())) return std::nullopt;
    return resolve_local(when.zone, local);
}

// A shift past the year limit returns when unchanged, which a caller can't tell from a shift by
// zero.
ZonedDateTime adding_months(const ZonedDateTime& when, std::int32_t n) {
    return shifted_months(when, n).value_or(when);
}

std::optional<Interval> day_interval(const ZonedDateTime& when) {
    if (!holds(when.local_day())) return std::nullopt;
    const ZonedDateTime start = midnight(when.zone, when.local_day());
    // Moves by one local day and not by 24 hours, so a day on which the clocks change can last 23
    // or 25 hours.
    const auto end = adding_days(start, 1);
    if (!end) return std::nullopt;
    return Interval{start.utc, end->utc};
}

std::optional<Interval> unit_interval(Unit unit, std::int32_t n, const ZonedDateTime& now,
                                      date::weekday first_weekday) {
    std::optional<ZonedDateTime> shifted;
    switch (unit) {
        case Unit::Day:
            shifted = adding_days(now, n);
            break;
        case Unit::Week:
            shifted = adding_days(now, std::int64_t(n) * 7);
            break;
        case Unit::Month:
            shifted = shifted_months(now, n);
            break;
        case Unit::Year:
            // Widening before the multiplication keeps a large n from overflowing 32 bits.
            shifted = shifted_months(now, std::int64_t(n) * 12);
            break;
    }
    if (!shifted || !holds(shifted->local_day())) return std::nullopt;
    if (unit == Unit::Day) return day_interval(*shifted);
    const date::local_days day = shifted->local_day();
    const date::year_month_day ymd{day};
    date::local_days start;
    date::local_days end;
    if (unit == Unit::Week) {
        // Weekday subtraction wraps to 0 through 6, so start is never after day: with Monday
        // first, a Sunday goes back 6 days and a Monday stays.
        start = day - (date::weekday{day} - first_weekday);
        end = start + date::days{7};
    } else if (unit == Unit::Month) {
        start = date::local_days{ymd.year() / ymd.month() / 1};
        end = date::local_days{(ymd.year() / ymd.month() + date::months{1}) / 1};
    } else {
        start = date::local_days{ymd.year() / date::January / 1};
        end = date::local_days{(ymd.year() + date::years{1}) / date::January / 1};
    }
    return Interval{midnight(now.zone, start).utc, midnight(now.zone, end).utc};
}

Instant distant_past() {
    return date::sys_days{date::year{0} / date::December / 30};
}

Instant distant_future() {
    return date::sys_days{date::year{4001} / date::January / 1};
}

}  // namespace quorvane_ask::calendar
