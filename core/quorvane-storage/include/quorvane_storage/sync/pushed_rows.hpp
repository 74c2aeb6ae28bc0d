// The statements on "sync_pushed": the ops this device pushed and the relay
// acknowledged, kept from the acknowledgement until the op is read back from
// the log, so that a relay that loses what it acknowledged can be sent them
// again. Created by the first acknowledgement that records one; stamps and
// bodies come back undecoded, in the order they were pushed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::sync_pushed_rows {

struct Pushed {
    Bytes op_id;  // the op's 24-byte stamp, as the outbox keys it
    Bytes body;   // the op as the outbox held it
};

// Keeps each op with the log position the push that carried it was answered
// with; an op kept already takes the newer position.
StorageResult<void> keep(Connection& conn, std::span<const Pushed> ops, std::int64_t head);

// Drops the ops with these stamps (read back from the log); nothing when the
// table was never made.
StorageResult<void> read_back(Connection& conn, std::span<const Bytes> op_ids);

// Drops every op kept.
StorageResult<void> forget_all(Connection& conn);

// Whether any op is kept.
StorageResult<bool> any(Connection& conn);

// Every op kept, in push order; none when the table was never made.
StorageResult<std::vector<Pushed>> kept(Connection& conn);

// The ops kept, in push order, to be sent again: each counted once more as
// sent again. None is let go here.
StorageResult<std::vector<Pushed>> take_to_send_again(Connection& conn);

// How many kept ops were sent again `most` times or more.
StorageResult<std::int64_t> sent_again_at_least(Connection& conn, std::int64_t most);

// The stamps of the ops kept with a position at most `position`, but for those
// waiting in the outbox to be sent again.
StorageResult<std::vector<Bytes>> kept_through(Connection& conn, std::int64_t position);

}  // namespace quorvane_storage::sync_pushed_rows
