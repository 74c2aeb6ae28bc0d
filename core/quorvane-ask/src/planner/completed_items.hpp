// Completed-items questions: whether a question with a completed cue lists
// finished work ("what did I finish this week?") or names the one thing it
// asks about ("have I finished the report?"), which retrieval answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/category_ref.hpp"
#include "quorvane_ask/regex.hpp"

namespace quorvane_ask::planner::status {

// `normalized` is the normalised question. True when it names an object
// where its language puts one: after a question word, an article that no
// preposition governs, the cue itself, or an object particle.
bool completed_names_an_object(std::string_view normalized,
                               const std::vector<AskCategoryRef>& categories);

// The languages whose completed cues the question uses, in column order.
std::vector<std::string> completed_cue_languages(std::string_view normalized);

// The completed phrases (longest first, status form) and then the whole-word
// cues; each match becomes the cue mark.
const std::vector<Regex>& completed_strippers();
// The recap phrases, longest first, status form; each match becomes the
// recap mark.
const std::vector<Regex>& recap_strippers();

}  // namespace quorvane_ask::planner::status
