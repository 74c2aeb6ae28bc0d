// Fixed wall-clock times in Europe/Berlin, a zone with daylight-saving
// changes, and the local reading of an instant, for the date tests.
#pragma once

#include <chrono>
#include <string>

#include "quorvane_ask/calendar.hpp"

namespace ask_test {

inline const date::time_zone* berlin() {
    return date::locate_zone("Europe/Berlin");
}

inline quorvane_ask::calendar::ZonedDateTime berlin_at(date::year_month_day day, int hour = 0,
                                                       int minute = 0) {
    return quorvane_ask::calendar::resolve_local(
        berlin(), quorvane_ask::calendar::LocalDateTime{date::local_days{day}} +
                      std::chrono::hours{hour} + std::chrono::minutes{minute});
}

// "2025-03-12 10:00"
inline std::string berlin_minute(quorvane_ask::calendar::Instant utc) {
    return date::format("%F %H:%M",
                        date::zoned_time{berlin(), std::chrono::floor<std::chrono::minutes>(utc)});
}

}  // namespace ask_test
