/*
 * Turns ops into the rows the storage layer queues and turns those rows back into ops. A write
 * goes from an op to its stamp bytes, encoded body and time text; a read fetches rows and sends
 * them through one shared decoder, so a single bad body fails the whole read. Rows are read by
 * sequence number but acknowledged by stamp, so both have to survive the trip. Storage errors come
 * straight back to the caller, and a caller that needs several of these calls to hold together
 * brings its own transaction.
 */
#include "quorvane_sync/store/outbox.hpp"

#include <algorithm>

#include "quorvane_storage/sync/outbox_rows.hpp"

namespace quorvane_sync::store::outbox {

namespace {

namespace rows = quorvane_storage::sync_outbox_rows;

// Queueing, comparing the front of the queue and acknowledging share this byte form; a row queued
// under one form could not be found by `ack` under another.
quorvane_storage::Bytes stamp_blob(const Stamp& stamp) {
    const auto bytes = stamp.bytes();
    return quorvane_storage::Bytes(bytes.begin(), bytes.end());
}

}  // namespace

namespace {

// Each row's body decoded; the first that does not decode fails them all.
// Each body is moved into `bodies` when given, else freed as it goes.
SyncResult<std::vector<Pending>> decode_each(std::vector<rows::Waiting>& waiting,
                                             std::vector<quorvane_storage::Bytes>* bodies) {
    std::vector<Pending> out;
    out.reserve(waiting.size());
    if (bodies != nullptr) bodies->reserve(waiting.size());
    for (auto& row : waiting) {
        auto op = QV_TRY(Op::decode(row.body));
        out.push_back(Pending{row.seq, std::move(op)});
        if (bodies != nullptr) {
            // The move has to follow the decode, which reads `row.body`. Both vectors grow once
            // per row, so `bodies[i]` stays the encoding of `out[i]`.
            bodies->push_back(std::move(row.body));
        } else {
            // The temporary takes the row's buffer and frees it at the end of the statement, so
            // bodies already decoded do not pile up beside their ops until the loop ends.
            quorvane_storage::Bytes().swap(row.body);
        }
    }
    return out;
}

}  // namespace

SyncResult<std::vector<Pending>> decoded(std::vector<rows::Waiting> waiting) {
    return decode_each(waiting, nullptr);
}

SyncResult<Batch> batch_decoded(std::vector<rows::Waiting> waiting) {
    Batch out;
    out.pending = QV_TRY(decode_each(waiting, &out.bodies));
    return out;
}

SyncResult<Batch> pending_batch(quorvane_storage::Connection& conn, std::uint64_t limit) {
    return batch_decoded(QV_TRY(rows::first(conn, static_cast<std::int64_t>(limit))));
}

// Builds the row without touching the database. The last field marks an edit of a category, not a
// delete; `pushed::send_again` and the outbox upgrade in the schema code apply the same test, so
// the three have to change together.
SyncResult<rows::Queued> queued_row(const Op& op, quorvane_storage::domain::Timestamp now) {
    auto at = quorvane_storage::domain::encode_timestamp(now);
    if (!at) return quorvane_support::fail(SyncError::corrupt("the queueing time has no stored form"));
    return rows::Queued{stamp_blob(op.stamp()), op.encode(), std::string(*at), op.doc.is_category() && !op.is_delete};
}

// The row is built first, so a time with no stored form fails before anything is written. An op
// that was not added is a success too, answered as `AlreadyWaiting`.
SyncResult<Enqueued> enqueue(quorvane_storage::Connection& conn, const Op& op, quorvane_storage::domain::Timestamp now) {
    const rows::Queued row = QV_TRY(queued_row(op, now));
    const auto inserted = QV_TRY(rows::insert(conn, row));
    return inserted == quorvane_storage::Inserted::Added ? Enqueued::Queued : Enqueued::AlreadyWaiting;
}

SyncResult<void> enqueue_rows(quorvane_storage::Connection& conn, std::span<const rows::Queued> queued) {
    QV_TRY_VOID(rows::insert_many(conn, queued));
    return {};
}

SyncResult<std::vector<Pending>> pending(quorvane_storage::Connection& conn, std::uint64_t limit) {
    // A limit beyond the signed range binds negative, which SQLite reads as none.
    return decoded(QV_TRY(rows::first(conn, static_cast<std::int64_t>(limit))));
}

SyncResult<std::vector<Pending>> pending_after(quorvane_storage::Connection& conn, std::int64_t above,
                                               std::uint64_t limit) {
    return decoded(QV_TRY(rows::after(conn, above, static_cast<std::int64_t>(limit))));
}

// Leaves the bodies encoded. `decoded` and `batch_decoded` can finish the work later, as neither
// needs the connection.
SyncResult<std::vector<rows::Waiting>> rows_after(quorvane_storage::Connection& conn, std::int64_t above,
                                                  std::uint64_t limit) {
    return QV_TRY(rows::after(conn, above, static_cast<std::int64_t>(limit)));
}

SyncResult<bool> leads_with(quorvane_storage::Connection& conn, std::span<const Pending> ops) {
    return leads_with(conn, placed_of(ops));
}

std::vector<rows::Placed> placed_of(std::span<const Pending> ops) {
    std::vector<rows::Placed> out;
    out.reserve(ops.size());
    for (const auto& waiting : ops) out.push_back(rows::Placed{waiting.seq, stamp_blob(waiting.op.stamp())});
    return out;
}

SyncResult<std::vector<rows::Placed>> placed_first(quorvane_storage::Connection& conn, std::uint64_t limit) {
    return QV_TRY(rows::first_placed(conn, static_cast<std::int64_t>(limit)));
}

SyncResult<bool> leads_with(quorvane_storage::Connection& conn, std::span<const rows::Placed> expected) {
    // Only as many rows as expected are read, and the four-iterator `equal` compares lengths as
    // well: with three expected and two waiting the answer is false. Order counts too.
    const auto placed = QV_TRY(rows::first_placed(conn, static_cast<std::int64_t>(expected.size())));
    return std::equal(placed.begin(), placed.end(), expected.begin(), expected.end());
}

SyncResult<std::vector<Pending>> pending_at(quorvane_storage::Connection& conn, const std::vector<std::int64_t>& seqs) {
    return decoded(QV_TRY(rows::at_each(conn, seqs)));
}

SyncResult<std::uint64_t> ack(quorvane_storage::Connection& conn, std::span<const Stamp> stamps) {
    std::vector<quorvane_storage::Bytes> ids;
    ids.reserve(stamps.size());
    for (const auto& stamp : stamps) ids.push_back(stamp_blob(stamp));
    const auto removed = QV_TRY(rows::remove_each(conn, ids));
    // A negative count becomes 0 before the cast, which would otherwise turn -1 into
    // 18446744073709551615.
    return static_cast<std::uint64_t>(removed < 0 ? 0 : removed);
}

SyncResult<std::uint64_t> len(quorvane_storage::Connection& conn) {
    const auto n = QV_TRY(rows::count(conn));
    return static_cast<std::uint64_t>(n < 0 ? 0 : n);
}

}  // namespace quorvane_sync::store::outbox
