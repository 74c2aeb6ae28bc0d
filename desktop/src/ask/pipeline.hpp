// The question pipeline as the host calls it: classifying a question, the
// answer with a model available, and the retrieval answered without one.
// The host holds it as values so that its own ways and mappings can be
// exercised against a scripted pipeline.
#pragma once

#include <functional>
#include <quorvane_ask/ask.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::ask {

using PlannedRoute = quorvane_ask::orchestrator::Route;

using History = std::vector<quorvane_ask::ChatMessage>;

struct AskPipeline {
    std::function<PlannedRoute(const quorvane_ask::AskSettings&, std::string_view question,
                               const History&)>
        route;
    // An empty callback: nothing is streamed.
    std::function<quorvane_ask::AskResult<quorvane_ask::AskAnswer>(
        const quorvane_ask::AskSettings&, std::string_view question, const History&,
        const std::vector<quorvane_storage::domain::Uuid>& previously_cited,
        quorvane_ask::DeltaSink::Callback on_delta)>
        answer;
    std::function<quorvane_ask::AskResult<quorvane_ask::orchestrator::Retrieval>(
        const quorvane_ask::AskSettings&, std::string_view question, const History&)>
        retrieval;
};

// The orchestrator's entries: route, ask_streaming_by_id and ask_retrieval.
AskPipeline core_pipeline();

}  // namespace quorvane::ask
