// The fixed clock of readings whose outcome must not depend on the real
// date: whether a text names a period, where a since-phrase stands.
#pragma once

#include <date/date.h>

#include <quorvane_parser/calendar.hpp>

#include "quorvane_ask/calendar.hpp"

namespace quorvane_ask::planner {

// 2001-01-01 00:00 UTC.
inline const calendar::ZonedDateTime& reference_clock() {
    static const calendar::ZonedDateTime clock{date::sys_days{date::year{2001} / date::January / 1},
                                               quorvane_parser::calendar::utc_zone()};
    return clock;
}

}  // namespace quorvane_ask::planner
