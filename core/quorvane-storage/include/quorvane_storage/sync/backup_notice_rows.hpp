// The statements of the account notices' own tables: the six per-account
// tables made on demand ("backup_watch", "backup_notice", "backup_join_note",
// "backup_event_owed", "backup_release", "backup_release_group"), the watch
// and notice rows, and forgetting an account's rows. Columns come back raw;
// the notices module decodes them. Nothing here opens a transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::backup_notice_rows {

// The six tables, each "CREATE TABLE IF NOT EXISTS", in a fixed order.
StorageResult<void> create_per_account(Connection& conn);

struct WatchColumns {
    std::int64_t since_ms = 0;
    Bytes seen_wraps;
    Bytes seen_recovery;
};

// None without a row; the table must exist.
StorageResult<std::optional<WatchColumns>> watch(Connection& conn, std::string_view account);
StorageResult<void> put_watch(Connection& conn, std::string_view account, const WatchColumns& watch);

struct NoticeColumns {
    Value key;  // as stored: a 16-byte blob when sound
    std::int64_t kind = 0;
    std::int64_t first_seen_ms = 0;
    std::string state;
    std::optional<std::string> label;
    std::optional<std::int64_t> at_ms;
    std::optional<std::int64_t> release_group;
};

// The account's rows by first sight, then key; the table must exist.
StorageResult<std::vector<NoticeColumns>> notices(Connection& conn, std::string_view account);
// INSERT OR REPLACE; the key is bound as a blob.
StorageResult<void> put_notice(Connection& conn, std::string_view account, const Bytes& key,
                               const NoticeColumns& row);
StorageResult<void> delete_pending_of_kind(Connection& conn, std::string_view account, std::int64_t kind);
StorageResult<void> delete_of_kind(Connection& conn, std::string_view account, std::int64_t kind);
StorageResult<void> delete_notice(Connection& conn, std::string_view account, const Bytes& key);
// The rows deleted (0 or 1): only a showing notice goes.
StorageResult<std::int64_t> delete_showing(Connection& conn, std::string_view account, const Bytes& key);

// The account's watch, notices, releases and release groups, in that order
// (a device that joined the account afresh starts over). The tables must
// exist.
StorageResult<void> clear_fresh_join(Connection& conn, std::string_view account);

// The account's rows of every per-account table that exists; the first
// failure ends it.
StorageResult<void> forget_account(Connection& conn, std::string_view account);

// Every "deviceID" of "backup_sync_identity" as stored (TEXT only; other
// storage classes are skipped). The table must exist.
StorageResult<std::vector<std::string>> sync_identity_devices(Connection& conn);

}  // namespace quorvane_storage::backup_notice_rows
