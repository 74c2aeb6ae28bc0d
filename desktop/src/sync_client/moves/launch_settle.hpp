// The launch repair of a move the program did not live to finish. With a
// moving mark left behind, exactly one thing happens: the mark stays (the
// installed identity can't be told; the next launch tries again), it is
// cleared (the identity is still the one the commit began with, so nothing
// was switched), or the commit's bookkeeping is finished (it was switched).
// Runs in the set-up step before any sync thread; never fails its caller.
#pragma once

#include <functional>

#include "sync_client/hub/states_fwd.hpp"

namespace quorvane::sync_client::moves {

// `forget_local` is the host half of a replaced notebook, run when the
// finished move replaced it.
void settle_at_launch(auth::AuthState& account, state::NotebookState& notebook,
                      const std::function<void()>& forget_local);

}  // namespace quorvane::sync_client::moves
