/*
 * Fills temporary tables with entries or ids and returns a Staged handle whose destruction drops
 * the table. Each call creates or empties its table, then runs one prepared insert for every
 * element. The table names are fixed, so a connection can hold only one filled table of each kind
 * at a time, and the connection must outlive the handle.
 */
#include "staging.hpp"

#include <string>

#include "entry_columns.hpp"

namespace quorvane_storage::staging {

namespace {

// A leftover from a call that could not drop its table (the connection was
// failing) is emptied rather than trusted.
StorageResult<void> fresh_table(Connection& conn, std::string_view table,
                                std::string_view columns) {
    std::string create = "CREATE TEMP TABLE IF NOT EXISTS ";
    // CREATE takes the bare name because TEMP already places the table: temp."staged_id" becomes
    // "staged_id". The DELETE keeps the full name.
    create.append(table.substr(table.find('.') + 1));
    create += " (";
    create += columns;
    create += ");\nDELETE FROM ";
    create += table;
    return conn.execute_batch(create);
}

// For a count of 3 the values read (?1,?2,?3). The count must equal the number of names in
// columns, or SQLite refuses to prepare the statement.
std::string insert_into(std::string_view table, std::string_view columns, int count) {
    std::string sql = "INSERT INTO ";
    sql += table;
    sql += " (";
    sql += columns;
    sql += ") VALUES (";
    for (int i = 1; i <= count; ++i) {
        if (i > 1) sql += ',';
        sql += '?';
        sql += std::to_string(i);
    }
    sql += ')';
    return sql;
}

}  // namespace

Staged::Staged(Staged&& other) noexcept : conn_(other.conn_), table_(other.table_) {
    // Only the new owner may drop the table.
    other.conn_ = nullptr;
}

Staged::~Staged() {
    if (conn_ == nullptr) return;
    auto dropped = conn_->execute_batch("DROP TABLE IF EXISTS " + std::string(table_));
    (void)dropped;
}

StorageResult<Staged> stage_entries(Connection& conn, std::span<const repository::Entry> entries) {
    QV_TRY_VOID(fresh_table(conn, ENTRIES, repository::ENTRY_COLUMN_NAMES));
    // The handle exists before anything else can fail, so an early return still drops the table.
    // The statement is declared later and therefore finalised before that drop.
    Staged staged(conn, ENTRIES);
    static const std::string sql = insert_into(ENTRIES, repository::ENTRY_COLUMN_NAMES, 18);
    auto stmt = QV_TRY(Statement::prepare(conn, sql));
    for (const auto& entry : entries) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        stmt.reset();
        QV_TRY_VOID(repository::bind_entry(stmt, entry));
        QV_TRY(stmt.execute());
    }
    return staged;
}

// Repeated ids collapse through the primary key and OR IGNORE: staging a, b, a leaves two rows.
StorageResult<Staged> stage_ids(Connection& conn, std::span<const domain::Uuid> ids) {
    QV_TRY_VOID(fresh_table(conn, IDS, "\"id\" TEXT PRIMARY KEY"));
    Staged staged(conn, IDS);
    static const std::string sql =
        std::string("INSERT OR IGNORE INTO ") + std::string(IDS) + " (\"id\") VALUES (?1)";
    auto stmt = QV_TRY(Statement::prepare(conn, sql));
    for (const auto& id : ids) {
        stmt.reset();
        QV_TRY_VOID(stmt.bind(1, id.text()));
        QV_TRY(stmt.execute());
    }
    return staged;
}

}  // namespace quorvane_storage::staging
