#include "quorvane_storage/repository_bulk.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "staging.hpp"
#include "upsert_sql.hpp"

namespace quorvane_storage::repository {

using quorvane_support::fail;

namespace {

// From this many rows the new ones go in first and the full-text index takes
// them in one fill afterwards, instead of through the insert trigger row by
// row. Fewer rows are not worth the trigger's drop and re-creation.
constexpr std::size_t kRowsFirstFrom = 1000;

constexpr std::string_view kInsertTrigger = "__entry_ft_ai";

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

struct RowsFirst {
    std::int64_t last_rowid;       // every row inserted from here on has a larger one
    std::string trigger_statement;  // the insert trigger exactly as the file holds it
};

// Whether the rows can go in first: no id is staged twice (a second copy
// updates a row the index has not taken yet, and the update trigger would
// take out of the index what was never put in), the insert trigger is the
// notebook's, and the new rowids are sure to follow every present one (SQLite
// picks one past the largest, until the largest possible is taken).
StorageResult<std::optional<RowsFirst>> rows_first(Connection& conn, std::size_t count) {
    if (count < kRowsFirstFrom) return std::optional<RowsFirst>{};
    static const std::string repeats = "SELECT EXISTS(SELECT 1 FROM " + std::string(staging::ENTRIES) +
                                       " GROUP BY \"id\" HAVING count(*) > 1)";
    auto repeated = QV_TRY(Statement::prepare(conn, repeats));
    if (!QV_TRY(repeated.step()) || QV_TRY(repeated.row().integer(0)) != 0) return std::optional<RowsFirst>{};
    auto trigger = QV_TRY(Statement::prepare(
        conn, "SELECT \"sql\" FROM \"sqlite_master\" WHERE \"type\" = 'trigger' AND \"name\" = ?1 AND \"tbl_name\" = 'entry'"));
    QV_TRY_VOID(trigger.bind(1, kInsertTrigger));
    if (!QV_TRY(trigger.step())) return std::optional<RowsFirst>{};
    auto statement = QV_TRY(trigger.row().optional_text(0));
    if (!statement) return std::optional<RowsFirst>{};
    auto last = QV_TRY(Statement::prepare(conn, "SELECT max(\"rowid\") FROM \"entry\""));
    if (!QV_TRY(last.step())) return std::optional<RowsFirst>{};
    const std::int64_t last_rowid = QV_TRY(last.row().optional_integer(0)).value_or(0);
    if (last_rowid < 0 ||
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - last_rowid) <= count) {
        return std::optional<RowsFirst>{};
    }
    return std::optional<RowsFirst>{RowsFirst{last_rowid, std::move(*statement)}};
}

// The trigger is set aside while the rows go in; the rows it would have
// indexed (the inserted ones, all past `last_rowid`) are indexed in one
// statement, and the trigger is put back as it was. Updated rows are
// reindexed by their own trigger as before. Under a savepoint, so a failure
// anywhere leaves the schema and the rows as they were.
StorageResult<void> write_rows_first(Connection& conn, const RowsFirst& road) {
    QV_TRY_VOID(conn.execute_batch("SAVEPOINT \"quorvane_bulk\""));
    auto work = [&]() -> StorageResult<void> {
        QV_TRY_VOID(conn.execute_batch("DROP TRIGGER \"" + std::string(kInsertTrigger) + "\""));
        QV_TRY(conn.execute(move_rows()));
        auto fill = QV_TRY(Statement::prepare(
            conn, "INSERT INTO \"entry_ft\"(\"rowid\", \"text\") SELECT \"rowid\", \"text\" FROM \"entry\" "
                  "WHERE \"rowid\" > ?1 ORDER BY \"rowid\""));
        QV_TRY_VOID(fill.bind(1, road.last_rowid));
        QV_TRY(fill.execute());
        QV_TRY_VOID(conn.execute_batch(road.trigger_statement));
        return forget_trashed(conn);
    };
    if (auto done = work(); !done) {
        (void)conn.execute_batch("ROLLBACK TO \"quorvane_bulk\"; RELEASE \"quorvane_bulk\"");
        return done;
    }
    return conn.execute_batch("RELEASE \"quorvane_bulk\"");
}

}  // namespace

StagedEntries::StagedEntries(std::unique_ptr<staging::Staged> staged, std::size_t count) noexcept
    : staged_(std::move(staged)), count_(count) {}
StagedEntries::StagedEntries(StagedEntries&&) noexcept = default;
StagedEntries::~StagedEntries() = default;

StorageResult<StagedEntries> stage_upserts(Connection& conn, std::span<const Entry> entries) {
    auto staged = QV_TRY(staging::stage_entries(conn, entries));
    return StagedEntries(std::make_unique<staging::Staged>(std::move(staged)), entries.size());
}

StorageResult<std::vector<Uuid>> all_ids(Connection& conn) {
    static const std::string sql =
        std::string("SELECT ") + std::string(LEAN_ENTRY_COLUMNS) + " FROM \"entry\" ORDER BY \"id\" ASC";
    auto stmt = QV_TRY(Statement::prepare(conn, sql));
    std::vector<Uuid> ids;
    for (;;) {
        if (!QV_TRY(stmt.step())) break;
        ids.push_back(QV_TRY(decode_entry(stmt.row(), Malformed::Report)).id);
    }
    return ids;
}

StorageResult<void> write_staged(Connection& conn, StagedEntries staged) {
    if (staged.size() == 0) return {};
    if (auto road = QV_TRY(rows_first(conn, staged.size()))) return write_rows_first(conn, *road);
    QV_TRY(conn.execute(move_rows()));
    return forget_trashed(conn);
}

}  // namespace quorvane_storage::repository
