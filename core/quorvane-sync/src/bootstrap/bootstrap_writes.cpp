/*
 * Puts an adoption's decisions into the notebook, working on the one state that `NewRecords`
 * refers to. Functions given `Slices` make their own writes, one or many; those given an open
 * connection work inside the caller's write and leave the commit to it. `restart_conflicts` comes
 * before `carrying_of`, which needs the settled copies, and `write_records` takes the result to
 * know which records to mark with the snapshot's watermark. The cursor is stored last, together
 * with the outbox, so a stop before that commit leaves the old cursor in place.
 */
#include "bootstrap/bootstrap_writes.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "quorvane_sync/engine/forgetting.hpp"
#include "quorvane_sync/engine/materialise.hpp"
#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "store/held.hpp"
#include "store/read_ops.hpp"

namespace quorvane_sync::engine::adopting {

SyncResult<void> remove_lacking(Slices& slices, const Engine& engine, const AdoptionReads& reads,
                                const NewRecords& records) {
    // These point into `reads.local`, which is not changed here, so they stay valid from slice to
    // slice. The list is complete before the first write, and a record missing from `local` fails
    // the call with nothing removed.
    std::vector<const RecordMeta*> lacking;
    for (const auto& key : reads.stored) {
        if (records.contains(key)) continue;
        const auto whole = reads.local_at.find(key);
        if (whole == reads.local_at.end()) {
            return quorvane_support::fail(
                SyncError::corrupt("a stored record the adoption removes was not read whole"));
        }
        lacking.push_back(&reads.local[whole->second]);
    }
    for (std::size_t from = 0; from < lacking.size(); from += kSliceRecords) {
        // With 1000 lacking records the slices run from 0 to 400, 400 to 800 and 800 to 1000.
        const std::size_t to = std::min(lacking.size(), from + kSliceRecords);
        QV_TRY_VOID(slices.write([&](quorvane_storage::Connection& inside) -> SyncResult<void> {
            for (std::size_t i = from; i < to; ++i) {
                const RecordMeta& record = *lacking[i];
                // Only a note can have a kept version, and only when the engine has a join keep;
                // otherwise this is null and the record is forgotten.
                const quorvane_storage::repository::Entry* keep =
                    engine.join_keep() && record.doc.is_note() ? QV_TRY(engine.join_keep()->kept_copy(record))
                                                               : nullptr;
                if (keep) {
                    QV_TRY_VOID(materialise_kept(inside, *keep));
                    QV_TRY_VOID(clear_conflict(inside, record.id, ConflictReason::Text));
                } else {
                    QV_TRY_VOID(forget_record(inside, record.doc, record.id));
                }
                // Kept or forgotten, the record loses its held text and its meta row, since the
                // account does not have it.
                QV_TRY_VOID(store::held::forget(inside, record.doc, record.id));
                QV_TRY_VOID(store::meta::remove(inside, record.doc, record.id));
            }
            return {};
        }));
    }
    return {};
}

SyncResult<SettledCopies> restart_conflicts(Slices& slices, const SnapshotOutline& snapshot, State& state,
                                            HlcState& clock, Timestamp now) {
    SettledCopies settled;
    // Clearing and marking share one write, so a stop cannot leave the old conflicts gone and the
    // snapshot's not yet marked.
    QV_TRY_VOID(slices.write([&](quorvane_storage::Connection& inside) -> SyncResult<void> {
        QV_TRY_VOID(store::kept::clear(inside));
        QV_TRY_VOID(clear_text_conflicts(inside));
        for (const auto& [id, copy] : snapshot.conflicts) QV_TRY_VOID(mark_conflict(inside, copy));
        std::vector<ConflictCopy> new_copies;
        for (const auto& [id, copy] : state.conflicts) {
            // A copy the snapshot does not know came from the merge. With A and B in the snapshot
            // and A, B and C in the state, only C is settled.
            if (!snapshot.conflicts.contains(id)) new_copies.push_back(copy);
        }
        settled = QV_TRY(settle_copies(inside, state, new_copies, clock, now));
        return {};
    }));
    return settled;
}

// The result borrows `snapshot`, which has to outlive it. A key can be both touched and forgotten;
// `carries` then says no, so a record that was also edited here does not get the snapshot's
// watermark.
Carrying carrying_of(const AdoptionPlan& plan, const SettledCopies& settled, const SnapshotOutline& snapshot) {
    Carrying out;
    out.snapshot = &snapshot;
    for (const std::vector<Op>* ops :
         std::initializer_list<const std::vector<Op>*>{&plan.pending_others, &settled.copy_ops, &plan.tail_ops}) {
        for (const auto& op : *ops) out.touched.insert(RecordKey{op.record, op.doc});
    }
    for (const std::vector<Op>* ops : std::initializer_list<const std::vector<Op>*>{&plan.tail_forgets, &plan.valid_forgets}) {
        for (const auto& op : *ops) out.forgotten.insert(RecordKey{op.record, op.doc});
    }
    return out;
}

SyncResult<void> write_records(Slices& slices, const Engine& engine, const NewRecords& records,
                               const Carrying& carrying, const WriteTimes& times,
                               const Engine::SliceProgress& progress, const Engine::AdoptionSlice& bounds) {
    State& state = records.state;
    const std::vector<RecordKey> order = records.order();
    std::size_t categories = 0;
    while (categories < order.size() && order[categories].doc.is_category()) ++categories;
    const auto slice_end = [&](std::size_t from) {
        // The bounds do not apply to the categories: they are one slice however many there are.
        if (from == 0 && categories > 0) return categories;
        std::size_t to = from;
        std::size_t bytes = 0;
        // The first record gets in whatever its size, so each slice moves forward. The bytes are
        // checked before a record is added, so a slice can pass the bound: with a bound of 100 and
        // texts of 60 each, it takes two records, 120 bytes.
        while (to < order.size() && (to == from || (to - from < bounds.records && bytes < bounds.text_bytes))) {
            bytes += records.text_bytes(order[to]);
            ++to;
        }
        return to;
    };
    const std::span<const RecordKey> keys(order);
    const std::uint64_t total = order.size();
    std::uint64_t written = 0;
    ReadAhead ahead(records);
    for (std::size_t from = 0; from < order.size();) {
        const std::size_t to = slice_end(from);
        // This has to be the same range `start` was given in the round before, because `take`
        // hands out a read already begun without looking at the keys. In the first round nothing
        // was begun and it reads here.
        Spooled spooled = QV_TRY(ahead.take(keys.subspan(from, to - from)));
        // The next slice's keys are chosen before this slice moves its own
        // records out of the state and back.
        if (const std::size_t next = slice_end(to); next > to) ahead.start(keys.subspan(to, next - to));
        QV_TRY_VOID(slices.write(
            [&](quorvane_storage::Connection& inside) -> SyncResult<void> {
                WorkingSet slice;
                std::vector<RecordKey> read_back;  // read from the spool or the outbox for this slice alone
                std::vector<std::pair<RecordKey, const adoption::LoneOp*>> lone;
                for (std::size_t i = from; i < to; ++i) {
                    // Extracting moves the record's node instead of copying its text. What the
                    // state does not hold is read for this slice and dropped after it, so the
                    // state does not grow to the whole snapshot.
                    if (auto held = state.records.extract(order[i])) {
                        slice.insert(std::move(held));
                        continue;
                    }
                    read_back.push_back(order[i]);
                    if (const auto* kept = records.lone_kept(order[i])) lone.emplace_back(order[i], kept);
                }
                for (auto& [key, record] : spooled) slice.emplace(key, std::move(record));
                if (!lone.empty()) {
                    for (auto& [key, record] : QV_TRY(adoption::rebuilt(inside, lone))) {
                        slice.insert_or_assign(key, std::move(record));
                    }
                }
                // An error waits in `persisted` until the slice's records are back in the state,
                // where the later steps look for them.
                auto persisted = persist_records(inside, slice, times.clock_ms, engine.join_keep(), times.now_ms);
                std::vector<RecordKey> carried;
                for (auto& [key, record] : slice) {
                    // The keys are gathered now because the slice is emptied below. Forgotten
                    // records are passed over: `store_outbox_and_cursor` marks them once the
                    // forgets have rewritten them.
                    if (carrying.carries(key) && !carrying.forgotten.contains(key)) carried.push_back(key);
                }
                for (const auto& key : read_back) slice.erase(key);
                while (!slice.empty()) state.records.insert(slice.extract(slice.begin()));
                QV_TRY_VOID(std::move(persisted));
                QV_TRY_VOID(store::meta::mark_carried(inside, carried,
                                                      static_cast<std::int64_t>(carrying.snapshot->watermark),
                                                      static_cast<std::int64_t>(times.clock_ms)));
                return {};
            }));
        written += to - from;
        from = to;
        if (slices.sliced() && progress) progress(written, total);
    }
    return {};
}

SyncResult<void> fold_in_edits_made_meanwhile(quorvane_storage::Connection& inside, const Engine& engine,
                                              const AdoptionReads& reads, const NewRecords& records,
                                              const WriteTimes& times) {
    State& state = records.state;
    std::vector<Op> fresh;
    for (std::int64_t after = reads.last_seq;;) {
        auto page = QV_TRY(store::outbox::pending_after(inside, after, kSliceRecords));
        for (auto& waiting : page) {
            after = std::max(after, waiting.seq);
            fresh.push_back(std::move(waiting.op));
        }
        // A short page is the last one. With 950 ops waiting the pages hold 400, 400 and 150; with
        // exactly 400, a second, empty page ends the loop.
        if (page.size() < kSliceRecords) break;
    }
    // Forgets queued meanwhile simply wait in the outbox.
    auto [fresh_others, fresh_forgets] = split_forgets(fresh);
    if (fresh_others.empty()) return {};
    std::set<RecordKey> fresh_keys;
    for (const auto& op : fresh_others) fresh_keys.insert(RecordKey{op.record, op.doc});
    // The records these ops edit have to be in the state before the check and the merge. Otherwise
    // an edit to a record still in the spool or the outbox would look like one to a record the
    // account lacks.
    QV_TRY_VOID(records.hold_records_of(fresh_others));
    QV_TRY_VOID(records.hold_lone_of(inside, fresh_others));
    std::vector<RecordMeta> before;
    for (const auto& key : reads.stored) {
        if (!fresh_keys.contains(key)) continue;
        // This is the record as it was read ahead of the adoption's writes; the slices may have
        // rewritten or removed the stored one since.
        if (auto record = reads.before(key)) before.push_back(std::move(*record));
    }
    const auto refused_keys = refused_records(state, fresh_others, before);
    std::vector<Op> replayed;
    std::vector<Op> refused_fresh;
    for (const auto& op : fresh_others) (refused_keys.contains(ref_of(op)) ? refused_fresh : replayed).push_back(op);
    // Only the refused ops are taken off the outbox here; the replayed ones stay queued.
    QV_TRY_VOID(store::outbox::ack(inside, stamps_of(refused_fresh)));
    merge_into(state, replayed);
    // A record whose edit was refused is written again too if the state has it, which puts the
    // state's version over that edit.
    WorkingSet again;
    for (const auto& key : fresh_keys) {
        const auto found = state.records.find(key);
        if (found != state.records.end()) {
            again.emplace(key, found->second);
            continue;
        }
        // A record the new state lacks, written meanwhile and refused.
        QV_TRY_VOID(forget_record(inside, key.doc, key.id));
        QV_TRY_VOID(store::held::forget(inside, key.doc, key.id));
        QV_TRY_VOID(store::meta::remove(inside, key.doc, key.id));
    }
    QV_TRY_VOID(persist_records(inside, again, times.clock_ms, engine.join_keep(), times.now_ms));
    QV_TRY_VOID(store::held::hold_written_on(inside, replayed, times.clock_ms));
    return {};
}

SyncResult<void> store_outbox_and_cursor(quorvane_storage::Connection& inside, const AdoptionReads& reads,
                                         const AdoptionPlan& plan, State& state, const Carrying& carrying,
                                         const SettledCopies& settled, const WriteTimes& times, Timestamp now,
                                         std::span<const std::vector<Op>> tail, std::string_view cursor) {
    // The lone ops leave as the plan's refused ones do, and are held as its kept ones are.
    std::vector<Stamp> leaving = plan.leaving;
    std::vector<Op> lone_kept;
    for (const auto& [key, lone] : reads.lone) {
        if (lone.refused) {
            // A lone op that was not refused stays in the outbox, and is held below only if it has
            // a text base.
            leaving.push_back(lone.stamp);
        } else if (lone.text_base) {
            lone_kept.push_back(adoption::outline_of(key, lone));
        }
    }
    QV_TRY_VOID(store::outbox::ack(inside, leaving));
    QV_TRY_VOID(store::outbox::ack(inside, plan.stale_forgets));
    QV_TRY_VOID(store::held::hold_written_on(inside, plan.merged_tail, plan.kept, times.clock_ms));
    QV_TRY_VOID(store::held::hold_written_on(inside, lone_kept, times.clock_ms));
    QV_TRY(forget_listed(inside, state, plan.tail_forgets));
    QV_TRY(forget_listed(inside, state, plan.valid_forgets));
    QV_TRY_VOID(store::held::hold_pushed(inside, plan.pushed, times.clock_ms));
    // The second part of the marking begun in `write_records`, after both rounds of forgets so
    // that their rewriting does not come on top of the mark.
    std::vector<RecordKey> carried;
    for (const auto& key : carrying.forgotten) {
        if (carrying.carries(key)) carried.push_back(key);
    }
    const SnapshotOutline& snapshot = *carrying.snapshot;
    QV_TRY_VOID(store::meta::mark_carried(inside, carried, static_cast<std::int64_t>(snapshot.watermark),
                                          static_cast<std::int64_t>(times.clock_ms)));
    for (const auto& op : settled.copy_ops) QV_TRY(store::outbox::enqueue(inside, op, now));

    QV_TRY_VOID(store::cursor::set_snapshot(inside, static_cast<std::int64_t>(snapshot.generation),
                                            static_cast<std::int64_t>(snapshot.watermark)));
    QV_TRY_VOID(store::cursor::set_cursor(inside, cursor));
    // What this device holds as read starts again at the snapshot: the tail,
    // read page after page from its watermark.
    QV_TRY_VOID(store::read_ops::forget_all(inside));
    std::uint64_t from = snapshot.watermark;
    for (const auto& page : tail) {
        QV_TRY_VOID(store::read_ops::record(inside, page, from));
        // Each op takes one position. From a watermark of 100, pages of 50 and 30 ops are recorded
        // from 100 and from 150, so the pages have to come in order and without gaps.
        from += page.size();
    }
    return {};
}

}  // namespace quorvane_sync::engine::adopting
