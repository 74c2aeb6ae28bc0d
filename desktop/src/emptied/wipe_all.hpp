// Emptying the notebook at the user's request: the notebook, the session,
// the sync keys, the AI provider set-up and the dictation history and
// recordings. Journaled before the notebook is touched; once the notebook is
// empty nothing fails the wipe any more.
#pragma once

#include <memory>

#include "emptied/host.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::emptied {

// Blocks; runs off the user-interface thread. A second emptying while one
// runs answers kind `busy`, "the notebook is being emptied".
quorvane_support::Result<void, error::BridgeError> wipe_all(Host& host,
                                                            state::NotebookState& notebook);

}  // namespace quorvane::emptied
