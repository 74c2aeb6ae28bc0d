#include "quorvane_storage/sync/tables.hpp"

#include <array>

#include <sqlite3.h>

#include "outbox_kept.hpp"
#include "quorvane_storage/write.hpp"

namespace quorvane_storage::sync_tables {

namespace {

// In the order they are created.
constexpr std::string_view CORE_CREATES[] = {
    "CREATE TABLE \"sync_state\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0), \"deviceID\" TEXT NOT NULL, "
    "\"hlc\" BLOB NOT NULL, \"cursor\" TEXT NOT NULL DEFAULT '', \"generation\" INTEGER NOT NULL DEFAULT 0, "
    "\"watermark\" INTEGER NOT NULL DEFAULT 0, \"relayDevice\" TEXT, \"pushedDeleteHead\" INTEGER NOT NULL "
    "DEFAULT 0, \"sealedGeneration\" INTEGER, \"cursorOp\" BLOB, \"mergedBackAt\" INTEGER, "
    "\"pushedHead\" INTEGER NOT NULL DEFAULT 0, \"joining\" INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE \"sync_record_meta\" (\"docType\" INTEGER NOT NULL, \"recordID\" TEXT NOT NULL, "
    "\"createdMS\" INTEGER NOT NULL, \"deletedStamp\" BLOB, \"versions\" BLOB NOT NULL, "
    "\"carriedAtWatermark\" INTEGER, \"carriedAtMS\" INTEGER, PRIMARY KEY (\"docType\", \"recordID\"))",
    "CREATE TABLE \"sync_outbox\" (\"seq\" INTEGER PRIMARY KEY, \"opID\" BLOB NOT NULL UNIQUE, "
    "\"body\" BLOB NOT NULL, \"enqueuedAt\" TEXT NOT NULL)",
    "CREATE TABLE \"sync_conflict\" (\"copyID\" TEXT PRIMARY KEY, \"originalID\" TEXT NOT NULL, "
    "\"createdHLC\" BLOB NOT NULL, \"reason\" TEXT NOT NULL DEFAULT 'text', \"text\" TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE \"sync_keyset\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0), \"generation\" INTEGER NOT NULL, "
    "\"body\" BLOB NOT NULL, \"updatedAt\" TEXT NOT NULL)",
    "CREATE INDEX \"sync_outbox_on_seq\" ON \"sync_outbox\"(\"seq\")",
    // The figures kept beside the new, empty outbox (any left of an earlier
    // outbox go first).
    "DROP TABLE IF EXISTS \"sync_outbox_count\"",
    "DROP TABLE IF EXISTS \"sync_outbox_category\"",
    outbox_kept::kCreateCount,
    outbox_kept::kFirstCount,
    outbox_kept::kCreateEdits,
};

struct StateColumnText {
    std::string_view name;
    std::string_view definition;
};

StateColumnText state_column_text(StateColumn column) noexcept {
    switch (column) {
        case StateColumn::PushedDeleteHead:
            return {"pushedDeleteHead", "\"pushedDeleteHead\" INTEGER NOT NULL DEFAULT 0"};
        case StateColumn::SealedGeneration: return {"sealedGeneration", "\"sealedGeneration\" INTEGER"};
        case StateColumn::CursorOp: return {"cursorOp", "\"cursorOp\" BLOB"};
        case StateColumn::PushedHead: return {"pushedHead", "\"pushedHead\" INTEGER NOT NULL DEFAULT 0"};
        case StateColumn::Joining: return {"joining", "\"joining\" INTEGER NOT NULL DEFAULT 0"};
        case StateColumn::MergedBackAt: break;
    }
    return {"mergedBackAt", "\"mergedBackAt\" INTEGER"};
}

StorageResult<std::int64_t> counted(Connection& conn, std::string_view sql, const std::vector<Value>& params) {
    auto stmt = QV_TRY(conn.prepare_cached(sql));
    QV_TRY_VOID(stmt->bind_all(params));
    auto n = QV_TRY(first_row<std::int64_t>(*stmt, [](const Row& row) { return row.integer(0); }));
    if (!n) return quorvane_support::fail(StorageError(NoRows{}));
    return *n;
}

// The kept count of rows without metadata. A row of "entry" or "category"
// counts while no metadata row of its doc type has its id, compared as the
// full count compares them. Inserting or deleting a row moves the count by
// the row's own standing; a metadata row, unique by (doc type, id), moves it
// by the rows its id names when it comes or goes. An upsert keeps its keys,
// so only a change of a key re-counts a row.
constexpr std::string_view kUnseededTable =
    "CREATE TABLE IF NOT EXISTS \"sync_unseeded\" (\"docType\" INTEGER PRIMARY KEY, \"rows\" INTEGER NOT NULL)";

struct CountTrigger {
    std::string_view name;
    std::string_view sql;
};

#define QV_UNSEEDED_ROW(doc, id) \
    "(NOT EXISTS (SELECT 1 FROM \"sync_record_meta\" AS m WHERE m.\"docType\" = " doc " AND m.\"recordID\" = " id "))"
#define QV_UNSEEDED_MOVE(doc, by) \
    "UPDATE \"sync_unseeded\" SET \"rows\" = \"rows\" + (" by ") WHERE \"docType\" = " doc ";\n"
// A metadata row of `doc` (its "new" or "old" values) adds or takes away
// the rows of `table` its id names.
#define QV_UNSEEDED_MOVE_KEYED(which, sign, doc, table)                                                      \
    "UPDATE \"sync_unseeded\" SET \"rows\" = \"rows\" " sign " (SELECT COUNT(*) FROM \"" table "\" AS r WHERE " \
    "r.\"id\" = " which ".\"recordID\") WHERE \"docType\" = " doc " AND " which ".\"docType\" = " doc ";\n"

// The notebook tables' triggers come first: they are dropped before the
// metadata table ever is.
constexpr std::array<CountTrigger, 9> kCountTriggers{{
    {"__sync_unseeded_entry_ai",
     "CREATE TRIGGER \"__sync_unseeded_entry_ai\" AFTER INSERT ON \"entry\" BEGIN\n    " QV_UNSEEDED_MOVE(
         "1", QV_UNSEEDED_ROW("1", "new.\"id\"")) "END"},
    {"__sync_unseeded_entry_ad",
     "CREATE TRIGGER \"__sync_unseeded_entry_ad\" AFTER DELETE ON \"entry\" BEGIN\n    " QV_UNSEEDED_MOVE(
         "1", "-" QV_UNSEEDED_ROW("1", "old.\"id\"")) "END"},
    {"__sync_unseeded_entry_au",
     "CREATE TRIGGER \"__sync_unseeded_entry_au\" AFTER UPDATE OF \"id\" ON \"entry\" WHEN old.\"id\" IS NOT "
     "new.\"id\" BEGIN\n    " QV_UNSEEDED_MOVE("1", QV_UNSEEDED_ROW("1", "new.\"id\"") " - " QV_UNSEEDED_ROW(
         "1", "old.\"id\"")) "END"},
    {"__sync_unseeded_category_ai",
     "CREATE TRIGGER \"__sync_unseeded_category_ai\" AFTER INSERT ON \"category\" BEGIN\n    " QV_UNSEEDED_MOVE(
         "2", QV_UNSEEDED_ROW("2", "new.\"id\"")) "END"},
    {"__sync_unseeded_category_ad",
     "CREATE TRIGGER \"__sync_unseeded_category_ad\" AFTER DELETE ON \"category\" BEGIN\n    " QV_UNSEEDED_MOVE(
         "2", "-" QV_UNSEEDED_ROW("2", "old.\"id\"")) "END"},
    {"__sync_unseeded_category_au",
     "CREATE TRIGGER \"__sync_unseeded_category_au\" AFTER UPDATE OF \"id\" ON \"category\" WHEN old.\"id\" IS "
     "NOT new.\"id\" BEGIN\n    " QV_UNSEEDED_MOVE("2", QV_UNSEEDED_ROW("2", "new.\"id\"") " - " QV_UNSEEDED_ROW(
         "2", "old.\"id\"")) "END"},
    {"__sync_unseeded_meta_ai",
     "CREATE TRIGGER \"__sync_unseeded_meta_ai\" AFTER INSERT ON \"sync_record_meta\" WHEN new.\"docType\" IN (1, 2) "
     "BEGIN\n    " QV_UNSEEDED_MOVE_KEYED("new", "-", "1", "entry") "    " QV_UNSEEDED_MOVE_KEYED("new", "-", "2",
                                                                                               "category") "END"},
    {"__sync_unseeded_meta_ad",
     "CREATE TRIGGER \"__sync_unseeded_meta_ad\" AFTER DELETE ON \"sync_record_meta\" WHEN old.\"docType\" IN (1, 2) "
     "BEGIN\n    " QV_UNSEEDED_MOVE_KEYED("old", "+", "1", "entry") "    " QV_UNSEEDED_MOVE_KEYED("old", "+", "2",
                                                                                               "category") "END"},
    {"__sync_unseeded_meta_au",
     "CREATE TRIGGER \"__sync_unseeded_meta_au\" AFTER UPDATE OF \"docType\", \"recordID\" ON "
     "\"sync_record_meta\" WHEN old.\"docType\" IS NOT new.\"docType\" OR old.\"recordID\" IS NOT "
     "new.\"recordID\" BEGIN\n    " QV_UNSEEDED_MOVE_KEYED("old", "+", "1", "entry") "    " QV_UNSEEDED_MOVE_KEYED(
         "old", "+", "2", "category") "    " QV_UNSEEDED_MOVE_KEYED("new", "-", "1", "entry") "    "
         QV_UNSEEDED_MOVE_KEYED("new", "-", "2", "category") "END"},
}};

#undef QV_UNSEEDED_ROW
#undef QV_UNSEEDED_MOVE
#undef QV_UNSEEDED_MOVE_KEYED

// The full count, as the status counted before the count was kept.
constexpr std::string_view kRecount =
    "INSERT OR REPLACE INTO \"sync_unseeded\" (\"docType\", \"rows\") VALUES "
    "(1, (SELECT COUNT(*) FROM \"entry\" AS r WHERE NOT EXISTS (SELECT 1 FROM \"sync_record_meta\" AS m WHERE "
    "m.\"docType\" = 1 AND m.\"recordID\" = r.\"id\"))), "
    "(2, (SELECT COUNT(*) FROM \"category\" AS r WHERE NOT EXISTS (SELECT 1 FROM \"sync_record_meta\" AS m WHERE "
    "m.\"docType\" = 2 AND m.\"recordID\" = r.\"id\")))";

// How many of the count's table and triggers the file holds.
StorageResult<std::int64_t> unseeded_parts(Connection& conn) {
    return counted(conn,
                   "SELECT COUNT(*) FROM sqlite_master WHERE (\"type\" = 'table' AND \"name\" = 'sync_unseeded') OR "
                   "(\"type\" = 'trigger' AND \"name\" IN ('__sync_unseeded_entry_ai', '__sync_unseeded_entry_ad', "
                   "'__sync_unseeded_entry_au', '__sync_unseeded_category_ai', '__sync_unseeded_category_ad', "
                   "'__sync_unseeded_category_au', '__sync_unseeded_meta_ai', '__sync_unseeded_meta_ad', "
                   "'__sync_unseeded_meta_au'))",
                   {});
}

constexpr std::int64_t kUnseededParts = 1 + static_cast<std::int64_t>(kCountTriggers.size());

// The metadata table with the two key columns the triggers compare: an
// older or damaged layout gets no triggers, which would fail every write
// of an entry.
StorageResult<bool> meta_keys_present(Connection& conn) {
    return QV_TRY(counted(conn,
                          "SELECT COUNT(*) FROM pragma_table_info('sync_record_meta') WHERE \"name\" IN "
                          "('docType', 'recordID')",
                          {})) == 2;
}

}  // namespace

StorageResult<void> ensure_unseeded_count(Connection& conn) {
    if (!QV_TRY(table_exists(conn, "sync_record_meta")) || !QV_TRY(meta_keys_present(conn))) return {};
    if (QV_TRY(unseeded_parts(conn)) == kUnseededParts) return {};
    auto make = [](Connection& c) -> StorageResult<void> {
        QV_TRY(c.execute(kUnseededTable));
        for (const auto& trigger : kCountTriggers) {
            QV_TRY(c.execute("DROP TRIGGER IF EXISTS \"" + std::string(trigger.name) + "\""));
            QV_TRY(c.execute(trigger.sql));
        }
        QV_TRY(c.execute(kRecount));
        return {};
    };
    if (!conn.is_autocommit()) return make(conn);
    return write(conn, make);
}

StorageResult<std::optional<std::int64_t>> unseeded_rows(Connection& conn, std::int64_t doc_type) {
    if (QV_TRY(unseeded_parts(conn)) != kUnseededParts) return std::optional<std::int64_t>{};
    auto stmt = QV_TRY(conn.prepare_cached("SELECT \"rows\" FROM \"sync_unseeded\" WHERE \"docType\" = ?1"));
    QV_TRY_VOID(stmt->bind(1, doc_type));
    auto rows = QV_TRY(first_row<std::int64_t>(*stmt, [](const Row& row) { return row.integer(0); }));
    return rows;
}

StorageResult<void> recount_unseeded(Connection& conn) {
    if (!QV_TRY(table_exists(conn, "sync_unseeded")) || !QV_TRY(table_exists(conn, "sync_record_meta"))) return {};
    QV_TRY(conn.execute(kRecount));
    return {};
}

StorageResult<void> drop_unseeded_count(Connection& conn) {
    for (const auto& trigger : kCountTriggers) {
        QV_TRY(conn.execute("DROP TRIGGER IF EXISTS \"" + std::string(trigger.name) + "\""));
    }
    QV_TRY(conn.execute("DROP TABLE IF EXISTS \"sync_unseeded\""));
    return {};
}

StorageResult<std::int64_t> core_present(Connection& conn) {
    return counted(conn,
                   "SELECT COUNT(*) FROM sqlite_master WHERE \"type\" = 'table' AND \"name\" IN "
                   "('sync_state','sync_record_meta','sync_outbox','sync_conflict','sync_keyset')",
                   {});
}

StorageResult<void> create_core(Connection& conn) {
    for (const auto sql : CORE_CREATES) QV_TRY(conn.execute(sql));
    return {};
}

StorageResult<bool> table_exists(Connection& conn, std::string_view name) {
    // Once a transaction reads the file, no other connection can change its
    // schema until it ends, and the connection's parsed copy follows its own
    // creates, drops and rollbacks: the answer needs no pass over the schema
    // table. A view is not a table there either; the schema table itself is
    // one there but has no row, so SQLite's own names take the pass.
    sqlite3* db = conn.handle();
    const bool sqlites_own = name.size() >= 7 && sqlite3_strnicmp(name.data(), "sqlite_", 7) == 0;
    if (db != nullptr && !sqlites_own && sqlite3_txn_state(db, "main") != SQLITE_TXN_NONE) {
        const std::string table(name);
        const int rc = sqlite3_table_column_metadata(db, "main", table.c_str(), nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr);
        if (rc == SQLITE_OK) return true;
        if (rc == SQLITE_ERROR) return false;
    }
    const auto n = QV_TRY(counted(conn, "SELECT COUNT(*) FROM sqlite_master WHERE \"type\" = 'table' AND \"name\" = ?1 COLLATE NOCASE",
                                  values(std::string(name))));
    return n == 1;
}

StorageResult<bool> state_has_column(Connection& conn, StateColumn column) {
    const auto n = QV_TRY(counted(conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('sync_state') WHERE \"name\" = ?1)",
                                  values(std::string(state_column_text(column).name))));
    return n != 0;
}

StorageResult<void> add_state_column(Connection& conn, StateColumn column) {
    std::string sql = "ALTER TABLE \"sync_state\" ADD COLUMN ";
    sql.append(state_column_text(column).definition);
    QV_TRY(conn.execute(sql));
    return {};
}

StorageResult<bool> meta_has_carried_ms(Connection& conn) {
    const auto n = QV_TRY(counted(
        conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('sync_record_meta') WHERE \"name\" = 'carriedAtMS')", {}));
    return n != 0;
}

StorageResult<void> add_meta_carried_ms(Connection& conn) {
    QV_TRY(conn.execute("ALTER TABLE \"sync_record_meta\" ADD COLUMN \"carriedAtMS\" INTEGER"));
    return {};
}

}  // namespace quorvane_storage::sync_tables
