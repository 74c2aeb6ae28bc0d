/*
 * Remembers at which position each op was read, one row per op in "sync_read_op", and answers
 * whether an op had been read before. Both recording functions create the table when given at
 * least one op, while the lookup and the two forgetting functions take a missing table as empty.
 * Recording an op again moves it to the position given last, even a lower one.
 */
#include "quorvane_storage/sync/read_op_rows.hpp"

#include <algorithm>

#include "quorvane_storage/sync/tables.hpp"

namespace quorvane_storage::sync_read_op_rows {

StorageResult<std::vector<std::optional<std::int64_t>>> positions_of(Connection& conn, std::span<const Bytes> op_ids) {
    // Answers line up with `op_ids` by index, and a slot stays empty for an op that has no row or
    // when the table is missing.
    std::vector<std::optional<std::int64_t>> out(op_ids.size());
    if (op_ids.empty() || !QV_TRY(sync_tables::table_exists(conn, "sync_read_op"))) return out;
    auto stmt = QV_TRY(conn.prepare_cached("SELECT \"position\" FROM \"sync_read_op\" WHERE \"opID\" = ?1"));
    for (std::size_t i = 0; i < op_ids.size(); ++i) {
        stmt->reset();
        QV_TRY_VOID(stmt->bind(1, op_ids[i]));
        out[i] = QV_TRY(first_row<std::int64_t>(*stmt, [](const Row& row) { return row.integer(0); }));
    }
    return out;
}

namespace {

StorageResult<void> create_table(Connection& conn) {
    QV_TRY(conn.execute_cached("CREATE TABLE IF NOT EXISTS \"sync_read_op\" (\"opID\" BLOB PRIMARY KEY, "
                               "\"position\" INTEGER NOT NULL) WITHOUT ROWID"));
    return {};
}

// Runs `stmt` on the op's stamp and position; answers the rows changed.
StorageResult<std::int64_t> run_at(CachedStatement& stmt, const ReadAt& op) {
    stmt->reset();
    QV_TRY_VOID(stmt->bind(1, op.op_id));
    QV_TRY_VOID(stmt->bind(2, op.position));
    return stmt->execute();
}

}  // namespace

StorageResult<void> record(Connection& conn, std::span<const ReadAt> ops) {
    if (ops.empty()) return {};
    QV_TRY_VOID(create_table(conn));
    auto stmt = QV_TRY(conn.prepare_cached(
        "INSERT OR REPLACE INTO \"sync_read_op\" (\"opID\",\"position\") VALUES (?1,?2)"));
    for (const auto& op : ops) QV_TRY(run_at(stmt, op));
    return {};
}

// Answers by index whether each op had a row before this call. With A stored and ops A, B, B, the
// inserts leave `there` as 0 and 2 and `added` as B alone, so the answer is true, false, false:
// the second B repeats one from this call and does not count as read before.
StorageResult<std::vector<bool>> record_telling_read(Connection& conn, std::span<const ReadAt> ops) {
    std::vector<bool> read_before(ops.size(), false);
    if (ops.empty()) return read_before;
    QV_TRY_VOID(create_table(conn));
    // A new op goes in, and an op read before is left for its position to be
    // moved below: the insert's count of rows tells which was which.
    std::vector<std::size_t> there;
    {
        auto insert = QV_TRY(conn.prepare_cached(
            "INSERT OR IGNORE INTO \"sync_read_op\" (\"opID\",\"position\") VALUES (?1,?2)"));
        for (std::size_t i = 0; i < ops.size(); ++i)
            if (QV_TRY(run_at(insert, ops[i])) == 0) there.push_back(i);
    }
    if (there.empty()) return read_before;
    std::vector<const Bytes*> added;
    for (std::size_t i = 0, next = 0; i < ops.size(); ++i) {
        // `there` was filled in ascending order, so one forward walk splits the indexes into those
        // already present and those newly inserted.
        if (next < there.size() && there[next] == i) {
            ++next;
        } else {
            // These pointers refer into the caller's `ops`, which must stay unchanged until the
            // search below is done.
            added.push_back(&ops[i].op_id);
        }
    }
    const auto by_bytes = [](const Bytes* a, const Bytes* b) { return *a < *b; };
    // The binary search needs this order, and both must use the same comparison, which looks at
    // the bytes and not at the pointers.
    std::sort(added.begin(), added.end(), by_bytes);
    auto move = QV_TRY(conn.prepare_cached("UPDATE \"sync_read_op\" SET \"position\" = ?2 WHERE \"opID\" = ?1"));
    for (const std::size_t i : there) {
        read_before[i] = !std::binary_search(added.begin(), added.end(), &ops[i].op_id, by_bytes);
        // The update runs for repeats within the call too, so the last position given for an op is
        // the one that stays, as in record().
        QV_TRY(run_at(move, ops[i]));
    }
    return read_before;
}

StorageResult<void> forget_through(Connection& conn, std::int64_t position) {
    if (!QV_TRY(sync_tables::table_exists(conn, "sync_read_op"))) return {};
    // The bound is inclusive: with position 10, rows at 10 go and rows at 11 stay.
    QV_TRY(conn.execute("DELETE FROM \"sync_read_op\" WHERE \"position\" <= ?1", values(position)));
    return {};
}

StorageResult<void> forget_all(Connection& conn) {
    if (!QV_TRY(sync_tables::table_exists(conn, "sync_read_op"))) return {};
    QV_TRY(conn.execute("DELETE FROM \"sync_read_op\""));
    return {};
}

}  // namespace quorvane_storage::sync_read_op_rows
