// The answer of a semantic turn whose model call failed.
#pragma once

#include <optional>
#include <vector>

#include "failure_answer.hpp"
#include "quorvane_ask/orchestrator/coverage.hpp"

namespace quorvane_ask::orchestrator {

// What the semantic run had decided when its call failed.
struct TurnState {
    bool from_conversation = false;  // the answer was being taken from earlier turns
    std::optional<CoverageDraft> coverage;
};

// A turn that was answering from the conversation drops that mark, takes
// back the coverage gathered before it and offers no notes; then the failure
// answer of `ask_failure`.
AskResult<AskAnswer> failed_turn(const LlmError& error, AskLanguage language,
                                 const std::vector<Entry>& found, TurnState& state,
                                 const std::optional<CoverageDraft>& gathered);

}  // namespace quorvane_ask::orchestrator
