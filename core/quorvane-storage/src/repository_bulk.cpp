#include "quorvane_storage/repository_bulk.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "bulk_rows.hpp"
#include "entry_columns.hpp"
#include "staging.hpp"
#include "upsert_sql.hpp"

namespace quorvane_storage::repository {

using quorvane_support::fail;

namespace {

// From this many rows the write runs with the wide page cache instead of the
// connection's own. The connection's size is restored after the write, which
// lets the extra pages go.
constexpr std::size_t kWideCacheFrom = 1000;
using detail::cache_size;
using detail::kWideCacheKib;
using detail::set_cache_size;

// The staged rows into "entry" in staging order, so a repeated id ends as its
// last copy. The WHERE clause keeps the upsert's ON from reading as a join's.
// A row that already holds exactly these values is left alone, so rewriting
// an unchanged note costs the index nothing.
const std::string& move_rows() {
    static const std::string sql = [] {
        std::string out = "INSERT INTO \"entry\" (";
        out += ENTRY_COLUMN_NAMES;
        out += ")\n           SELECT ";
        out += ENTRY_COLUMN_NAMES;
        out += " FROM ";
        out += staging::ENTRIES;
        out += " WHERE true ORDER BY \"rowid\"";
        out += upsert_on_conflict();
        out += "\n           WHERE (";
        out += ENTRY_COLUMNS;
        out += ") IS NOT (";
        std::string_view names = ENTRY_COLUMN_NAMES;
        for (std::size_t at = 0; at < names.size();) {
            const std::size_t comma = std::min(names.find(',', at), names.size());
            if (at > 0) out += ',';
            out += "excluded.";
            out += names.substr(at, comma - at);
            at = comma + 1;
        }
        out += ')';
        return out;
    }();
    return sql;
}

StorageResult<void> forget_trashed(Connection& conn) {
    static const std::string sql = std::string("DELETE FROM \"deleted_entry\" WHERE \"id\" IN (SELECT \"id\" FROM ") +
                                   std::string(staging::ENTRIES) + ")";
    QV_TRY(conn.execute(sql));
    return {};
}

// The rows moved, as the move counts them.
StorageResult<std::int64_t> move_and_forget(Connection& conn) {
    const std::int64_t moved = QV_TRY(conn.execute(move_rows()));
    QV_TRY_VOID(forget_trashed(conn));
    return moved;
}

}  // namespace

StorageResult<std::int64_t> detail::cache_size(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "PRAGMA cache_size"));
    if (!QV_TRY(stmt.step())) return fail(StorageError(NoRows{}));
    return QV_TRY(stmt.row().integer(0));
}

StorageResult<void> detail::set_cache_size(Connection& conn, std::int64_t size) {
    return conn.execute_batch("PRAGMA cache_size = " + std::to_string(size));
}

StorageResult<std::int64_t> detail::upsert_rows(Connection& conn, std::span<const Entry> entries) {
    if (entries.empty()) return 0;
    auto staged = QV_TRY(staging::stage_entries(conn, entries));
    return move_and_forget(conn);
}

StagedEntries::StagedEntries(std::unique_ptr<staging::Staged> staged, std::size_t count) noexcept
    : staged_(std::move(staged)), count_(count) {}
StagedEntries::StagedEntries(StagedEntries&&) noexcept = default;
StagedEntries::~StagedEntries() = default;

StorageResult<StagedEntries> stage_upserts(Connection& conn, std::span<const Entry> entries) {
    auto staged = QV_TRY(staging::stage_entries(conn, entries));
    return StagedEntries(std::make_unique<staging::Staged>(std::move(staged)), entries.size());
}

StorageResult<void> write_staged(Connection& conn, StagedEntries staged) {
    if (staged.size() == 0) return {};
    const auto move = [&conn]() -> StorageResult<void> {
        QV_TRY(move_and_forget(conn));
        return {};
    };
    if (staged.size() < kWideCacheFrom) return move();
    const std::int64_t own = QV_TRY(cache_size(conn));
    if (own >= 0 || -own >= kWideCacheKib) return move();
    QV_TRY_VOID(set_cache_size(conn, -kWideCacheKib));
    auto written = move();
    auto restored = set_cache_size(conn, own);
    if (!written) return written;
    return restored;
}

}  // namespace quorvane_storage::repository
