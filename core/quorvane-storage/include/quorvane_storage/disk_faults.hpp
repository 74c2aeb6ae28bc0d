// What the disk answered the notebook's connections: every answer that says a
// database file is damaged (SQLITE_CORRUPT, SQLITE_NOTADB) or that its disk
// failed a read, a write or a sync (SQLITE_IOERR, but for memory), counted by
// the file it came from, on whichever connection and thread it came.
//
// A holder of a file watches its counts: damage met while running means no
// later write may go into that file; an I/O error on a commit or its sync
// means the connections may show what the disk does not hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;

namespace quorvane_storage::disk_faults {

enum class Fault { Damaged, Disk };

// The fault a result code (extended or not) stands for, if any.
std::optional<Fault> fault_of(int code) noexcept;

struct Counts {
    std::uint64_t damaged = 0;
    std::uint64_t disk = 0;
};

// The counts of the file a connection names as "main" (sqlite3_db_filename):
// nothing for a database in memory.
Counts counts(const std::string& file);

// Moves each time any file's count does: one load where nothing was met.
std::uint64_t moves() noexcept;

// Counts `code` against the connection's main file when it is a fault;
// called wherever a storage error is made from a connection's answer.
void note(sqlite3* db, int code) noexcept;
// Counts a fault against `file` (as a connection names it), for a failure
// met outside a connection (a log synced apart).
void note_file(const std::string& file, Fault fault) noexcept;

}  // namespace quorvane_storage::disk_faults
