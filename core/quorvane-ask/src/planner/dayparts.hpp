// Parts of a day in recap and completed-work questions ("this morning",
// "last night", "вечером"): found per language column, blanked out of the
// question, and turned into a window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "planner/v2.hpp"
#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/planner/plan.hpp"

namespace quorvane_ask::planner::v2 {

struct DaypartsReading {
    std::string text;  // the question with each daypart phrase found replaced by one space
    bool today = false;
    bool yesterday = false;
    bool bare = false;   // a daypart without a day
    bool since = false;  // the window runs up to now
};

// One language's recap scaffolding, with its code.
using Column = std::pair<std::string, const RecapScaffolding*>;

// The columns whose after-recap phrases hold `recap_phrase`.
DaypartsReading recap_dayparts(std::string_view recap_phrase, std::string_view question);
// With a phrase as `recap_dayparts`; without one, the columns of `languages`.
DaypartsReading completed_dayparts(const std::optional<std::string>& recap_phrase,
                                   const std::vector<std::string>& languages,
                                   std::string_view question);
// Longest phrase first over every column; East Asian columns match inside
// words.
DaypartsReading dayparts_in(const std::vector<Column>& columns, std::string_view question);

}  // namespace quorvane_ask::planner::v2

namespace quorvane_ask::planner::periods {

// The window of the parts of today and yesterday a question named. The
// night belongs to yesterday until 04:00; before then every daypart is the
// evening just past, up to now.
std::optional<Period> daypart_window(bool today, bool yesterday,
                                     const calendar::ZonedDateTime& now);

}  // namespace quorvane_ask::planner::periods
