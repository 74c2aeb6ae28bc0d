/*
 * Binds each step to the library function that carries it out and hands the table out as one
 * shared constant.
 */
#include "orchestrator/steps.hpp"

#include "intent/fanout.hpp"
#include "orchestrator/clock.hpp"
#include "quorvane_ask/orchestrator/structural_execution.hpp"

namespace quorvane_ask::orchestrator {

namespace {

Steps library_steps() {
    Steps s;
    s.semantic = ask_semantic;
    s.search = retrieve_reranked;
    s.closest = closest_notes;
    // understand takes the clock, first weekday and categories separately, so this lambda unpacks
    // them from the settings to fit the step's signature.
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
    // Built on the first call and shared afterwards; initialization of a local static is
    // thread-safe.
    static const Steps steps = library_steps();
    return steps;
}

}  // namespace quorvane_ask::orchestrator
