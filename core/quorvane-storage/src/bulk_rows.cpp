/*
 * Supplies the bulk write with its INSERT texts, the trigger switch and a one-integer query. The
 * two usual INSERT texts are built once and kept for the life of the program.
 */
#include "bulk_rows.hpp"

#include <sqlite3.h>

#include "entry_columns.hpp"
#include "grouped_insert.hpp"

namespace quorvane_storage::repository::detail {

std::string insert_entry_rows(std::size_t rows) {
    std::string head = "INSERT OR FAIL INTO \"entry\" (";
    head += ENTRY_COLUMN_NAMES;
    head += ") VALUES";
    // 18 is the number of values in a row and has to agree with the column names and with
    // add_bulk, which binds row r from r * 18 + 1: the third row starts at 37.
    return grouped_insert::statement(head, 18, rows, "");
}

const std::string& insert_entry_row() {
    static const std::string sql = insert_entry_rows(1);
    return sql;
}

const std::string& insert_entry_group() {
    static const std::string sql = insert_entry_rows(grouped_insert::kRowsPerGroup);
    return sql;
}

StorageResult<void> set_main_triggers(Connection& conn, bool on) {
    int now = -1;
    const int rc = sqlite3_db_config(conn.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, on ? 1 : 0, &now);
    if (rc != SQLITE_OK) return quorvane_support::fail(conn.error(rc));
    // SQLite reports the resulting setting in now; its starting -1 matches neither state.
    if (now != (on ? 1 : 0)) {
        return quorvane_support::fail(StorageError::sqlite(SQLITE_MISUSE, "the triggers did not change"));
    }
    return {};
}

StorageResult<std::int64_t> single_integer(Connection& conn, std::string_view sql) {
    auto stmt = QV_TRY(conn.prepare_cached(sql));
    if (!QV_TRY(stmt->step())) return quorvane_support::fail(StorageError(NoRows{}));
    return QV_TRY(stmt->row().integer(0));
}

}  // namespace quorvane_storage::repository::detail
