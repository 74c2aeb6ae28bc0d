// The steps the gates and the semantic path call on: retrieval, the
// model's readings of a question, structural execution and answers, the
// spelling suggester and the assertion gate. `pipeline_steps` gives the
// library's own; tests replace single members to provoke one outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "intent/fallback.hpp"
#include "orchestrator/semantic.hpp"
#include "orchestrator/structural_answers.hpp"
#include "quorvane_ask/answer.hpp"
#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/composer/run.hpp"
#include "quorvane_ask/orchestrator/retrieval.hpp"
#include "quorvane_ask/search/spell.hpp"
#include "quorvane_ask/settings.hpp"
#include "rerank/assertion_gate.hpp"

namespace quorvane_ask::orchestrator {

using OptionalTopic = std::optional<topic::TopicScope>;
using IntentReading = intent::fallback::IntentReading;

struct Steps {
    // The semantic retrieval of the question; `topic_full_text` when a
    // topic-done plan's retrieval was handed over.
    std::function<AskResult<SemanticRetrieval>(
        const AskSettings&, std::string_view question, const std::vector<ChatMessage>& history,
        AskLanguage, const std::optional<std::string>& category, const OptionalTopic& confirmed,
        bool topic_full_text)>
        semantic;
    // A retry's search of another wording, reranked and banded.
    std::function<AskResult<Reranked>(const AskSettings&, std::string_view query)> search;
    std::function<AskResult<std::vector<Entry>>(const AskSettings&, std::string_view query,
                                                std::span<const float> query_vector)>
        closest;
    std::function<IntentReading(const AskSettings&, std::string_view question, LlmClient&,
                                const LlmRequestMeta&)>
        understand;
    std::function<std::vector<std::string>(std::string_view question, LlmClient&,
                                           const LlmRequestMeta&)>
        probes;
    std::function<AskResult<Retrieval>(
        const AskSettings&, const planner::AskPlan&, std::string_view question, AskLanguage,
        const std::optional<std::string>& category, const std::vector<std::string>& excludes,
        const OptionalTopic& confirmed)>
        execute;
    std::function<AskResult<StructuralAnswer>(
        const AskSettings&, const Retrieval&, std::string_view question,
        std::span<const ChatMessage> history, const LlmRequestMeta&, const composer::VisibleSink*)>
        structural;
    std::function<std::optional<std::string>(std::string_view query,
                                             const search::spell::Vocabulary& vocabulary)>
        suggest;
    std::function<std::optional<rerank::select::StalePair>(
        std::size_t band, std::span<const rerank::select::ClusterKey> keys)>
        assertion_gate;
};

const Steps& pipeline_steps();

}  // namespace quorvane_ask::orchestrator
