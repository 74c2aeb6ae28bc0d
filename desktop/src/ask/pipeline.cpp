/*
 * Binds each AskPipeline slot directly to its orchestrator function, with no state or adapting
 * code in between.
 */
#include "ask/pipeline.hpp"

#include <quorvane_ask/ask.hpp>

namespace quorvane::ask {

AskPipeline core_pipeline() {
    namespace orchestrator = quorvane_ask::orchestrator;
    AskPipeline out;
    out.route = orchestrator::route;
    out.answer = orchestrator::ask_streaming_by_id;
    out.retrieval = orchestrator::ask_retrieval;
    return out;
}

}  // namespace quorvane::ask
