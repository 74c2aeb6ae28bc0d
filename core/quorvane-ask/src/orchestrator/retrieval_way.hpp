// The model-free way over the steps it calls, so that tests can hand in a
// structural execution of their own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/orchestrator/ask_retrieval.hpp"
#include "quorvane_ask/planner/plan.hpp"

namespace quorvane_ask::orchestrator {

struct RetrievalSteps {
    // `topic_full_text`: a topic-done question's structural matches are all
    // plain notes, and the topic's own words are searched.
    std::function<AskResult<Retrieval>(
        const AskSettings&, std::string_view question, const std::vector<ChatMessage>& history,
        AskLanguage, const std::optional<std::string>& category, bool topic_full_text)>
        semantic;
    std::function<AskResult<Retrieval>(const AskSettings&, const planner::AskPlan&,
                                       std::string_view question, AskLanguage,
                                       const std::optional<std::string>& category)>
        execute;
};

const RetrievalSteps& retrieval_steps();

AskResult<Retrieval> ask_retrieval_with(const RetrievalSteps& steps, const AskSettings& settings,
                                        std::string_view question,
                                        const std::vector<ChatMessage>& history);

}  // namespace quorvane_ask::orchestrator
