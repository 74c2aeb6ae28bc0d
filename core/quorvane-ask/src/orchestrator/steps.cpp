#include "orchestrator/steps.hpp"

namespace quorvane_ask::orchestrator {

namespace {

// Stand-ins until the retrieval, intent and structural steps are wired in:
// they find nothing, read nothing and answer that nothing was found.
Steps stand_ins() {
    Steps s;
    s.semantic = [](const AskSettings&, std::string_view, const std::vector<ChatMessage>&,
                    AskLanguage language, const OptionalId&, const OptionalTopic&,
                    bool) -> AskResult<Retrieval> {
        Retrieval r;
        r.language = language;
        return r;
    };
    s.search = [](const AskSettings&, std::string_view, AskLanguage language,
                  const OptionalId&) -> AskResult<Retrieval> {
        Retrieval r;
        r.language = language;
        return r;
    };
    s.closest = [](const AskSettings&, std::string_view,
                   const OptionalId&) -> std::optional<std::vector<Entry>> {
        return std::vector<Entry>{};
    };
    s.understand = [](const AskSettings&, std::string_view, LlmClient&, const LlmRequestMeta&) {
        return IntentReading{};
    };
    s.probes = [](const AskSettings&, std::string_view, LlmClient&, const LlmRequestMeta&) {
        return std::vector<std::string>{};
    };
    s.exclude = [](Retrieval r, const std::vector<std::string>&) { return r; };
    s.execute = [](const AskSettings&, const planner::AskPlan& plan, std::string_view,
                   AskLanguage language, const OptionalId&, const std::vector<std::string>&,
                   const OptionalTopic&) -> AskResult<Retrieval> {
        Retrieval r;
        r.plan = plan;
        r.route = planner::route_index(plan);
        r.language = language;
        return r;
    };
    s.structural = [](const AskSettings&, const Retrieval& r, std::string_view,
                      const std::vector<ChatMessage>&, const LlmRequestMeta&,
                      const composer::VisibleSink*) -> AskResult<StructuralOutcome> {
        return StructuralOutcome{AskAnswer::refusing(RefusalKind::NotFound, r.language), true};
    };
    s.suggest = [](std::string_view, const std::map<std::string, std::int64_t>&) {
        return std::optional<std::string>{};
    };
    s.assertion_gate = [](std::size_t, const std::vector<ClusterKey>&) {
        return std::optional<std::size_t>{};
    };
    return s;
}

}  // namespace

const Steps& pipeline_steps() {
    static const Steps steps = stand_ins();
    return steps;
}

}  // namespace quorvane_ask::orchestrator
