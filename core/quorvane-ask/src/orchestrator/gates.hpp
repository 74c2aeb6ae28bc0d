// `pinned_ask` over the given steps, so that tests can replace one of them.
#pragma once

#include "orchestrator/steps.hpp"
#include "quorvane_ask/orchestrator/ask.hpp"

namespace quorvane_ask::orchestrator {

AskResult<AskAnswer> pinned_ask_with(const Steps& steps, const AskSettings& settings,
                                     std::string_view question,
                                     const std::vector<ChatMessage>& history,
                                     const std::optional<std::vector<Uuid>>& previously_cited,
                                     DeltaSink::Callback on_delta,
                                     const std::optional<readall::ReadAllSettings>& read_all);

}  // namespace quorvane_ask::orchestrator
