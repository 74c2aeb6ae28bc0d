// What an adoption reads of the notebook before it writes anything: the
// outbox's pending and lone ops and every stored record, whole where the
// adoption may need it.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "engine/adoption_pending.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::engine::adopting {

// What the adoption reads of the notebook before it writes anything.
struct AdoptionReads {
    std::vector<Op> pending;          // the outbox but its lone ops, in queue order
    adoption::LoneOps lone;           // the outbox's lone note ops
    std::int64_t last_seq = 0;        // the newest queue position read
    std::vector<RecordKey> stored;    // every stored record, in stored order
    // The stored records the adoption may need whole (those the outbox holds
    // whole ops of, those the new state may lack), in stored order.
    std::vector<RecordMeta> local;
    std::map<RecordKey, std::size_t> local_at;
    // Of every other stored record, the registers it has a value for.
    std::map<RecordKey, std::bitset<256>> present;
    bool sealed_here = false;         // this device sealed the snapshot

    std::uint64_t lone_kept() const {
        const auto kept = [](const auto& entry) { return !entry.second.refused; };
        return static_cast<std::uint64_t>(std::count_if(lone.begin(), lone.end(), kept));
    }
    // The stored record of `key` as the refusal check reads it: whole, or
    // with its present registers alone; none when nothing is stored.
    std::optional<RecordMeta> before(const RecordKey& key) const;
};

// What waits here and what is stored, read while the writer is held, both a
// page or a record at a time. `in_snapshot` names the records the snapshot
// holds, `touched` those the tail or the snapshot's copies merge into too.
SyncResult<AdoptionReads> read_before_adopting(quorvane_storage::Connection& conn, std::uint64_t generation,
                                               const std::function<bool(const RecordKey&)>& in_snapshot,
                                               const std::function<bool(const RecordKey&)>& touched,
                                               bool lone_allowed);

}  // namespace quorvane_sync::engine::adopting
