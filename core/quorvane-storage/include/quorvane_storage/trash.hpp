// The trash: whole copies of deleted entries in "deleted_entry", kept for 30
// days, listed, restored, deleted for good and swept once expired.
//
// No operation reads a clock: "now" is always an argument, in milliseconds
// since the Unix epoch (a UTC date-time for `restore`). None opens a
// transaction; those that read and then write (`trash`, `put`, `restore`,
// `delete_now`) run inside their caller's write transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/error.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/schema.hpp"  // trash::ensure
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::trash {

using domain::Timestamp;
using domain::Uuid;
using repository::Entry;

// 30 days of 86,400,000 ms. A trashed entry is expired once
// now - deletedAt >= RETENTION_MS.
inline constexpr std::int64_t RETENTION_MS = 2'592'000'000;

struct DeletedEntry {
    Entry entry;             // as it was when deleted
    std::int64_t deletedAt;  // ms since the Unix epoch

    friend bool operator==(const DeletedEntry&, const DeletedEntry&) = default;
};

enum class DeleteNow { Deleted = 0, Missing = 1, Locked = 2 };

// now - then without overflow: the times come from the file and from peers,
// so either may be anywhere in the 64-bit range.
std::int64_t elapsed_ms(std::int64_t now, std::int64_t then) noexcept;

// Maps a trash row (ENTRY_COLUMNS then "deletedAt") to a DeletedEntry.
StorageResult<DeletedEntry> row_to_deleted(const Row& row);

// Moves the live entry to the trash with the deletion time min(deleted_at,
// now), or deletes it for good when that time is already expired. True when
// a live row was removed. Sweeps first.
StorageResult<bool> trash(Connection& conn, const Uuid& id, std::int64_t deleted_at, std::int64_t now);

// `trash` of every id, sweeping once and moving the rows in two statements;
// answers how many live rows were removed. Ids without a live row, or given
// twice, change nothing more.
StorageResult<std::int64_t> trash_many(Connection& conn, std::span<const Uuid> ids,
                                       std::int64_t deleted_at, std::int64_t now);

// Writes a deletion that came from elsewhere. A deletion time after now keeps
// the id's existing deletion time (or now); an expired one removes any trash
// row instead. The live table is not touched. Sweeps first.
StorageResult<void> put(Connection& conn, const DeletedEntry& deleted, std::int64_t now);

// Brings a trashed entry back with updatedAt = now. False when the id is not
// in the trash, when it expired (its trash row is then removed), or when a
// live entry has the id: both copies are then kept as they are.
StorageResult<bool> restore(Connection& conn, const Uuid& id, Timestamp now);

// The entries not yet expired, newest deletion first, equal times by id.
StorageResult<std::vector<DeletedEntry>> list(Connection& conn, std::int64_t now);

// The trash row of that id, expired or not.
StorageResult<std::optional<DeletedEntry>> fetch(Connection& conn, const Uuid& id);

// The trash rows of those ids that have one, in no particular order: a few
// statements for the lot rather than one a row.
StorageResult<std::vector<DeletedEntry>> fetch_many(Connection& conn, std::span<const Uuid> ids);

// Removes the trash row; true when there was one.
StorageResult<bool> forget(Connection& conn, const Uuid& id);

// Removes every trash row.
StorageResult<void> clear(Connection& conn);

// Removes the expired rows and answers how many.
StorageResult<std::int64_t> sweep(Connection& conn, std::int64_t now);

// Deletes a trash row for good unless it is locked.
StorageResult<DeleteNow> delete_now(Connection& conn, const Uuid& id);

// Points the trash rows of category `from` at `to`; answers how many changed.
StorageResult<std::int64_t> recategorise(Connection& conn, const Uuid& from, const Uuid& to);

// True when some trashed entry names the category.
StorageResult<bool> holds_category(Connection& conn, const Uuid& category);

}  // namespace quorvane_storage::trash
