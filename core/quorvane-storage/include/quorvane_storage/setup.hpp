// Preparing a notebook connection before any storage operation sees it.
#pragma once

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::setup {

enum class Role { Writer, Reader };

// Registers the category collation on a connection.
using RegisterCollation = StorageResult<void> (*)(Connection&);

// In order: double-quoted literals off, a 5-second busy timeout, the full-text
// tokenizer, the category collation, on the writer WAL and a 4 MiB journal
// size limit, then the schema on an empty file and the trash table in every
// case. A connection that fails any step must not be used.
StorageResult<void> prepare(Connection& conn, Role role, RegisterCollation register_collation);

// Opens the file read-write (created when missing) and prepares it.
StorageResult<Connection> open(const std::string& path, Role role, RegisterCollation register_collation);

// The same with the notebook's own category collation
// (categories::register_collation): what every notebook connection uses.
StorageResult<void> prepare(Connection& conn, Role role);
StorageResult<Connection> open(const std::string& path, Role role);

// Whether the connection's file holds the entry table, i.e. has a schema.
StorageResult<bool> has_entry_table(Connection& conn);

inline constexpr int BUSY_TIMEOUT_MS = 5000;
inline constexpr int JOURNAL_SIZE_LIMIT = 4 * 1024 * 1024;

}  // namespace quorvane_storage::setup
