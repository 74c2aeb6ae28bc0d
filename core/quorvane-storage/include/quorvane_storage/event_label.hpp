// This device's label for the sync event log, kept in the single-row table
// "backup_event_label" (created on first write).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::event_label {

// Creates the table when missing and stores `label` in its only row.
StorageResult<void> set(Connection& conn, std::string_view label);

// The stored label, or none when the table holds no row; a missing table is
// the SQLite failure.
StorageResult<std::optional<std::string>> get(Connection& conn);

}  // namespace quorvane_storage::event_label
