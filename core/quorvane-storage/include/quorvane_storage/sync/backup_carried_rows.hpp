// The statements on "backup_carried_deletion" (deletions kept across a reset
// of the sync tables until a new identity sends them) and on the older
// layout of "backup_shared_before". Columns come back as stored; the sync
// library decodes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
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

// One "sync_record_meta" row of a note or category as the carry reads it,
// with whether "sync_outbox" still holds an op whose id is the row's delete
// stamp (its delete was never pushed).
struct MetaRow {
    std::int64_t doc_type = 0;
    Value record_id;
    Value deleted_stamp;
    Value versions;
    bool delete_waiting = false;
};

// Rows of "docType" 1 and 2 in table order; a "docType" that is not an
// integer fails the read. The core tables must exist.
StorageResult<std::vector<MetaRow>> meta_rows(Connection& conn);

// One carried row with every column as stored.
struct StoredRow {
    std::int64_t rowid = 0;
    Value doc_type;
    Value record_id;
    Value deleted_stamp;
    Value gone;
};

// Every row, in table order; the table must exist.
StorageResult<std::vector<StoredRow>> stored_rows(Connection& conn);

// CREATE TABLE IF NOT EXISTS.
StorageResult<void> ensure(Connection& conn);
// Inserts the row; on a key conflict the row takes the new stamp and "gone"
// goes back to 0. The table must exist.
StorageResult<void> carry(Connection& conn, std::int64_t doc_type, std::string_view record_id,
                          const std::optional<Bytes>& deleted_stamp);
// DELETE by key; the table must exist.
StorageResult<void> forget(Connection& conn, std::int64_t doc_type, std::string_view record_id);
// DROP TABLE IF EXISTS.
StorageResult<void> drop(Connection& conn);

}  // namespace quorvane_storage::backup_carried_rows

namespace quorvane_storage::backup_shared_before_rows {

// Whether "backup_shared_before" still has the older "forgottenDevice"
// column; false without the table.
StorageResult<bool> has_forgotten_device(Connection& conn);
// Lists every forgotten device in "backup_sync_identity" (created when
// missing) as one whose relay row was forgotten, then drops the column.
StorageResult<void> move_forgotten_devices(Connection& conn);

}  // namespace quorvane_storage::backup_shared_before_rows
