// The work of the three browse commands: the question library's browse calls
// over the open notebook, their answers as the page's records.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ask/ask_state.hpp"
#include "browse/records.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::browse {

// Waits for the turn; answers "cancelled" at once when a newer search was
// queued meanwhile. Uses the active pack's models only when they are loaded
// and free this instant.
Bridged<nlohmann::ordered_json> search(state::NotebookState& notebook, ask::AskState& ask,
                                       std::string_view query);

// Loads the active pack's models when needed; "cancelled" when they cannot be had.
Bridged<nlohmann::ordered_json> topic(state::NotebookState& notebook, ask::AskState& ask,
                                      const dto::TopicScopeDto& scope);

// Every id is checked before the notebook is read.
Bridged<nlohmann::ordered_json> topic_page(state::NotebookState& notebook,
                                           const dto::TopicScopeDto& scope,
                                           const std::vector<std::string>& ids);

}  // namespace quorvane::browse
