// The statements on "sync_outbox" (the ops waiting to be pushed, in queue
// order) and on "sync_text_held" (the note-text versions this device holds,
// created by its first write). Bodies, stamps and ids come back undecoded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/sync/inserted.hpp"

namespace quorvane_storage::sync_outbox_rows {

// AlreadyThere when a row with the same op id waits already.
StorageResult<Inserted> insert(Connection& conn, const Bytes& op_id, const Bytes& body, std::string_view enqueued_at);

// One row for `insert_many`.
struct Queued {
    Bytes op_id;
    Bytes body;
    std::string enqueued_at;
};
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

// The rows with these "seq" values, in the order asked, with one prepared
// statement; a value no row has is passed over.
StorageResult<std::vector<Waiting>> at_each(Connection& conn, const std::vector<std::int64_t>& seqs);

// Deletes the row of each op id in turn, with one prepared statement; answers
// the rows deleted. The statement is prepared for an empty list too.
StorageResult<std::int64_t> remove_each(Connection& conn, const std::vector<Bytes>& op_ids);

StorageResult<std::int64_t> count(Connection& conn);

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

}  // namespace quorvane_storage::sync_outbox_rows
