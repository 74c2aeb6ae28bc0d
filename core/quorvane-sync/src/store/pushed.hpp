// The ops this device pushed that the relay acknowledged and that have not
// come back through a pull yet. A relay that loses what it acknowledged (its
// log ends below the highest position a push was answered with) is sent them
// again from here, ahead of everything waiting in the outbox. An op leaves
// when a page serves it back. Nothing here opens a transaction.
#pragma once

#include <cstdint>
#include <span>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::store::pushed {

// Keeps the accepted batch with the position its push was answered with (an
// op already read back is not kept), and raises the pushed head to it.
SyncResult<void> keep(quorvane_storage::Connection& conn, std::span<const Op> batch, std::uint64_t head);
// `keep` with each op's stored body given (`bodies[i]` the encoding of
// `batch[i]`, as the outbox held it), so none is encoded again.
SyncResult<void> keep(quorvane_storage::Connection& conn, std::span<const Op> batch,
                      std::span<const quorvane_storage::Bytes> bodies, std::uint64_t head);

// The ops of `page` made on `self` have come back: they are let go.
SyncResult<void> read_back(quorvane_storage::Connection& conn, std::span<const Op> page, const DeviceId& self);

// Whether an op kept with a position at most `end` is missing from `page`, the
// ops read from just below it to `end`: the log was read past it and it never
// came back.
SyncResult<bool> missing_through(quorvane_storage::Connection& conn, std::span<const Op> page, std::uint64_t end);

// What `send_again` did: the ops queued again, or, when some were already
// sent again the most times a lost push is, how many (then nothing is
// queued).
struct SentAgain {
    std::uint64_t queued = 0;
    std::uint64_t spent = 0;
};
inline constexpr std::int64_t kMostSentAgain = 3;

// Queues every kept op again ahead of the outbox (one already waiting stays
// where it is). An op is let go only when it is read back: one sent again
// `kMostSentAgain` times that still never came back is kept, nothing is
// queued, and the answer counts it as spent, for the caller to say that the
// relay lacks this device's edits.
SyncResult<SentAgain> send_again(quorvane_storage::Connection& conn, quorvane_storage::domain::Timestamp now);

// Lets go of every kept op and sets the pushed head to 0.
SyncResult<void> forget_all(quorvane_storage::Connection& conn);

// Whether any op pushed waits to come back.
SyncResult<bool> any(quorvane_storage::Connection& conn);

// The highest position any accepted push was answered with; Corrupt unless
// the column holds a non-negative integer.
SyncResult<std::uint64_t> head(quorvane_storage::Connection& conn);
SyncResult<void> set_head(quorvane_storage::Connection& conn, std::uint64_t position);

}  // namespace quorvane_sync::store::pushed
