// The detectors that look at a question before any route: a capture typed
// into Ask, a request that is not about the notes, and a question about the
// notebook itself. Every language's rows are tried on every question.
#pragma once

#include <optional>
#include <string_view>

#include "quorvane_ask/planner/plan.hpp"

namespace quorvane_ask::planner::v2 {

// The text to capture, in the letter case it was typed, and the kind its
// lead names; none when no lead of data/planner-v2.json starts the question
// (as typed, after its leading white space) with something left after it.
std::optional<plan::TypedCommand> typed_command(std::string_view question);

// The normalised question, after its leading white space and straight
// quotes, starts with a request that no note can answer.
bool not_about_notes(std::string_view question);

// Which fact about the notebook the whole anchored question asks for.
std::optional<NotebookMeasure> notebook(std::string_view question);

}  // namespace quorvane_ask::planner::v2
