/*
 * Works out in memory how a snapshot, the tail after it and the local pending edits combine, and
 * touches no database. The plan takes over the snapshot's state, merges the tail into it page by
 * page, then sorts the pending edits against the result and merges those that stay. Forgets are
 * set apart from other ops at the start and judged last, against the fully merged state. The order
 * matters, since each step reads what the earlier ones left in that one state.
 */
#include "bootstrap/bootstrap_plan.hpp"

#include <set>

#include "echoes.hpp"
#include "quorvane_sync/engine/forgetting.hpp"
#include "quorvane_sync/merge.hpp"

namespace quorvane_sync::engine::adopting {

namespace {

// Null when the state holds no such record, which both callers test before reading through the
// pointer.
const RecordMeta* record_in(const State& state, const Op& op) {
    const auto found = state.records.find(RecordKey{op.record, op.doc});
    return found == state.records.end() ? nullptr : &found->second;
}

}  // namespace

RecordRef ref_of(const Op& op) { return {op.doc, op.record}; }

std::vector<Stamp> stamps_of(std::span<const Op> ops) {
    std::vector<Stamp> stamps;
    stamps.reserve(ops.size());
    for (const auto& op : ops) stamps.push_back(op.stamp());
    return stamps;
}

SnapshotOutline outline_of(const snapshot::Snapshot& snapshot) {
    SnapshotOutline out{{}, snapshot.state.conflicts, snapshot.generation, snapshot.watermark};
    out.keys.reserve(snapshot.state.records.size());
    for (const auto& [key, record] : snapshot.state.records) out.keys.push_back(key);
    return out;
}

// Keys come from the index, but the conflicts still come from the snapshot's own state.
SnapshotOutline outline_of(const snapshot::Snapshot& snapshot, const snapshot::IndexedSnapshot& indexed) {
    SnapshotOutline out{{}, snapshot.state.conflicts, snapshot.generation, snapshot.watermark};
    out.keys.reserve(indexed.places().size());
    for (const auto& [key, place] : indexed.places()) out.keys.push_back(key);
    return out;
}

AdoptionPlan plan_adoption(const AdoptionReads& reads, State snapshot_state, std::span<const std::vector<Op>> tail,
                           const DeviceId& self) {
    AdoptionPlan plan;
    plan.state = std::move(snapshot_state);
    State& state = plan.state;
    auto [pending_others, pending_forgets] = split_forgets(reads.pending);
    plan.pending_others = std::move(pending_others);

    std::vector<std::vector<Op>> tail_pages;
    for (const auto& page : tail) {
        auto [others, forgets] = split_forgets(page);
        plan.tail_forgets.insert(plan.tail_forgets.end(), forgets.begin(), forgets.end());
        plan.tail_ops.insert(plan.tail_ops.end(), others.begin(), others.end());
        tail_pages.push_back(std::move(others));
    }

    // Own ops never dropped as echoes: on a snapshot this device sealed, the
    // records it never merged; otherwise those the tail holds own ops of.
    // Both read the snapshot's state before anything merges into it.
    RecordSet protected_records;
    if (reads.sealed_here) {
        protected_records = never_merged(tail_pages, state, self);
    } else {
        for (const auto& op : plan.tail_ops) {
            if (op.device == self) protected_records.insert(ref_of(op));
        }
    }
    const std::set<Stamp> tail_stamps = [&] {
        const auto all = stamps_of(plan.tail_ops);
        return std::set<Stamp>(all.begin(), all.end());
    }();
    // The test is true when the register's slot already holds a stamp found in the tail, so it has
    // to run before the merging below changes the slots. A tag past the end of the slots counts as
    // not held.
    const Lineage outside = lineage_of(plan.tail_ops, [&](const Op& op, const RegisterWrite& write) {
        const RecordMeta* record = record_in(state, op);
        if (!record || write.tag >= record->slots.size()) return false;
        const auto& slot = record->slots[write.tag];
        return slot.has_value() && tail_stamps.contains(slot->stamp);
    });

    // Each page's echoes are judged against a state that already has the earlier pages, so the
    // pages must stay in order.
    for (const auto& page : tail_pages) {
        const auto kept = drop_echoes(page, state, self, protected_records);
        merge_into_beside(state, kept, outside);
        plan.merged_tail.insert(plan.merged_tail.end(), kept.begin(), kept.end());
    }

    // Pending edits the relay already has leave; so do those of refused records.
    std::vector<Op> unpushed;
    // Of three edits, one with its stamp in the tail, one whose stamp the state holds and one with
    // neither, the first two go to pushed and the third to unpushed. Each unpushed edit then ends
    // in either refused or kept.
    for (const auto& op : plan.pending_others) {
        (tail_stamps.contains(op.stamp()) || holds_stamp(state, op) ? plan.pushed : unpushed).push_back(op);
    }
    // Refusal is decided before the kept edits merge, so they cannot influence it.
    const auto refused_keys = refused_records(state, unpushed, reads.local);
    for (const auto& op : unpushed) (refused_keys.contains(ref_of(op)) ? plan.refused : plan.kept).push_back(op);
    plan.leaving = stamps_of(plan.refused);
    const auto pushed_stamps = stamps_of(plan.pushed);
    plan.leaving.insert(plan.leaving.end(), pushed_stamps.begin(), pushed_stamps.end());
    merge_into(state, plan.kept);

    std::set<Stamp> tail_forget_stamps;
    for (const auto& op : plan.tail_forgets) tail_forget_stamps.insert(op.stamp());
    for (const auto& op : pending_forgets) {
        const RecordMeta* record = record_in(state, op);
        // A forget stands only if the tail lacks its stamp, its record exists in the merged state
        // and it still forgets over that record, kept edits included. Otherwise only its stamp is
        // noted, as stale.
        const bool valid = !tail_forget_stamps.contains(op.stamp()) && record && forgets_over(*record, op.stamp());
        if (valid) {
            plan.valid_forgets.push_back(op);
        } else {
            plan.stale_forgets.push_back(op.stamp());
        }
    }
    return plan;
}

// An empty set of lone ops meets nothing. Conflicts are checked as well as records, because a copy
// or its original may be named there without being among the state's records.
bool lone_meets(const adoption::LoneOps& lone, const State& state) {
    for (const auto& [key, op] : lone) {
        if (state.records.contains(key)) return true;
    }
    for (const auto& [id, copy] : state.conflicts) {
        for (const RecordId* note : {&copy.copy, &copy.original}) {
            if (lone.contains(RecordKey{*note, DocType::note()})) return true;
        }
    }
    return false;
}

}  // namespace quorvane_sync::engine::adopting
