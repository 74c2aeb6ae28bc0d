// Which tombstones a compaction leaves out of its snapshot.
#pragma once

#include <cstdint>

#include "quorvane_sync/state.hpp"
#include "quorvane_sync/store/meta.hpp"

namespace quorvane_sync::engine {

// Whether the record is a tombstone a compaction at `floor`, with the clock
// at `clock_ms`, leaves out: every device has read past the snapshot that
// carried it in, and it has stood in snapshots for the tombstone lifetime.
bool collectable(const RecordMeta& record, const store::meta::Carried& carried, std::uint64_t floor,
                 std::uint64_t clock_ms);

}  // namespace quorvane_sync::engine
