// The four ways a move puts this notebook into the signed-in account's
// backup, as the front end names them: bring the account's notebook in over
// this one, turn sync on for a notebook without notes (both replace the
// local notebook), merge this notebook into another account, or merge it
// back into its own account after the account's relay fell behind (both
// merge).
#pragma once

#include <optional>
#include <string_view>

namespace quorvane::sync_client::moves {

enum class MoveKind { BringIn, NoNotesTurnOn, Merge, MergeBack };

// "bringIn", "noNotesTurnOn", "merge", "mergeBack".
std::string_view wire_word(MoveKind kind) noexcept;
// None for any other text.
std::optional<MoveKind> move_kind(std::string_view word) noexcept;
// Whether the commit replaces the local notebook with the account's.
bool replaces(MoveKind kind) noexcept;

}  // namespace quorvane::sync_client::moves
