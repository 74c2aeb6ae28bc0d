#include "orchestrator/failed_turn.hpp"

namespace quorvane_ask::orchestrator {

AskResult<AskAnswer> failed_turn(const LlmError& error, AskLanguage language,
                                 const std::vector<Entry>& found, TurnState& state,
                                 const std::optional<CoverageDraft>& gathered) {
    if (!state.from_conversation) return ask_failure(error, language, found);
    // The earlier turns no longer stand in for the notes, and the notes the
    // turn had were not what it was answering from.
    state.from_conversation = false;
    state.coverage = gathered;
    return ask_failure(error, language, {});
}

}  // namespace quorvane_ask::orchestrator
