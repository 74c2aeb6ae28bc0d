// Re-embedding the notebook with a newly chosen search pack's embedder.
//
// No embedder runs in this build, so a start records itself and returns:
// the pack store's progress stays at rest and no "ask:reembed" is emitted.
#pragma once

#include <cstdint>

#include "dispatch/invocation.hpp"
#include "models/search_pack.hpp"

namespace quorvane::ask {

// Returns at once; the sweep, when there is one, runs on its own thread.
void start_reembed(dispatch::Services app, models::SearchPack pack);

// How many sweeps were asked for since the process began.
std::uint64_t reembeds_started();

}  // namespace quorvane::ask
