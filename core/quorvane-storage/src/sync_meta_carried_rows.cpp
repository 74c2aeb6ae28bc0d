/*
 * Sets the carried mark on many metadata rows with few statements, 64 ids to a run, and reads
 * single rows by rowid. Rows are named either by document type and record id or by rowid, and both
 * ways share mark_in_groups, which runs one cached statement again and again with a fixed number
 * of places. A row that already has a carried time is left as it is, so marking twice does no harm
 * to the first mark.
 */
#include "quorvane_storage/sync/meta_carried_rows.hpp"

#include "sync_meta_full_row.hpp"

namespace quorvane_storage::sync_meta_rows {

namespace {

// Ids a statement marks; the unused places of the last group are NULL,
// which matches no row.
constexpr int kIdsPerMark = 64;

// `head`, then the numbered places ?first to ?(first + kIdsPerMark - 1).
std::string with_id_group(std::string head, int first) {
    // With first at 4 this appends ?4,?5 and so on up to ?67 and then the closing bracket that the
    // head left open.
    for (int i = 0; i < kIdsPerMark; ++i) {
        if (i > 0) head += ',';
        head += '?';
        head += std::to_string(first + i);
    }
    head += ')';
    return head;
}

const std::string& mark_group() {
    // Places 1 to 3 are the fixed values, so the ids start at 4, the same number mark_carried_many
    // passes on. COALESCE keeps a watermark the row already has and fills in the new one just
    // where it is NULL.
    static const std::string sql = with_id_group(
        "UPDATE \"sync_record_meta\" SET \"carriedAtWatermark\" = COALESCE(\"carriedAtWatermark\", ?2), "
        "\"carriedAtMS\" = ?3 WHERE \"docType\" = ?1 AND \"carriedAtMS\" IS NULL AND \"recordID\" IN (",
        4);
    return sql;
}

const std::string& mark_placed_group() {
    static const std::string sql = with_id_group(
        "UPDATE \"sync_record_meta\" SET \"carriedAtWatermark\" = COALESCE(\"carriedAtWatermark\", ?1), "
        "\"carriedAtMS\" = ?2 WHERE \"carriedAtMS\" IS NULL AND rowid IN (",
        3);
    return sql;
}

// Runs the marking statement once a group of ids: `bind_fixed` binds the
// places before `first`, the ids fill the group from `first` on.
template <class Statement, class Id, class BindFixed>
StorageResult<void> mark_in_groups(Statement& stmt, std::span<const Id> ids, int first, BindFixed&& bind_fixed) {
    // 130 ids take three runs: 64, 64, and a last one with 2 ids and 62 NULLs. The SQL text keeps
    // one length, so one prepared statement serves them all.
    for (std::size_t from = 0; from < ids.size(); from += kIdsPerMark) {
        stmt->reset();
        QV_TRY_VOID(bind_fixed());
        for (int slot = 0; slot < kIdsPerMark; ++slot) {
            const std::size_t at = from + static_cast<std::size_t>(slot);
            if (at < ids.size()) {
                QV_TRY_VOID(stmt->bind(slot + first, ids[at]));
            } else {
                // A plain SQLite reset keeps old bindings, so without this the tail of the last
                // group could still hold ids from the group before.
                QV_TRY_VOID(stmt->bind_null(slot + first));
            }
        }
        QV_TRY(stmt->execute());
    }
    return {};
}

}  // namespace

StorageResult<void> mark_carried_many(Connection& conn, std::int64_t doc, std::span<const std::string> records,
                                      std::int64_t watermark, std::int64_t ms) {
    if (records.empty()) return {};
    auto stmt = QV_TRY(conn.prepare_cached(mark_group()));
    return mark_in_groups(stmt, records, 4, [&]() -> StorageResult<void> {
        QV_TRY_VOID(stmt->bind(1, doc));
        QV_TRY_VOID(stmt->bind(2, watermark));
        return stmt->bind(3, ms);
    });
}

// The place is the rowid that full_row puts in Full::place; a rowid with no row gives an empty
// optional.
StorageResult<std::optional<Full>> read_placed(Connection& conn, std::int64_t place) {
    static const std::string sql = std::string(kFullRowSelect) + " WHERE rowid = ?1";
    auto stmt = QV_TRY(conn.prepare_cached(sql));
    QV_TRY_VOID(stmt->bind(1, place));
    return first_row<Full>(*stmt, full_row);
}

// Works like mark_carried_many but finds rows by rowid, so no document type is needed and the ids
// start at place 3, after the watermark and the time.
StorageResult<void> mark_carried_placed(Connection& conn, std::span<const std::int64_t> places,
                                        std::int64_t watermark, std::int64_t ms) {
    if (places.empty()) return {};
    auto stmt = QV_TRY(conn.prepare_cached(mark_placed_group()));
    return mark_in_groups(stmt, places, 3, [&]() -> StorageResult<void> {
        QV_TRY_VOID(stmt->bind(1, watermark));
        return stmt->bind(2, ms);
    });
}

}  // namespace quorvane_storage::sync_meta_rows
