#include "quorvane_storage/bulk_write.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bulk_rows.hpp"
#include "grouped_insert.hpp"
#include "entry_columns.hpp"
#include "quorvane_storage/sync/tables.hpp"

namespace quorvane_storage::repository {

using quorvane_support::fail;

namespace {

// No write below this many rows is a bulk load: setting the indexes aside
// and making them again would cost more than it saves.
constexpr std::int64_t kBulkFrom = 4096;
// An adding write becomes a bulk load once its rows reach a quarter of the
// rows the notebook held: from there making the secondary indexes again over
// every row costs less than keeping them row by row.
constexpr std::int64_t kAddingShare = 4;
// A rewriting write becomes one once the rows it changed reach a sixteenth:
// each changed row costs the full-text index its old terms taken out and its
// new ones put in, while the rebuild puts in every row's terms once.
constexpr std::int64_t kRewritingShare = 16;
// An adding bulk load hands the full-text index its new rows this many at a
// time, in one statement each. FTS5 writes out its pending terms whenever
// they fill its hash, so the slice size hardly changes the fill's own cost;
// larger slices leave an index of 100,000 notes with fewer segments (8
// rather than 13 at 8192) for searches to read.
constexpr std::int64_t kFillRows = 16384;
// While a bulk load fills the full-text index, FTS5 starts no merge of its
// own (automerge 0) and folds a level into one segment only once it holds
// 32 (crisismerge); when the rows are in, the load merges the whole index
// into one segment ('optimize'). Left as the fill's merges leave it, most of
// the index stands in a few large segments on the lowest levels, where the
// small writes after it soon bring segments of their own: FTS5 merges a
// level whole once it holds `crisismerge` (16) segments, so about the 200th
// save after a 100,000-note import merged the whole index (10,000 pages)
// inside its commit. The one segment stands
// a level above any the load left, out of the small writes' merges for
// thousands of them. With next to no merging during the fill, most rows'
// terms are copied twice on their way into it (their segment, then the
// whole), as many times as the fill's own merges copied them before, so the
// load costs about what it did; the whole merged at the end of the fill as
// it was would add a tenth to a 100,000-note import. Both stored values are
// put back before the write ends.
constexpr std::int64_t kBulkAutomerge = 0;
constexpr std::int64_t kBulkCrisisMerge = 32;
constexpr std::int64_t kAutomergeDefault = 4;
constexpr std::int64_t kCrisisMergeDefault = 16;

// An adding bulk load inserts its rows this many to a statement: one step
// and one reset for the lot.
constexpr std::size_t kRowsPerInsert = grouped_insert::kRowsPerGroup;

// Whether a row would change the notebook: no row holds its id, or the row
// that does holds another value somewhere. Each stored column's affinity
// applies to the given value, as it does when the upsert compares a stored
// row with the one it was given.
const std::string& row_changes() {
    static const std::string sql = [] {
        std::string out = "SELECT (";
        out += ENTRY_COLUMNS;
        out += ") IS NOT (";
        for (int param = 1; param <= 18; ++param) {
            if (param > 1) out += ',';
            out += '?';
            out += std::to_string(param);
        }
        out += ") FROM \"entry\" WHERE \"id\" = ?1";
        return out;
    }();
    return sql;
}

constexpr std::string_view kForgetTrashed = "DELETE FROM \"deleted_entry\" WHERE \"id\" = ?1";
constexpr std::string_view kRebuild = "INSERT INTO \"entry_ft\"(\"entry_ft\") VALUES ('rebuild')";
constexpr std::string_view kOptimize = "INSERT INTO \"entry_ft\"(\"entry_ft\") VALUES ('optimize')";

// One of the index's stored settings, kept in its own config table.
struct MergeSetting {
    std::string_view stored;  // its value, when the table holds one
    std::string_view set;     // through FTS5, so the connection's copy follows
    std::string_view forget;
    std::int64_t bulk;
    std::int64_t fallback;  // FTS5's own, for a table that holds none
};
constexpr std::array<MergeSetting, 2> kMergeSettings{{
    {"SELECT \"v\" FROM \"entry_ft_config\" WHERE \"k\" = 'automerge'",
     "INSERT INTO \"entry_ft\"(\"entry_ft\", \"rank\") VALUES ('automerge', ?1)",
     "DELETE FROM \"entry_ft_config\" WHERE \"k\" = 'automerge'", kBulkAutomerge, kAutomergeDefault},
    {"SELECT \"v\" FROM \"entry_ft_config\" WHERE \"k\" = 'crisismerge'",
     "INSERT INTO \"entry_ft\"(\"entry_ft\", \"rank\") VALUES ('crisismerge', ?1)",
     "DELETE FROM \"entry_ft_config\" WHERE \"k\" = 'crisismerge'", kBulkCrisisMerge, kCrisisMergeDefault},
}};

std::string quoted_name(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

struct BulkWrite::State {
    Connection* conn = nullptr;
    BulkKind kind = BulkKind::Adding;
    std::int64_t present = 0;     // rows "entry" held when the write began
    std::int64_t counted = 0;     // rows given (adding) or changed (rewriting) so far
    bool forget = false;          // the trash holds rows a written id may have to replace
    std::optional<std::int64_t> own_cache;  // the connection's cache size, while the wide one is set
    bool bulk = false;
    bool finished = false;
    // An adding bulk load: rows above `filled_to` are not in the full-text
    // index yet; `rebuild` when rowids stopped growing (the largest rowid was
    // taken), so that only a rebuild can be sure to reach every row.
    std::int64_t filled_to = 0;
    std::int64_t last_rowid = 0;
    std::int64_t unfilled = 0;
    bool rebuild = false;
    // The full-text index's stored merge settings while the bulk ones are
    // set: each value, or none when the table holds none (FTS5's default
    // applies).
    bool merging_set = false;
    std::array<std::optional<std::int64_t>, kMergeSettings.size()> own_merging;
    // The secondary indexes set aside, with the statements that make them, in
    // the order the schema made them.
    std::vector<std::pair<std::string, std::string>> indexes;
    // Rows held back until the write knows its road: once they are many they
    // go in as a bulk load, and none of them passes through the full-text
    // index's triggers (a rewritten row's old terms taken out and its new
    // ones put in, several times what the rebuild costs a row); otherwise
    // `flush` writes them the small way. A rewriting write holds the rows
    // that change the notebook, and a held id's later copies whatever they
    // hold, so the last copy still ends the write.
    std::vector<Entry> held;
    std::unordered_set<std::string> held_ids;

    // A rewriting write holds its rows always; an adding one while the rows
    // it may hold before it turns bulk are few (a small notebook's first
    // rows, at most `kBulkFrom`).
    bool holds() const { return kind == BulkKind::Rewriting || present / kAddingShare <= kBulkFrom; }

    bool goes_bulk(std::size_t rows) const {
        const auto given = static_cast<std::int64_t>(rows);
        if (kind == BulkKind::Adding) return counted + given >= std::max(kBulkFrom, present / kAddingShare);
        return counted >= std::max(kBulkFrom, present / kRewritingShare);
    }

    StorageResult<bool> changes_stored(const Entry& row) {
        auto stmt = QV_TRY(conn->prepare_cached(row_changes()));
        QV_TRY_VOID(bind_entry(*stmt, row));
        if (!QV_TRY(stmt->step())) return true;
        return QV_TRY(stmt->row().integer(0)) != 0;
    }

    StorageResult<void> forget_trashed(const Entry& row) {
        auto stmt = QV_TRY(conn->prepare_cached(kForgetTrashed));
        QV_TRY_VOID(stmt->bind(1, row.id.text()));
        QV_TRY(stmt->execute());
        return {};
    }

    // Rows before the write knows its road. A rewritten row that changes
    // nothing is done with at once: it only takes its id's copy out of the
    // trash, as its upsert would.
    StorageResult<void> hold(std::span<const Entry> rows) {
        for (const Entry& row : rows) {
            if (kind == BulkKind::Rewriting) {
                std::string id = row.id.text();
                if (!held_ids.contains(id) && !QV_TRY(changes_stored(row))) {
                    if (forget) QV_TRY_VOID(forget_trashed(row));
                    continue;
                }
                held_ids.insert(std::move(id));
            }
            held.push_back(row);
        }
        counted = static_cast<std::int64_t>(held.size());
        if (!goes_bulk(0)) return {};
        QV_TRY_VOID(enter_bulk());
        return write_held();
    }

    // The held rows: the small way (the triggers keep the index) when the
    // write stayed small, else as a bulk load's.
    StorageResult<void> write_held() {
        std::vector<Entry> rows = std::move(held);
        held = {};
        held_ids = {};
        if (bulk) return load(rows);
        QV_TRY(detail::upsert_rows(*conn, rows));
        return {};
    }

    // A bulk load's rows: a rewriting one's each by its upsert, an adding
    // one's in groups that never straddle a slice of the full-text fill.
    StorageResult<void> load(std::span<const Entry> rows) {
        if (kind == BulkKind::Rewriting) {
            for (const Entry& row : rows) QV_TRY_VOID(upsert(*conn, row));
            return {};
        }
        for (std::size_t at = 0; at < rows.size();) {
            const auto room = static_cast<std::size_t>(std::max<std::int64_t>(1, kFillRows - unfilled));
            const std::size_t take = std::min({rows.size() - at, room, kRowsPerInsert});
            QV_TRY_VOID(add_bulk(rows.subspan(at, take)));
            at += take;
            if (unfilled >= kFillRows) QV_TRY_VOID(fill());
        }
        return {};
    }

    StorageResult<void> enter_bulk() {
        {
            auto stmt = QV_TRY(Statement::prepare(
                *conn,
                "SELECT \"name\", \"sql\" FROM \"sqlite_master\" WHERE \"type\" = 'index' AND \"tbl_name\" = 'entry' "
                "AND \"sql\" IS NOT NULL ORDER BY \"rowid\""));
            while (QV_TRY(stmt.step())) {
                auto name = QV_TRY(stmt.row().text(0));
                auto sql = QV_TRY(stmt.row().text(1));
                indexes.emplace_back(std::move(name), std::move(sql));
            }
        }
        for (const auto& index : indexes) QV_TRY_VOID(conn->execute_batch("DROP INDEX " + quoted_name(index.first)));
        QV_TRY_VOID(detail::set_main_triggers(*conn, false));
        QV_TRY_VOID(set_bulk_merging());
        bulk = true;
        if (kind == BulkKind::Adding) {
            filled_to = QV_TRY(detail::single_integer(*conn, "SELECT coalesce(max(\"rowid\"), 0) FROM \"entry\""));
            last_rowid = filled_to;
        }
        return {};
    }

    // Rows of an adding load go in a group at a time (a shorter run one by
    // one). New rowids each follow the largest so far unless the largest
    // possible one was taken: then only a rebuild can be sure to index
    // every row.
    StorageResult<void> add_bulk(std::span<const Entry> rows) {
        const bool grouped = rows.size() == kRowsPerInsert;
        const std::size_t statements = grouped ? 1 : rows.size();
        for (std::size_t at = 0; at < statements; ++at) {
            auto stmt = QV_TRY(conn->prepare_cached(grouped ? detail::insert_entry_group() : detail::insert_entry_row()));
            const std::span<const Entry> these = grouped ? rows : rows.subspan(at, 1);
            for (std::size_t r = 0; r < these.size(); ++r) {
                QV_TRY_VOID(bind_entry(*stmt, these[r], static_cast<int>(r * 18 + 1)));
            }
            QV_TRY(stmt->execute());
            const auto given = static_cast<std::int64_t>(these.size());
            const std::int64_t rowid = conn->last_insert_rowid();
            if (last_rowid > std::numeric_limits<std::int64_t>::max() - given || rowid != last_rowid + given) {
                rebuild = true;
            }
            last_rowid = rowid;
            unfilled += given;
        }
        if (forget) {
            for (const Entry& row : rows) QV_TRY_VOID(forget_trashed(row));
        }
        return {};
    }

    StorageResult<void> fill() {
        if (unfilled == 0 || rebuild) return {};
        QV_TRY(conn->execute(detail::kIndexEntriesAbove, values(filled_to)));
        filled_to = last_rowid;
        unfilled = 0;
        return {};
    }

    StorageResult<void> set_bulk_merging() {
        for (std::size_t i = 0; i < kMergeSettings.size(); ++i) {
            auto stmt = QV_TRY(Statement::prepare(*conn, kMergeSettings[i].stored));
            if (QV_TRY(stmt.step())) own_merging[i] = QV_TRY(stmt.row().integer(0));
        }
        merging_set = true;
        for (const MergeSetting& setting : kMergeSettings) QV_TRY(conn->execute(setting.set, values(setting.bulk)));
        return {};
    }

    // Through FTS5, so that this connection's copy of each setting follows;
    // a table that held no value is left holding none again.
    StorageResult<void> restore_merging() {
        if (!merging_set) return {};
        merging_set = false;
        for (std::size_t i = 0; i < kMergeSettings.size(); ++i) {
            const MergeSetting& setting = kMergeSettings[i];
            QV_TRY(conn->execute(setting.set, values(own_merging[i].value_or(setting.fallback))));
            if (!own_merging[i]) QV_TRY(conn->execute(setting.forget));
        }
        return {};
    }

    StorageResult<void> restore_cache() {
        if (!own_cache) return {};
        const std::int64_t own = *own_cache;
        own_cache.reset();
        return detail::set_cache_size(*conn, own);
    }
};

BulkWrite::BulkWrite(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
BulkWrite::BulkWrite(BulkWrite&&) noexcept = default;

BulkWrite::~BulkWrite() {
    if (!state_) return;
    State& s = *state_;
    if ((s.bulk || !s.held.empty()) && !s.finished) {
        if (s.bulk) (void)detail::set_main_triggers(*s.conn, true);
        if (!s.conn->is_autocommit()) (void)s.conn->execute_batch("ROLLBACK");
    }
    (void)s.restore_cache();
}

StorageResult<BulkWrite> BulkWrite::begin(Connection& conn, BulkKind kind) {
    if (conn.is_autocommit()) {
        return fail(StorageError::sqlite(SQLITE_MISUSE, "a bulk write runs inside a write transaction"));
    }
    auto state = std::make_unique<State>();
    state->conn = &conn;
    state->kind = kind;
    state->present = QV_TRY(detail::single_integer(conn, "SELECT count(*) FROM \"entry\""));
    state->forget = QV_TRY(detail::single_integer(conn, "SELECT EXISTS (SELECT 1 FROM \"deleted_entry\")")) != 0;
    const std::int64_t own = QV_TRY(detail::cache_size(conn));
    if (own < 0 && -own < detail::kWideCacheKib) {
        QV_TRY_VOID(detail::set_cache_size(conn, -detail::kWideCacheKib));
        state->own_cache = own;
    }
    return BulkWrite(std::move(state));
}

StorageResult<void> BulkWrite::add(std::span<const Entry> rows) {
    State& s = *state_;
    if (rows.empty()) return {};
    if (!s.bulk && s.holds()) return s.hold(rows);
    // Only an adding write into a large notebook is left here before it
    // turns bulk.
    if (!s.bulk && s.goes_bulk(rows.size())) QV_TRY_VOID(s.enter_bulk());
    if (!s.bulk) {
        QV_TRY(detail::upsert_rows(*s.conn, rows));
        s.counted += static_cast<std::int64_t>(rows.size());
        return {};
    }
    return s.load(rows);
}

StorageResult<void> BulkWrite::flush() { return state_->write_held(); }

StorageResult<void> BulkWrite::finish() {
    State& s = *state_;
    QV_TRY_VOID(s.write_held());
    if (s.bulk) {
        if (s.kind == BulkKind::Rewriting || s.rebuild) {
            QV_TRY(s.conn->execute(kRebuild));
        } else {
            QV_TRY_VOID(s.fill());
        }
        QV_TRY(s.conn->execute(kOptimize));
        QV_TRY_VOID(s.restore_merging());
        for (const auto& index : s.indexes) QV_TRY_VOID(s.conn->execute_batch(index.second));
        QV_TRY_VOID(detail::set_main_triggers(*s.conn, true));
        // The kept count of rows without sync metadata missed this load's
        // rows with the triggers.
        QV_TRY_VOID(sync_tables::recount_unseeded(*s.conn));
    }
    s.finished = true;
    return s.restore_cache();
}

bool BulkWrite::bulk() const noexcept { return state_->bulk; }

}  // namespace quorvane_storage::repository
