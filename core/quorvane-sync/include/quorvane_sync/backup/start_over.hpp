// Starting the backup over from what this notebook holds now, when its old
// backup can no longer be trusted (synced before without a binding, or sync
// tables that cannot be read). The notes and categories stay; the sync
// tables, the binding and the sync identity go, the identity retired for
// good, the undelivered deletions carried and the notebook marked as shared
// before. The next install seeds everything anew under a new identity.
//
//   auto report = QV_TRY(backup::start_over::start_over(slot, conn, cell));
//
// One write transaction; the session is read once into a private cell, so
// the decision and the status read after the reset see the same holder. A
// refusal or failure leaves the notebook and the slot as they were; the slot
// is emptied only after a commit that started over.
#pragma once

#include <optional>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/backup/engine_slot.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/backup/status.hpp"
#include "quorvane_sync/engine/sync_identity.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup::start_over {

struct StartOverReport {
    bool started = false;
    status::BackupStatus status;  // after the reset when started, else the one that decided
    std::optional<Retired> retired;
    friend bool operator==(const StartOverReport&, const StartOverReport&) = default;
};

// By the backup state: never backed up, nothing to do (not started);
// AlreadyThisAccount, OtherAccount, SignedOut, SessionUnknown for those
// states; unproven starts over; damaged starts over for a signed-in host
// and is refused SessionUnknown or SignedOut otherwise.
quorvane_support::Result<StartOverReport, SyncError> start_over(EngineSlot& slot, quorvane_storage::Connection& conn,
                                                                SessionCell& cell);

}  // namespace quorvane_sync::backup::start_over
