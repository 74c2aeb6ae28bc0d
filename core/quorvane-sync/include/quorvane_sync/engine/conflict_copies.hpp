// Conflict copies after a merge: the losing text of two concurrent note edits
// becomes a copy note of its own, created by a local op on the device that
// does not hold it yet, and a row of "sync_conflict" pairs it with the note
// whose text won. Everything runs inside the caller's write transaction.
#pragma once

#include <span>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/conflict.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::engine {

template <class T>
using ConflictResult = quorvane_support::Result<T, SyncError>;

enum class ConflictReason { Text, Shortcut, Unknown };

// One row of "sync_conflict" as listed.
struct Conflict {
    quorvane_storage::domain::Uuid copy;
    quorvane_storage::domain::Uuid original;
    Stamp created;
    ConflictReason reason = ConflictReason::Unknown;
    friend bool operator==(const Conflict&, const Conflict&) = default;
};

struct SettledCopies {
    std::vector<RecordId> new_conflicts;  // copies whose row this call added
    std::vector<Op> copy_ops;             // the ops that created copy notes, to queue
};

// Records each copy's row and creates the copy notes the state lacks, in the
// copies' order; a copy the user deleted is left alone. The state gains the
// copy notes (the caller persists it); the clock issues their stamps.
ConflictResult<SettledCopies> settle_copies(quorvane_storage::Connection& conn, State& state,
                                            std::span<const ConflictCopy> copies, HlcState& clock,
                                            quorvane_storage::domain::Timestamp now);
// A note text written on a version the notebook may keep a copy of: whoever
// wrote it had that version and wrote over it, so the version was never lost.
struct WrittenOver {
    RecordId note;
    Hlc version = 0;  // the write's base
    Hlc by = 0;       // the write's own hlc
};
// The texts among `ops` written on another version than the one `stored`
// holds as the note's text (the records as they were before the merge).
std::vector<WrittenOver> written_over(const State& stored, std::span<const Op> ops);
// Ends the stored copies of those versions, kept because the write over one
// had not arrived when another device's text displaced it: a copy note still
// as the copy made it is deleted (into the trash, its row with it) by an op
// of this device, returned for the caller to queue; one a person has changed
// since stays, with its row. The state gains the deletions.
ConflictResult<std::vector<Op>> end_copies_written_over(quorvane_storage::Connection& conn, State& state,
                                                        std::span<const WrittenOver> written, HlcState& clock,
                                                        quorvane_storage::domain::Timestamp now);
// The copy's row, unless one with its id exists.
ConflictResult<void> mark_conflict(quorvane_storage::Connection& conn, const ConflictCopy& copy);
ConflictResult<void> clear_conflict(quorvane_storage::Connection& conn, const RecordId& id, ConflictReason reason);
ConflictResult<void> clear_text_conflicts(quorvane_storage::Connection& conn);
// Every row, by copy id; the first damaged row fails the listing.
ConflictResult<std::vector<Conflict>> conflicts(quorvane_storage::Connection& conn);
// The rows of reason "text" as copies, by copy id.
ConflictResult<std::vector<ConflictCopy>> load_conflict_copies(quorvane_storage::Connection& conn);

}  // namespace quorvane_sync::engine
