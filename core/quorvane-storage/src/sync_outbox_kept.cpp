/*
 * Maintains two small tables beside the outbox: a running row count, and the op ids of waiting
 * rows that edit a category. Outbox writes report what they changed through note_added and
 * note_removed, which do nothing until make_kept has built the tables from the current queue.
 * Readers ask present first and fall back to the outbox itself, or to no answer, when the tables
 * are not there.
 */
#include "outbox_kept.hpp"

#include "quorvane_storage/sync/tables.hpp"
#include "raw_column.hpp"

namespace quorvane_storage::outbox_kept {

// Both tables have to exist; one alone counts as not kept, which lets make_kept build the pair
// again.
StorageResult<bool> present(Connection& conn) {
    return QV_TRY(sync_tables::table_exists(conn, "sync_outbox_count")) &&
           QV_TRY(sync_tables::table_exists(conn, "sync_outbox_category"));
}

// tried holds the rows offered and added the number that went in. If three were offered and one
// was already waiting, the count grows by 2, while the category list is offered the op ids of all
// three that edit one.
StorageResult<void> note_added(Connection& conn, std::span<const sync_outbox_rows::Queued> tried, std::int64_t added) {
    if (!QV_TRY(present(conn))) return {};
    if (added != 0) {
        QV_TRY(conn.execute_cached("UPDATE \"sync_outbox_count\" SET \"rows\" = \"rows\" + ?1 WHERE \"id\" = 0",
                                   values(added)));
    }
    for (const auto& row : tried) {
        if (!row.edits_category) continue;
        // A row that waited already is listed already, or never was.
        QV_TRY(conn.execute_cached("INSERT OR IGNORE INTO \"sync_outbox_category\" (\"opID\") VALUES (?1)",
                                   values(row.op_id)));
    }
    return {};
}

StorageResult<void> note_removed(Connection& conn, const std::vector<Bytes>& op_ids, std::int64_t removed) {
    if (removed == 0 || !QV_TRY(present(conn))) return {};
    QV_TRY(conn.execute_cached("UPDATE \"sync_outbox_count\" SET \"rows\" = \"rows\" - ?1 WHERE \"id\" = 0",
                               values(removed)));
    const auto listed = QV_TRY(raw_column::single(conn, "SELECT EXISTS (SELECT 1 FROM \"sync_outbox_category\")"));
    // With an empty category list there is nothing to unlist, which saves a delete per op id.
    if (!listed || !std::holds_alternative<std::int64_t>(*listed) || std::get<std::int64_t>(*listed) == 0) return {};
    auto stmt = QV_TRY(conn.prepare_cached("DELETE FROM \"sync_outbox_category\" WHERE \"opID\" = ?1"));
    for (const auto& id : op_ids) {
        stmt->reset();
        QV_TRY_VOID(stmt->bind(1, id));
        QV_TRY(stmt->execute());
    }
    return {};
}

}  // namespace quorvane_storage::outbox_kept

namespace quorvane_storage::sync_outbox_rows {

StorageResult<bool> kept(Connection& conn) { return outbox_kept::present(conn); }

// Does nothing without an outbox table or when both side tables exist, so it can be called
// repeatedly.
StorageResult<void> make_kept(Connection& conn, const std::vector<Bytes>& category_edits) {
    if (!QV_TRY(sync_tables::table_exists(conn, "sync_outbox")) || QV_TRY(outbox_kept::present(conn))) return {};
    // Clears a table left without its partner, since the creates below would meet it.
    QV_TRY_VOID(conn.execute_batch("DROP TABLE IF EXISTS \"sync_outbox_count\"; DROP TABLE IF EXISTS \"sync_outbox_category\""));
    QV_TRY(conn.execute(outbox_kept::kCreateCount));
    // The count starts from the real queue and sits in the row with id 0, the one that later
    // updates address.
    QV_TRY(conn.execute("INSERT INTO \"sync_outbox_count\" (\"id\", \"rows\") SELECT 0, COUNT(*) FROM \"sync_outbox\""));
    QV_TRY(conn.execute(outbox_kept::kCreateEdits));
    // Selecting from the outbox drops ids that no longer wait, and OR IGNORE absorbs ids given
    // twice.
    auto stmt = QV_TRY(Statement::prepare(
        conn, "INSERT OR IGNORE INTO \"sync_outbox_category\" (\"opID\") SELECT \"opID\" FROM \"sync_outbox\" "
              "WHERE \"opID\" = ?1"));
    for (const auto& id : category_edits) {
        stmt.reset();
        QV_TRY_VOID(stmt.bind(1, id));
        QV_TRY(stmt.execute());
    }
    return {};
}

}  // namespace quorvane_storage::sync_outbox_rows
