// The set-up's repairs of work a stopped process left behind: an emptying
// in the journal, an account move cut short, and the launch steps of the
// join, recovery-code, deletion and cut-off flows, in that order. They run
// on the set-up thread before any background worker exists.
#pragma once

#include "emptied/host.hpp"

namespace quorvane::shell {
class AppHandle;
}

namespace quorvane::emptied {

// Finishes an emptying the journal shows, or abandons one that never
// touched the notebook: a notebook that still holds entries, carries a sync
// engine or cannot be read is never emptied here.
void repair_at_launch(Host& host);
// Settles an interrupted account move, forgetting what surrounds the
// notebook when the move is finished.
void settle_moves_at_launch(Host& host);
// Every launch repair in the set-up's order.
void repair_everything_at_launch(shell::AppHandle& app);

}  // namespace quorvane::emptied
