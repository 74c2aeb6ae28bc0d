// The open notebook's whole-notebook operations of the sync layer: starting
// the backup over under the writer lock, merging into an account, replacing
// with an account and removing the notes behind sync in the replacing_whole
// frame (both locks, the generation raised). Callers go through these and
// never reach the engine slot themselves; the slot then holds what each
// operation leaves: no engine after a start over or a removal, the new engine
// after a merge or a replacement, the old one after a refusal or failure.
#pragma once

#include <span>

#include <quorvane_storage/domain.hpp>
#include <quorvane_sync/backup_merge.hpp>
#include <quorvane_sync/backup_remove.hpp>
#include <quorvane_sync/backup_replace.hpp>
#include <quorvane_sync/backup_start_over.hpp>

#include "state/notebook_state.hpp"

namespace quorvane::state {

quorvane_support::Result<quorvane_sync::backup::start_over::StartOverReport, quorvane_sync::SyncError>
start_backup_over(NotebookState& notebook);

quorvane_sync::relay::DriveResult<quorvane_sync::backup::merge::MergeReport> merge_into_account(
    NotebookState& notebook, const quorvane_sync::backup::merge::Rebind& rebind,
    std::span<const quorvane_sync::migrate::SeedRecord> rows, quorvane_storage::domain::Timestamp now);

quorvane_sync::relay::DriveResult<quorvane_sync::backup::replace::Replaced> replace_with_account(
    NotebookState& notebook, const quorvane_sync::backup::merge::Rebind& rebind,
    quorvane_storage::domain::Timestamp now, bool allow_queued);

quorvane_support::Result<quorvane_sync::backup::remove::RemoveReport, quorvane_sync::SyncError> remove_notes_behind(
    NotebookState& notebook);

// Under the caller's engine slot lock: the account removal's fold, the slot
// emptied when the binding was forgotten.
quorvane_support::Result<quorvane_sync::backup::remove::ForgetReport, quorvane_sync::SyncError> forget_folding_on(
    sync::EngineSlot& slot, Connection& conn, std::string_view account,
    std::span<const quorvane_sync::migrate::SeedRecord> rows);

}  // namespace quorvane::state
