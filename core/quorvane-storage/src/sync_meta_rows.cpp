/*
 * Reads and writes the sync_record_meta table, which holds one row per document type and record id
 * with a creation time, an optional deletion stamp, the versions and the carried mark. The save
 * functions replace a stored row and clear its carried mark, add_many accepts new rows alone, and
 * mark_carried sets the mark on a row that has none. A record saved with new content therefore
 * loses its mark until it is marked again. Lookups by key use cached statements, while reads of a
 * whole type or the whole table prepare their own.
 */
#include "quorvane_storage/sync/meta_rows.hpp"

#include "grouped_insert.hpp"
#include "raw_column.hpp"
#include "sync_meta_full_row.hpp"

namespace quorvane_storage::sync_meta_rows {

// The carried mark is not part of the result; full_row is the decode that includes it. A missing
// row gives an empty optional, not an error.
StorageResult<std::optional<One>> read(Connection& conn, std::int64_t doc, std::string_view record) {
    auto stmt = QV_TRY(conn.prepare_cached("SELECT \"createdMS\",\"deletedStamp\",\"versions\" FROM \"sync_record_meta\" "
                                           "WHERE \"docType\" = ?1 AND \"recordID\" = ?2"));
    QV_TRY_VOID(stmt->bind_all(values(doc, std::string(record))));
    return first_row<One>(*stmt, [](const Row& row) -> StorageResult<One> {
        One one;
        one.created = QV_TRY(row.integer(0));
        one.deleted = QV_TRY(row.optional_bytes(1));
        one.versions = QV_TRY(raw_column::blob(row, 2));
        return one;
    });
}

namespace {

// Ids a grouped read binds; the unused places of the last group are NULL,
// which matches no row.
constexpr int kIdsPerRead = 64;

// Place 1 is the document type and the ids take ?2 to ?65, which is why read_many binds slot + 2.
const std::string& read_group() {
    static const std::string sql = [] {
        std::string out = "SELECT \"recordID\",\"createdMS\",\"deletedStamp\",\"versions\" FROM \"sync_record_meta\" "
                          "WHERE \"docType\" = ?1 AND \"recordID\" IN (";
        for (int i = 0; i < kIdsPerRead; ++i) {
            if (i > 0) out += ',';
            out += '?';
            out += std::to_string(i + 2);
        }
        out += ')';
        return out;
    }();
    return sql;
}

// The column order here is also the order in which bind_saved and save supply their values.
constexpr std::string_view kSaveHead =
    "INSERT INTO \"sync_record_meta\" (\"docType\",\"recordID\",\"createdMS\",\"deletedStamp\",\"versions\") VALUES";
// A write of many rows runs "OR FAIL": a statement of several rows that
// could stop part way would have SQLite copy each page it changes into a
// statement journal first, to undo its own earlier rows. A failed row fails
// the whole write, which is rolled back, so nothing needs undoing there.
constexpr std::string_view kSaveManyHead =
    "INSERT OR FAIL INTO \"sync_record_meta\" (\"docType\",\"recordID\",\"createdMS\",\"deletedStamp\",\"versions\") "
    "VALUES";
// IS NOT treats two NULLs as equal, which a plain <> would not: a row without a deletion stamp can
// still be compared. A row with the same content but a carried mark does differ from the two NULLs
// at the end, so it is updated and its mark is cleared.
constexpr std::string_view kSaveTail =
    "ON CONFLICT(\"docType\",\"recordID\") DO UPDATE SET "
    "\"createdMS\" = excluded.\"createdMS\", \"deletedStamp\" = excluded.\"deletedStamp\", "
    "\"versions\" = excluded.\"versions\", \"carriedAtWatermark\" = NULL, \"carriedAtMS\" = NULL "
    // A row that already holds all of it is left alone: no page of the
    // table is dirtied by a record a page of ops left as it was.
    "WHERE (\"createdMS\",\"deletedStamp\",\"versions\",\"carriedAtWatermark\",\"carriedAtMS\") IS NOT "
    "(excluded.\"createdMS\",excluded.\"deletedStamp\",excluded.\"versions\",NULL,NULL)";

// Takes five places in a row from first on, so with first at 6 it fills 6 to 10. The number 5
// given to grouped_insert has to match.
StorageResult<void> bind_saved(Statement& stmt, const Saved& row, int first) {
    QV_TRY_VOID(stmt.bind(first, row.doc));
    QV_TRY_VOID(stmt.bind(first + 1, row.record));
    QV_TRY_VOID(stmt.bind(first + 2, row.created));
    QV_TRY_VOID(stmt.bind(first + 3, row.deleted));
    QV_TRY_VOID(stmt.bind(first + 4, row.versions));
    return {};
}

}  // namespace

// Records without a row are passed over in silence, and rows arrive in SQLite's order, not in that
// of the request. An id repeated within one group of 64 is reported once, but repeated across two
// groups it is reported twice. An error from the callback ends the read.
StorageResult<void> read_many(Connection& conn, std::int64_t doc, std::span<const std::string> records,
                              const std::function<StorageResult<void>(std::string_view, One&&)>& each) {
    if (records.empty()) return {};
    auto stmt = QV_TRY(conn.prepare_cached(read_group()));
    // 65 records make two runs, the second with one id and 63 NULLs.
    for (std::size_t from = 0; from < records.size(); from += kIdsPerRead) {
        stmt->reset();
        QV_TRY_VOID(stmt->bind(1, doc));
        for (int slot = 0; slot < kIdsPerRead; ++slot) {
            const std::size_t at = from + static_cast<std::size_t>(slot);
            if (at < records.size()) {
                QV_TRY_VOID(stmt->bind(slot + 2, records[at]));
            } else {
                QV_TRY_VOID(stmt->bind_null(slot + 2));
            }
        }
        while (QV_TRY(stmt->step())) {
            const Row row = stmt->row();
            const std::string record = QV_TRY(row.text(0));
            One one;
            one.created = QV_TRY(row.integer(1));
            one.deleted = QV_TRY(row.optional_bytes(2));
            one.versions = QV_TRY(raw_column::blob(row, 3));
            // The callback gets a view into the local string above, so it must copy the id if it
            // wants to keep it after returning.
            QV_TRY_VOID(each(record, std::move(one)));
        }
    }
    return {};
}

// LIMIT 1 lets SQLite stop at the first match, so this does not count the rows of the type.
StorageResult<bool> any_of_doc(Connection& conn, std::int64_t doc) {
    auto stmt = QV_TRY(conn.prepare_cached("SELECT 1 FROM \"sync_record_meta\" WHERE \"docType\" = ?1 LIMIT 1"));
    QV_TRY_VOID(stmt->bind(1, doc));
    return QV_TRY(first_row<std::int64_t>(*stmt, [](const Row& row) { return row.integer(0); })).has_value();
}

StorageResult<void> save(Connection& conn, std::int64_t doc, std::string_view record, std::int64_t created,
                         const std::optional<Bytes>& deleted, const Bytes& versions) {
    std::vector<Value> params = values(doc, std::string(record), created);
    // An absent stamp is stored as NULL, the value tombstones uses to tell live records from
    // deleted ones.
    if (deleted) {
        params.emplace_back(*deleted);
    } else {
        params.emplace_back(std::monostate{});
    }
    params.emplace_back(versions);
    static const std::string sql = grouped_insert::statement(kSaveHead, 5, 1, kSaveTail);
    QV_TRY(conn.execute_cached(sql, params));
    return {};
}

// There is no conflict clause, so a document type and record id that are already stored make the
// write fail instead of being replaced. Use save_many where rows may exist.
StorageResult<void> add_many(Connection& conn, std::span<const Saved> rows) {
    static const std::string grouped = grouped_insert::statement(kSaveManyHead, 5, grouped_insert::kRowsPerGroup, "");
    static const std::string single = grouped_insert::statement(kSaveManyHead, 5, 1, "");
    return grouped_insert::write(conn, rows, grouped, single, 5, bind_saved);
}

// Uses the same tail as save, so existing rows are replaced, lose their carried mark, and are
// skipped if nothing would change.
StorageResult<void> save_many(Connection& conn, std::span<const Saved> rows) {
    static const std::string grouped =
        grouped_insert::statement(kSaveManyHead, 5, grouped_insert::kRowsPerGroup, kSaveTail);
    static const std::string single = grouped_insert::statement(kSaveManyHead, 5, 1, kSaveTail);
    return grouped_insert::write(conn, rows, grouped, single, 5, bind_saved);
}

namespace {

// Sorting by record id and then document type gives all and each the same repeatable order, and
// puts the rows of one record next to each other.
StorageResult<Statement> full_rows(Connection& conn) {
    static const std::string sql = std::string(kFullRowSelect) + " ORDER BY \"recordID\",\"docType\"";
    return Statement::prepare(conn, sql);
}

}  // namespace

// Loads the whole table into memory; each walks the same rows one at a time.
StorageResult<std::vector<Full>> all(Connection& conn) {
    auto stmt = QV_TRY(full_rows(conn));
    return collect<Full>(stmt, full_row);
}

// A false from the callback stops the walk early, and that still counts as success. The statement
// stays open while the callback runs, so whether later rows reflect changes it makes to this table
// is not something to rely on.
StorageResult<void> each(Connection& conn, const std::function<bool(Full&&)>& each) {
    auto stmt = QV_TRY(full_rows(conn));
    while (QV_TRY(stmt.step())) {
        if (!each(QV_TRY(full_row(stmt.row())))) break;
    }
    return {};
}

// Record id, stamp and versions are taken as raw values with no check of their stored type here;
// the creation time alone has to be an integer.
StorageResult<std::vector<OfDoc>> of_doc(Connection& conn, std::int64_t doc) {
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"recordID\",\"createdMS\",\"deletedStamp\",\"versions\" FROM "
                                                "\"sync_record_meta\" WHERE \"docType\" = ?1 ORDER BY \"recordID\""));
    QV_TRY_VOID(stmt.bind(1, doc));
    return collect<OfDoc>(stmt, [](const Row& row) -> StorageResult<OfDoc> {
        OfDoc r;
        r.record = raw_column::read(row, 0);
        r.created = QV_TRY(row.integer(1));
        r.deleted = raw_column::read(row, 2);
        r.versions = raw_column::read(row, 3);
        return r;
    });
}

// No order is asked for, unlike of_doc, so callers must not depend on one.
StorageResult<std::vector<Versions>> versions_of_doc(Connection& conn, std::int64_t doc) {
    auto stmt = QV_TRY(
        Statement::prepare(conn, "SELECT \"recordID\",\"versions\" FROM \"sync_record_meta\" WHERE \"docType\" = ?1"));
    QV_TRY_VOID(stmt.bind(1, doc));
    return collect<Versions>(stmt, [](const Row& row) -> StorageResult<Versions> {
        return Versions{raw_column::read(row, 0), raw_column::read(row, 1)};
    });
}

// Passing the same type twice is fine: IN tests membership, so a row is still returned once.
StorageResult<std::vector<Tombstone>> tombstones(Connection& conn, std::int64_t first_doc, std::int64_t second_doc) {
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"docType\",\"recordID\",\"deletedStamp\" FROM \"sync_record_meta\" "
                                                "WHERE \"deletedStamp\" IS NOT NULL AND \"docType\" IN (?1, ?2)"));
    QV_TRY_VOID(stmt.bind_all(values(first_doc, second_doc)));
    return collect<Tombstone>(stmt, [](const Row& row) -> StorageResult<Tombstone> {
        return Tombstone{raw_column::read(row, 0), raw_column::read(row, 1), raw_column::read(row, 2)};
    });
}

// The first mark wins. A row with watermark 7 and no carried time, marked with 9 at time 500, ends
// with 7 and 500; a later call no longer matches it because carriedAtMS is set. A missing row is
// not an error.
StorageResult<void> mark_carried(Connection& conn, std::int64_t doc, std::string_view record, std::int64_t watermark,
                                 std::int64_t ms) {
    // Cached: a snapshot adoption or a compaction marks every record in turn.
    QV_TRY(conn.execute_cached(
        "UPDATE \"sync_record_meta\" SET \"carriedAtWatermark\" = COALESCE(\"carriedAtWatermark\", ?3), "
        "\"carriedAtMS\" = ?4 WHERE \"docType\" = ?1 AND \"recordID\" = ?2 AND \"carriedAtMS\" IS NULL",
        values(doc, std::string(record), watermark, ms)));
    return {};
}

StorageResult<std::int64_t> count(Connection& conn) {
    auto n = QV_TRY(raw_column::single(conn, "SELECT COUNT(*) FROM \"sync_record_meta\""));
    // COUNT gives one integer row, so anything else is reported as NoRows instead of being passed
    // off as zero.
    if (!n || !std::holds_alternative<std::int64_t>(*n)) return quorvane_support::fail(StorageError(NoRows{}));
    return std::get<std::int64_t>(*n);
}

// Takes the row away altogether, deletion stamp included, so the record no longer shows up in
// tombstones. Removing an absent row succeeds.
StorageResult<void> remove(Connection& conn, std::int64_t doc, std::string_view record) {
    QV_TRY(conn.execute_cached("DELETE FROM \"sync_record_meta\" WHERE \"docType\" = ?1 AND \"recordID\" = ?2",
                               values(doc, std::string(record))));
    return {};
}

StorageResult<void> clear(Connection& conn) {
    QV_TRY(conn.execute("DELETE FROM \"sync_record_meta\""));
    return {};
}

}  // namespace quorvane_storage::sync_meta_rows
