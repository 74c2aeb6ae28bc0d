// The statements of a sync table reset and of the small ledgers it leaves in
// place: "backup_sync_identity" (identities retired here, or whose relay row
// was forgotten) and "backup_shared_before" (this notebook's contents were
// shared with an account before). Columns come back as stored; the sync
// library decodes them. Nothing here opens a transaction.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::sync_reset_rows {

// "deviceID" and "relayDevice" of "sync_state" row 0 (of its only row when
// the layout lacks "id"), each cast to text and NULL when the layout lacks
// the column; none without the row. The table must exist.
StorageResult<std::optional<std::pair<Value, Value>>> state_identity(Connection& conn);

// Drops, one statement each and in this order, those that exist of
// "sync_state", "sync_record_meta", "sync_outbox", "sync_conflict",
// "sync_keyset", "backup_account", "sync_text_held" and "sync_join_kept".
StorageResult<void> drop_sync_tables(Connection& conn);

// CREATE TABLE IF NOT EXISTS "backup_sync_identity".
StorageResult<void> ensure_identities(Connection& conn);
// The table must exist: the id's row with "retired" = 1, made when missing.
StorageResult<void> retire(Connection& conn, std::string_view device);
// The table must exist: the id's row with "relayRowForgotten" = 1.
StorageResult<void> forget_relay_row(Connection& conn, std::string_view device);

// "backup_shared_before" when missing, then its row 0 unless it is there.
StorageResult<void> mark_shared_before(Connection& conn);
// Whether the table exists and holds row 0.
StorageResult<bool> shared_before_marked(Connection& conn);
// DROP TABLE IF EXISTS.
StorageResult<void> drop_shared_before(Connection& conn);

}  // namespace quorvane_storage::sync_reset_rows
