// What an adoption decides from what it read, the snapshot and the tail,
// touching no storage: the new state and the fate of every pending op.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "engine/adoption_pending.hpp"
#include "bootstrap/bootstrap_reads.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/snapshot.hpp"
#include "quorvane_sync/state.hpp"

namespace quorvane_sync::engine::adopting {

using RecordRef = std::pair<DocType, RecordId>;

RecordRef ref_of(const Op& op);
std::vector<Stamp> stamps_of(std::span<const Op> ops);

// Everything the adoption decides from what it read, the snapshot and the
// tail; it touches no storage.
struct AdoptionPlan {
    std::vector<Op> pending_others;
    std::vector<Op> tail_ops;
    std::vector<Op> tail_forgets;
    std::vector<Op> merged_tail;
    std::vector<Op> pushed;
    std::vector<Op> refused;
    std::vector<Op> kept;
    std::vector<Op> valid_forgets;
    std::vector<Stamp> leaving;
    std::vector<Stamp> stale_forgets;
    State state;
};

// What the adoption keeps of the snapshot once its state has become the
// new state: which records and copies it carried, and its numbers.
struct SnapshotOutline {
    std::vector<RecordKey> keys;  // in key order
    std::map<RecordId, ConflictCopy> conflicts;
    std::uint64_t generation = 0;
    std::uint64_t watermark = 0;

    bool holds(const RecordKey& key) const { return std::binary_search(keys.begin(), keys.end(), key); }
};

SnapshotOutline outline_of(const snapshot::Snapshot& snapshot);
SnapshotOutline outline_of(const snapshot::Snapshot& snapshot, const snapshot::IndexedSnapshot& indexed);

// The snapshot's state becomes the plan's state; the tail, then the pending
// edits that can still be replayed, merge into it.
AdoptionPlan plan_adoption(const AdoptionReads& reads, State snapshot_state, std::span<const std::vector<Op>> tail,
                           const DeviceId& self);

// Whether the plan's state holds, or has a copy of or from, a note a lone
// op writes.
bool lone_meets(const adoption::LoneOps& lone, const State& state);

}  // namespace quorvane_sync::engine::adopting
