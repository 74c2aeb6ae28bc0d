// The statements of the release groups: "backup_release" (the pairing
// sessions this device released to joining devices) and
// "backup_release_group" (the groups they are judged in), plus the notice
// rows a group holds back. Columns come back raw; nothing here opens a
// transaction, and the tables must exist.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::backup_release_rows {

struct GroupColumns {
    std::int64_t release_group = 0;
    std::int64_t hour_end_ms = 0;
    std::int64_t failed_checks = 0;
    std::optional<std::int64_t> first_failed_ms;
};

struct ReleaseColumns {
    Value session;  // as stored: a 16-byte blob when sound
    std::int64_t released_ms = 0;
};

// The account's undecided group of the lowest number; none.
StorageResult<std::optional<GroupColumns>> undecided(Connection& conn, std::string_view account);
StorageResult<std::vector<ReleaseColumns>> releases(Connection& conn, std::string_view account,
                                                    std::int64_t group);
// One more than the account's largest group number, 1 for the first.
StorageResult<std::int64_t> next_group(Connection& conn, std::string_view account);
StorageResult<void> insert_group(Connection& conn, std::string_view account, std::int64_t group,
                                 std::int64_t hour_end_ms);
// The group's hour ends no earlier than `hour_end_ms`.
StorageResult<void> extend_hour(Connection& conn, std::string_view account, std::int64_t group,
                                std::int64_t hour_end_ms);
StorageResult<void> put_release(Connection& conn, std::string_view account, const Bytes& session,
                                std::int64_t released_ms, std::int64_t group);
StorageResult<void> set_failed(Connection& conn, std::string_view account, std::int64_t group,
                               std::int64_t failed_checks, std::int64_t first_failed_ms);
// The group and its releases are decided.
StorageResult<void> mark_decided(Connection& conn, std::string_view account, std::int64_t group);

// The keys of the notices the group holds, by first sight then key.
StorageResult<std::vector<Value>> tagged_keys(Connection& conn, std::string_view account, std::int64_t group);
// Those notices show and leave the group.
StorageResult<void> show_tagged(Connection& conn, std::string_view account, std::int64_t group);

}  // namespace quorvane_storage::backup_release_rows
