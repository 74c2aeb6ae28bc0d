// The launch steps of account moves, joins, recovery codes, account deletion
// and cut-off sessions, in the order the set-up calls them. The join step
// drops a stale join stash, the recovery-code step takes a copied code off
// the clipboard, the deletion step finishes a confirmed deletion and the
// cut-off step settles owed cut-offs; the moves' flows are not part of this
// build: that step only notes that it ran.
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
class Board;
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
// Clears a recovery code a crash left on the clipboard, and its marker.
void copied_code_at_launch(shell::Board& board, state::NotebookState& notebook);
}  // namespace quorvane::sync

namespace quorvane::deleting {
// Finishes a deletion the journal records as confirmed or said, and installs
// the callback of a deletion confirmed later.
void wire(shell::AppHandle& app);
}  // namespace quorvane::deleting

namespace quorvane::cut_off {
// Settles the cut-offs the journal owes, on a thread of its own.
void session_changed(shell::AppHandle& app);
}  // namespace quorvane::cut_off
