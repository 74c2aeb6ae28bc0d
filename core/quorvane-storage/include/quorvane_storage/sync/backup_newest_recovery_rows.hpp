// The statements of "backup_newest_recovery": per account, the sealed record
// of the newest recovery wrap this device wrote. Created on first write.
#pragma once

#include <optional>
#include <string_view>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::backup_newest_recovery_rows {

// Creates the table when missing, then writes the account's row.
StorageResult<void> put(Connection& conn, std::string_view account, const Bytes& sealed);
// The stored bytes; none without a row or without the table. A value that is
// not a blob is the column's type error.
StorageResult<std::optional<Bytes>> get(Connection& conn, std::string_view account);
// Nothing without the table.
StorageResult<void> forget(Connection& conn, std::string_view account);

}  // namespace quorvane_storage::backup_newest_recovery_rows
