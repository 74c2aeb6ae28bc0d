/*
 * Opens a sync engine on a notebook's connection, either by installing a new device identity or by
 * resuming the stored one. Both ways check the stored state first, run the same table upgrades,
 * and only then build an Engine from the cursor row and the caller's session. The first error ends
 * the opening and is returned. Afterwards save_clock writes the clock's last value back through
 * the cursor store.
 */
#include "quorvane_sync/engine/engine.hpp"

#include "quorvane_sync/engine/sync_identity.hpp"

#include "quorvane_storage/sync/backup_account_row.hpp"
#include "engine/announced.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/account/shared_before.hpp"
#include "engine/shortcuts.hpp"
#include "quorvane_sync/store/machine.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace quorvane_sync::engine {

namespace {

// The layout upgrades every opening runs, in order, stopping at the first
// error. Carried deletions are settled only when an identity is installed.
SyncResult<void> upgrade_tables_on_open(quorvane_storage::Connection& conn, const std::optional<DeviceId>& device,
                                        bool installing) {
    QV_TRY_VOID(upgrade_parked_shortcuts(conn));
    QV_TRY_VOID(backup::upgrade_shared_before(conn));
    if (installing) QV_TRY_VOID(backup::resolve_carried_deletions(conn));
    QV_TRY_VOID(backup::notices::backfill_announced(conn, device));
    QV_TRY_VOID(store::schema::upgrade_sync_state(conn));
    QV_TRY_VOID(store::schema::upgrade_sync_record_meta(conn));
    QV_TRY_VOID(store::schema::upgrade_sync_outbox(conn));
    return {};
}

}  // namespace

SyncResult<Engine> Engine::install_with(quorvane_storage::Connection& conn, std::string_view device,
                                        std::shared_ptr<backup::SessionCell> session) {
    // A cursor row already present means an identity is installed, so a second install is refused
    // before anything is upgraded or written.
    if (QV_TRY(store::cursor::load(conn))) return quorvane_support::fail(SyncError(SyncError::AlreadyInstalled{}));
    if (QV_TRY(backup::is_retired(conn, device))) {
        return quorvane_support::fail(SyncError(SyncError::RetiredSyncIdentity{}));
    }
    // No device exists yet, so the upgrades get none. They run before the cursor row is written,
    // so a failed upgrade ends the install without reaching that step.
    QV_TRY_VOID(upgrade_tables_on_open(conn, std::nullopt, true));
    auto row = QV_TRY(store::cursor::install(conn, device));
    QV_TRY_VOID(store::machine::record(conn));
    return Engine(row, std::move(session));
}

SyncResult<Engine> Engine::resume_with(quorvane_storage::Connection& conn,
                                       std::shared_ptr<backup::SessionCell> session) {
    // Resuming needs the row that install_with wrote; without one the caller gets NotInstalled,
    // not a new identity.
    auto row = QV_TRY(store::cursor::load(conn));
    if (!row) return quorvane_support::fail(SyncError(SyncError::NotInstalled{}));
    // A copied or restored notebook never stamps with the identity it carried.
    switch (QV_TRY(store::machine::compare(conn))) {
        // Returns before the upgrades, so a moved notebook's sync tables are not upgraded here.
        case store::machine::Match::Moved: return quorvane_support::fail(store::machine::copied());
        case store::machine::Match::Unrecorded: QV_TRY_VOID(store::machine::record(conn)); break;
        case store::machine::Match::SameByEarlierRule: QV_TRY_VOID(store::machine::record(conn)); break;
        case store::machine::Match::Same: break;
    }
    QV_TRY_VOID(upgrade_tables_on_open(conn, row->device, false));
    return Engine(*row, std::move(session));
}

SyncResult<void> Engine::save_clock(quorvane_storage::Connection& conn) {
    return store::cursor::save_clock(conn, clock_.last());
}

}  // namespace quorvane_sync::engine
