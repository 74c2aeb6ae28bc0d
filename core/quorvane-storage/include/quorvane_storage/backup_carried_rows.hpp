// The statements on "backup_carried_deletion" (deletions kept across a reset
// of the sync tables until a new identity sends them) and on the older
// layout of "backup_shared_before". Columns come back as stored; the sync
// library decodes them.
#pragma once

#include <cstdint>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::backup_carried_rows {

struct CarriedRow {
    std::int64_t rowid = 0;
    Value doc_type;
    Value record_id;
};

// Every row, in table order; the table must exist.
StorageResult<std::vector<CarriedRow>> rows(Connection& conn);
StorageResult<void> remove(Connection& conn, std::int64_t rowid);
StorageResult<void> mark_gone(Connection& conn, std::int64_t rowid);

// The "id" column of every "entry" row, then of every "category" row, as
// stored.
StorageResult<std::vector<Value>> entry_ids(Connection& conn);
StorageResult<std::vector<Value>> category_ids(Connection& conn);

}  // namespace quorvane_storage::backup_carried_rows

namespace quorvane_storage::backup_shared_before_rows {

// Whether "backup_shared_before" still has the older "forgottenDevice"
// column; false without the table.
StorageResult<bool> has_forgotten_device(Connection& conn);
// Lists every forgotten device in "backup_sync_identity" (created when
// missing) as one whose relay row was forgotten, then drops the column.
StorageResult<void> move_forgotten_devices(Connection& conn);

}  // namespace quorvane_storage::backup_shared_before_rows
