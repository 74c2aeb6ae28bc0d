/*
 * Defines the six per-account backup tables, reads and writes the watch and notice rows, and
 * clears an account's rows. create_per_account has to run before the functions that name a table
 * outright; forget_account alone looks for each table first. A notice is found by account and key,
 * and its state text, 'pending' or 'showing', decides which of the deletes reach it. No function
 * opens a transaction, so one that runs several statements is all or nothing only inside the
 * caller's.
 */
#include "quorvane_storage/sync/backup_notice_rows.hpp"

#include <array>

#include "raw_column.hpp"

#include "quorvane_storage/sync/tables.hpp"

namespace quorvane_storage::backup_notice_rows {

namespace {

// IF NOT EXISTS leaves a table that already stands as it is, so a column added to these texts does
// not reach a database made earlier. The array's size has to match its list: with fewer texts than
// 6, the remaining pointers would be null and still be handed to execute.
constexpr std::array<const char*, 6> kPerAccountTables = {
    "CREATE TABLE IF NOT EXISTS \"backup_watch\" (\"account\" TEXT PRIMARY KEY NOT NULL, \"since_ms\" INTEGER NOT "
    "NULL, \"seen_wraps\" BLOB NOT NULL, \"seen_recovery\" BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS \"backup_notice\" (\"account\" TEXT NOT NULL, \"key\" BLOB NOT NULL, \"kind\" "
    "INTEGER NOT NULL, \"first_seen_ms\" INTEGER NOT NULL, \"state\" TEXT NOT NULL, \"label\" TEXT, \"at_ms\" "
    "INTEGER, \"release_group\" INTEGER, PRIMARY KEY (\"account\", \"key\"))",
    "CREATE TABLE IF NOT EXISTS \"backup_join_note\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0), \"account\" "
    "TEXT NOT NULL, \"kind\" INTEGER NOT NULL, \"session\" BLOB)",
    "CREATE TABLE IF NOT EXISTS \"backup_event_owed\" (\"account\" TEXT NOT NULL, \"sealed\" BLOB NOT NULL, "
    "\"first_tried_ms\" INTEGER NOT NULL, PRIMARY KEY (\"account\", \"sealed\"))",
    "CREATE TABLE IF NOT EXISTS \"backup_release\" (\"account\" TEXT NOT NULL, \"session\" BLOB NOT NULL, "
    "\"released_ms\" INTEGER NOT NULL, \"release_group\" INTEGER NOT NULL, \"decided\" INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (\"account\", \"session\"))",
    "CREATE TABLE IF NOT EXISTS \"backup_release_group\" (\"account\" TEXT NOT NULL, \"release_group\" INTEGER NOT "
    "NULL, \"hour_end_ms\" INTEGER NOT NULL, \"failed_checks\" INTEGER NOT NULL DEFAULT 0, \"first_failed_ms\" "
    "INTEGER, \"decided\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"account\", \"release_group\"))",
};

// The per-account tables in the order an account's rows are forgotten, each
// with its delete.
struct Forget {
    // The bare name, as table_exists takes it; it has to be the table that the statement deletes
    // from.
    const char* table;
    // Takes the account as ?1, its only parameter.
    const char* statement;
};
// A table added to kPerAccountTables needs its entry here too, or its rows outlive the account.
// The schemas declare no foreign keys, so SQLite does not force this order.
constexpr std::array<Forget, 6> kForgets = {{
    {"backup_watch", "DELETE FROM \"backup_watch\" WHERE \"account\" = ?1"},
    {"backup_notice", "DELETE FROM \"backup_notice\" WHERE \"account\" = ?1"},
    {"backup_join_note", "DELETE FROM \"backup_join_note\" WHERE \"account\" = ?1"},
    {"backup_event_owed", "DELETE FROM \"backup_event_owed\" WHERE \"account\" = ?1"},
    {"backup_release", "DELETE FROM \"backup_release\" WHERE \"account\" = ?1"},
    {"backup_release_group", "DELETE FROM \"backup_release_group\" WHERE \"account\" = ?1"},
}};


}  // namespace

StorageResult<void> create_per_account(Connection& conn) {
    // Stops at the first failure; tables made before it stay unless the caller rolls back.
    for (const char* statement : kPerAccountTables) QV_TRY(conn.execute(statement));
    return {};
}

StorageResult<std::optional<WatchColumns>> watch(Connection& conn, std::string_view account) {
    auto stmt = QV_TRY(conn.prepare_cached(
        "SELECT \"since_ms\", \"seen_wraps\", \"seen_recovery\" FROM \"backup_watch\" WHERE \"account\" = ?1"));
    QV_TRY_VOID(stmt->bind(1, account));
    return first_row<WatchColumns>(*stmt, [](const Row& row) -> StorageResult<WatchColumns> {
        WatchColumns out;
        out.since_ms = QV_TRY(row.integer(0));
        // A value that reads as none becomes empty Bytes, here and for seen_recovery, so the
        // caller cannot tell the two apart.
        out.seen_wraps = QV_TRY(row.optional_bytes(1)).value_or(Bytes{});
        out.seen_recovery = QV_TRY(row.optional_bytes(2)).value_or(Bytes{});
        return out;
    });
}

StorageResult<void> put_watch(Connection& conn, std::string_view account, const WatchColumns& watch) {
    // The whole row is replaced, so a caller changing one column has to pass the other two as they
    // were read.
    QV_TRY(conn.execute_cached("INSERT OR REPLACE INTO \"backup_watch\" (\"account\", \"since_ms\", \"seen_wraps\", "
                               "\"seen_recovery\") VALUES (?1, ?2, ?3, ?4)",
                               values(std::string(account), watch.since_ms, watch.seen_wraps, watch.seen_recovery)));
    return {};
}

StorageResult<std::vector<NoticeColumns>> notices(Connection& conn, std::string_view account) {
    // The key settles ties between notices first seen in the same millisecond, which keeps the
    // order the same from one read to the next.
    auto stmt = QV_TRY(conn.prepare_cached(
        "SELECT \"key\", \"kind\", \"first_seen_ms\", \"state\", \"label\", \"at_ms\", \"release_group\" FROM "
        "\"backup_notice\" WHERE \"account\" = ?1 ORDER BY \"first_seen_ms\", \"key\""));
    QV_TRY_VOID(stmt->bind(1, account));
    return collect<NoticeColumns>(*stmt, [](const Row& row) -> StorageResult<NoticeColumns> {
        NoticeColumns out;
        out.key = raw_column::read(row, 0);
        out.kind = QV_TRY(row.integer(1));
        out.first_seen_ms = QV_TRY(row.integer(2));
        out.state = QV_TRY(row.text(3));
        out.label = QV_TRY(row.optional_text(4));
        out.at_ms = QV_TRY(row.optional_integer(5));
        out.release_group = QV_TRY(row.optional_integer(6));
        return out;
    });
}

// The row is stored under the key argument; row.key is not looked at. An existing notice is
// replaced whole, so an optional left empty in row wipes the stored label, time or release_group,
// and without its group number the notice is no longer reached by show_tagged.
StorageResult<void> put_notice(Connection& conn, std::string_view account, const Bytes& key,
                               const NoticeColumns& row) {
    const auto optional_value = [](const auto& v) -> Value {
        if (!v) return Value{};
        return Value{*v};
    };
    QV_TRY(conn.execute_cached(
        "INSERT OR REPLACE INTO \"backup_notice\" (\"account\", \"key\", \"kind\", \"first_seen_ms\", \"state\", "
        "\"label\", \"at_ms\", \"release_group\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        values(std::string(account), key, row.kind, row.first_seen_ms, row.state, optional_value(row.label),
               optional_value(row.at_ms), optional_value(row.release_group))));
    return {};
}

// Notices of the kind that are already 'showing' stay; delete_of_kind takes them in any state.
StorageResult<void> delete_pending_of_kind(Connection& conn, std::string_view account, std::int64_t kind) {
    QV_TRY(conn.execute_cached(
        "DELETE FROM \"backup_notice\" WHERE \"account\" = ?1 AND \"kind\" = ?2 AND \"state\" = 'pending'",
        values(std::string(account), kind)));
    return {};
}

StorageResult<void> delete_of_kind(Connection& conn, std::string_view account, std::int64_t kind) {
    QV_TRY(conn.execute_cached("DELETE FROM \"backup_notice\" WHERE \"account\" = ?1 AND \"kind\" = ?2",
                               values(std::string(account), kind)));
    return {};
}

StorageResult<void> delete_notice(Connection& conn, std::string_view account, const Bytes& key) {
    QV_TRY(conn.execute_cached("DELETE FROM \"backup_notice\" WHERE \"account\" = ?1 AND \"key\" = ?2",
                               values(std::string(account), key)));
    return {};
}

StorageResult<std::int64_t> delete_showing(Connection& conn, std::string_view account, const Bytes& key) {
    // The state is tested within the DELETE itself, so a notice still pending under this key is
    // left alone. The integer execute answers is passed on here, where the other deletes drop it.
    return conn.execute(
        "DELETE FROM \"backup_notice\" WHERE \"account\" = ?1 AND \"key\" = ?2 AND \"state\" = 'showing'",
        values(std::string(account), key));
}

StorageResult<void> clear_fresh_join(Connection& conn, std::string_view account) {
    // The join note and the owed events are left in place; only forget_account clears those as
    // well. A table name cannot be a bound parameter, so it is joined into the text, and it comes
    // only from this fixed list. All four tables have to exist.
    for (const char* table : {"backup_watch", "backup_notice", "backup_release", "backup_release_group"}) {
        QV_TRY(conn.execute("DELETE FROM \"" + std::string(table) + "\" WHERE \"account\" = ?1",
                            values(std::string(account))));
    }
    return {};
}

StorageResult<void> forget_account(Connection& conn, std::string_view account) {
    for (const Forget& forget : kForgets) {
        // A DELETE naming a missing table fails when it is prepared, which would stop the loop and
        // leave the later tables uncleared.
        if (!QV_TRY(sync_tables::table_exists(conn, forget.table))) continue;
        QV_TRY(conn.execute(forget.statement, values(std::string(account))));
    }
    return {};
}

StorageResult<std::vector<std::string>> sync_identity_devices(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"deviceID\" FROM \"backup_sync_identity\""));
    // SQLite can hold a value of another type than the column declares, so each row is read as an
    // optional and one that is no id becomes none instead of failing the list. Rows 'A', NULL and
    // 7 end as just 'A'. Errors from the query itself are still returned.
    auto all = QV_TRY(collect<std::optional<std::string>>(stmt, [](const Row& row) -> StorageResult<std::optional<std::string>> {
        if (QV_TRY(row.type(0)) != ValueType::Text) return std::optional<std::string>{};
        auto text = row.text(0);
        if (!text) return std::optional<std::string>{};  // not UTF-8: not an id either
        return std::optional<std::string>{std::move(text).value()};
    }));
    // Drops the empty ones. Duplicates stay, and with no ORDER BY the order is not promised.
    std::vector<std::string> out;
    for (auto& device : all)
        if (device) out.push_back(std::move(*device));
    return out;
}

}  // namespace quorvane_storage::backup_notice_rows
