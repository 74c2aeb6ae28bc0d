// Paying the debt of notes and categories written while no sync engine ran
// (the marker "sync-direct-writes-owed" of sync/direct_writes_owed.hpp): once an
// engine is installed, every category and entry present is saved again
// through it in one transaction, which records only what differs from what
// the engine held; then the stored sync metadata is walked for what those
// writes removed, so that a deletion made without an engine reaches the
// other devices too:
//
//   a note live in sync, absent from the notes, in the trash   save op (when
//                                                              its row differs),
//                                                              delete op
//   a note live in sync, absent from the notes and the trash   delete, forget
//   a note deleted in sync, trashed again since, its row       save op,
//   differing from its registers                               delete op
//   a category live in sync, absent from the categories       delete op
//
// The other devices fill their trash from a note's registers, so the save
// before a deletion is what carries a text edited before the note went to
// the trash into their trash. Categories are stamped at the marker's time,
// entries (and the saves from trash rows) at their own `updatedAt`, trashed
// notes at the time they went to the trash (each the earlier of that and the
// host time). The heal holds the notebook's writer from reading the rows to
// the commit; callers on the drive loop hold the drive gate first.
#pragma once

#include <functional>

#include "dto/convert.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client::direct_writes {

using HostClock = std::function<dto::Converted<quorvane_storage::domain::Timestamp>()>;

inline constexpr const char* kNotHealed = "writes past sync stay unsent: ";

// Pays the debt if there is one. Without an engine the sync store is probed:
// a notebook without sync tables (or without their state row) owes nothing
// and the debt is cleared; otherwise the marker stays.
quorvane_support::Result<void, error::BridgeError> heal(state::NotebookState& notebook,
                                                        const HostClock& now = dto::host_now);

// `heal`, with a failure logged ("direct_writes_not_healed") instead of
// answered.
void heal_at_door(state::NotebookState& notebook);

// Forgets the debt: the owed flag cleared, the marker removed (a removal
// that fails for another reason than a missing file is logged).
void clear(state::NotebookState& notebook);

// Makes the notebook's door heal through this module
// (sync/direct_writes_owed.hpp calls it); the set-up calls it before the
// notebook opens.
void install();

}  // namespace quorvane::sync_client::direct_writes
