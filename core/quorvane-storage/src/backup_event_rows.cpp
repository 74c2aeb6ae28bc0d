/*
 * Keeps three small sets of backup rows: sealed events still owed per account, a single join note,
 * and the devices already announced. An owed event goes in through owe, comes back from
 * oldest_owed, and leaves when delete_owed is given the same bytes or drop_stale finds it too old.
 * Each function runs one statement on the caller's connection and opens no transaction, so a read
 * and the write that follows it hold together only inside a transaction of the caller's.
 */
#include "quorvane_storage/sync/backup_event_rows.hpp"

#include "raw_column.hpp"

namespace quorvane_storage::backup_event_rows {

// The table's key is account and sealed bytes together, so owing the same event again changes
// nothing: first owed at 100 and again at 900, it keeps 100 and ages from there.
StorageResult<void> owe(Connection& conn, std::string_view account, const Bytes& sealed, std::int64_t now_ms) {
    QV_TRY(conn.execute_cached("INSERT OR IGNORE INTO \"backup_event_owed\" (\"account\", \"sealed\", "
                               "\"first_tried_ms\") VALUES (?1, ?2, ?3)",
                               values(std::string(account), sealed, now_ms)));
    return {};
}

// The bound is exclusive: with before_ms 500, a row first tried at 499 goes and one at 500 stays.
StorageResult<void> drop_stale(Connection& conn, std::string_view account, std::int64_t before_ms) {
    QV_TRY(conn.execute_cached("DELETE FROM \"backup_event_owed\" WHERE \"account\" = ?1 AND \"first_tried_ms\" < ?2",
                               values(std::string(account), before_ms)));
    return {};
}

StorageResult<std::optional<Bytes>> oldest_owed(Connection& conn, std::string_view account) {
    // The rowid settles ties within one millisecond. Nothing is removed here, so the same event is
    // answered until delete_owed or drop_stale takes it out.
    auto stmt = QV_TRY(conn.prepare_cached("SELECT \"sealed\" FROM \"backup_event_owed\" WHERE \"account\" = ?1 "
                                           "ORDER BY \"first_tried_ms\", \"rowid\""));
    QV_TRY_VOID(stmt->bind(1, account));
    return first_row<Bytes>(*stmt, [](const Row& row) { return raw_column::blob(row, 0); });
}

StorageResult<void> delete_owed(Connection& conn, std::string_view account, const Bytes& sealed) {
    QV_TRY(conn.execute_cached("DELETE FROM \"backup_event_owed\" WHERE \"account\" = ?1 AND \"sealed\" = ?2",
                               values(std::string(account), sealed)));
    return {};
}

// The table's CHECK admits no id but 0, so there is at most one note for the whole database; the
// caller has to compare its account.
StorageResult<std::optional<JoinNoteColumns>> join_note(Connection& conn) {
    auto stmt = QV_TRY(conn.prepare_cached(
        "SELECT \"account\", \"kind\", \"session\" FROM \"backup_join_note\" WHERE \"id\" = 0"));
    return first_row<JoinNoteColumns>(*stmt, [](const Row& row) -> StorageResult<JoinNoteColumns> {
        JoinNoteColumns out;
        out.account = QV_TRY(row.text(0));
        out.kind = QV_TRY(row.integer(1));
        out.session = raw_column::read(row, 2);
        return out;
    });
}

// Replaces whatever note stands, even one that names another account.
StorageResult<void> put_join_note(Connection& conn, std::string_view account, std::int64_t kind,
                                  const std::optional<Bytes>& session) {
    Value bound;
    if (session) bound = *session;
    QV_TRY(conn.execute_cached("INSERT OR REPLACE INTO \"backup_join_note\" (\"id\", \"account\", \"kind\", "
                               "\"session\") VALUES (0, ?1, ?2, ?3)",
                               values(std::string(account), kind, std::move(bound))));
    return {};
}

StorageResult<void> delete_join_note(Connection& conn) {
    // There is no account in the condition, unlike the delete in forget_account.
    QV_TRY(conn.execute_cached("DELETE FROM \"backup_join_note\""));
    return {};
}

StorageResult<bool> announced(Connection& conn, std::string_view device) {
    auto stmt = QV_TRY(conn.prepare_cached(
        "SELECT EXISTS (SELECT 1 FROM \"backup_announced\" WHERE \"deviceID\" = ?1)"));
    QV_TRY_VOID(stmt->bind(1, device));
    auto found = QV_TRY(first_row<std::int64_t>(*stmt, [](const Row& row) { return row.integer(0); }));
    // EXISTS answers one row holding 0 or 1 even when the table is empty, so the 0 here is only a
    // fallback.
    return found.value_or(0) != 0;
}

StorageResult<void> announce(Connection& conn, std::string_view device) {
    // With no conflict clause, any uniqueness the table puts on deviceID turns a second
    // announcement into an error, where owe would ignore it.
    QV_TRY(conn.execute_cached("INSERT INTO \"backup_announced\" (\"deviceID\") VALUES (?1)",
                               values(std::string(device))));
    return {};
}

}  // namespace quorvane_storage::backup_event_rows
