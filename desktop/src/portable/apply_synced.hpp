// Applying an import while sync is installed: the same plan as the direct
// import, every record sent through the sync engine in one mutation, so a
// merge or a restore reaches the other devices. A replace deletes, by op,
// every note and category the document does not write again. One
// "BEGIN IMMEDIATE" transaction: a failing record leaves the notebook, its
// sync metadata, the outbox and the clock as they were.
#pragma once

#include <vector>

#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <quorvane_sync/sync.hpp>

#include "error/bridge_error.hpp"
#include "portable/apply.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::portable {

// The planned category writes sent in plan order, each after every category
// the notebook holds; a taken shortcut parked under the plan's holder.
quorvane_sync::SyncResult<void> save_planned_categories(
    quorvane_sync::engine::Mutation& m, std::vector<quorvane_storage::categories::Category>& categories,
    const std::vector<ImportPlan::CategoryWrite>& writes, ImportSummary& summary);

quorvane_support::Result<ImportSummary, error::BridgeError> apply_synced(
    quorvane_storage::Connection& writer, quorvane_sync::engine::Engine& engine, ImportRecords&& records, bool replace,
    quorvane_storage::domain::Timestamp now, std::vector<quorvane_storage::domain::Uuid>& landed);

}  // namespace quorvane::portable
