// The statements on "sync_outbox" (the ops waiting to be pushed, in queue
// order) and on "sync_text_held" (the note-text versions this device holds,
// created by its first write). Bodies, stamps and ids come back undecoded.
//
// Beside the queue the file keeps two figures of it, written by the inserts
// and deletes below in the same transaction as the rows they follow: how
// many rows wait ("sync_outbox_count", one row) and which of them edit a
// category ("sync_outbox_category", by op id). Every write of the queue goes
// through this file, so the figures answer what counting the rows answers;
// a file that lacks them (sync tables made by an earlier version and not
// yet brought up to date) is counted row by row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/sync/inserted.hpp"

namespace quorvane_storage::sync_outbox_rows {

// One waiting row as written. Every field is named, the last included: a
// row that edits a category and is not listed as such would go missing from
// the kept list.
struct Queued {
    Queued(Bytes op, Bytes op_body, std::string at, bool category_edit)
        : op_id(std::move(op)), body(std::move(op_body)), enqueued_at(std::move(at)), edits_category(category_edit) {}

    Bytes op_id;
    Bytes body;
    std::string enqueued_at;
    // The op edits a category (and does not delete it): the row is listed
    // among the category edits kept beside the queue.
    bool edits_category;
};

// AlreadyThere when a row with the same op id waits already.
StorageResult<Inserted> insert(Connection& conn, const Queued& row);
// As `insert` of each row in turn, a group of rows a statement; a failure
// may leave part of a group written, fit only for rolling back.
StorageResult<void> insert_many(Connection& conn, std::span<const Queued> rows);

// As `insert_many`, but ahead of every row waiting now, in the order given; a
// row whose op id waits already stays where it is.
StorageResult<void> insert_first(Connection& conn, std::span<const Queued> rows);

struct Waiting {
    std::int64_t seq = 0;
    Bytes body;
};

// The first `limit` rows by "seq"; a negative limit reads them all. "seq"
// reads as an integer and "body" as a blob, else the column's type error.
StorageResult<std::vector<Waiting>> first(Connection& conn, std::int64_t limit);

// Up to `limit` rows whose "seq" is above `above`, by "seq": the queue read a
// page at a time.
StorageResult<std::vector<Waiting>> after(Connection& conn, std::int64_t above, std::int64_t limit);

// The first `limit` rows' "seq" and "opID", by "seq", their bodies unread.
struct Placed {
    std::int64_t seq = 0;
    Bytes op_id;
    friend bool operator==(const Placed&, const Placed&) = default;
};
StorageResult<std::vector<Placed>> first_placed(Connection& conn, std::int64_t limit);

// The rows with these "seq" values, in the order asked, with one prepared
// statement; a value no row has is passed over.
StorageResult<std::vector<Waiting>> at_each(Connection& conn, const std::vector<std::int64_t>& seqs);

// Deletes the row of each op id in turn, with one prepared statement; answers
// the rows deleted. The statement is prepared for an empty list too.
StorageResult<std::int64_t> remove_each(Connection& conn, const std::vector<Bytes>& op_ids);

// The rows waiting: the kept count when the file holds it, else counted.
StorageResult<std::int64_t> count(Connection& conn);

// Whether the file holds the kept count and the category edits' list.
StorageResult<bool> kept(Connection& conn);

// Makes the count and the list when the queue exists and either is missing:
// the list of the rows whose op ids are given, the count of every row. The
// caller names the category edits it found reading every row's head, inside
// the same transaction. Opens none.
StorageResult<void> make_kept(Connection& conn, const std::vector<Bytes>& category_edits);

}  // namespace quorvane_storage::sync_outbox_rows

namespace quorvane_storage::sync_held_rows {

// CREATE TABLE IF NOT EXISTS.
StorageResult<void> ensure(Connection& conn);

// Upserts one held version through the connection's cached statement; a
// version held already keeps the later of its two times.
StorageResult<void> hold(Connection& conn, std::string_view record, const Bytes& hlc, std::int64_t held_at_ms);

// One row for `hold_many`.
struct Held {
    std::string record;
    Bytes hlc;
    std::int64_t held_at_ms = 0;
};
// As `hold` of each row in turn, a group of rows a statement; a failure may
// leave part of a group written, fit only for rolling back. The table must
// exist.
StorageResult<void> hold_many(Connection& conn, std::span<const Held> rows);
// As `hold_many` of versions not held yet, each once: plain inserts; a
// version already held fails the write. The table must exist.
StorageResult<void> add_many(Connection& conn, std::span<const Held> rows);
// Whether the table exists and holds a version.
StorageResult<bool> any(Connection& conn);

// Every row's "recordID" and "hlc" as stored. The table must exist.
StorageResult<std::vector<std::pair<Value, Value>>> all(Connection& conn);

// Every held version of the note. The table must exist.
StorageResult<void> forget(Connection& conn, std::string_view record);

}  // namespace quorvane_storage::sync_held_rows

namespace quorvane_storage::sync_outbox_rows {

// A waiting row's "seq", the first bytes of its "body" and the body's whole
// length: what a read of many rows needs when it looks only at the start of
// each body.
struct WaitingHead {
    std::int64_t seq = 0;
    Bytes head;
    std::int64_t length = 0;
};

// Up to `limit` rows whose "seq" is above `above`, by "seq", each with the
// first `head_bytes` bytes of its body (all of it when shorter): the queue
// read a page at a time without carrying the bodies out. "body" must be a
// blob, else the column's type error.
StorageResult<std::vector<WaitingHead>> heads_after(Connection& conn, std::int64_t above, std::int64_t limit,
                                                    std::int64_t head_bytes);

// Whether a row with this op id waits.
StorageResult<bool> waits(Connection& conn, const Bytes& op_id);

// The rows listed as category edits, by "seq", each with its head as
// `heads_after` reads it; none when the file does not keep the list.
StorageResult<std::optional<std::vector<WaitingHead>>> category_edit_heads(Connection& conn, std::int64_t head_bytes);

}  // namespace quorvane_storage::sync_outbox_rows
