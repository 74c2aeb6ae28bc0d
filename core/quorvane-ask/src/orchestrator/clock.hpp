// The question's moment and week start in the planner's calendar types.
#pragma once

#include <date/date.h>

#include <chrono>

#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/settings.hpp"
#include "rerank/zone.hpp"

namespace quorvane_ask::orchestrator {

inline calendar::ZonedDateTime zoned_now(const ZonedNow& now) {
    return {std::chrono::time_point_cast<quorvane_parser::calendar::Duration>(now.instant),
            rerank::zone_of(now)};
}

inline date::weekday first_weekday(std::chrono::weekday day) {
    return date::weekday{day.c_encoding()};
}

}  // namespace quorvane_ask::orchestrator
