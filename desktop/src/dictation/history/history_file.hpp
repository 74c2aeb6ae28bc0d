// "dictation.sqlite" as a file: opening it with its schema checked and
// upgraded, moving a damaged file aside for a fresh one (keeping the
// retention setting when it still reads), sweeping the moved-aside copies,
// and removing every history file under the "dictation.sqlite.wipe-owed"
// marker, so a wipe cut short finishes at the next settle. Free functions
// over the database path; they keep no state and take no lock (the history
// store calls them under its own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <quorvane_storage/sqlite.hpp>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::dictation::history {

using error::BridgeError;
template <class T>
using BridgeResult = quorvane_support::Result<T, BridgeError>;

inline constexpr std::string_view kFileName = "dictation.sqlite";
inline constexpr std::string_view kCopyPrefix = "dictation.sqlite.corrupt-";
inline constexpr std::string_view kWipeOwed = "dictation.sqlite.wipe-owed";

// Why opening failed: the file is damaged (the integrity check's answer or
// SQLite's text), or anything else as the error to answer.
struct Damaged {
    std::string message;
};
using OpenError = std::variant<Damaged, BridgeError>;

// A connection at the current schema version, or why not.
quorvane_support::Result<quorvane_storage::Connection, OpenError> try_open(const std::filesystem::path& db);
quorvane_support::Result<void, OpenError> migrate(quorvane_storage::Connection& conn);

// The only entry the store opens through: makes the folder, opens, repairs a
// damaged file, keeps the files out of backups.
BridgeResult<quorvane_storage::Connection> open(const std::filesystem::path& db);

// Storage "dictation.sqlite is from a newer version of the app (schema N)".
BridgeError newer_file(std::int64_t version);

// Every entry beside the database named "dictation.sqlite.corrupt-…".
std::vector<std::filesystem::path> copies(const std::filesystem::path& db);

// Removes the moved-aside copies stamped with a whole number of
// milliseconds: all of them, or only those stamped before `cutoff_ms`.
void sweep_copies(const std::filesystem::path& db, std::optional<std::int64_t> cutoff_ms);

// Finishes a wipe whose marker is still there.
BridgeResult<void> settle_owed_wipe(const std::filesystem::path& db);

// The database, its side files and every copy, then the marker; a removal
// that fails leaves the marker so the wipe stays owed.
BridgeResult<void> remove_everything(const std::filesystem::path& db);

// SQLite's text of a storage failure, as the history's Storage error says it.
BridgeError storage_error(const quorvane_storage::StorageError& error);
// Whether SQLite called the file damaged (corrupt, or not a database).
bool is_damage(const quorvane_storage::StorageError& error) noexcept;

}  // namespace quorvane::dictation::history
