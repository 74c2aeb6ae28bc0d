// Running a set of planner cases and scoring the plans against what each
// case expects.
#pragma once

#include <cstddef>
#include <ostream>

#include "plan_json.hpp"

namespace quorvane_ask_plan {

struct Score {
    std::size_t cases = 0;
    std::size_t passed = 0;
};

// `cases` is a JSON array of {id, question, categories, history, now, zone,
// firstWeekday, expect}; only the fields `expect` names are compared. Prints
// every mismatch, then accuracy overall, per expected route and per
// question language.
Score evaluate(const Json& cases, std::ostream& out);

}  // namespace quorvane_ask_plan
