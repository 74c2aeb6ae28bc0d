// The counts the backup status reads from the notebook's own tables, beside
// the sync metadata. Nothing here opens a transaction.
#pragma once

#include <cstdint>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::backup_status_rows {

// The notebook tables a record of a synced kind lives in.
enum class RecordTable { Entry, Category };

// SELECT COUNT(*) of the table.
StorageResult<std::int64_t> count(Connection& conn, RecordTable table);

// The rows of the table without a "sync_record_meta" row of that kind and id
// (never seeded into sync). "sync_record_meta" must exist.
StorageResult<std::int64_t> without_meta(Connection& conn, RecordTable table, std::int64_t doc_type);

}  // namespace quorvane_storage::backup_status_rows
