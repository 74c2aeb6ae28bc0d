// Makes the join stash usable before a flow looks at it: a stash a move set
// aside under the identity installed now comes back (when no live stash is
// there) and those set aside under any other identity go; a live stash this
// build can't read is kept as an unreadable copy and rebuilt from the
// notebook's rows, unless a join holds the notebook or it has no sync store.
//
// Never fails its caller: each failure is one WARN of area "sync" with the
// field "error". Lock order: the door's mutex alone (to count join holds),
// then a join hold, then the writer inside it.
#pragma once

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client::moves {

void settle_aside(state::NotebookState& notebook);

}  // namespace quorvane::sync_client::moves
