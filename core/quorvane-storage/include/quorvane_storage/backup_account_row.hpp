// The statement that reads "backup_account", the single row (id 0) binding
// this notebook to the account it is backed up to. Columns come back as
// stored; the sync library decodes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace quorvane_storage::backup_account_row

namespace quorvane_storage::backup_identity_rows {

// Whether "backup_sync_identity" lists the device id as retired; false when
// the table does not exist.
StorageResult<bool> is_retired(Connection& conn, std::string_view device);

}  // namespace quorvane_storage::backup_identity_rows
