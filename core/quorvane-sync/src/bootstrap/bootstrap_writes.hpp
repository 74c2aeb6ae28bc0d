// An adoption's writes, in the order it makes them: the local records the
// account lacks go, the conflicts start again, the new state's records are
// written, and last the edits made meanwhile, the outbox and the cursor.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "bootstrap/bootstrap_plan.hpp"
#include "bootstrap/bootstrap_reads.hpp"
#include "bootstrap/bootstrap_records.hpp"
#include "bootstrap/bootstrap_slices.hpp"
#include "quorvane_sync/engine/conflict_copies.hpp"
#include "quorvane_sync/engine/engine.hpp"

namespace quorvane_sync::engine::adopting {

// Local records the account no longer has: a kept local version is written
// in place, every other one forgotten.
SyncResult<void> remove_lacking(Slices& slices, const Engine& engine, const AdoptionReads& reads,
                                const NewRecords& records);

// The join keep rows and the text conflicts start again from the
// snapshot's; the copies the merge made are settled.
SyncResult<SettledCopies> restart_conflicts(Slices& slices, const SnapshotOutline& snapshot, State& state,
                                            HlcState& clock, Timestamp now);

// Snapshot records nothing here touched carry the snapshot's watermark;
// those a forget rewrites are marked after it.
struct Carrying {
    std::set<RecordKey> touched;
    std::set<RecordKey> forgotten;
    const SnapshotOutline* snapshot = nullptr;

    bool carries(const RecordKey& key) const { return !touched.contains(key) && snapshot->holds(key); }
};

Carrying carrying_of(const AdoptionPlan& plan, const SettledCopies& settled, const SnapshotOutline& snapshot);

// The times the records are written with.
struct WriteTimes {
    std::uint64_t clock_ms = 0;
    std::int64_t now_ms = 0;
};

// Every record of the new state, categories first and all together (their
// shortcuts are settled over the whole set), then the rest in slices. A
// slice's records from the spool are read while the slice before it is
// written and the writer lent after it.
SyncResult<void> write_records(Slices& slices, const Engine& engine, const NewRecords& records,
                               const Carrying& carrying, const WriteTimes& times,
                               const Engine::SliceProgress& progress, const Engine::AdoptionSlice& bounds);

// The edits other writers made while the slices ran: replayed onto the new
// state unless their record is refused, and written again.
SyncResult<void> fold_in_edits_made_meanwhile(quorvane_storage::Connection& inside, const Engine& engine,
                                              const AdoptionReads& reads, const NewRecords& records,
                                              const WriteTimes& times);

// The outbox, the held texts, the forgets, the marks of the forgotten and
// the copy notes' ops; then the cursor.
SyncResult<void> store_outbox_and_cursor(quorvane_storage::Connection& inside, const AdoptionReads& reads,
                                         const AdoptionPlan& plan, State& state, const Carrying& carrying,
                                         const SettledCopies& settled, const WriteTimes& times, Timestamp now,
                                         std::span<const std::vector<Op>> tail, std::string_view cursor);

}  // namespace quorvane_sync::engine::adopting
