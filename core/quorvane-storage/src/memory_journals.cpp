#include "quorvane_storage/memory_journals.hpp"

#include <string>

#include <sqlite3.h>

namespace quorvane_storage {

namespace {

// PRAGMA temp_store's answer for "memory".
constexpr std::int64_t kTempInMemory = 2;

StorageResult<std::int64_t> single_integer(Connection& conn, const char* sql) {
    auto stmt = QV_TRY(Statement::prepare(conn, sql));
    if (!QV_TRY(stmt.step())) return quorvane_support::fail(StorageError(NoRows{}));
    return QV_TRY(stmt.row().integer(0));
}

// Whether the connection has opened its temporary database. Until it has,
// it holds no temporary tables, triggers or views. Asking the temporary
// schema would open it, and changing the setting with it open closes it and
// has every prepared statement of the connection prepared again.
bool temp_database_open(Connection& conn) { return sqlite3_db_readonly(conn.handle(), "temp") >= 0; }

}  // namespace

StorageResult<MemoryJournals> MemoryJournals::open(Connection& conn) {
    if (!conn.is_autocommit()) return MemoryJournals(conn, std::nullopt);
    const std::int64_t own = QV_TRY(single_integer(conn, "PRAGMA temp_store"));
    if (own == kTempInMemory) return MemoryJournals(conn, std::nullopt);
    if (temp_database_open(conn) &&
        QV_TRY(single_integer(conn, "SELECT count(*) FROM \"sqlite_temp_master\"")) != 0) {
        return MemoryJournals(conn, std::nullopt);
    }
    QV_TRY_VOID(conn.execute_batch("PRAGMA temp_store = MEMORY"));
    return MemoryJournals(conn, own);
}

MemoryJournals::MemoryJournals(MemoryJournals&& other) noexcept : conn_(other.conn_), own_(other.own_) {
    other.own_.reset();
}

MemoryJournals::~MemoryJournals() {
    if (!own_) return;
    // Refused only inside a transaction, which the scope's write has ended.
    (void)conn_->execute_batch("PRAGMA temp_store = " + std::to_string(*own_));
}

}  // namespace quorvane_storage
