// Re-embedding the notebook with the active search pack's embedder, on the
// thread "quorvane-reembed": after a pack switch, and at launch when some
// entry with text lacks a vector of the active pack's model. Progress lives
// in the pack store and reaches the windows as "ask:reembed".
#pragma once

#include <cstdint>
#include <functional>

#include "ask/ask_state.hpp"
#include "dispatch/invocation.hpp"
#include "models/search_pack.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::ask {

// Told whether the sweep still runs, after the store's progress was updated.
using SweepNotifier = std::function<void(bool running)>;

// Returns at once; the sweep runs on its own thread, which nobody waits for.
void start_reembed(dispatch::Services app, models::SearchPack pack);
// The launch's sweep of the active pack, when one is owed.
void resume_reembed(dispatch::Services app);

// How many sweeps were asked for since the process began.
std::uint64_t reembeds_started();

void sweep_at_launch(AskState& ask, state::NotebookState& notebook, const SweepNotifier& notify);
// Waits for the right to run while the pack stays active, then embeds every
// entry with text that lacks a current vector, a page at a time. A newer
// sweep or pack switch ends it after its page, with no final notice.
void run_sweep(AskState& ask, state::NotebookState& notebook, bool multilingual,
               const SweepNotifier& notify);

// "ask:reembed" {pack, running, done, total} to every window; a failure to
// send is ignored.
void emit_reembed(dispatch::Services app, models::SearchPack pack, bool running);

}  // namespace quorvane::ask
