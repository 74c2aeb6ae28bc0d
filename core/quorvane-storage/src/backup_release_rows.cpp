/*
 * Tracks released sessions per account in numbered groups and whether each group has been decided.
 * next_group and insert_group open a group, put_release adds sessions to it and extend_hour moves
 * its end later. undecided then picks the group to work on and releases lists its sessions, after
 * which set_failed records a failed check or mark_decided closes the group. tagged_keys and
 * show_tagged work on the notices that carry a group's number. No clock is read here: every time
 * comes from the caller.
 */
#include "quorvane_storage/sync/backup_release_rows.hpp"

#include <string>

#include "raw_column.hpp"

namespace quorvane_storage::backup_release_rows {

StorageResult<std::optional<GroupColumns>> undecided(Connection& conn, std::string_view account) {
    // The lowest number comes first: with groups 3 and 4 open, 3 is answered until mark_decided
    // closes it.
    auto stmt = QV_TRY(conn.prepare_cached(
        "SELECT \"release_group\", \"hour_end_ms\", \"failed_checks\", \"first_failed_ms\" FROM "
        "\"backup_release_group\" WHERE \"account\" = ?1 AND \"decided\" = 0 ORDER BY \"release_group\" LIMIT 1"));
    QV_TRY_VOID(stmt->bind(1, account));
    return first_row<GroupColumns>(*stmt, [](const Row& row) -> StorageResult<GroupColumns> {
        GroupColumns out;
        out.release_group = QV_TRY(row.integer(0));
        out.hour_end_ms = QV_TRY(row.integer(1));
        out.failed_checks = QV_TRY(row.integer(2));
        // Empty until set_failed has run for the group, since insert_group leaves the column NULL.
        out.first_failed_ms = QV_TRY(row.optional_integer(3));
        return out;
    });
}

StorageResult<std::vector<ReleaseColumns>> releases(Connection& conn, std::string_view account,
                                                    std::int64_t group) {
    // Decided releases are listed too, and in no promised order.
    auto stmt = QV_TRY(conn.prepare_cached(
        "SELECT \"session\", \"released_ms\" FROM \"backup_release\" WHERE \"account\" = ?1 AND \"release_group\" = ?2"));
    QV_TRY_VOID(stmt->bind(1, account));
    QV_TRY_VOID(stmt->bind(2, group));
    return collect<ReleaseColumns>(*stmt, [](const Row& row) -> StorageResult<ReleaseColumns> {
        ReleaseColumns out;
        out.session = raw_column::read(row, 0);
        out.released_ms = QV_TRY(row.integer(1));
        return out;
    });
}

StorageResult<std::int64_t> next_group(Connection& conn, std::string_view account) {
    // Groups 1, 2 and 5 give 6; an account with none gives 0 + 1 = 1. Nothing is reserved, so a
    // second call before insert_group answers the same number; keep the two in one transaction.
    auto stmt = QV_TRY(conn.prepare_cached(
        "SELECT COALESCE(MAX(\"release_group\"), 0) + 1 FROM \"backup_release_group\" WHERE \"account\" = ?1"));
    QV_TRY_VOID(stmt->bind(1, account));
    auto next = QV_TRY(first_row<std::int64_t>(*stmt, [](const Row& row) { return row.integer(0); }));
    return next.value_or(1);
}

StorageResult<void> insert_group(Connection& conn, std::string_view account, std::int64_t group,
                                 std::int64_t hour_end_ms) {
    // The columns not named take their defaults: no failed checks, undecided. A number the account
    // already uses breaks the primary key and fails.
    QV_TRY(conn.execute_cached("INSERT INTO \"backup_release_group\" (\"account\", \"release_group\", "
                               "\"hour_end_ms\") VALUES (?1, ?2, ?3)",
                               values(std::string(account), group, hour_end_ms)));
    return {};
}

StorageResult<void> extend_hour(Connection& conn, std::string_view account, std::int64_t group,
                                std::int64_t hour_end_ms) {
    // The end never moves back: with 5000 stored, 4000 leaves 5000 and 6000 sets 6000. A group
    // that does not exist changes no row and still succeeds.
    QV_TRY(conn.execute_cached("UPDATE \"backup_release_group\" SET \"hour_end_ms\" = MAX(\"hour_end_ms\", ?3) "
                               "WHERE \"account\" = ?1 AND \"release_group\" = ?2",
                               values(std::string(account), group, hour_end_ms)));
    return {};
}

StorageResult<void> put_release(Connection& conn, std::string_view account, const Bytes& session,
                                std::int64_t released_ms, std::int64_t group) {
    // The key is account and session, so a session released again moves to the new group,
    // undecided once more, and releases no longer lists it under the old one.
    QV_TRY(conn.execute_cached("INSERT OR REPLACE INTO \"backup_release\" (\"account\", \"session\", "
                               "\"released_ms\", \"release_group\", \"decided\") VALUES (?1, ?2, ?3, ?4, 0)",
                               values(std::string(account), session, released_ms, group)));
    return {};
}

StorageResult<void> set_failed(Connection& conn, std::string_view account, std::int64_t group,
                               std::int64_t failed_checks, std::int64_t first_failed_ms) {
    // Both values are written as given. The caller does the counting, and has to pass the first
    // failure's time again on later ones, or it is overwritten.
    QV_TRY(conn.execute_cached("UPDATE \"backup_release_group\" SET \"failed_checks\" = ?3, \"first_failed_ms\" = ?4 "
                               "WHERE \"account\" = ?1 AND \"release_group\" = ?2",
                               values(std::string(account), group, failed_checks, first_failed_ms)));
    return {};
}

StorageResult<void> mark_decided(Connection& conn, std::string_view account, std::int64_t group) {
    QV_TRY(conn.execute_cached("UPDATE \"backup_release_group\" SET \"decided\" = 1 WHERE \"account\" = ?1 AND "
                               "\"release_group\" = ?2",
                               values(std::string(account), group)));
    // The releases carry their own flag, so it has to follow the group's. Run both updates in one
    // transaction, or a failure here leaves the group closed with its releases still undecided.
    QV_TRY(conn.execute_cached(
        "UPDATE \"backup_release\" SET \"decided\" = 1 WHERE \"account\" = ?1 AND \"release_group\" = ?2",
        values(std::string(account), group)));
    return {};
}

StorageResult<std::vector<Value>> tagged_keys(Connection& conn, std::string_view account, std::int64_t group) {
    // Has to be read before show_tagged, which clears the number these keys are found by.
    auto stmt = QV_TRY(conn.prepare_cached("SELECT \"key\" FROM \"backup_notice\" WHERE \"account\" = ?1 AND "
                                           "\"release_group\" = ?2 ORDER BY \"first_seen_ms\", \"key\""));
    QV_TRY_VOID(stmt->bind(1, account));
    QV_TRY_VOID(stmt->bind(2, group));
    return collect<Value>(*stmt, [](const Row& row) { return StorageResult<Value>(raw_column::read(row, 0)); });
}

StorageResult<void> show_tagged(Connection& conn, std::string_view account, std::int64_t group) {
    // Clearing the number in the same update means a second call for the group finds nothing to
    // change.
    QV_TRY(conn.execute_cached("UPDATE \"backup_notice\" SET \"state\" = 'showing', \"release_group\" = NULL WHERE "
                               "\"account\" = ?1 AND \"release_group\" = ?2",
                               values(std::string(account), group)));
    return {};
}

}  // namespace quorvane_storage::backup_release_rows
