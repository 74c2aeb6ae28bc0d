// The notebook's whole-notebook operations of the sync layer: the sync library's operation works on the
// notebook's engine slot itself, which then holds whatever the operation left there.
#include <utility>

#include <quorvane_sync/backup.hpp>

#include "state/notebook_state.hpp"
#include "sync/notebook_engine.hpp"

namespace quorvane::state {

namespace {

namespace backup = quorvane_sync::backup;

// A slice's turn on the writer and the slot's library engine.
quorvane_sync::migrate::LendWriter writer_lender(NotebookState& notebook) {
    return [&notebook](const quorvane_sync::migrate::SliceBody& body) {
        return notebook.with_engine_slot(
            [&](sync::EngineSlot& slot, Connection& conn) -> quorvane_sync::SyncResult<void> {
                quorvane_sync::engine::Engine* engine = slot ? &*slot : nullptr;
                if (!engine) return quorvane_support::fail(quorvane_sync::SyncError(quorvane_sync::SyncError::NotInstalled{}));
                return body(*engine, conn);
            });
    };
}

}  // namespace

quorvane_support::Result<backup::start_over::StartOverReport, quorvane_sync::SyncError> NotebookState::start_backup_over() {
    return with_engine_slot([&](sync::EngineSlot& slot, Connection& conn) {
        return backup::start_over::start_over(slot, conn, *session());
    });
}

quorvane_sync::relay::DriveResult<backup::merge::MergeReport> NotebookState::merge_into_account(
    const backup::merge::Rebind& rebind, std::span<const quorvane_sync::migrate::SeedRecord> rows,
    quorvane_storage::domain::Timestamp now) {
    // The admission on the reader, then the relay's checks (a merge back's
    // whole account read among them) with no lock held; the switch admits
    // again inside its transaction.
    auto admitted = with_reader([&](Connection& conn) { return backup::merge::admit_merge(conn, session(), rebind); });
    if (!admitted) return quorvane_support::fail(std::move(admitted).error());
    auto checked = backup::merge::check_relay(std::move(*admitted), session(), rebind);
    if (!checked) return quorvane_support::fail(std::move(checked).error());
    auto switched = replacing_whole([&](sync::EngineSlot& slot, Connection& conn) {
        return backup::merge::switch_checked(slot, conn, session(), rebind, rows, std::move(*checked), now);
    });
    if (!switched) return quorvane_support::fail(std::move(switched).error());
    // The seeds go in slices, page writes coming in between them.
    backup::merge::import_after_switch(*switched, writer_lender(*this));
    // The catch-up on the writer alone, its lend armed: page writes come in
    // between its passes and while it pushes.
    with_engine_slot([&](sync::EngineSlot& slot, Connection& conn) {
        quorvane_sync::engine::Engine* engine = slot ? &*slot : nullptr;
        if (!engine) {
            if (!switched->report.failure)
                switched->report.failure = quorvane_sync::relay::DriveError(
                    quorvane_sync::SyncError(quorvane_sync::SyncError::NotInstalled{}));
            return;
        }
        backup::merge::catch_up_after_switch(*switched, *engine, conn, session(), rebind, now);
    });
    return std::move(switched->report);
}

quorvane_support::Result<bool, quorvane_sync::SyncError> NotebookState::finish_merge_import() {
    auto waits = with_reader([](Connection& conn) { return backup::merge::import_waits(conn); });
    if (!waits || !*waits) return waits;
    quorvane_sync::migrate::SeedReport report;
    auto finished = backup::merge::import_listed(writer_lender(*this), report);
    // Without an engine nothing drives either; the list waits for one.
    if (!finished && finished.error().is<quorvane_sync::SyncError::NotInstalled>()) return false;
    return finished;
}

quorvane_sync::relay::DriveResult<backup::replace::Replaced> NotebookState::replace_with_account(
    const backup::merge::Rebind& rebind, quorvane_storage::domain::Timestamp now, bool allow_queued) {
    auto switched = replacing_whole([&](sync::EngineSlot& slot, Connection& conn) {
        return backup::replace::switch_to_account(slot, conn, session(), rebind, now, allow_queued);
    });
    if (!switched) return switched;
    // The catch-up on the writer alone, its lend armed: page writes come in
    // between its passes and while it pushes.
    with_engine_slot([&](sync::EngineSlot& slot, Connection& conn) {
        quorvane_sync::engine::Engine* engine = slot ? &*slot : nullptr;
        if (!engine) {
            switched->drive_failure =
                quorvane_sync::relay::DriveError(quorvane_sync::SyncError(quorvane_sync::SyncError::NotInstalled{}));
            backup::replace::note_state(*switched, conn);
            return;
        }
        backup::replace::catch_up_after_switch(*switched, *engine, conn, rebind, now);
    });
    return switched;
}

quorvane_support::Result<backup::remove::RemoveReport, quorvane_sync::SyncError> NotebookState::remove_notes_behind() {
    return replacing_whole([&](sync::EngineSlot& slot, Connection& conn) {
        return backup::remove::remove_notes(slot, conn);
    });
}

quorvane_support::Result<backup::remove::ForgetReport, quorvane_sync::SyncError> forget_folding_on(
    sync::EngineSlot& slot, Connection& conn, std::string_view account,
    std::span<const quorvane_sync::migrate::SeedRecord> rows) {
    return backup::remove::forget_folding(slot, conn, account, rows);
}

}  // namespace quorvane::state
