// The launch steps of account moves, joins, recovery codes, account deletion
// and cut-off sessions, in the order the set-up calls them. The move step
// settles a move cut short and the join step drops a stale join stash; the
// others' flows are not part of this build. Each notes that it ran.
#pragma once

#include <functional>

namespace quorvane::auth {
class AuthState;
}
namespace quorvane::state {
class NotebookState;
}
namespace quorvane::shell {
class AppHandle;
}

namespace quorvane::moves {
// Settles a move cut short; `finished` runs when one was finished.
void settle_at_launch(auth::AuthState& account, state::NotebookState& notebook,
                      const std::function<void()>& finished);
}  // namespace quorvane::moves

namespace quorvane::join_path {
// Drops a join stash that no join will consume (none held, no store).
void repair_at_launch(state::NotebookState& notebook);
}  // namespace quorvane::join_path

namespace quorvane::sync {
// Clears a recovery code left on the clipboard.
void copied_code_at_launch(state::NotebookState& notebook);
}  // namespace quorvane::sync

namespace quorvane::deleting {
// Installs the callback of a confirmed account deletion.
void wire(shell::AppHandle& app);
}  // namespace quorvane::deleting

namespace quorvane::cut_off {
// The launch check of sessions the service cut off.
void session_changed(shell::AppHandle& app);
}  // namespace quorvane::cut_off
