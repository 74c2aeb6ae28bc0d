// The set-up's repairs of work a stopped process left behind, in their
// order: an emptying in the journal, an account move cut short, then the
// launch steps of the join, recovery-code, deletion and cut-off flows. They
// run on the set-up thread before any background worker exists. The order
// lives here, above both the emptying and the sync client it calls.
#pragma once

#include "emptied/host.hpp"

namespace quorvane::shell {
class AppHandle;
}

namespace quorvane::app {

// Settles an interrupted account move, forgetting what surrounds the
// notebook when the move is finished.
void settle_moves_at_launch(emptied::Host& host);
// Every launch repair in the set-up's order.
void repair_everything_at_launch(shell::AppHandle& app);

}  // namespace quorvane::app
