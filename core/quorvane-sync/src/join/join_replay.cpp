// The write of a join: what the account lacks or holds older is replayed
// from the held seeds, and the deletions carried over from an earlier
// identity are applied where the account still holds the record and nothing
// written since speaks against it.
#include <algorithm>
#include <map>

#include "quorvane_sync/join/join.hpp"
#include "quorvane_sync/engine/materialise.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"

namespace quorvane_sync::migrate {

namespace {

bool written_by(const RecordMeta& record, const DeviceId& here) {
    return std::any_of(record.slots.begin(), record.slots.end(),
                       [&](const auto& slot) { return slot && slot->stamp.device == here; });
}

bool slot_later_than(const RecordMeta& record, const Stamp& at) {
    return std::any_of(record.slots.begin(), record.slots.end(),
                       [&](const auto& slot) { return slot && at < slot->stamp; });
}

// Whether a carried deletion of a record the account holds live must wait:
// this device wrote the record since, or a write came after the deletion.
bool carried_must_wait(const backup::CarriedDeletion& carried, const RecordMeta& record, const DeviceId& here) {
    if (carried.stamp) {
        const Stamp deletion = record.deleted && *carried.stamp < *record.deleted ? *record.deleted : *carried.stamp;
        if (slot_later_than(record, deletion)) return true;
    }
    return written_by(record, here);
}

}  // namespace

CarriedPlan plan_carried_deletions(std::span<const backup::CarriedDeletion> carried, const State& merged,
                                   const std::set<RecordKey>& seed_keys, const DeviceId& here) {
    CarriedPlan plan;
    for (const auto& deletion : carried) {
        if (!deletion.doc.is_note() && !deletion.doc.is_category()) continue;
        const RecordKey key{deletion.id, deletion.doc};
        const auto found = merged.records.find(key);
        if (found == merged.records.end() || !found->second.is_live()) continue;
        if (carried_must_wait(deletion, found->second, here) || seed_keys.contains(key)) {
            ++plan.held_back;
            continue;
        }
        plan.planned.push_back(key);
    }
    return plan;
}

SyncResult<StashReplayed> replay_join_stash(engine::Engine& engine, quorvane_storage::Connection& conn,
                                            std::span<const SeedRecord> held,
                                            quorvane_storage::domain::Timestamp now) {
    const auto kept = QV_TRY(store::kept::take(conn));
    const auto carried = QV_TRY(backup::waiting_carried_deletions(conn));
    const State merged = QV_TRY(merged_state(engine, conn));

    // A category the account already has is never replayed, whatever its times.
    auto steps = reconcile(held, merged);
    for (auto& step : steps) {
        if (step.doc.is_category() && merged.records.contains(RecordKey{step.id, step.doc})) {
            step.kind = ReplayKind::Skip;
        }
    }

    std::set<RecordKey> seed_keys;
    for (const auto& seed : held) {
        if (auto key = seed.key()) seed_keys.insert(std::move(*key));
    }
    const auto plan = plan_carried_deletions(carried, merged, seed_keys, engine.clock().device());

    std::vector<RecordKey> removed;
    const auto replay = QV_TRY(engine.mutate_in(conn, now, [&](engine::Mutation& m) -> SyncResult<ReplayReport> {
        auto report = QV_TRY(replay_with(m, held, steps));
        for (const auto& key : plan.planned) {
            if (QV_TRY(m.remove_at(key.doc, key.id, std::nullopt))) removed.push_back(key);
        }
        return report;
    }));

    QV_TRY_VOID(engine::show_merged(conn, kept, now));

    State after;
    QV_TRY_VOID(store::meta::load_into(conn, after, removed));
    std::uint64_t applied = 0;
    for (const auto& key : removed) {
        const auto found = after.records.find(key);
        if (found != after.records.end() && !found->second.is_live()) ++applied;
    }
    QV_TRY_VOID(backup::drop_carried_deletions(conn));
    return StashReplayed{replay, CarriedReport{applied, plan.held_back}};
}

}  // namespace quorvane_sync::migrate
