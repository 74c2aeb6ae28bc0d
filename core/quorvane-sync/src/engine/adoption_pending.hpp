// The outbox as an adoption reads it: a page at a time, the ops whose
// records the adoption merges with something else held whole, and every
// other note op (one op, on a note nothing else touches) kept only as where
// it waits and what the plan needs of it. Such a note is built again from
// its op, read back from the outbox, when the slice that writes it runs.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::engine::adoption {

// The one waiting op of a note the adoption touches nowhere else.
struct LoneOp {
    std::int64_t seq = 0;           // where it waits in the outbox
    Stamp stamp{0, DeviceId::from_bytes({})};
    std::bitset<256> tags;          // the registers it writes
    std::optional<Hlc> text_base;   // the base its text write names
    std::uint64_t text_bytes = 0;
    bool refused = false;           // the stored record it would rewrite is refused
};
using LoneOps = std::map<RecordKey, LoneOp>;

struct PendingRead {
    std::vector<Op> whole;  // every other waiting op, in queue order
    LoneOps lone;
    std::int64_t last_seq = 0;  // the newest queue position read
};

// Reads the whole outbox a page at a time. `touched` names the records the
// adoption merges something else into (the snapshot's, the tail's); their
// ops, forgets, ops on anything but notes and every op of a note with more
// than one waiting are held whole. With `lone_allowed` false every op is.
SyncResult<PendingRead> read_pending(quorvane_storage::Connection& conn,
                                     const std::function<bool(const RecordKey&)>& touched, bool lone_allowed);

// The op's outline: its stamp, record and the registers it writes, with no
// values; what the refusal check and the held versions read of it.
Op outline_of(const RecordKey& key, const LoneOp& lone);

// The record its one op makes, the op read back from the outbox.
SyncResult<std::map<RecordKey, RecordMeta>> rebuilt(quorvane_storage::Connection& conn,
                                                    const std::vector<std::pair<RecordKey, const LoneOp*>>& lone);

}  // namespace quorvane_sync::engine::adoption
