// Adopting an account's snapshot and the tail after it: the plan, then the
// writes, inside the caller's one transaction or in slices.
#include <chrono>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "bootstrap/bootstrap_plan.hpp"
#include "bootstrap/bootstrap_reads.hpp"
#include "bootstrap/bootstrap_records.hpp"
#include "bootstrap/bootstrap_slices.hpp"
#include "bootstrap/bootstrap_writes.hpp"
#include "quorvane_storage/checkpointer.hpp"
#include "quorvane_storage/wide_cache.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "store/pushed.hpp"

namespace quorvane_sync::engine {

using adopting::AdoptionPlan;
using adopting::AdoptionReads;
using adopting::Carrying;
using adopting::NewRecords;
using adopting::Slices;
using adopting::SnapshotOutline;
using adopting::WriteTimes;
using adopting::carrying_of;
using adopting::fold_in_edits_made_meanwhile;
using adopting::kAdoptionLogPages;
using adopting::lone_meets;
using adopting::outline_of;
using adopting::plan_adoption;
using adopting::read_before_adopting;
using adopting::remove_lacking;
using adopting::restart_conflicts;
using adopting::store_outbox_and_cursor;
using adopting::write_records;

SyncResult<Bootstrapped> Engine::bootstrap_with_tail(quorvane_storage::Connection& conn, Timestamp now,
                                                     const snapshot::Snapshot& snapshot,
                                                     std::span<const std::vector<Op>> tail, std::string_view cursor) {
    if (const auto newest = snapshot::Snapshot::max_stamp(snapshot.state)) clock_.observe(*newest, now);
    for (const auto& page : tail) {
        for (const auto& op : page) clock_.observe(op.stamp(), now);
    }
    return quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) {
        return bootstrap_inside(inside, now, snapshot::Snapshot(snapshot), nullptr, tail, cursor, false);
    });
}

SyncResult<Bootstrapped> Engine::bootstrap_in_slices(quorvane_storage::Connection& conn, Timestamp now,
                                                     snapshot::IndexedSnapshot snapshot,
                                                     std::span<const std::vector<Op>> tail, std::string_view cursor) {
    if (const auto& newest = snapshot.max_stamp()) clock_.observe(*newest, now);
    for (const auto& page : tail) {
        for (const auto& op : page) clock_.observe(op.stamp(), now);
    }
    snapshot::Snapshot held{std::move(snapshot.held), snapshot.generation, snapshot.watermark};
    // Each slice writes a few megabytes of rows, metadata and index: with
    // the wide cache none of it is spilled to the log before its commit and
    // read back, and the pages the next slice goes on from stay in memory.
    const auto cache = QV_TRY(quorvane_storage::WideCache::open(conn));
    // Each slice adds about 2,000 pages to the log: at the writer's own mark
    // every fourth slice's commit would copy its pages and sync the file
    // inside the writer's turn. With a longer log the background passes copy
    // and sync nearly all of it first.
    const auto log = QV_TRY(quorvane_storage::LongLog::open(conn, kAdoptionLogPages));
    return bootstrap_inside(conn, now, std::move(held), &snapshot, tail, cursor, true);
}

SyncResult<Bootstrapped> Engine::bootstrap_inside(quorvane_storage::Connection& conn, Timestamp now,
                                                  snapshot::Snapshot snapshot,
                                                  const snapshot::IndexedSnapshot* indexed,
                                                  std::span<const std::vector<Op>> tail, std::string_view cursor,
                                                  bool sliced) {
    const DeviceId self = clock_.device();
    Slices slices(conn, *this, sliced);
    // What the plan merges into besides the outbox: the snapshot's records,
    // the tail's and the snapshot's copies and their originals. Outbox ops on
    // any other note, one to a note, stay in the outbox until their slice.
    std::set<RecordKey> merged_into;
    for (const auto& page : tail) {
        for (const auto& op : page) merged_into.insert(RecordKey{op.record, op.doc});
    }
    for (const auto& [id, copy] : snapshot.state.conflicts) {
        merged_into.insert(RecordKey{copy.copy, DocType::note()});
        merged_into.insert(RecordKey{copy.original, DocType::note()});
    }
    const auto in_snapshot = [&](const RecordKey& key) {
        return snapshot.state.records.contains(key) || (indexed && indexed->places().contains(key));
    };
    const auto touched = [&](const RecordKey& key) { return merged_into.contains(key); };
    AdoptionReads reads = QV_TRY(read_before_adopting(conn, snapshot.generation, in_snapshot, touched, sliced));
    SnapshotOutline outline;
    const std::uint64_t snapshot_records = indexed ? indexed->places().size() : snapshot.state.records.size();
    AdoptionPlan plan;
    // The state is moved from only by the plan: the outline reads the snapshot first.
    const auto make_plan = [&](State&& snapshot_state) -> SyncResult<void> {
        SyncResult<void> held;
        slices.apart([&] {
            outline = indexed ? outline_of(snapshot, *indexed) : outline_of(snapshot);
            // From an indexed snapshot the plan needs the records the tail, the
            // pending edits and the forgets touch; it reads no other.
            held = [&]() -> SyncResult<void> {
                const NewRecords part{snapshot_state, indexed};
                for (const auto& page : tail) QV_TRY_VOID(part.hold_records_of(page));
                QV_TRY_VOID(part.hold_records_of(reads.pending));
                return {};
            }();
            if (held) plan = plan_adoption(reads, std::move(snapshot_state), tail, self);
        });
        return held;
    };
    if (reads.lone.empty()) {
        QV_TRY_VOID(make_plan(std::move(snapshot.state)));
    } else {
        QV_TRY_VOID(make_plan(State(snapshot.state)));
        // A copy the tail's merge made of a note a lone op writes: that op
        // is read whole after all and the plan made again.
        if (lone_meets(reads.lone, plan.state)) {
            reads = QV_TRY(read_before_adopting(conn, snapshot.generation, in_snapshot, touched, false));
            QV_TRY_VOID(make_plan(std::move(snapshot.state)));
        }
    }
    State& state = plan.state;
    const NewRecords records{state, indexed, &reads.lone};
    // The copies' settling reads their notes and originals.
    QV_TRY_VOID(records.hold_copies());

    QV_TRY_VOID(remove_lacking(slices, *this, reads, records));
    const SettledCopies settled = QV_TRY(restart_conflicts(slices, outline, state, clock_, now));
    const WriteTimes times{physical_of(clock_.last()),
                           std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count()};
    const Carrying carrying = carrying_of(plan, settled, outline);
    QV_TRY_VOID(write_records(slices, *this, records, carrying, times, slice_progress_, adoption_slice_));

    // Last, in one write: the edits other writers made while the slices ran,
    // the outbox, the held texts, the forgets and the cursor.
    const auto last = [&](quorvane_storage::Connection& inside) -> SyncResult<void> {
        if (slices.sliced()) QV_TRY_VOID(fold_in_edits_made_meanwhile(inside, *this, reads, records, times));
        QV_TRY_VOID(store_outbox_and_cursor(inside, reads, plan, state, carrying, settled, times, now, tail, cursor));
        QV_TRY_VOID(save_clock(inside));
        QV_TRY_VOID(store::cursor::clear_pushed_delete_head(inside));
        // As the delete head: what was pushed before the adoption is the
        // adopted account's to hold, and is not sent to it again.
        QV_TRY_VOID(store::pushed::forget_all(inside));
        return {};
    };
    if (sliced) {
        QV_TRY_VOID(quorvane_storage::write(conn, last));
    } else {
        QV_TRY_VOID(last(conn));
    }
    const std::uint64_t lone_kept = reads.lone_kept();
    return Bootstrapped{snapshot_records, outline.conflicts.size(), plan.kept.size() + lone_kept,
                        plan.refused.size() + (reads.lone.size() - lone_kept)};
}

}  // namespace quorvane_sync::engine
