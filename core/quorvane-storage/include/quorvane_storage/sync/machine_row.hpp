// The statements on "sync_machine": one row holding the fingerprint of the
// machine and the file a notebook's sync identity was installed on, so that
// a copied or restored notebook can tell it is no longer where its identity
// was issued. Created by the first write; read as absent while missing.
#pragma once

#include <optional>
#include <string>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::sync_machine_row {

// The "fingerprint" column as stored; none without the table or its row.
StorageResult<std::optional<Value>> read(Connection& conn);
// Creates the table when missing and replaces its row.
StorageResult<void> replace(Connection& conn, const Bytes& fingerprint);
// Drops the table, when there is one.
StorageResult<void> drop(Connection& conn);

// The path of the connection's main database file; none for a database held
// in memory or in a temporary file.
std::optional<std::string> main_file(Connection& conn);

}  // namespace quorvane_storage::sync_machine_row
