// Two guards of the route cascade: a "what's new" question that names a
// topic is no recent-notes question, and the words that may stand around a
// time window after a recap phrase.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace quorvane_ask::planner::v2 {

// `text` is the normalised question, `question` the question as typed.
bool recent_notes_names_a_topic(std::string_view text, std::string_view question);

// Recap phrase -> the words every language that lists it allows.
const std::map<std::string, std::set<std::string>>& recap_scaffolding();

}  // namespace quorvane_ask::planner::v2
