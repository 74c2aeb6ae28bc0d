// The semantic path: the question's notes from retrieval, and when the first
// search finds nothing usable the retries in a fixed order — the spelling
// correction, the model's reading of the question, alternative phrasings —
// before the closest notes; then the assertion gate, the first-turn checks
// and one model turn. Model failures never end the run: they are remembered
// and turn a later nothing-found outcome into the failure answer. Storage
// errors of any search end it: they are never "nothing found".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orchestrator/failed_turn.hpp"
#include "orchestrator/steps.hpp"
#include "quorvane_ask/orchestrator/coverage.hpp"

namespace quorvane_ask::orchestrator {

// Set by the steps of one run; read when the run has answered.
struct SemanticRunState {
    std::optional<UnhonouredScope> scope;
    TurnState turn;  // the conversation mark and the answer's coverage
    bool nothing_found = false;
};

// What one question's semantic path reads besides the settings.
struct SemanticQuestion {
    std::string_view question;                // bounded
    const std::vector<ChatMessage>& history;  // bounded
    const std::vector<Entry>& cited;          // the previous answer's notes, still in the notebook
    AskLanguage language = AskLanguage::En;
    const std::optional<std::string>& category;
    const LlmRequestMeta& meta;
    const composer::VisibleSink* sink = nullptr;
    const Retrieval* structural = nullptr;  // handed over by a topic-done plan
    const OptionalTopic& confirmed;
};

struct SemanticOutcome {
    AskAnswer answer;
    std::optional<LlmError> failure;  // the last model failure recorded in the run
    std::optional<PartTopic> part_topic;
};

AskResult<SemanticOutcome> semantic_answer(const Steps& steps, const AskSettings& settings,
                                           const SemanticQuestion& question);

// The answer from the spelling suggestion's notes, when the suggestion
// differs from the question beyond letter case and its notes give an answer
// that is no refusal.
AskResult<std::optional<AskAnswer>> corrected_retry(const Steps& steps, const AskSettings& settings,
                                                    const SemanticQuestion& question);

}  // namespace quorvane_ask::orchestrator
