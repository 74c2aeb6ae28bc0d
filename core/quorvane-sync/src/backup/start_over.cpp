/*
 * Lets a notebook whose sync history is damaged or belongs to no provable account begin again
 * without it. One write transaction reads the status, decides, and then saves what must outlast
 * the sync tables before resetting them. The engine slot is emptied only after that transaction
 * succeeded and something was really started over.
 */
#include "quorvane_sync/backup/start_over.hpp"

#include "quorvane_storage/write.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/account/shared_before.hpp"

namespace quorvane_sync::backup::start_over {

namespace {

using quorvane_support::fail;
using status::BackupState;

SyncError refused(BackupRefusal refusal) { return SyncError(SyncError::NotBackupAccount{refusal}); }

// None to start over, false for nothing to do, or the refusal.
quorvane_support::Result<bool, SyncError> decide(BackupState state, const Session& session) {
    switch (state) {
        case BackupState::NeverBackedUp: return false;
        case BackupState::ThisAccount: return fail(refused(BackupRefusal::AlreadyThisAccount));
        case BackupState::OtherAccount: return fail(refused(BackupRefusal::OtherAccount));
        case BackupState::SignedOut: return fail(refused(BackupRefusal::SignedOut));
        case BackupState::SessionUnknown: return fail(refused(BackupRefusal::SessionUnknown));
        case BackupState::Unproven: return true;
        case BackupState::Damaged: break;
    }
    // Damaged is reported before the session is looked at, so the session has to be checked here;
    // the other states already include it.
    if (session.state == Session::State::NotSaid) return fail(refused(BackupRefusal::SessionUnknown));
    if (session.state == Session::State::SignedOut) return fail(refused(BackupRefusal::SignedOut));
    return true;
}

}  // namespace

quorvane_support::Result<StartOverReport, SyncError> start_over(EngineSlot& slot, quorvane_storage::Connection& conn,
                                                                SessionCell& cell) {
    auto report = quorvane_storage::write(
        conn, [&](quorvane_storage::Connection& inside) -> quorvane_support::Result<StartOverReport, SyncError> {
            // A private copy of the session, so that both status reads and the decision see the
            // same one even if the shared cell changes meanwhile.
            SessionCell once;
            once.set(cell.get());
            StartOverReport report;
            report.status = QV_TRY(status::status(inside, once));
            report.started = QV_TRY(decide(report.status.state, once.get()));
            if (!report.started) return report;
            // The mark and the carried deletions must be written before the reset, which takes the
            // sync tables' contents away.
            QV_TRY_VOID(mark_shared_before(inside, std::nullopt));
            QV_TRY_VOID(carry_deletions(inside));
            report.retired = QV_TRY(reset_sync_tables(inside));
            // Read again, so the report shows the state after the reset and not the one that led
            // to it.
            report.status = QV_TRY(status::status(inside, once));
            return report;
        });
    if (report && report->started) slot.reset();
    return report;
}

}  // namespace quorvane_sync::backup::start_over
