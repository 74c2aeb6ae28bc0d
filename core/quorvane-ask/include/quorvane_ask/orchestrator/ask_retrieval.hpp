// The model-free way through the pipeline: the question routed as for an
// answer, searched or executed, and the retrieval returned for the host to
// compose in code. No model is called.
#pragma once

#include <string_view>
#include <vector>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/orchestrator/retrieval.hpp"
#include "quorvane_ask/settings.hpp"

namespace quorvane_ask::orchestrator {

// The question and history unbounded, as the host has them. A notebook
// switched while it ran gives Llm Cancelled, never the old notebook's notes.
AskResult<Retrieval> ask_retrieval(const AskSettings& settings, std::string_view question,
                                   const std::vector<ChatMessage>& history);

}  // namespace quorvane_ask::orchestrator
