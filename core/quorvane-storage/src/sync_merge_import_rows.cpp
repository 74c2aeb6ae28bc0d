/*
 * Stores a merge as a list of numbered steps in one SQLite table and its starting values in a
 * second, one-row head table. create makes both tables and writes the head, append fills in the
 * steps, and next hands out the undone ones in batches by seq. mark_done flags a step and records
 * its own hlc, done reads the flagged ones back, and drop removes both tables. The existence of
 * the head table is what tells waits and head that a merge is stored, so create and drop are what
 * begin and end that state.
 */
#include "quorvane_storage/sync/merge_import_rows.hpp"

#include "quorvane_storage/sync/tables.hpp"

namespace quorvane_storage::sync_merge_import_rows {

namespace {

// merge_step_of reads these columns by position, 0 to 11, so a change to the order or a column put
// in the middle must be made in both places.
constexpr const char* kStepColumns =
    "\"seq\", \"kind\", \"docType\", \"recordID\", \"atMs\", \"selector\", \"baseHlc\", \"createdMs\", \"hlc\", "
    "\"body\", \"done\", \"ownHlc\"";

StorageResult<StepRow> merge_step_of(const Row& row) {
    StepRow step;
    step.seq = QV_TRY(row.integer(0));
    step.kind = QV_TRY(row.integer(1));
    step.doc_type = QV_TRY(row.integer(2));
    step.record_id = QV_TRY(row.text(3));
    step.at_ms = QV_TRY(row.integer(4));
    step.selector = QV_TRY(row.integer(5));
    step.base_hlc = QV_TRY(row.integer(6));
    step.created_ms = QV_TRY(row.integer(7));
    step.hlc = QV_TRY(row.integer(8));
    // A step may carry no body: NULL in this column becomes an empty optional, while a NULL in a
    // column read as a plain integer does not fit the table's NOT NULL rules.
    step.body = QV_TRY(row.optional_bytes(9));
    step.done = QV_TRY(row.integer(10)) != 0;
    step.own_hlc = QV_TRY(row.integer(11));
    return step;
}

// The tail is pasted into the SQL as it stands, so it must be fixed text from this code; anything
// that varies goes through params as a numbered place.
StorageResult<std::vector<StepRow>> merge_steps_where(Connection& conn, const std::string& tail,
                                                      const std::vector<Value>& params) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, std::string("SELECT ") + kStepColumns + " FROM \"sync_merge_import\" " + tail));
    QV_TRY_VOID(stmt.bind_all(params));
    return collect<StepRow>(stmt, merge_step_of);
}

// A head an earlier layout wrote lacks the ceiling.
StorageResult<bool> merge_head_has_ceiling(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('sync_merge_import_head') WHERE \"name\" = 'ceilingHlc')"));
    if (!QV_TRY(stmt.step())) return false;
    return QV_TRY(stmt.row().integer(0)) != 0;
}

}  // namespace

StorageResult<void> create(Connection& conn, const HeadRow& head) {
    // Neither CREATE has IF NOT EXISTS, so this fails while an earlier pair of tables is still
    // there; drop has to run first.
    QV_TRY_VOID(conn.execute_batch(
        "CREATE TABLE \"sync_merge_import_head\" (\"nowMs\" INTEGER NOT NULL, \"startedHlc\" INTEGER NOT NULL, "
        "\"wasBehind\" INTEGER NOT NULL, \"ceilingHlc\" INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE \"sync_merge_import\" (\"seq\" INTEGER PRIMARY KEY, \"kind\" INTEGER NOT NULL, "
        "\"docType\" INTEGER NOT NULL, \"recordID\" TEXT NOT NULL, \"atMs\" INTEGER NOT NULL, "
        "\"selector\" INTEGER NOT NULL, \"baseHlc\" INTEGER NOT NULL, \"createdMs\" INTEGER NOT NULL, "
        "\"hlc\" INTEGER NOT NULL, \"body\" BLOB, \"done\" INTEGER NOT NULL DEFAULT 0, "
        "\"ownHlc\" INTEGER NOT NULL DEFAULT 0)"));
    QV_TRY(conn.execute("INSERT INTO \"sync_merge_import_head\" (\"nowMs\", \"startedHlc\", \"wasBehind\", "
                        "\"ceilingHlc\") VALUES (?1, ?2, ?3, ?4)",
                        values(head.now_ms, head.started_hlc, static_cast<std::int64_t>(head.was_behind),
                               head.ceiling_hlc)));
    return {};
}

// The done and ownHlc fields of a step are not written: new rows take the table's default of 0 for
// both, whatever the caller set. A seq that is already stored breaks the primary key and ends the
// call with an error.
StorageResult<void> append(Connection& conn, std::span<const StepRow> steps) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, "INSERT INTO \"sync_merge_import\" (\"seq\", \"kind\", \"docType\", \"recordID\", \"atMs\", "
              "\"selector\", \"baseHlc\", \"createdMs\", \"hlc\", \"body\") "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
    for (const StepRow& step : steps) {
        // SQLite refuses new bindings on a statement that has run and not been reset, so this
        // comes before the binds.
        stmt.reset();
        QV_TRY_VOID(stmt.bind(1, step.seq));
        QV_TRY_VOID(stmt.bind(2, step.kind));
        QV_TRY_VOID(stmt.bind(3, step.doc_type));
        QV_TRY_VOID(stmt.bind(4, step.record_id));
        QV_TRY_VOID(stmt.bind(5, step.at_ms));
        QV_TRY_VOID(stmt.bind(6, step.selector));
        QV_TRY_VOID(stmt.bind(7, step.base_hlc));
        QV_TRY_VOID(stmt.bind(8, step.created_ms));
        QV_TRY_VOID(stmt.bind(9, step.hlc));
        QV_TRY_VOID(stmt.bind(10, step.body));
        QV_TRY(stmt.execute());
    }
    return {};
}

// Looks at the table, not at its rows: a head table without a row still counts as waiting here,
// while head returns nothing for it.
StorageResult<bool> waits(Connection& conn) { return sync_tables::table_exists(conn, "sync_merge_import_head"); }

StorageResult<std::optional<HeadRow>> head(Connection& conn) {
    if (!QV_TRY(waits(conn))) return std::optional<HeadRow>();
    const bool ceiling = QV_TRY(merge_head_has_ceiling(conn));
    // For the earlier layout the literal 0 stands in the fourth place, so the decode below reads
    // index 3 in both cases and the ceiling comes out as 0.
    auto stmt = QV_TRY(Statement::prepare(
        conn, std::string("SELECT \"nowMs\", \"startedHlc\", \"wasBehind\", ") + (ceiling ? "\"ceilingHlc\"" : "0") +
                  " FROM \"sync_merge_import_head\" LIMIT 1"));
    if (!QV_TRY(stmt.step())) return std::optional<HeadRow>();
    const Row row = stmt.row();
    return std::optional<HeadRow>(HeadRow{QV_TRY(row.integer(0)), QV_TRY(row.integer(1)), QV_TRY(row.integer(2)) != 0,
                                          QV_TRY(row.integer(3))});
}

// The bound is exclusive, so a caller passes the last seq it saw. With steps 1 to 5 of which 2 is
// done, after 1 and limit 2 give steps 3 and 4.
StorageResult<std::vector<StepRow>> next(Connection& conn, std::int64_t after, std::int64_t limit) {
    return merge_steps_where(conn, "WHERE \"seq\" > ?1 AND \"done\" = 0 ORDER BY \"seq\" LIMIT ?2", values(after, limit));
}

StorageResult<std::vector<StepRow>> done(Connection& conn) {
    return merge_steps_where(conn, "WHERE \"done\" = 1 ORDER BY \"seq\"", {});
}

// A seq with no row changes nothing and still succeeds; marking a step a second time replaces its
// stored own hlc.
StorageResult<void> mark_done(Connection& conn, std::int64_t seq, std::int64_t own_hlc) {
    QV_TRY(conn.execute("UPDATE \"sync_merge_import\" SET \"done\" = 1, \"ownHlc\" = ?2 WHERE \"seq\" = ?1",
                        values(seq, own_hlc)));
    return {};
}

// IF EXISTS lets this run when there is nothing to drop, or when just one of the tables is there.
StorageResult<void> drop(Connection& conn) {
    return conn.execute_batch(
        "DROP TABLE IF EXISTS \"sync_merge_import\"; DROP TABLE IF EXISTS \"sync_merge_import_head\"");
}

}  // namespace quorvane_storage::sync_merge_import_rows
