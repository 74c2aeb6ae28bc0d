// The outbox: every op this device made and has not yet seen accepted by the
// relay, in the order made. Written in the transaction of the change that
// made the op; nothing here opens one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/sync/outbox_rows.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::store::outbox {

struct Pending {
    std::int64_t seq = 0;
    Op op;
};

// Whether `enqueue` added the op. An op whose stamp waits already is not
// queued again: that row keeps its body and time.
enum class Enqueued { Queued, AlreadyWaiting };

SyncResult<Enqueued> enqueue(quorvane_storage::Connection& conn, const Op& op, quorvane_storage::domain::Timestamp now);
// The row `enqueue` writes for the op, and such rows queued as `enqueue` of
// each in turn would queue them.
SyncResult<quorvane_storage::sync_outbox_rows::Queued> queued_row(const Op& op, quorvane_storage::domain::Timestamp now);
SyncResult<void> enqueue_rows(quorvane_storage::Connection& conn,
                              std::span<const quorvane_storage::sync_outbox_rows::Queued> rows);

// The first `limit` waiting ops in queue order; the largest limit reads them
// all. A body that does not decode fails the whole read with Codec.
SyncResult<std::vector<Pending>> pending(quorvane_storage::Connection& conn, std::uint64_t limit);

// Up to `limit` waiting ops queued after position `above`, in queue order:
// the queue read a page at a time.
SyncResult<std::vector<Pending>> pending_after(quorvane_storage::Connection& conn, std::int64_t above,
                                               std::uint64_t limit);

// `pending_after` in two steps: the rows read, then their bodies decoded
// (which needs no connection, so it may run on another thread).
SyncResult<std::vector<quorvane_storage::sync_outbox_rows::Waiting>> rows_after(quorvane_storage::Connection& conn,
                                                                                std::int64_t above,
                                                                                std::uint64_t limit);
SyncResult<std::vector<Pending>> decoded(std::vector<quorvane_storage::sync_outbox_rows::Waiting> rows);

// Waiting ops with each one's body as the queue stores it (the form the
// pushed copy keeps), so a batch the relay accepts is not encoded again.
struct Batch {
    std::vector<Pending> pending;
    std::vector<quorvane_storage::Bytes> bodies;
};
SyncResult<Batch> batch_decoded(std::vector<quorvane_storage::sync_outbox_rows::Waiting> rows);
// `pending` of `limit`, the bodies kept beside the ops.
SyncResult<Batch> pending_batch(quorvane_storage::Connection& conn, std::uint64_t limit);

// Whether the queue's first `ops.size()` rows are these ops, at these
// positions: what `pending` of as many would read now. Bodies are not read.
SyncResult<bool> leads_with(quorvane_storage::Connection& conn, std::span<const Pending> ops);
// Each op's position and stamp, as the queue's rows hold them; and whether
// the queue's first `expected.size()` rows are these, in this order.
std::vector<quorvane_storage::sync_outbox_rows::Placed> placed_of(std::span<const Pending> ops);
// The first `limit` rows' positions and stamps, their bodies unread.
SyncResult<std::vector<quorvane_storage::sync_outbox_rows::Placed>> placed_first(quorvane_storage::Connection& conn,
                                                                                  std::uint64_t limit);
SyncResult<bool> leads_with(quorvane_storage::Connection& conn,
                            std::span<const quorvane_storage::sync_outbox_rows::Placed> expected);

// The waiting ops at these queue positions, in the order asked; a position
// no longer waiting is passed over.
SyncResult<std::vector<Pending>> pending_at(quorvane_storage::Connection& conn, const std::vector<std::int64_t>& seqs);

// Deletes the waiting ops with these stamps; answers how many were waiting.
SyncResult<std::uint64_t> ack(quorvane_storage::Connection& conn, std::span<const Stamp> stamps);

SyncResult<std::uint64_t> len(quorvane_storage::Connection& conn);

}  // namespace quorvane_sync::store::outbox
