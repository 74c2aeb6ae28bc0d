// A read-all window as the two calendar days a user confirms, and back.
#pragma once

#include <date/date.h>
#include <date/tz.h>

#include <optional>

#include "quorvane_ask/planner/plan.hpp"

namespace quorvane_ask::readall::confirm {

using planner::periods::Period;

struct Days {
    date::year_month_day first;
    date::year_month_day last;  // inclusive; never before first
    friend bool operator==(const Days&, const Days&) = default;
};

// The local days of the window's start and of its last instant.
Days days(const Period& window, const date::time_zone* zone);
// Local midnight of `first` to local midnight after `last`, labelled
// "YYYY-MM-DD to YYYY-MM-DD"; none for reversed or unrepresentable days.
std::optional<Period> period(date::year_month_day first, date::year_month_day last,
                             const date::time_zone* zone);

}  // namespace quorvane_ask::readall::confirm
