// Embedding a question's query text for retrieval.
#pragma once

#include <string_view>
#include <vector>

#include "quorvane_ask/settings.hpp"

namespace quorvane_ask::orchestrator {

// The query side of the embedder; empty while the notebook is being
// re-embedded (old and new vectors are not comparable), without an
// embedder, or when the embedder fails.
std::vector<float> query_vector_of(const AskSettings& settings, std::string_view query);

}  // namespace quorvane_ask::orchestrator
