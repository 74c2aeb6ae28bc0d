// The host's engine slot of one open notebook, as the whole-notebook
// operations (replace, remove, start over, merge) take it: they empty it or
// put a new engine in it themselves, and only after their transaction
// committed.
#pragma once

#include <optional>

#include "quorvane_sync/engine/engine.hpp"

namespace quorvane_sync::backup {

using EngineSlot = std::optional<engine::Engine>;

}  // namespace quorvane_sync::backup
