// How a question is classified before any step answers it: its language,
// the category it names and the planner's plan. The host reads the same
// route to choose its own way, so classifying never fails and reads nothing
// from the notebook.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/planner/plan.hpp"
#include "quorvane_ask/settings.hpp"

namespace quorvane_ask::orchestrator {

struct Route {
    std::optional<std::string> category_filter;  // the id of the category the question names
    AskLanguage language = AskLanguage::En;
    planner::AskPlan plan;
};

// The language and category are read from the bounded question; the planner
// bounds the question itself and sees the bounded history.
Route route(const AskSettings& settings, std::string_view question,
            const std::vector<ChatMessage>& history);

}  // namespace quorvane_ask::orchestrator
