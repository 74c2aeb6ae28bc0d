// Replacing this notebook with an account: the local notes, trash and
// categories are thrown away, the old sync identity retired, a new one bound
// to the account ("replaced"), and the account read to its end into the
// emptied notebook. Admitted only when nothing here would be lost: every
// change is in the notebook's account already, or (with `allow_queued` and no
// notes) merely queued.
//
//   auto replaced = backup::replace::replace_with_account(slot, conn, cell, rebind, now, false);
//
// Every refusal, the relay check included, comes before the one write
// transaction; a session that changed meanwhile is refused inside it, before
// anything is deleted. The catch-up drive runs after the commit: its failure
// is part of the outcome, the replacement stays.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/backup/engine_slot.hpp"
#include "quorvane_sync/moves/rebind.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/engine/sync_identity.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/wire/drive_error.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup::replace {

// The changes that are only queued: carried deletions still waiting and,
// with the core sync tables, the outbox.
SyncResult<std::uint64_t> queued(quorvane_storage::Connection& conn);

// The admission, from the backup status with the cell's session: refused
// NotFullyBackedUp for damaged tables, SessionUnknown or SignedOut without
// anyone signed in, AlreadyThisAccount, Unproven, RelayBehind, then
// NotFullyBackedUp when more is unbacked than is queued (queued counts only
// with `allow_queued` and no notes). Answers what is queued.
SyncResult<std::uint64_t> admit(quorvane_storage::Connection& conn, SessionCell& cell, bool allow_queued);

// The rows the replacement's transaction deleted and the engine it installed.
struct Emptied {
    std::uint64_t queued = 0;
    std::int64_t notes = 0;
    std::int64_t trash = 0;
    std::int64_t categories = 0;
    std::optional<Retired> retired;
};
struct Installed {
    Emptied emptied;
    engine::Engine engine;
};

// The transaction's body, inside the caller's transaction: the holder check
// against `captured`, the admission again, the rows deleted, the sync tables
// reset, the shared-before mark dropped, the core tables made, an engine
// installed under `device` and the notebook bound, "replaced", since `now`.
SyncResult<Installed> replace_in(quorvane_storage::Connection& conn, const std::shared_ptr<SessionCell>& cell,
                                 const Session& captured, std::string_view device,
                                 quorvane_storage::domain::Timestamp now, bool allow_queued);

struct Replaced {
    Emptied emptied;
    std::optional<relay::Driven> driven;
    std::optional<relay::DriveError> drive_failure;  // the replacement stays
    std::optional<store::cursor::CursorRow> state;   // read after the drive
};

// The replacement in two parts, for a caller that takes the notebook's
// locks for each on its own. The switch: refused before anything changes
// when nobody is signed in, for another account than the request's, by the
// admission or by the relay check (keyset, device limit, relay failures);
// then the one write transaction, and the new engine into the slot (after a
// refusal or failure the slot keeps what it had). The catch-up after it, on
// the engine the switch left: the drive to the account's end, which lends
// the writer (Engine::lend_writer) between its passes and around every push,
// so that the holder may arm a lend and let page writes in; it fills
// `driven` or `drive_failure`, then `state`. Nothing after the switch
// undoes it.
relay::DriveResult<Replaced> switch_to_account(EngineSlot& slot, quorvane_storage::Connection& conn,
                                               const std::shared_ptr<SessionCell>& cell, const merge::Rebind& rebind,
                                               quorvane_storage::domain::Timestamp now, bool allow_queued);
void catch_up_after_switch(Replaced& replaced, engine::Engine& engine, quorvane_storage::Connection& conn,
                           const merge::Rebind& rebind, quorvane_storage::domain::Timestamp now);
// The sync state read into `state`, for a caller whose catch-up could not run.
void note_state(Replaced& replaced, quorvane_storage::Connection& conn);

// Both parts on one hold. Afterwards the slot holds the new engine.
relay::DriveResult<Replaced> replace_with_account(EngineSlot& slot, quorvane_storage::Connection& conn,
                                                  const std::shared_ptr<SessionCell>& cell,
                                                  const merge::Rebind& rebind,
                                                  quorvane_storage::domain::Timestamp now, bool allow_queued);

}  // namespace quorvane_sync::backup::replace
