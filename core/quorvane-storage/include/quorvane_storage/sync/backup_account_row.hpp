// The statement that reads "backup_account", the single row (id 0) binding
// this notebook to the account it is backed up to. Columns come back as
// stored; the sync library decodes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::backup_account_row {

// "account", "boundBy", "since", "provider" read as text, "lastBackedUpMS"
// as an optional integer and "maskedEmail" as optional text.
struct Columns {
    std::string account;
    std::string bound_by;
    std::string since;
    std::optional<std::int64_t> last_backed_up_ms;
    std::string provider;
    std::optional<std::string> masked_email;
};

// None without a row; the table must exist.
StorageResult<std::optional<Columns>> read(Connection& conn);

// CREATE TABLE IF NOT EXISTS, one row at most (its key is held at 0).
StorageResult<void> ensure(Connection& conn);

// INSERT OR REPLACE of row 0 with "lastBackedUpMS" NULL; the table must exist.
StorageResult<void> replace(Connection& conn, std::string_view account, std::string_view bound_by,
                            std::string_view since, std::string_view provider,
                            const std::optional<std::string>& masked_email);

// One UPDATE of row 0: "lastBackedUpMS" and "provider", and "maskedEmail"
// only when `masked_email` is given (its inner none is NULL). Answers the
// rows changed.
StorageResult<std::int64_t> stamp_backed_up(Connection& conn, std::int64_t at_ms, std::string_view provider,
                                            const std::optional<std::optional<std::string>>& masked_email);

}  // namespace quorvane_storage::backup_account_row

namespace quorvane_storage::backup_identity_rows {

// Whether "backup_sync_identity" lists the device id as retired; false when
// the table does not exist.
StorageResult<bool> is_retired(Connection& conn, std::string_view device);

// Whether "backup_sync_identity" records that the relay row of the device id
// was forgotten; false when the table does not exist.
StorageResult<bool> relay_row_forgotten(Connection& conn, std::string_view device);

}  // namespace quorvane_storage::backup_identity_rows

namespace quorvane_storage::backup_relay_behind {

// Whether "backup_relay_behind" exists and holds its row 0.
StorageResult<bool> is_set(Connection& conn);

// In a write transaction of its own: the table when missing, then row 0
// unless it is there. Nothing stays when a step fails.
StorageResult<void> set(Connection& conn);

// DROP TABLE IF EXISTS, inside the caller's transaction.
StorageResult<void> clear(Connection& conn);

}  // namespace quorvane_storage::backup_relay_behind

namespace quorvane_storage::backup_history_rows {

// "docType" and "recordID" of every "sync_record_meta" row, as stored.
StorageResult<std::vector<std::pair<Value, Value>>> record_keys(Connection& conn);

}  // namespace quorvane_storage::backup_identity_rows
