// The ops this device has read from the relay's log, each with the position
// it was read at. Log positions are never reused and an op is appended once,
// so a page after `from` that serves an op read at or below `from` serves it
// in another op's place; the pass refuses such a page before anything of it
// is applied. An op read before above `from` is a range read again: a page
// the relay served in another order then (an order the page check cannot
// see, and harmless to apply) must not stop this device for good, so that
// read stands corrected by this one. What lies at or below a snapshot this device holds the mark of is
// let go (that part of the log is the snapshot's now), and an adoption starts
// the record again from its tail. Nothing here opens a transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::store::read_ops {

// A page's op that this device read at another position.
struct ReadElsewhere {
    std::uint64_t served_at = 0;
    std::uint64_t read_at = 0;
};

// The first op of `page`, read after position `from` (its ops at from + 1,
// from + 2, ...), that was read before at or below `from`; none when every
// op is new here or was read above `from`.
SyncResult<std::optional<ReadElsewhere>> first_read_elsewhere(quorvane_storage::Connection& conn,
                                                              std::span<const Op> page, std::uint64_t from);

// Records the page's ops at their positions after `from`.
SyncResult<void> record(quorvane_storage::Connection& conn, std::span<const Op> page, std::uint64_t from);

// Records the page's ops as `record` does and answers those of `merging`
// (ops of the page) that this device never read before the page: one read
// before was applied with the page it came in, so its effect is in the state
// already.
SyncResult<std::vector<Op>> record_unread(quorvane_storage::Connection& conn, std::span<const Op> page,
                                          std::uint64_t from, std::vector<Op> merging);

// Lets go of what was read at or below `position`.
SyncResult<void> forget_through(quorvane_storage::Connection& conn, std::uint64_t position);
// Lets go of everything read.
SyncResult<void> forget_all(quorvane_storage::Connection& conn);

}  // namespace quorvane_sync::store::read_ops
