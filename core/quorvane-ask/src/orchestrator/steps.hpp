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
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/answer.hpp"
#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/composer/run.hpp"
#include "quorvane_ask/orchestrator/retrieval.hpp"
#include "quorvane_ask/settings.hpp"

namespace quorvane_ask::orchestrator {

using OptionalId = std::optional<std::string>;
using OptionalTopic = std::optional<topic::TopicScope>;

// What the model made of a question that found nothing: a plan other than
// semantic, or a query to search instead; a failed call reads as nothing.
struct IntentReading {
    std::optional<planner::AskPlan> plan;
    std::optional<std::string> query;
    std::vector<std::string> excludes;
};

struct StructuralOutcome {
    AskAnswer answer;
    bool nothing_found = false;
};

// One note's text and local creation day, for the assertion gate.
struct ClusterKey {
    std::string text;
    std::int64_t day = 0;  // days from 1 January of year 1
};

struct Steps {
    // The semantic retrieval of the question; `structural` says a
    // structural retrieval was handed over.
    std::function<AskResult<Retrieval>(
        const AskSettings&, std::string_view question, const std::vector<ChatMessage>& history,
        AskLanguage, const OptionalId& category, const OptionalTopic& confirmed, bool structural)>
        semantic;
    // A retry's search of another wording, reranked and banded.
    std::function<AskResult<Retrieval>(const AskSettings&, std::string_view query, AskLanguage,
                                       const OptionalId& category)>
        search;
    // The notes nearest the question; none when the pinned lease did not run.
    std::function<std::optional<std::vector<Entry>>(const AskSettings&, std::string_view question,
                                                    const OptionalId& category)>
        closest;
    std::function<IntentReading(const AskSettings&, std::string_view question, LlmClient&,
                                const LlmRequestMeta&)>
        understand;
    std::function<std::vector<std::string>(const AskSettings&, std::string_view question,
                                           LlmClient&, const LlmRequestMeta&)>
        probes;
    std::function<Retrieval(Retrieval, const std::vector<std::string>& excludes)> exclude;
    std::function<AskResult<Retrieval>(
        const AskSettings&, const planner::AskPlan&, std::string_view question, AskLanguage,
        const OptionalId& category, const std::vector<std::string>& excludes,
        const OptionalTopic& confirmed)>
        execute;
    std::function<AskResult<StructuralOutcome>(const AskSettings&, const Retrieval&,
                                               std::string_view question,
                                               const std::vector<ChatMessage>& history,
                                               const LlmRequestMeta&, const composer::VisibleSink*)>
        structural;
    std::function<std::optional<std::string>(std::string_view question,
                                             const std::map<std::string, std::int64_t>& vocabulary)>
        suggest;
    // The index of a confident note a newer note contradicts, if any.
    std::function<std::optional<std::size_t>(std::size_t confident,
                                             const std::vector<ClusterKey>& keys)>
        assertion_gate;
};

const Steps& pipeline_steps();

}  // namespace quorvane_ask::orchestrator
