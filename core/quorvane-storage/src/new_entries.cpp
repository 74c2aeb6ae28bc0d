#include "quorvane_storage/new_entries.hpp"

#include <sqlite3.h>

#include <limits>
#include <string>

#include "bulk_rows.hpp"
#include "entry_columns.hpp"

namespace quorvane_storage::repository {

using quorvane_support::fail;

namespace {

// Rows to an insert statement at most. The full-text index writes out the
// terms it was given whenever a statement that writes it begins, so each
// statement leaves it a segment: a page's new rows go in one statement.
constexpr std::size_t kRowsPerInsert = 512;

// What each row's upsert does after it: its id's copy leaves the trash.
constexpr std::string_view kForgetTrashedAbove =
    "DELETE FROM \"deleted_entry\" WHERE \"id\" IN (SELECT \"id\" FROM \"entry\" WHERE \"rowid\" > ?1)";

StorageResult<void> bind_rows(Statement& stmt, std::span<const Entry> rows) {
    for (std::size_t r = 0; r < rows.size(); ++r) QV_TRY_VOID(bind_entry(stmt, rows[r], static_cast<int>(r * 18 + 1)));
    return {};
}

// Full statements through the cached one, the rest in a statement of its
// own size.
StorageResult<void> insert(Connection& conn, std::span<const Entry> rows) {
    std::size_t at = 0;
    for (; rows.size() - at >= kRowsPerInsert; at += kRowsPerInsert) {
        static const std::string full = detail::insert_entry_rows(kRowsPerInsert);
        auto stmt = QV_TRY(conn.prepare_cached(full));
        QV_TRY_VOID(bind_rows(*stmt, rows.subspan(at, kRowsPerInsert)));
        QV_TRY(stmt->execute());
    }
    if (at == rows.size()) return {};
    const auto rest = rows.subspan(at);
    if (rest.size() == 1) {
        auto stmt = QV_TRY(conn.prepare_cached(detail::insert_entry_row()));
        QV_TRY_VOID(bind_rows(*stmt, rest));
        QV_TRY(stmt->execute());
        return {};
    }
    auto stmt = QV_TRY(Statement::prepare(conn, detail::insert_entry_rows(rest.size())));
    QV_TRY_VOID(bind_rows(stmt, rest));
    QV_TRY(stmt.execute());
    return {};
}

}  // namespace

StorageResult<void> add_new_entries(Connection& conn, std::span<const Entry> rows) {
    if (rows.empty()) return {};
    if (conn.is_autocommit()) {
        return fail(StorageError::sqlite(SQLITE_MISUSE, "new entries are added inside a write transaction"));
    }
    const auto count = static_cast<std::int64_t>(rows.size());
    const std::int64_t above = QV_TRY(detail::single_integer(conn, "SELECT coalesce(max(\"rowid\"), 0) FROM \"entry\""));
    // Each new row takes the rowid after the largest, so the rows end up
    // exactly those above it; only near the largest rowid possible would a
    // row be given one elsewhere.
    if (above > std::numeric_limits<std::int64_t>::max() - count) {
        for (const Entry& row : rows) QV_TRY_VOID(upsert(conn, row));
        return {};
    }
    // The table's triggers stay on: each row takes its terms into the
    // full-text index (and the kept count of rows without metadata) as it
    // goes in. Setting them aside and back would have the connection prepare
    // every statement it holds again, twice a write.
    QV_TRY_VOID(insert(conn, rows));
    if (conn.last_insert_rowid() != above + count) {
        return fail(StorageError::sqlite(SQLITE_CORRUPT, "new entries took rowids out of order"));
    }
    if (QV_TRY(detail::single_integer(conn, "SELECT EXISTS (SELECT 1 FROM \"deleted_entry\")")) != 0) {
        QV_TRY(conn.execute_cached(kForgetTrashedAbove, values(above)));
    }
    return {};
}

}  // namespace quorvane_storage::repository
