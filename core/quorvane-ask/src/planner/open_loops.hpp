// Questions about commitments ("what did I say I'd do?") and about whether
// one thing got done ("did I pay the plumber?").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_language.hpp"

namespace quorvane_ask::planner::v2 {

// The commitment words the retrieval query gains for an open-loop question,
// in the question's language or else English.
std::optional<std::vector<std::string>> open_loop_terms(std::string_view question,
                                                        AskLanguage language);

// The thing a "did I ..." question asks about.
std::optional<std::string> topic_done(std::string_view question);

}  // namespace quorvane_ask::planner::v2
