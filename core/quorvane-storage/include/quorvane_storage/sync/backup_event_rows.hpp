// The statements behind the account events this device sends: the owed
// events of "backup_event_owed", the join note of "backup_join_note" and the
// announced devices of "backup_announced". Columns come back raw; nothing
// here opens a transaction, and the tables must exist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::backup_event_rows {

// INSERT OR IGNORE: the same sealed event owed twice stays one row.
StorageResult<void> owe(Connection& conn, std::string_view account, const Bytes& sealed, std::int64_t now_ms);
// Drops the account's events first owed before `before_ms`.
StorageResult<void> drop_stale(Connection& conn, std::string_view account, std::int64_t before_ms);
// The oldest owed event of the account (first owed, then insertion order).
StorageResult<std::optional<Bytes>> oldest_owed(Connection& conn, std::string_view account);
StorageResult<void> delete_owed(Connection& conn, std::string_view account, const Bytes& sealed);

struct JoinNoteColumns {
    std::string account;
    std::int64_t kind = 0;
    Value session;  // as stored
};
StorageResult<std::optional<JoinNoteColumns>> join_note(Connection& conn);
// Replaces the single row.
StorageResult<void> put_join_note(Connection& conn, std::string_view account, std::int64_t kind,
                                  const std::optional<Bytes>& session);
StorageResult<void> delete_join_note(Connection& conn);

StorageResult<bool> announced(Connection& conn, std::string_view device);
StorageResult<void> announce(Connection& conn, std::string_view device);

}  // namespace quorvane_storage::backup_event_rows
