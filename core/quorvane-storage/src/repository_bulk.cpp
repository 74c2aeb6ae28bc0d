#include "quorvane_storage/repository_bulk.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "bulk_rows.hpp"
#include "grouped_insert.hpp"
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

// "WHERE (stored columns) IS NOT (excluded columns)": the upsert's update
// runs only when the row it meets holds another value somewhere, so
// rewriting an unchanged note costs the index nothing.
std::string only_when_changed() {
    std::string out = "\n           WHERE (";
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
}

// The staged rows into "entry" in staging order, so a repeated id ends as its
// last copy. The WHERE clause keeps the upsert's ON from reading as a join's.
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
        out += only_when_changed();
        return out;
    }();
    return sql;
}

// `rows` rows as the move writes them, in the order given.
std::string write_rows(std::size_t rows) {
    std::string head = "INSERT INTO \"entry\" (";
    head += ENTRY_COLUMN_NAMES;
    head += ") VALUES";
    return grouped_insert::statement(head, 18, rows, std::string(upsert_on_conflict()) + std::string(only_when_changed()));
}

// Rows a grouped statement writes. FTS5 writes its pending terms out at the
// start of every statement that changes it, so a statement a row would
// leave a segment per row for the index to merge.
constexpr std::size_t kRowsPerGroup = 64;

const std::string& write_group() {
    static const std::string sql = write_rows(kRowsPerGroup);
    return sql;
}

// A shorter group through one kept statement of a full group's rows: the rows
// bound are written, in order, and the rows whose parameters stay null are
// passed over (an entry's id is never null), so that no statement is
// prepared for the last group's size.
const std::string& write_short_group() {
    static const std::string sql = [] {
        std::string head = "INSERT INTO \"entry\" (";
        head += ENTRY_COLUMN_NAMES;
        head += ") SELECT * FROM (VALUES";
        return grouped_insert::statement(head, 18, kRowsPerGroup,
                                         std::string(") WHERE \"column1\" IS NOT NULL") +
                                             std::string(upsert_on_conflict()) + only_when_changed());
    }();
    return sql;
}

constexpr std::string_view kForgetTrashedRow = "DELETE FROM \"deleted_entry\" WHERE \"id\" = ?1";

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

StorageResult<void> upsert_grouped(Connection& conn, std::span<const Entry> entries) {
    for (std::size_t at = 0; at < entries.size(); at += kRowsPerGroup) {
        const auto group = entries.subspan(at, std::min(kRowsPerGroup, entries.size() - at));
        {
            auto write = QV_TRY(conn.prepare_cached(group.size() == kRowsPerGroup ? write_group() : write_short_group()));
            for (std::size_t r = 0; r < group.size(); ++r) {
                QV_TRY_VOID(bind_entry(*write, group[r], static_cast<int>(r * 18 + 1)));
            }
            QV_TRY(write->execute());
        }
        auto forget = QV_TRY(conn.prepare_cached(kForgetTrashedRow));
        for (const Entry& entry : group) {
            forget->reset();
            QV_TRY_VOID(forget->bind(1, entry.id.text()));
            QV_TRY(forget->execute());
        }
    }
    return {};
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
