/*
 * Turns every reason for having no query vector into an empty result, so an error from the
 * embedder is dropped rather than returned.
 */
#include "orchestrator/query_vector.hpp"

#include <quorvane_ml/embedder.hpp>

namespace quorvane_ask::orchestrator {

std::vector<float> query_vector_of(const AskSettings& settings, std::string_view query) {
    if (settings.reembedding || !settings.embedder) return {};
    auto vector = settings.embedder->embed(query, false);
    if (!vector) return {};
    return std::move(vector).value();
}

}  // namespace quorvane_ask::orchestrator
