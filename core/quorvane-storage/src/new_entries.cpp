#include "quorvane_storage/new_entries.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>

#include "bulk_rows.hpp"
#include "entry_columns.hpp"
#include "grouped_insert.hpp"

namespace quorvane_storage::repository {

using quorvane_support::fail;

namespace {

// Rows to an insert statement at most while the triggers are on. The
// full-text index writes out the terms it was given whenever a statement
// that writes it begins, so each statement leaves it a segment: a page's new
// rows go in one statement.
constexpr std::size_t kRowsPerInsert = 512;

// The triggers the notebook's own schema puts on "entry". Of these, the two
// insert triggers are what a write with the triggers aside does itself; a
// trigger of any other name could do anything, and keeps the triggers on.
constexpr std::string_view kIndexOnInsert = "__entry_ft_ai";
constexpr std::string_view kCountOnInsert = "__sync_unseeded_entry_ai";
constexpr std::array<std::string_view, 6> kOwnTriggers = {
    kIndexOnInsert, "__entry_ft_ad", "__entry_ft_au", kCountOnInsert, "__sync_unseeded_entry_ad",
    "__sync_unseeded_entry_au",
};

// What the count's insert trigger does, for every row above a rowid at once
// (detail::kIndexEntriesAbove does the full-text one's).
constexpr std::string_view kCountAbove =
    "UPDATE \"sync_unseeded\" SET \"rows\" = \"rows\" + (SELECT COUNT(*) FROM \"entry\" AS r WHERE r.\"rowid\" > ?1 "
    "AND NOT EXISTS (SELECT 1 FROM \"sync_record_meta\" AS m WHERE m.\"docType\" = 1 AND m.\"recordID\" = r.\"id\")) "
    "WHERE \"docType\" = 1";
// What each row's upsert does after it: its id's copy leaves the trash.
constexpr std::string_view kForgetTrashedAbove =
    "DELETE FROM \"deleted_entry\" WHERE \"id\" IN (SELECT \"id\" FROM \"entry\" WHERE \"rowid\" > ?1)";

struct Triggers {
    bool own_only = true;
    bool counts = false;  // the kept count of rows without metadata is on
};

StorageResult<Triggers> triggers_on_entry(Connection& conn) {
    Triggers out;
    auto stmt = QV_TRY(conn.prepare_cached(
        "SELECT \"name\" FROM \"sqlite_master\" WHERE \"type\" = 'trigger' AND \"tbl_name\" = 'entry'"));
    while (QV_TRY(stmt->step())) {
        const std::string name = QV_TRY(stmt->row().text(0));
        if (name == kCountOnInsert) out.counts = true;
        if (std::find(kOwnTriggers.begin(), kOwnTriggers.end(), name) == kOwnTriggers.end()) out.own_only = false;
    }
    return out;
}

// The main schema's triggers off for this connection while it lives (TEMP
// triggers fire either way), back on however the write ends.
class TriggersAside {
public:
    static StorageResult<TriggersAside> begin(Connection& conn) {
        QV_TRY_VOID(detail::set_main_triggers(conn, false));
        return TriggersAside(conn);
    }
    TriggersAside(TriggersAside&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
    TriggersAside& operator=(TriggersAside&&) = delete;
    ~TriggersAside() {
        if (conn_) (void)detail::set_main_triggers(*conn_, true);
    }
    StorageResult<void> end() { return detail::set_main_triggers(*std::exchange(conn_, nullptr), true); }

private:
    explicit TriggersAside(Connection& conn) noexcept : conn_(&conn) {}
    Connection* conn_;
};

// Up to a statement's worth of rows through one kept statement: the rows
// bound go in, in order, and the rows whose parameters stay null are passed
// over (an entry's id is never null), so that a page's new rows, whatever
// their number, need no statement prepared for their count.
const std::string& insert_at_most_a_statement() {
    static const std::string sql = [] {
        std::string head = "INSERT OR FAIL INTO \"entry\" (";
        head += ENTRY_COLUMN_NAMES;
        head += ") SELECT * FROM (VALUES";
        return grouped_insert::statement(head, 18, kRowsPerInsert, ") WHERE \"column1\" IS NOT NULL");
    }();
    return sql;
}

StorageResult<void> bind_rows(Statement& stmt, std::span<const Entry> rows) {
    for (std::size_t r = 0; r < rows.size(); ++r) QV_TRY_VOID(bind_entry(stmt, rows[r], static_cast<int>(r * 18 + 1)));
    return {};
}

// With the triggers on: full statements through the cached one, the rest
// through the kept statement that takes any number of rows up to it.
StorageResult<void> insert_indexed(Connection& conn, std::span<const Entry> rows) {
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
    auto stmt = QV_TRY(conn.prepare_cached(insert_at_most_a_statement()));
    QV_TRY_VOID(bind_rows(*stmt, rest));
    QV_TRY(stmt->execute());
    return {};
}

// With the triggers aside: a group to a cached statement, the rest one by one.
StorageResult<void> insert_plain(Connection& conn, std::span<const Entry> rows) {
    constexpr std::size_t kGroup = grouped_insert::kRowsPerGroup;
    std::size_t at = 0;
    for (; rows.size() - at >= kGroup; at += kGroup) {
        auto stmt = QV_TRY(conn.prepare_cached(detail::insert_entry_group()));
        QV_TRY_VOID(bind_rows(*stmt, rows.subspan(at, kGroup)));
        QV_TRY(stmt->execute());
    }
    for (; at < rows.size(); ++at) {
        auto stmt = QV_TRY(conn.prepare_cached(detail::insert_entry_row()));
        QV_TRY_VOID(bind_rows(*stmt, rows.subspan(at, 1)));
        QV_TRY(stmt->execute());
    }
    return {};
}

StorageResult<void> rows_took_the_next_rowids(Connection& conn, std::int64_t above, std::size_t count) {
    if (conn.last_insert_rowid() == above + static_cast<std::int64_t>(count)) return {};
    return fail(StorageError::sqlite(SQLITE_CORRUPT, "new entries took rowids out of order"));
}

// The rows first, then the full-text index and the count take all of them
// in one statement each.
StorageResult<void> insert_then_index(Connection& conn, std::span<const Entry> rows, std::int64_t above,
                                      bool counts) {
    {
        auto aside = QV_TRY(TriggersAside::begin(conn));
        QV_TRY_VOID(insert_plain(conn, rows));
        QV_TRY_VOID(aside.end());
    }
    QV_TRY_VOID(rows_took_the_next_rowids(conn, above, rows.size()));
    QV_TRY(conn.execute_cached(detail::kIndexEntriesAbove, values(above)));
    if (counts) QV_TRY(conn.execute_cached(kCountAbove, values(above)));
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
    // With the triggers on, each row takes its terms into the full-text
    // index (and the kept count of rows without metadata) as it goes in, and
    // the statements the connection keeps stay prepared. But a statement
    // whose trigger writes the full-text index keeps a statement journal:
    // every page it changes that was there before it began is copied aside
    // first, in a large notebook a leaf of the id index for nearly every new
    // row, to a temporary file unless the caller keeps journals in memory.
    // Setting the triggers aside and back has SQLite prepare every statement
    // the connection holds again, twice a write: for a statement's worth of
    // rows or fewer (a page of pulled ops) that costs more than the journal,
    // for more (a slice of an adoption) less, and the index then takes the
    // slice's rows in one statement and one segment.
    const Triggers triggers = rows.size() > kRowsPerInsert ? QV_TRY(triggers_on_entry(conn)) : Triggers{false, false};
    if (triggers.own_only) {
        QV_TRY_VOID(insert_then_index(conn, rows, above, triggers.counts));
    } else {
        QV_TRY_VOID(insert_indexed(conn, rows));
        QV_TRY_VOID(rows_took_the_next_rowids(conn, above, rows.size()));
    }
    if (QV_TRY(detail::single_integer(conn, "SELECT EXISTS (SELECT 1 FROM \"deleted_entry\")")) != 0) {
        QV_TRY(conn.execute_cached(kForgetTrashedAbove, values(above)));
    }
    return {};
}

}  // namespace quorvane_storage::repository
