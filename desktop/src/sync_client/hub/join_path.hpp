// What happens to the join stash around a join: the rows to stash, one
// joining pass, stale stashes thrown away, the rows still waiting counted,
// and every stash file forgotten when sync is removed.
//
// Lock order: the notebook's writer or reader first, then, one at a time and
// briefly, the door's mutex (to count join holds) or the stash's `files()`;
// the two are never held together.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <system_error>

#include "error/bridge_error.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync.hpp"
#include "state/door.hpp"
#include "sync/notebook_engine.hpp"
#include "sync/join_stash.hpp"
#include "sync/join_stash_windows.hpp"
#include "sync_client/hub/health.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client::join_path {

using sync::join_stash::JoinStash;
using sync::join_stash::Rows;
using sync::join_stash::StashError;
using quorvane_storage::domain::Timestamp;

// The most passes a join's drive runs to read the account to its end. A
// pass reads one page, and the relay fills a page up to a size in bytes, so
// an account of long notes comes a couple of hundred ops a pass: enough
// passes for a log of a few million ops, so that the size of the account
// never decides whether a join can finish, while a relay that never says it
// is done still ends the drive.
inline constexpr std::uint32_t kReadToTheEndPasses = 16'384;
inline constexpr const char* kRowsMissing = "the notebook's rows can't all be read";

// Whether a sync store is installed; a probe that fails counts as
// installed, so a stash is never dropped on a probe error.
bool installed_here(state::NotebookState& notebook);
bool installed_on(quorvane_storage::Connection& conn);

// The notebook's notes and categories as seed records. Without an installed
// store every row must become one, else "the notebook's rows can't all be
// read" (kind sync).
quorvane_support::Result<Rows, error::BridgeError> rows(quorvane_storage::Connection& conn, Timestamp now);

// A reader of the notebook, lent for one step of work at a time.
sync::join_stash::LendReader lend_reader(state::NotebookState& notebook);

// The rows `rows` answers, saved as the stash a window at a time on the
// notebook's reader: no writer is held, and no more than a window of texts.
// A row deleted while the stash was written is dropped from it once it
// stands. Failures are kind sync, "saving the join stash: CAUSE".
quorvane_support::Result<void, error::BridgeError> stash_rows(state::NotebookState& notebook, const JoinStash& stash,
                                                              Timestamp now);

// One joining pass: the stash brought up to date (on a reader `read`
// lends, before the first drive and again after it), reconciled into the
// account through `lend` (each drive in one lend, the replay in slices,
// only a window of bodies held), then deleted. A failed reconcile keeps the
// stash for the next pass. `args.stash` is not read. A failure comes as its
// kind says: the stash that cannot be read or written "offline" (folded
// again by a later pass), the drive's own error by its own health word (a
// refused sign-in, a damaged row).
quorvane_support::Result<quorvane_sync::migrate::ReplayReport, DriveFailure> join_once(
    const JoinStash& stash, const quorvane_sync::migrate::LendWriter& lend, const sync::join_stash::LendReader& read,
    quorvane_sync::migrate::JoinArgs args, Timestamp now);

// A turn on the notebook's writer with the slot's library engine, for one
// drive or slice; NotInstalled without an engine.
quorvane_sync::migrate::LendWriter lend_writer(state::NotebookState& notebook);

// The join's step of a sync pass. Before the pass takes its locks: while a
// stash or an unreadable copy waits, a join hold keeps the notebook's door
// open (refused, kind busy, while it is signed out or emptied). Then, with
// the hold and before the pass takes the writer, a pending stash is folded
// (`fold_pending`); otherwise, under the engine slot, the first unreadable
// copy that now reads is reconciled and removed (`copy_under_slot`). The
// pass releases the hold as soon as the step is done.
quorvane_support::Result<std::optional<state::JoinHold>, error::BridgeError> hold_if_waiting(
    state::NotebookState& notebook);
// Answers whether a pending stash was folded into the account (the notebook
// then seeded the account or was bootstrapped from it); false when none
// waits. Folded as the turn-on folds it (`join_once`): read on `read`'s
// turns, each drive and replay slice in a turn of `lend`, so a page write
// waits for one of them at most. A stash that does not read as a stash is
// first kept as a copy and rebuilt from the notebook's rows in one turn of
// `lend`. Failures as `join_once` answers them.
quorvane_support::Result<bool, DriveFailure> fold_pending(const JoinStash& stash,
                                                          const quorvane_sync::migrate::LendWriter& lend,
                                                          const sync::join_stash::LendReader& read,
                                                          quorvane_sync::migrate::JoinArgs args, Timestamp now);
// Under the engine slot, on its writer: the first unreadable copy that now
// reads, reconciled into the account and removed.
quorvane_support::Result<void, error::BridgeError> copy_under_slot(const std::filesystem::path& notebook,
                                                                   sync::EngineSlot& slot,
                                                                   quorvane_storage::Connection& conn,
                                                                   quorvane_sync::migrate::JoinArgs args,
                                                                   Timestamp now);

// What folding at an account's deletion did: the notebook's binding to the
// account was forgotten; stashed rows were folded back and at least one
// came back.
struct Forgotten {
    bool forgotten = false;
    bool folded = false;
};
inline constexpr const char* kRemovalHolds = "a removal holds the notes, so the backup account is kept for now";

// The installed identity's key for set-aside stashes: "none" without an
// installed store, the sync device id with one, none when it can't be told.
std::optional<std::string> installed_id_on(quorvane_storage::Connection& conn);

// Under the engine slot lock, for an account deleted at the service: the
// stash set aside under this notebook's identity comes back (others go), a
// pending stash is brought up to date under a join hold (refused while the
// notebook is emptied: kRemovalHolds, nothing folded) and handed to the
// account removal; once the binding is forgotten every stash file goes.
// Every failure is kind sync; until the removal's write lands the stash and
// the binding stay.
quorvane_support::Result<Forgotten, error::BridgeError> forget_folding(state::NotebookState& notebook,
                                                                       sync::EngineSlot& slot,
                                                                       quorvane_storage::Connection& conn,
                                                                       std::string_view account, Timestamp now);

// Stashed rows still waiting; 0 without an installed store.
quorvane_support::Result<std::size_t, StashError> waiting_here(state::NotebookState& notebook,
                                                               quorvane_storage::Connection& conn);

// Deletes a stash no join will consume: none held, no store installed.
quorvane_support::Result<void, std::error_code> drop_stale(state::NotebookState& notebook);
// The same for a caller that holds the join itself; failures are logged.
void drop_own_stale(state::NotebookState& notebook);
// `drop_stale` at launch; a failure is logged and launch goes on.
void repair_at_launch(state::NotebookState& notebook);
// Every stash file goes; failures are logged.
void forget_stash(state::NotebookState& notebook);

}  // namespace quorvane::sync_client::join_path
