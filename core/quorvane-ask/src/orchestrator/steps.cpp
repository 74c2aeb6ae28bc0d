#include "orchestrator/steps.hpp"

#include "orchestrator/clock.hpp"
#include "quorvane_ask/intent/fanout.hpp"
#include "quorvane_ask/orchestrator/structural_execution.hpp"

namespace quorvane_ask::orchestrator {

namespace {

Steps library_steps() {
    Steps s;
    // Stand-ins until the semantic retrieval lands: they find nothing.
    s.semantic = [](const AskSettings&, std::string_view, const std::vector<ChatMessage>&,
                    AskLanguage language, const std::optional<Uuid>&, const OptionalTopic&,
                    bool) -> AskResult<SemanticRetrieval> {
        SemanticRetrieval found;
        found.retrieval.language = language;
        return found;
    };
    s.search = [](const AskSettings&, std::string_view) -> AskResult<Reranked> {
        return Reranked{};
    };
    s.closest = [](const AskSettings&, std::string_view,
                   std::span<const float>) -> AskResult<std::vector<Entry>> {
        return std::vector<Entry>{};
    };
    s.understand = [](const AskSettings& settings, std::string_view question, LlmClient& model,
                      const LlmRequestMeta& meta) {
        return intent::fallback::understand(question, model, meta, zoned_now(settings.now),
                                            first_weekday(settings.week_start),
                                            settings.categories);
    };
    s.probes = intent::fanout::probes;
    s.execute = execute_plan;
    s.structural = structural_answer;
    s.suggest = search::spell::suggest;
    s.assertion_gate = rerank::select::assertion_gate;
    return s;
}

}  // namespace

const Steps& pipeline_steps() {
    static const Steps steps = library_steps();
    return steps;
}

}  // namespace quorvane_ask::orchestrator
