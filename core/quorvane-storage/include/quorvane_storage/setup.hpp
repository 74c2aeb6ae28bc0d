// Preparing a notebook connection before any storage operation sees it.
#pragma once

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::setup {

enum class Role { Writer, Reader };

// Whether a writer asks for write-ahead logging. AsItIs leaves the file in the
// mode it has: for a file whose removal failed, so that no new log file is
// made beside it.
enum class Journal { WriteAhead, AsItIs };

// What "PRAGMA journal_mode" reports, as far as a second reader cares.
enum class JournalMode { WriteAhead, Other };

// Registers the category collation on a connection.
using RegisterCollation = StorageResult<void> (*)(Connection&);

// Double-quoted literals off, a 5-second busy timeout, the full-text
// tokenizer and the category collation: what every connection needs, a
// read-only one included.
StorageResult<void> configure(Connection& conn, RegisterCollation register_collation);
StorageResult<void> configure(Connection& conn);

// Asks for write-ahead logging, which lets reads run beside a write; a file
// that cannot switch still works (without a second reader), so a refusal is
// no failure. Then caps the journal at 4 MiB, read back.
StorageResult<void> set_journal(Connection& writer);

// The connection's journal mode, compared without case.
StorageResult<JournalMode> journal_mode(Connection& conn);

// Whether every page of the file reads back ("PRAGMA quick_check(1)", the
// cheapest check that finds a damaged page: it reads the whole file once but
// compares no index with its table), on a connection of its own to the
// connection's file; nothing for a notebook in memory. A damaged file fails
// with SQLITE_CORRUPT and SQLite's first finding; the check writes nothing.
StorageResult<void> check_pages(Connection& conn);

// In order: configure, on the writer check_pages and set_journal (unless
// `journal` says to keep it), then the schema on a file without the entry
// table and the trash table in every case, so that nothing is written to a
// damaged file. A connection that fails any step must not be used.
StorageResult<void> prepare(Connection& conn, Role role, RegisterCollation register_collation,
                            Journal journal = Journal::WriteAhead);

// Opens the file read-write (created when missing) and prepares it.
StorageResult<Connection> open(const std::string& path, Role role, RegisterCollation register_collation);

// The same with the notebook's own category collation
// (categories::register_collation): what every notebook connection uses.
StorageResult<void> prepare(Connection& conn, Role role, Journal journal = Journal::WriteAhead);
StorageResult<Connection> open(const std::string& path, Role role);

// Whether the connection's file holds the entry table, i.e. has a schema.
StorageResult<bool> has_entry_table(Connection& conn);

// Folds the write-ahead log into the main file and empties it, before the
// connection closes at exit.
StorageResult<void> checkpoint_and_truncate(Connection& conn);

inline constexpr int BUSY_TIMEOUT_MS = 5000;
inline constexpr int JOURNAL_SIZE_LIMIT = 4 * 1024 * 1024;
// A read-only connection keeps a larger page cache: search over a large
// notebook reads the same index pages query after query. The file is not
// memory-mapped: a notebook file cut short by another program would then
// end the process with SIGBUS instead of failing one read.
inline constexpr int READER_CACHE_KIB = 32 * 1024;

}  // namespace quorvane_storage::setup
