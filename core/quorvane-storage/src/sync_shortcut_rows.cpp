/*
 * Reads and writes category shortcuts and the "sync_conflict" rows that record a clash over one.
 * The same table also holds conflicts with the reason "text", so the deletes and the repointing
 * here name the reason they mean. "copyID" is the table's key, which leaves room for one conflict
 * per copy, whatever its reason.
 */
#include "quorvane_storage/sync/shortcut_rows.hpp"

#include <algorithm>
#include <string>

#include "raw_column.hpp"

namespace quorvane_storage::sync_shortcut_rows {

namespace {
constexpr std::string_view SHORTCUT_REASON = "shortcut";
}

// The id may stand on either side of the conflict, as the copy or as the original.
StorageResult<void> delete_text_conflicts(Connection& conn, std::string_view id) {
    QV_TRY(conn.execute_cached("DELETE FROM \"sync_conflict\" WHERE \"reason\" = ?1 AND (\"copyID\" = ?2 OR \"originalID\" = ?2)",
                        values(std::string("text"), std::string(id))));
    return {};
}

StorageResult<void> delete_text_conflicts(Connection& conn, std::span<const std::string> ids) {
    // SQLite limits how many parameters a statement may have, so the ids go in passes: 600 ids
    // make passes of 256, 256 and 88. An empty span runs no statement.
    constexpr std::size_t kIdsPerPass = 256;
    for (std::size_t first = 0; first < ids.size(); first += kIdsPerPass) {
        const auto part = ids.subspan(first, std::min(kIdsPerPass, ids.size() - first));
        std::string list;
        std::vector<Value> params;
        params.reserve(part.size() + 1);
        params.emplace_back(std::string("text"));
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (i > 0) list += ',';
            list += '?';
            // The reason is ?1, so ids start at ?2, and three ids give "?2,?3,?4". The numbers let
            // the list appear twice in the statement while each id is bound once.
            list += std::to_string(i + 2);
            params.emplace_back(part[i]);
        }
        // Each pass is a statement of its own. If a later one fails, the earlier deletes stand
        // unless the caller's transaction is rolled back.
        QV_TRY(conn.execute("DELETE FROM \"sync_conflict\" WHERE \"reason\" = ?1 AND (\"copyID\" IN (" + list +
                                ") OR \"originalID\" IN (" + list + "))",
                            params));
    }
    return {};
}

StorageResult<void> record_conflict(Connection& conn, std::string_view copy, std::string_view holder,
                                    const Bytes& created) {
    // A copy that already has a conflict has it overwritten, reason included, so a "text" conflict
    // of the same copy becomes a "shortcut" one.
    QV_TRY(conn.execute("INSERT INTO \"sync_conflict\" (\"copyID\",\"originalID\",\"createdHLC\",\"reason\") "
                        "VALUES (?1,?2,?3,?4) ON CONFLICT(\"copyID\") DO UPDATE SET "
                        "\"originalID\" = excluded.\"originalID\", \"createdHLC\" = excluded.\"createdHLC\", "
                        "\"reason\" = excluded.\"reason\"",
                        values(std::string(copy), std::string(holder), created, std::string(SHORTCUT_REASON))));
    return {};
}

StorageResult<void> clear_conflict(Connection& conn, std::string_view copy) {
    QV_TRY(conn.execute_cached("DELETE FROM \"sync_conflict\" WHERE \"copyID\" = ?1 AND \"reason\" = ?2",
                               values(std::string(copy), std::string(SHORTCUT_REASON))));
    return {};
}

StorageResult<void> repoint_conflict(Connection& conn, std::string_view copy, std::string_view holder) {
    // A copy without a shortcut conflict matches no row, and the call still succeeds.
    QV_TRY(conn.execute("UPDATE \"sync_conflict\" SET \"originalID\" = ?1 WHERE \"copyID\" = ?2 AND \"reason\" = ?3",
                        values(std::string(holder), std::string(copy), std::string(SHORTCUT_REASON))));
    return {};
}

StorageResult<std::vector<Value>> conflict_ids(Connection& conn) {
    auto stmt = QV_TRY(
        conn.prepare_cached("SELECT \"copyID\" FROM \"sync_conflict\" WHERE \"reason\" = ?1 ORDER BY \"copyID\" ASC"));
    QV_TRY_VOID(stmt->bind(1, SHORTCUT_REASON));
    return collect<Value>(*stmt, [](const Row& row) -> StorageResult<Value> { return raw_column::read(row, 0); });
}

StorageResult<std::optional<Value>> shortcut_of(Connection& conn, std::string_view id) {
    return raw_column::single(conn, "SELECT \"shortcut\" FROM \"category\" WHERE \"id\" = ?1", values(std::string(id)));
}

StorageResult<void> set_shortcut(Connection& conn, std::string_view id, std::string_view shortcut) {
    QV_TRY(conn.execute("UPDATE \"category\" SET \"shortcut\" = ?1 WHERE \"id\" = ?2",
                        values(std::string(shortcut), std::string(id))));
    return {};
}

StorageResult<std::vector<IdAndShortcut>> all_shortcuts(Connection& conn) {
    // Categories without a shortcut are in the answer too, and the rows come in no set order.
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"id\",\"shortcut\" FROM \"category\""));
    return collect<IdAndShortcut>(stmt, [](const Row& row) -> StorageResult<IdAndShortcut> {
        return IdAndShortcut{raw_column::read(row, 0), raw_column::read(row, 1)};
    });
}

StorageResult<std::int64_t> replace_shortcut_if_free(Connection& conn, std::string_view id, std::string_view old_value,
                                                     std::string_view new_value) {
    // Test and write are one statement, so nothing can come between them. The change from
    // `old_value` happens just when the category still has that value and no other category has
    // the new one. With "a" to become "b", a second category on "b" leaves the row as it was and
    // the count at 0. A NULL shortcut equals no old value.
    return conn.execute("UPDATE \"category\" SET \"shortcut\" = ?1 WHERE \"id\" = ?2 AND \"shortcut\" = ?3 "
                        "AND NOT EXISTS (SELECT 1 FROM \"category\" WHERE \"shortcut\" = ?1 AND \"id\" <> ?2)",
                        values(std::string(new_value), std::string(id), std::string(old_value)));
}

StorageResult<void> clear_conflict_if_holding(Connection& conn, std::string_view id, std::string_view value) {
    // The conflict goes only if the category has exactly `value` at this moment; otherwise it
    // stays and the call still succeeds. The id is bound twice, as ?1 for the conflict and as ?3
    // for the category.
    QV_TRY(conn.execute("DELETE FROM \"sync_conflict\" WHERE \"copyID\" = ?1 AND \"reason\" = ?2 "
                        "AND EXISTS (SELECT 1 FROM \"category\" WHERE \"id\" = ?3 AND \"shortcut\" = ?4)",
                        values(std::string(id), std::string(SHORTCUT_REASON), std::string(id), std::string(value))));
    return {};
}

}  // namespace quorvane_storage::sync_shortcut_rows
