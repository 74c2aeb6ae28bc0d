/*
 * Runs the outbox, a queue of encoded ops ordered by seq and unique by op id, and a separate table
 * of held text entries. Outbox writes go through outbox_kept::together and finish by passing the
 * number of rows really changed to note_added or note_removed, which keeps the stored count in
 * step with the queue. Reads page through the queue by seq, with whole bodies, with op ids, or
 * with just the first bytes of each body. The held table has to be created by ensure before its
 * other functions are used, except any, which copes without it.
 */
#include "quorvane_storage/sync/outbox_rows.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "grouped_insert.hpp"
#include "outbox_kept.hpp"
#include "raw_column.hpp"

namespace quorvane_storage::sync_outbox_rows {

namespace {

StorageResult<Waiting> waiting_of(const Row& row) {
    Waiting waiting;
    waiting.seq = QV_TRY(row.integer(0));
    waiting.body = QV_TRY(raw_column::blob(row, 1));
    return waiting;
}

// seq is left out, so SQLite assigns it; BodyReader depends on seq being the table's rowid.
constexpr std::string_view kInsertHead = "INSERT INTO \"sync_outbox\" (\"opID\",\"body\",\"enqueuedAt\") VALUES";
// An op id that already waits keeps its first body, time and place, and counts as zero changed
// rows.
constexpr std::string_view kInsertTail = "ON CONFLICT(\"opID\") DO NOTHING";
// A write of many rows runs "OR FAIL": a statement of several rows that
// could stop part way would have SQLite copy each page it changes into a
// statement journal first, to undo its own earlier rows. A failed row fails
// the whole write, which is rolled back, so nothing needs undoing there.
constexpr std::string_view kInsertManyHead =
    "INSERT OR FAIL INTO \"sync_outbox\" (\"opID\",\"body\",\"enqueuedAt\") VALUES";

// Fills three places from first on, in the column order of the insert heads; the 3 passed to
// grouped_insert must agree.
StorageResult<void> bind_queued(Statement& stmt, const Queued& row, int first) {
    QV_TRY_VOID(stmt.bind(first, row.op_id));
    QV_TRY_VOID(stmt.bind(first + 1, row.body));
    QV_TRY_VOID(stmt.bind(first + 2, row.enqueued_at));
    return {};
}

}  // namespace

// One row changes either 1 or 0 rows, and that number both updates the kept count and decides
// between Added and AlreadyThere.
StorageResult<Inserted> insert(Connection& conn, const Queued& row) {
    static const std::string sql = grouped_insert::statement(kInsertHead, 3, 1, kInsertTail);
    return outbox_kept::together(conn, [&](Connection& c) -> StorageResult<Inserted> {
        const auto changed = QV_TRY(c.execute_cached(sql, values(row.op_id, row.body, row.enqueued_at)));
        QV_TRY_VOID(outbox_kept::note_added(c, std::span<const Queued>(&row, 1), changed));
        return changed == 1 ? Inserted::Added : Inserted::AlreadyThere;
    });
}

StorageResult<void> insert_many(Connection& conn, std::span<const Queued> rows) {
    static const std::string grouped =
        grouped_insert::statement(kInsertManyHead, 3, grouped_insert::kRowsPerGroup, kInsertTail);
    static const std::string single = grouped_insert::statement(kInsertManyHead, 3, 1, kInsertTail);
    return outbox_kept::together(conn, [&](Connection& c) -> StorageResult<void> {
        // Counts the rows that went in, not those offered, so ops already waiting do not inflate
        // the kept count.
        const auto added = QV_TRY(grouped_insert::write_counted(c, rows, grouped, single, 3, bind_queued));
        return outbox_kept::note_added(c, rows, added);
    });
}

// Reads from the lowest seq up without removing anything; rows leave the queue through
// remove_each. As in SQLite generally, a negative limit means no limit.
StorageResult<std::vector<Waiting>> first(Connection& conn, std::int64_t limit) {
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"seq\",\"body\" FROM \"sync_outbox\" ORDER BY \"seq\" ASC LIMIT ?1"));
    QV_TRY_VOID(stmt.bind_integer(1, limit));
    return collect<Waiting>(stmt, waiting_of);
}

// The bound is exclusive, so the last seq of one page starts the next: with 1, 2 and 4 waiting,
// above 2 gives 4. Rows from insert_first can have a seq of 0 or less, so a start at 0 does not
// cover them.
StorageResult<std::vector<Waiting>> after(Connection& conn, std::int64_t above, std::int64_t limit) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT \"seq\",\"body\" FROM \"sync_outbox\" WHERE \"seq\" > ?1 ORDER BY \"seq\" ASC LIMIT ?2"));
    QV_TRY_VOID(stmt.bind_integer(1, above));
    QV_TRY_VOID(stmt.bind_integer(2, limit));
    return collect<Waiting>(stmt, waiting_of);
}

// Gives the op id in place of the body, so long bodies need not be loaded to learn what is at the
// front.
StorageResult<std::vector<Placed>> first_placed(Connection& conn, std::int64_t limit) {
    auto stmt = QV_TRY(conn.prepare_cached("SELECT \"seq\",\"opID\" FROM \"sync_outbox\" ORDER BY \"seq\" ASC LIMIT ?1"));
    QV_TRY_VOID(stmt->bind_integer(1, limit));
    return collect<Placed>(*stmt, [](const Row& row) -> StorageResult<Placed> {
        Placed placed;
        placed.seq = QV_TRY(row.integer(0));
        placed.op_id = QV_TRY(raw_column::blob(row, 1));
        return placed;
    });
}

// Results follow the order of seqs. One that has left the queue is skipped, so the answer can be
// shorter than the request and must be matched by seq, not by index.
StorageResult<std::vector<Waiting>> at_each(Connection& conn, const std::vector<std::int64_t>& seqs) {
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"seq\",\"body\" FROM \"sync_outbox\" WHERE \"seq\" = ?1"));
    std::vector<Waiting> out;
    out.reserve(seqs.size());
    for (const auto seq : seqs) {
        stmt.reset();
        QV_TRY_VOID(stmt.bind_integer(1, seq));
        auto found = QV_TRY(collect<Waiting>(stmt, waiting_of));
        for (auto& row : found) out.push_back(std::move(row));
    }
    return out;
}

StorageResult<std::int64_t> remove_each(Connection& conn, const std::vector<Bytes>& op_ids) {
    return outbox_kept::together(conn, [&](Connection& c) -> StorageResult<std::int64_t> {
        auto stmt = QV_TRY(Statement::prepare(c, "DELETE FROM \"sync_outbox\" WHERE \"opID\" = ?1"));
        std::int64_t removed = 0;
        for (const auto& id : op_ids) {
            stmt.reset();
            QV_TRY_VOID(stmt.bind(1, id));
            // Adds the rows really deleted: an unknown op id adds 0, and one listed twice adds 1
            // in total. note_removed needs this figure to keep its count right.
            removed += QV_TRY(stmt.execute());
        }
        QV_TRY_VOID(outbox_kept::note_removed(c, op_ids, removed));
        return removed;
    });
}

StorageResult<void> insert_first(Connection& conn, std::span<const Queued> rows) {
    return outbox_kept::together(conn, [&](Connection& c) -> StorageResult<void> {
        // The lowest seq is looked up anew for every row. If the lowest is 5 and rows A and B are
        // given, B gets 4 and A gets 3; in an empty queue B gets 0 and A gets -1. An op that
        // already waits stays where it is and is not moved to the front.
        auto stmt = QV_TRY(Statement::prepare(
            c, "INSERT INTO \"sync_outbox\" (\"seq\",\"opID\",\"body\",\"enqueuedAt\") "
               "VALUES ((SELECT COALESCE(MIN(\"seq\"), 1) FROM \"sync_outbox\") - 1, ?1, ?2, ?3) "
               "ON CONFLICT(\"opID\") DO NOTHING"));
        std::int64_t added = 0;
        // Each goes in below the lowest: the last first, so the first ends lowest.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            stmt.reset();
            QV_TRY_VOID(stmt.bind(1, row->op_id));
            QV_TRY_VOID(stmt.bind(2, row->body));
            QV_TRY_VOID(stmt.bind(3, row->enqueued_at));
            added += QV_TRY(stmt.execute());
        }
        // All rows are offered, but the count grows just by those that found no waiting op id.
        return outbox_kept::note_added(c, rows, added);
    });
}

// Reads the kept number when there is one, which spares a scan of the queue. A count table without
// its row gives NoRows, not zero.
StorageResult<std::int64_t> count(Connection& conn) {
    const bool kept = QV_TRY(outbox_kept::present(conn));
    auto n = QV_TRY(raw_column::single(conn, kept ? "SELECT \"rows\" FROM \"sync_outbox_count\" WHERE \"id\" = 0"
                                                  : "SELECT COUNT(*) FROM \"sync_outbox\""));
    if (!n || !std::holds_alternative<std::int64_t>(*n)) return quorvane_support::fail(StorageError(NoRows{}));
    return std::get<std::int64_t>(*n);
}

}  // namespace quorvane_storage::sync_outbox_rows

namespace quorvane_storage::sync_held_rows {

// The key is record id plus hlc, so one record can have several held entries, and holding the same
// pair again meets the conflict clause in kHoldTail.
StorageResult<void> ensure(Connection& conn) {
    QV_TRY(conn.execute_cached("CREATE TABLE IF NOT EXISTS \"sync_text_held\" (\"recordID\" TEXT NOT NULL, \"hlc\" BLOB NOT "
                               "NULL, \"heldAtMS\" INTEGER NOT NULL, PRIMARY KEY (\"recordID\",\"hlc\")) WITHOUT ROWID"));
    return {};
}

namespace {

constexpr std::string_view kHoldHead = "INSERT INTO \"sync_text_held\" (\"recordID\",\"hlc\",\"heldAtMS\") VALUES";
// As the outbox's, a write of many rows runs "OR FAIL".
constexpr std::string_view kHoldManyHead =
    "INSERT OR FAIL INTO \"sync_text_held\" (\"recordID\",\"hlc\",\"heldAtMS\") VALUES";
// Keeps the later time, whatever the order of calls: a pair held at 500 and then again at 300
// stays at 500. The bare column name in max is the stored value.
constexpr std::string_view kHoldTail =
    "ON CONFLICT (\"recordID\",\"hlc\") DO UPDATE SET \"heldAtMS\" = max(\"heldAtMS\", excluded.\"heldAtMS\")";

// Same layout rule as bind_queued: record, hlc and time take first, first + 1 and first + 2.
StorageResult<void> bind_held(Statement& stmt, const Held& row, int first) {
    QV_TRY_VOID(stmt.bind(first, row.record));
    QV_TRY_VOID(stmt.bind(first + 1, row.hlc));
    QV_TRY_VOID(stmt.bind(first + 2, row.held_at_ms));
    return {};
}

}  // namespace

// Relies on the table being there already; it does not call ensure.
StorageResult<void> hold(Connection& conn, std::string_view record, const Bytes& hlc, std::int64_t held_at_ms) {
    static const std::string sql = grouped_insert::statement(kHoldHead, 3, 1, kHoldTail);
    auto stmt = QV_TRY(conn.prepare_cached(sql));
    QV_TRY_VOID(stmt->bind(1, record));
    QV_TRY_VOID(stmt->bind(2, hlc));
    QV_TRY_VOID(stmt->bind(3, held_at_ms));
    QV_TRY(stmt->execute());
    return {};
}

// Pairs that are already held take the later of the two times, as in hold.
StorageResult<void> hold_many(Connection& conn, std::span<const Held> rows) {
    static const std::string grouped =
        grouped_insert::statement(kHoldManyHead, 3, grouped_insert::kRowsPerGroup, kHoldTail);
    static const std::string single = grouped_insert::statement(kHoldManyHead, 3, 1, kHoldTail);
    return grouped_insert::write(conn, rows, grouped, single, 3, bind_held);
}

// Has no conflict clause, so a pair that is already held, or is given twice, fails the write.
// hold_many is the one that merges.
StorageResult<void> add_many(Connection& conn, std::span<const Held> rows) {
    static const std::string grouped = grouped_insert::statement(kHoldManyHead, 3, grouped_insert::kRowsPerGroup, "");
    static const std::string single = grouped_insert::statement(kHoldManyHead, 3, 1, "");
    return grouped_insert::write(conn, rows, grouped, single, 3, bind_held);
}

StorageResult<bool> any(Connection& conn) {
    // A query on a table that does not exist fails when it is prepared, so the schema is asked
    // first and a missing table simply means that nothing is held.
    auto table = QV_TRY(raw_column::single(
        conn, "SELECT count(*) FROM sqlite_master WHERE \"type\" = 'table' AND \"name\" = 'sync_text_held'"));
    if (!table || !std::holds_alternative<std::int64_t>(*table)) return quorvane_support::fail(StorageError(NoRows{}));
    if (std::get<std::int64_t>(*table) == 0) return false;
    auto held = QV_TRY(raw_column::single(conn, "SELECT EXISTS (SELECT 1 FROM \"sync_text_held\")"));
    if (!held || !std::holds_alternative<std::int64_t>(*held)) return quorvane_support::fail(StorageError(NoRows{}));
    return std::get<std::int64_t>(*held) != 0;
}

// Returns record id and hlc as raw values in no promised order, without the held time.
StorageResult<std::vector<std::pair<Value, Value>>> all(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"recordID\",\"hlc\" FROM \"sync_text_held\""));
    return collect<std::pair<Value, Value>>(stmt, [](const Row& row) -> StorageResult<std::pair<Value, Value>> {
        return std::pair<Value, Value>{raw_column::read(row, 0), raw_column::read(row, 1)};
    });
}

// Removes every held entry of the record, whatever its hlc.
StorageResult<void> forget(Connection& conn, std::string_view record) {
    QV_TRY(conn.execute("DELETE FROM \"sync_text_held\" WHERE \"recordID\" = ?1", values(std::string(record))));
    return {};
}

}  // namespace quorvane_storage::sync_held_rows

namespace quorvane_storage::sync_outbox_rows {

namespace {

// Maps the words that SQLite's typeof returns; null, and any word not listed, become Null.
ValueType stored_type(std::string_view word) {
    if (word == "integer") return ValueType::Integer;
    if (word == "real") return ValueType::Real;
    if (word == "text") return ValueType::Text;
    if (word == "blob") return ValueType::Blob;
    return ValueType::Null;
}

// One handle moved from row to row: it reads a body's first bytes from the
// row's own page, never the pages the rest of a long body overflows into.
class BodyReader {
public:
    explicit BodyReader(Connection& conn) : conn_(conn) {}
    // The reader owns its blob handle and closes it at the end, so a copy would close the same
    // handle twice.
    BodyReader(const BodyReader&) = delete;
    BodyReader& operator=(const BodyReader&) = delete;
    ~BodyReader() {
        if (blob_ != nullptr) sqlite3_blob_close(blob_);
    }

    // count must not exceed the length of the body, because SQLite refuses a blob read past the
    // end; heads_of cuts it down first.
    StorageResult<Bytes> first_bytes(std::int64_t seq, std::int64_t count) {
        // The first call opens the handle read-only on the body column, and later calls move it to
        // another row, which costs less than closing and opening. The row is addressed by rowid,
        // hence by seq.
        const int rc = blob_ == nullptr
                           ? sqlite3_blob_open(conn_.handle(), "main", "sync_outbox", "body", seq, 0, &blob_)
                           : sqlite3_blob_reopen(blob_, seq);
        if (rc != SQLITE_OK) return quorvane_support::fail(conn_.error(rc));
        Bytes out(static_cast<std::size_t>(count));
        // An empty body has nothing to read, and the empty vector may have no buffer to pass on.
        if (count == 0) return out;
        const int read = sqlite3_blob_read(blob_, out.data(), static_cast<int>(count), 0);
        if (read != SQLITE_OK) return quorvane_support::fail(conn_.error(read));
        return out;
    }

private:
    Connection& conn_;
    sqlite3_blob* blob_ = nullptr;
};

// The statement must yield seq, the type word and the length, in that order, from rows of the
// outbox, since seq is then used to find the body.
StorageResult<std::vector<WaitingHead>> heads_of(Connection& conn, Statement& stmt, std::int64_t head_bytes) {
    BodyReader bodies(conn);
    return collect<WaitingHead>(stmt, [&](const Row& row) -> StorageResult<WaitingHead> {
        WaitingHead out;
        out.seq = QV_TRY(row.integer(0));
        const auto type = stored_type(QV_TRY(row.text_view(1)));
        // A body that is not a blob fails the whole read instead of being skipped. For text,
        // length() would count characters and not bytes, so the figure below would not fit either.
        if (type != ValueType::Blob) return quorvane_support::fail(StorageError(InvalidColumnType{1, "body", type}));
        out.length = QV_TRY(row.integer(2));
        // With head_bytes at 64, a body of 40 bytes is read whole and one of 9000 gives its first
        // 64. out.length keeps the full size, so a caller can tell that the head was cut.
        out.head = QV_TRY(bodies.first_bytes(out.seq, std::min(out.length, head_bytes)));
        return out;
    });
}

}  // namespace

// Pages like after, with an exclusive lower bound, but returns the size and first bytes of a body
// instead of all of it.
StorageResult<std::vector<WaitingHead>> heads_after(Connection& conn, std::int64_t above, std::int64_t limit,
                                                    std::int64_t head_bytes) {
    // typeof() and length() of a blob are answered from the row's header;
    // the heads are read through the blob handle while the statement holds
    // the read, so they come from the same rows.
    auto stmt = QV_TRY(conn.prepare_cached("SELECT \"seq\",typeof(\"body\"),length(\"body\") FROM \"sync_outbox\" "
                                           "WHERE \"seq\" > ?1 ORDER BY \"seq\" ASC LIMIT ?2"));
    QV_TRY_VOID(stmt->bind_integer(1, above));
    QV_TRY_VOID(stmt->bind_integer(2, limit));
    return heads_of(conn, *stmt, head_bytes);
}

StorageResult<std::optional<std::vector<WaitingHead>>> category_edit_heads(Connection& conn, std::int64_t head_bytes) {
    // An empty optional says that no list is kept and the caller has to find the edits another
    // way; an empty vector says that the list is kept and no category edit waits.
    if (!QV_TRY(outbox_kept::present(conn))) return std::optional<std::vector<WaitingHead>>{};
    // CROSS JOIN keeps the short list outside, each row looked up by its op
    // id: left to choose, the planner walks the whole queue in its order.
    auto stmt = QV_TRY(conn.prepare_cached(
        "SELECT o.\"seq\",typeof(o.\"body\"),length(o.\"body\") FROM \"sync_outbox_category\" AS c "
        "CROSS JOIN \"sync_outbox\" AS o ON o.\"opID\" = c.\"opID\" ORDER BY o.\"seq\" ASC"));
    return std::optional<std::vector<WaitingHead>>{QV_TRY(heads_of(conn, *stmt, head_bytes))};
}

// Asks by op id whether the op is still in the queue; the row's content is not looked at.
StorageResult<bool> waits(Connection& conn, const Bytes& op_id) {
    const auto found = QV_TRY(raw_column::single(conn, "SELECT 1 FROM \"sync_outbox\" WHERE \"opID\" = ?1", values(op_id)));
    return found.has_value();
}

}  // namespace quorvane_storage::sync_outbox_rows
