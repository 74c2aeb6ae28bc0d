// Syncing a file SQLite holds open, through its own file layer.
#pragma once

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

struct sqlite3_file;

namespace quorvane_storage::file_sync {

// Syncs `file`; `what` names it in the error.
StorageResult<void> sync(sqlite3_file* file, const char* what);

// Syncs the file the connection holds open for its main database that
// `pointer` names (SQLITE_FCNTL_FILE_POINTER: the database itself;
// SQLITE_FCNTL_JOURNAL_POINTER: its log). Nothing to do when it is not open.
StorageResult<void> sync_held(Connection& conn, int pointer, const char* what);

}  // namespace quorvane_storage::file_sync
