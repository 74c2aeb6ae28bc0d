// What a notebook file's length and its 100-byte header say before SQLite
// reads a page of it.
#pragma once

#include <optional>
#include <string>

namespace quorvane_storage::file_shape {

// Why the file at `path` is cut short, in words, or none. A file SQLite
// wrote is a whole number of pages and at least as long as the page count
// its header keeps (when the header says that count is current). Past its
// end SQLite reads zeros, which the page check does not tell from empty
// pages, so a file cut inside its last page would open as healthy.
//
// Only a stat and the header are read. With a log or a rollback journal
// beside the file that holds anything, nothing is said: a checkpoint writes
// the header's new count before the pages it counts, so a crash inside one
// leaves a file shorter than its header until the log is copied in again.
// Nor is anything said of a file that is missing, empty, not an SQLite
// file, or whose header or length cannot be read: SQLite answers those.
std::optional<std::string> cut_short(const std::string& path);

}  // namespace quorvane_storage::file_shape
