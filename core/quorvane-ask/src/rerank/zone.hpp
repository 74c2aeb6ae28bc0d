// The user's zone of a question's moment, and calendar days in it.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <quorvane_storage/domain.hpp>

#include "quorvane_ask/settings.hpp"

namespace quorvane_ask::rerank {

// An unknown zone name reads as UTC.
inline const date::time_zone* zone_of(const ZonedNow& now) {
    try {
        return date::locate_zone(now.zone);
    } catch (const std::exception&) {
        return date::locate_zone("UTC");
    }
}

// The number of the local calendar day holding `at`.
template <class Duration>
std::int64_t local_day(const date::time_zone* zone, std::chrono::sys_time<Duration> at) {
    const auto local = zone->to_local(at);
    return date::floor<date::days>(local).time_since_epoch().count();
}

}  // namespace quorvane_ask::rerank
