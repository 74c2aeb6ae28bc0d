// The open notebook as a command finds it in the shared states. When the
// notebook did not open at start-up only the closed-notebook state exists:
// every notebook command answers Panicked, as a command whose state is
// missing does, but as a typed failure logged as a warning
// "app"/"state_missing", never as a panic.
#pragma once

#include <memory>

#include "dispatch/state_registry.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::state {

BridgeResult<std::shared_ptr<NotebookState>> registered_notebook(const dispatch::StateRegistry& states);

}  // namespace quorvane::state
