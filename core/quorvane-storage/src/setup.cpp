#include "quorvane_storage/setup.hpp"

#include <sqlite3.h>

#include <string>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/schema.hpp"
#include "quorvane_storage/tokenizer.hpp"

namespace quorvane_storage::setup {

using quorvane_support::fail;

namespace {

// Runs a statement whose answer rows are read and ignored (PRAGMAs that echo).
StorageResult<void> run_ignoring_rows(Connection& conn, std::string_view sql) {
    auto stmt = QV_TRY(Statement::prepare(conn, sql));
    QV_TRY(stmt.execute());
    return {};
}

}  // namespace

StorageResult<bool> has_entry_table(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='entry')"));
    auto row = QV_TRY(stmt.step());
    if (!row) return fail(StorageError(NoRows{}));
    return QV_TRY(stmt.row().integer(0)) != 0;
}

StorageResult<void> prepare(Connection& conn, Role role, RegisterCollation register_collation) {
    QV_TRY_VOID(schema::configure(conn));
    if (const int rc = sqlite3_busy_timeout(conn.handle(), BUSY_TIMEOUT_MS); rc != SQLITE_OK) {
        return fail(conn.error(rc));
    }
    if (auto registered = tokenizer::register_tokenizer(conn); !registered) {
        return fail(StorageError::sqlite(SQLITE_ERROR, std::move(registered).error()));
    }
    if (register_collation != nullptr) QV_TRY_VOID(register_collation(conn));
    if (role == Role::Writer) {
        QV_TRY_VOID(run_ignoring_rows(conn, "PRAGMA journal_mode = WAL"));
        QV_TRY_VOID(run_ignoring_rows(conn, "PRAGMA journal_size_limit = " + std::to_string(JOURNAL_SIZE_LIMIT)));
    }
    if (!QV_TRY(has_entry_table(conn))) QV_TRY_VOID(schema::create(conn));
    return trash::ensure(conn);
}

StorageResult<Connection> open(const std::string& path, Role role, RegisterCollation register_collation) {
    auto conn = QV_TRY(Connection::open(path));
    QV_TRY_VOID(prepare(conn, role, register_collation));
    return conn;
}

StorageResult<void> prepare(Connection& conn, Role role) {
    return prepare(conn, role, &categories::register_collation);
}

StorageResult<Connection> open(const std::string& path, Role role) {
    return open(path, role, &categories::register_collation);
}

}  // namespace quorvane_storage::setup
