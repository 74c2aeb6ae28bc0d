/*
 * Reads and writes the one row of "sync_state", whose id is 0. insert() must have made the row
 * before a setter can have an effect: without it the updates match nothing and still succeed,
 * which a caller sees from the count of rows they return. Most setters overwrite, while the two
 * raising functions keep a larger integer already stored.
 */
#include "quorvane_storage/sync/state_row.hpp"

#include "raw_column.hpp"

namespace quorvane_storage::sync_state_row {

// Answers empty when the row is not there yet. The select names none of the columns that
// sync_tables can add later, so it also works on a layout that lacks them; those are read through
// single().
StorageResult<std::optional<Columns>> read(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT \"deviceID\",\"hlc\",\"cursor\",\"generation\",\"watermark\",\"relayDevice\" "
              "FROM \"sync_state\" WHERE \"id\" = 0"));
    return first_row<Columns>(stmt, [](const Row& row) -> StorageResult<Columns> {
        // The indexes follow the order of the select list, so a change to one needs the same
        // change to the other.
        Columns c;
        c.device = QV_TRY(row.text(0));
        c.hlc = QV_TRY(raw_column::blob(row, 1));
        c.cursor = QV_TRY(row.text(2));
        c.generation = QV_TRY(row.integer(3));
        c.watermark = QV_TRY(row.integer(4));
        c.relay_device = QV_TRY(row.optional_text(5));
        return c;
    });
}

StorageResult<void> insert(Connection& conn, std::string_view device, const Bytes& hlc) {
    // The columns not named take their defaults, such as an empty cursor and generation 0. A
    // second insert fails on the primary key, so an existing identity is not overwritten.
    QV_TRY(conn.execute("INSERT INTO \"sync_state\" (\"id\",\"deviceID\",\"hlc\") VALUES (0,?1,?2)",
                        values(std::string(device), hlc)));
    return {};
}

StorageResult<std::optional<Value>> single(Connection& conn, Single column) {
    // Each column has its whole statement as a literal, so no name is pasted into SQL. An
    // enumerator added without a case of its own would fall out of the switch and read
    // "mergedBackAt".
    switch (column) {
        case Single::CursorOp:
            return raw_column::single(conn, "SELECT \"cursorOp\" FROM \"sync_state\" WHERE \"id\" = 0");
        case Single::PushedDeleteHead:
            return raw_column::single(conn, "SELECT \"pushedDeleteHead\" FROM \"sync_state\" WHERE \"id\" = 0");
        case Single::PushedHead:
            return raw_column::single(conn, "SELECT \"pushedHead\" FROM \"sync_state\" WHERE \"id\" = 0");
        case Single::Joining:
            return raw_column::single(conn, "SELECT \"joining\" FROM \"sync_state\" WHERE \"id\" = 0");
        case Single::SealedGeneration:
            return raw_column::single(conn, "SELECT \"sealedGeneration\" FROM \"sync_state\" WHERE \"id\" = 0");
        case Single::MergedBackAt: break;
    }
    return raw_column::single(conn, "SELECT \"mergedBackAt\" FROM \"sync_state\" WHERE \"id\" = 0");
}

StorageResult<std::int64_t> set_clock(Connection& conn, const Bytes& hlc) {
    return conn.execute_cached("UPDATE \"sync_state\" SET \"hlc\" = ?1 WHERE \"id\" = 0", values(hlc));
}

StorageResult<std::int64_t> set_cursor(Connection& conn, std::string_view cursor) {
    return conn.execute("UPDATE \"sync_state\" SET \"cursor\" = ?1 WHERE \"id\" = 0", values(std::string(cursor)));
}

StorageResult<std::int64_t> set_snapshot(Connection& conn, std::int64_t generation, std::int64_t watermark) {
    // Both figures change in one statement, so a reader cannot see the generation of one snapshot
    // with the watermark of another.
    return conn.execute("UPDATE \"sync_state\" SET \"generation\" = ?1, \"watermark\" = ?2 WHERE \"id\" = 0",
                        values(generation, watermark));
}

StorageResult<std::int64_t> set_cursor_op(Connection& conn, const std::optional<Bytes>& op) {
    std::vector<Value> params;
    if (op) {
        params.emplace_back(*op);
    } else {
        // An empty `op` stores NULL and so clears the column.
        params.emplace_back(std::monostate{});
    }
    return conn.execute("UPDATE \"sync_state\" SET \"cursorOp\" = ?1 WHERE \"id\" = 0", params);
}

StorageResult<std::int64_t> clear_pushed_delete_head(Connection& conn) {
    return conn.execute("UPDATE \"sync_state\" SET \"pushedDeleteHead\" = 0 WHERE \"id\" = 0");
}

StorageResult<std::int64_t> set_sealed_generation(Connection& conn, std::int64_t generation) {
    return conn.execute("UPDATE \"sync_state\" SET \"sealedGeneration\" = ?1 WHERE \"id\" = 0", values(generation));
}

StorageResult<std::int64_t> set_merged_back_at(Connection& conn, std::int64_t ms) {
    return conn.execute("UPDATE \"sync_state\" SET \"mergedBackAt\" = ?1 WHERE \"id\" = 0", values(ms));
}

StorageResult<std::int64_t> clear_relay_device(Connection& conn) {
    return conn.execute("UPDATE \"sync_state\" SET \"relayDevice\" = NULL WHERE \"id\" = 0");
}

StorageResult<std::int64_t> set_relay_device(Connection& conn, std::string_view handle) {
    return conn.execute("UPDATE \"sync_state\" SET \"relayDevice\" = ?1 WHERE \"id\" = 0", values(std::string(handle)));
}

namespace {

// The column becomes the larger of its integer value and `position`; a value
// that is not an integer is replaced.
StorageResult<std::int64_t> raise_state_head(Connection& conn, std::string_view column, std::int64_t position) {
    // A column name cannot be bound as a parameter, so it becomes part of the SQL text. It must
    // stay a fixed name from the code, as both callers pass.
    const std::string quoted = "\"" + std::string(column) + "\"";
    // With 7 stored, position 5 leaves 7 and position 9 gives 9. The type test comes first because
    // SQLite's two-argument MAX yields NULL if either side is NULL and ranks text above every
    // integer, so such a value would otherwise stay for good. The row counts as changed even when
    // its value stays the same.
    return conn.execute("UPDATE \"sync_state\" SET " + quoted + " = CASE WHEN typeof(" + quoted +
                            ") = 'integer' THEN MAX(" + quoted + ", ?1) ELSE ?1 END WHERE \"id\" = 0",
                        values(position));
}

}  // namespace

StorageResult<std::int64_t> raise_pushed_delete_head(Connection& conn, std::int64_t position) {
    return raise_state_head(conn, "pushedDeleteHead", position);
}

StorageResult<std::int64_t> settle_pushed_delete_head(Connection& conn, std::int64_t cursor) {
    // Clears the head once the cursor has reached it: with 40 stored, cursor 39 matches no row and
    // cursor 40 sets it to 0. A value that is not an integer cannot be compared as a position and
    // is cleared at any cursor.
    return conn.execute(
        "UPDATE \"sync_state\" SET \"pushedDeleteHead\" = 0 "
        "WHERE \"id\" = 0 AND (typeof(\"pushedDeleteHead\") <> 'integer' OR \"pushedDeleteHead\" <= ?1)",
        values(cursor));
}

StorageResult<std::int64_t> raise_pushed_head(Connection& conn, std::int64_t position) {
    return raise_state_head(conn, "pushedHead", position);
}

StorageResult<std::int64_t> set_pushed_head(Connection& conn, std::int64_t position) {
    // Unlike raise_pushed_head(), this can also lower the head.
    return conn.execute("UPDATE \"sync_state\" SET \"pushedHead\" = ?1 WHERE \"id\" = 0", values(position));
}

StorageResult<std::int64_t> set_joining(Connection& conn, bool joining) {
    return conn.execute("UPDATE \"sync_state\" SET \"joining\" = ?1 WHERE \"id\" = 0",
                        values(std::int64_t{joining ? 1 : 0}));
}

}  // namespace quorvane_storage::sync_state_row
