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

// Whether a writer's prepare checks the pages before anything else
// (check_pages), or leaves the check to a PageCheck run beside the writer
// (page_check.hpp), which holds the writer's commits until it answers.
enum class Check { First, Apart };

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

// Every commit of the writer syncs its log (or, without one, the file) before
// it returns: "PRAGMA synchronous = FULL", read back. Set, never inherited
// from how the library was built; see DURABILITY.md for the commits that
// leave the sync to later, and who makes it.
StorageResult<void> set_full_sync(Connection& writer);

// The connection's journal mode, compared without case.
StorageResult<JournalMode> journal_mode(Connection& conn);

// Whether every page of the file reads back ("PRAGMA quick_check(1)", the
// cheapest check that finds a damaged page: it reads the whole file once but
// compares no index with its table), on a read-only connection of its own to
// the connection's file; nothing for a notebook in memory. A damaged file
// fails with SQLITE_CORRUPT and SQLite's first finding. The check changes
// neither the file nor its log: a log a crash left is read, never
// checkpointed into the file or removed.
StorageResult<void> check_file(const std::string& file);
// check_file in two steps, for a caller that may interrupt the check: the
// connection it reads on, and the check on it.
StorageResult<Connection> open_for_check(const std::string& file);
StorageResult<void> check_on(Connection& own);
StorageResult<void> check_pages(Connection& conn);

// In order: configure, on the writer check_pages (unless `check` leaves it
// to a PageCheck), set_journal (unless `journal` says to keep it) and
// set_full_sync, then the schema on a file without the entry
// table and the trash table in every case, so that nothing is written to a
// damaged file. A connection that fails any step must not be used.
StorageResult<void> prepare(Connection& conn, Role role, RegisterCollation register_collation,
                            Journal journal = Journal::WriteAhead, Check check = Check::First);

// Opens the file read-write (created when missing) and prepares it.
StorageResult<Connection> open(const std::string& path, Role role, RegisterCollation register_collation);

// The same with the notebook's own category collation
// (categories::register_collation): what every notebook connection uses.
StorageResult<void> prepare(Connection& conn, Role role, Journal journal = Journal::WriteAhead,
                            Check check = Check::First);
StorageResult<Connection> open(const std::string& path, Role role);

// Whether the connection's file holds the entry table, i.e. has a schema.
StorageResult<bool> has_entry_table(Connection& conn);

// Folds the write-ahead log into the main file and empties it, before the
// connection closes at exit.
StorageResult<void> checkpoint_and_truncate(Connection& conn);

inline constexpr int BUSY_TIMEOUT_MS = 5000;
inline constexpr int JOURNAL_SIZE_LIMIT = 4 * 1024 * 1024;
// "PRAGMA synchronous"'s answer for FULL.
inline constexpr int SYNCHRONOUS_FULL = 2;
// A read-only connection keeps a larger page cache: search over a large
// notebook reads the same index pages query after query. The file is not
// memory-mapped: a notebook file cut short by another program would then
// end the process with SIGBUS instead of failing one read.
inline constexpr int READER_CACHE_KIB = 32 * 1024;

}  // namespace quorvane_storage::setup
