// The select lists every entry read uses and the binding of an entry to a
// writing statement: the column order of "entry", private to the library so
// that no caller writes a statement against the table.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::repository {

// The 18 columns of "entry" in table order, qualified by the table name.
inline constexpr std::string_view ENTRY_COLUMNS =
    "\"entry\".\"id\",\"entry\".\"kind\",\"entry\".\"text\",\"entry\".\"categoryID\","
    "\"entry\".\"dueDate\",\"entry\".\"done\",\"entry\".\"createdAt\",\"entry\".\"updatedAt\","
    "\"entry\".\"embedding\",\"entry\".\"embeddingModelVersion\",\"entry\".\"embeddingDim\","
    "\"entry\".\"hasTime\",\"entry\".\"isPinned\",\"entry\".\"isLocked\","
    "\"entry\".\"sourceRecordingID\",\"entry\".\"alarmEnabled\",\"entry\".\"alarmDate\","
    "\"entry\".\"completedAt\"";

// The same with constants for the three embedding columns, so that reads that
// need no vectors never touch the BLOBs.
inline constexpr std::string_view LEAN_ENTRY_COLUMNS =
    "\"entry\".\"id\",\"entry\".\"kind\",\"entry\".\"text\",\"entry\".\"categoryID\","
    "\"entry\".\"dueDate\",\"entry\".\"done\",\"entry\".\"createdAt\",\"entry\".\"updatedAt\","
    "NULL,'',0,"
    "\"entry\".\"hasTime\",\"entry\".\"isPinned\",\"entry\".\"isLocked\","
    "\"entry\".\"sourceRecordingID\",\"entry\".\"alarmEnabled\",\"entry\".\"alarmDate\","
    "\"entry\".\"completedAt\"";

// The bare column names, for copying rows between "entry" and "deleted_entry".
inline constexpr std::string_view ENTRY_COLUMN_NAMES =
    "\"id\",\"kind\",\"text\",\"categoryID\",\"dueDate\",\"done\",\"createdAt\",\"updatedAt\","
    "\"embedding\",\"embeddingModelVersion\",\"embeddingDim\",\"hasTime\",\"isPinned\","
    "\"isLocked\",\"sourceRecordingID\",\"alarmEnabled\",\"alarmDate\",\"completedAt\"";

// Binds an entry's values to parameters ?1 to ?18 of a writing statement, one
// per column in column order ("embeddingDim" is the length of `embedding`);
// from ?`first` on for a statement that writes several rows.
StorageResult<void> bind_entry(Statement& stmt, const Entry& entry, int first = 1);

namespace detail {

// How many ids one grouped read asks for.
inline constexpr int IDS_PER_READ = 100;

// " WHERE "id" IN (?1, ..., ?100)" for a select over a table with an "id".
std::string_view ids_among() noexcept;

// Steps `sql` (ending in ids_among()) over the ids a group at a time, handing
// each row to `each`; the places a group leaves over hold NULL, which no id
// equals. The statement comes from the connection's cache.
StorageResult<void> read_by_ids(Connection& conn, const std::string& sql, std::span<const Uuid> ids,
                                const std::function<StorageResult<void>(const Row&)>& each);

}  // namespace detail

}  // namespace quorvane_storage::repository
