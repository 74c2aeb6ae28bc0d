// Aggregate questions, answered by counting or dating the notes that
// mention a topic instead of reading them: "how many times did I mention
// the dentist", "when did I last write about the roof", "how many times did
// I go to the gym last month".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/category_ref.hpp"
#include "quorvane_ask/planner/category.hpp"
#include "quorvane_ask/planner/plan.hpp"

namespace quorvane_ask::planner::v2 {

struct AggregateReading {
    std::string topic;  // never empty
    AggregateMeasure measure = AggregateMeasure::Count;
    bool counts_events = false;  // visits, calls, meals rather than mentions
    friend bool operator==(const AggregateReading&, const AggregateReading&) = default;
};

struct AggregateScope {
    std::string terms;                    // the topic's remaining words
    std::optional<std::string> category;  // the id of the category the topic ends with
    std::optional<calendar::Interval> window;
    std::optional<category::KindFilter> kind;
};

std::optional<AggregateReading> aggregate_match(std::string_view question);
bool counts_events(std::string_view question);

// The scope the count runs over; `topic` is what `aggregate_match` read from
// the same question.
AggregateScope aggregate_scope(std::string_view question, std::string_view topic,
                               const std::vector<AskCategoryRef>& categories,
                               const calendar::ZonedDateTime& now, date::weekday first_weekday);

// A count-window phrase of a language other than English ("la semana
// pasada", "上个月") as (offset, unit).
std::optional<std::pair<std::int32_t, calendar::Unit>> count_window(std::string_view text);

}  // namespace quorvane_ask::planner::v2
