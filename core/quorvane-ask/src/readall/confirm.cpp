/*
 * Converts between a half-open span of instants and the inclusive pair of local days that a person
 * reads. The two directions mirror each other, so a caller can compare a window with confirmed
 * days.
 */
#include "quorvane_ask/readall/confirm.hpp"

#include <chrono>

#include "quorvane_ask/calendar.hpp"

namespace quorvane_ask::readall::confirm {

namespace {

date::year_month_day local_day(quorvane_storage::domain::Timestamp at,
                               const date::time_zone* zone) {
    return date::year_month_day{date::floor<date::days>(zone->to_local(at))};
}

// Days the zone database and the stored timestamps both hold.
bool representable(const date::year_month_day& day) {
    return day.ok() && day.year() >= date::year{1} && day.year() <= date::year{9999};
}

}  // namespace

Days days(const Period& window, const date::time_zone* zone) {
    const auto first = local_day(window.start, zone);
    // The end is exclusive: a window ending at midnight on 4 August has 3 August as its last day.
    const auto last = local_day(window.end - std::chrono::microseconds{1}, zone);
    // An empty window starting at midnight would put the last day before the first; it is reported
    // as one day.
    return {first, date::sys_days{last} < date::sys_days{first} ? first : last};
}

std::optional<Period> period(date::year_month_day first, date::year_month_day last,
                             const date::time_zone* zone) {
    if (!representable(first) || !representable(last)) return std::nullopt;
    if (date::sys_days{last} < date::sys_days{first}) return std::nullopt;
    const date::local_days after_last = date::local_days{last} + date::days{1};
    // The exclusive end needs a day of its own, so 9999-12-31 is refused as a last day.
    if (!representable(date::year_month_day{after_last})) return std::nullopt;
    using Local = quorvane_parser::calendar::LocalDateTime;
    const auto start = calendar::resolve_local(zone, Local{date::local_days{first}});
    const auto end = calendar::resolve_local(zone, Local{after_last});
    return Period{date::format("%Y-%m-%d", first) + " to " + date::format("%Y-%m-%d", last),
                  start.utc, end.utc};
}

}  // namespace quorvane_ask::readall::confirm
