#include "ask/pipeline.hpp"

#include <quorvane_ask/bounds.hpp>
#include <quorvane_ask/localization/detect.hpp>

namespace quorvane::ask {

namespace {

quorvane_ask::AskError not_built() {
    return {quorvane_ask::ModelFailure{"the question pipeline is not part of this build yet"}};
}

}  // namespace

// Until the orchestrator's entries are linked in, every question is read as
// semantic and its answer fails, which the command reports as the service
// being unavailable rather than as nothing found.
AskPipeline core_pipeline() {
    AskPipeline out;
    out.route = [](const quorvane_ask::AskSettings& settings, std::string_view question,
                   const History&) {
        PlannedRoute r;
        r.language = quorvane_ask::localization::detect_question_with(
            quorvane_ask::bounded_question(question), settings.language_hint);
        return r;
    };
    out.answer = [](const quorvane_ask::AskSettings&, std::string_view, const History&,
                    const std::vector<quorvane_storage::domain::Uuid>&,
                    quorvane_ask::DeltaSink::Callback) -> quorvane_ask::AskResult<quorvane_ask::AskAnswer> {
        return quorvane_support::fail(not_built());
    };
    out.retrieval = [](const quorvane_ask::AskSettings&, std::string_view,
                       const History&) -> quorvane_ask::AskResult<quorvane_ask::orchestrator::Retrieval> {
        return quorvane_support::fail(not_built());
    };
    return out;
}

}  // namespace quorvane::ask
