// The replay of a join in slices: planned once over the account's merged
// state, then the held seeds' saves a slice per write transaction, the
// carried deletions, the kept notes' showing and the carried list's drop in
// the last one.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>

#include "quorvane_storage/write.hpp"
#include "quorvane_support/faults.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/backup/carried_deletions.hpp"
#include "quorvane_sync/join_sliced.hpp"
#include "quorvane_sync/materialise.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "migrate_sliced_writers.hpp"

namespace quorvane_sync::migrate {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Bodies = std::map<std::size_t, SeedRecord>;

// What the replay does, decided once as `replay_join_stash` decides it: a
// step per held seed (a category the account holds never replayed), the
// carried deletions to apply, and the notes the first drive kept.
struct ReplayPlan {
    std::vector<ReplayStep> steps;
    CarriedPlan carried;
    std::vector<RecordId> kept;
};

SyncResult<ReplayPlan> plan_replay(engine::Engine& engine, quorvane_storage::Connection& conn,
                                   std::span<const SeedOutline> outlines) {
    ReplayPlan plan;
    plan.kept = QV_TRY(store::kept::ids(conn));
    const auto carried = QV_TRY(backup::waiting_carried_deletions(conn));
    const State merged = QV_TRY(merged_state(engine, conn));
    plan.steps = reconcile(outlines, merged);
    for (auto& step : plan.steps) {
        if (step.doc.is_category() && merged.records.contains(RecordKey{step.id, step.doc})) {
            step.kind = ReplayKind::Skip;
        }
    }
    std::set<RecordKey> seed_keys;
    for (const auto& outline : outlines)
        if (outline.key) seed_keys.insert(*outline.key);
    plan.carried = plan_carried_deletions(carried, merged, seed_keys, engine.clock().device());
    return plan;
}

void add_to(ReplayReport& total, const ReplayReport& more) {
    total.added += more.added;
    total.updated += more.updated;
    total.skipped += more.skipped;
    total.unchanged += more.unchanged;
}

// One step through the mutation: a skip, a seed whose body is gone or a
// record someone else wrote since the replay began counts as skipped.
SyncResult<void> replay_step(engine::Mutation& mutation, quorvane_storage::Connection& conn, const ReplayStep& step,
                             const Bodies& bodies, SlicedWriters& writers, ReplayReport& report) {
    if (step.kind == ReplayKind::Skip) {
        ++report.skipped;
        return {};
    }
    const auto body = bodies.find(step.seed);
    if (body == bodies.end() || QV_TRY(writers.written_by_others(conn, RecordKey{step.id, step.doc}))) {
        ++report.skipped;
        return {};
    }
    ReplayStep one = step;
    one.seed = 0;
    add_to(report, QV_TRY(replay_with(mutation, std::span(&body->second, 1), std::span(&one, 1))));
    return {};
}

// The last slice's settling: the keep list taken, the kept notes shown as
// merged, the applied deletions counted and the carried list dropped.
SyncResult<void> settle(quorvane_storage::Connection& conn, const ReplayPlan& plan, std::span<const RecordKey> removed,
                        quorvane_storage::domain::Timestamp now, CarriedReport& carried) {
    (void)QV_TRY(store::kept::take(conn));
    QV_TRY_VOID(engine::show_merged(conn, plan.kept, now));
    State after;
    QV_TRY_VOID(store::meta::load_into(conn, after, removed));
    for (const auto& key : removed) {
        const auto found = after.records.find(key);
        if (found != after.records.end() && !found->second.is_live()) ++carried.applied;
    }
    return backup::drop_carried_deletions(conn);
}

// The seeds the steps from `next` on may reach in one slice, that are not
// read yet.
std::vector<std::size_t> wanted_from(const std::vector<ReplayStep>& steps, std::size_t next, std::size_t per_slice,
                                     const Bodies& bodies) {
    std::vector<std::size_t> wanted;
    for (std::size_t at = next; at < steps.size() && at - next < per_slice; ++at)
        if (steps[at].kind != ReplayKind::Skip && !bodies.contains(steps[at].seed)) wanted.push_back(steps[at].seed);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    return wanted;
}

}  // namespace

SyncResult<StashReplayed> replay_join_sliced(const LendWriter& lend, const SeedWindows& held,
                                             quorvane_storage::domain::Timestamp now, SliceLimits limits) {
    std::optional<ReplayPlan> plan;
    SlicedWriters writers;
    QV_TRY_VOID(lend([&](engine::Engine& engine, quorvane_storage::Connection& conn) -> SyncResult<void> {
        plan = QV_TRY(plan_replay(engine, conn, held.outlines));
        const SeedingStart start = QV_TRY(seeding_start(engine, conn));
        writers.started_at = start.clock;
        writers.after_last_slice = start.mark;
        return {};
    }));
    const std::vector<ReplayStep>& steps = plan->steps;
    const std::size_t per_slice = std::max<std::size_t>(limits.events, 1);
    StashReplayed replayed;
    replayed.carried.held_back = plan->carried.held_back;
    Bodies bodies;
    std::size_t next = 0;
    bool settled = false;
    while (!settled) {
        const auto wanted = wanted_from(steps, next, per_slice, bodies);
        if (!wanted.empty()) QV_TRY_VOID(held.read(held.outlines, wanted, bodies));
        SteadyClock::duration took{};
        const auto slice = [&](engine::Engine& engine, quorvane_storage::Connection& conn) -> SyncResult<void> {
            const auto began = SteadyClock::now();
            QV_TRY_VOID(writers.look(conn));
            std::size_t at = next;
            ReplayReport report;
            CarriedReport carried;
            QV_TRY_VOID(quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) -> SyncResult<void> {
                QV_TRY(backup::admit(inside, *engine.session()));
                std::vector<RecordKey> removed;
                QV_TRY_VOID(engine.mutate_in(inside, now, [&](engine::Mutation& mutation) -> SyncResult<void> {
                    for (std::size_t written = 0; at < steps.size() && written < per_slice; ++at, ++written) {
                        if (written > 0 && SteadyClock::now() - began >= limits.budget) break;
                        QV_TRY_VOID(replay_step(mutation, inside, steps[at], bodies, writers, report));
                    }
                    if (at < steps.size()) return {};
                    for (const auto& key : plan->carried.planned) {
                        if (QV_TRY(writers.written_by_others(inside, key))) {
                            ++carried.held_back;
                        } else if (QV_TRY(mutation.remove_at(key.doc, key.id, std::nullopt))) {
                            removed.push_back(key);
                        }
                    }
                    return {};
                }));
                if (at == steps.size()) QV_TRY_VOID(settle(inside, *plan, removed, now, carried));
                return {};
            }));
            // Counted once the slice stands: a failed one fails the call.
            for (std::size_t done = next; done < at; ++done) bodies.erase(steps[done].seed);
            add_to(replayed.replay, report);
            replayed.carried.applied += carried.applied;
            replayed.carried.held_back += carried.held_back;
            settled = at == steps.size();
            next = at;
            writers.after_last_slice = QV_TRY(quorvane_storage::write_marks::now(conn));
            took = SteadyClock::now() - began;
            return {};
        };
        QV_TRY_VOID(lend(slice));
        (void)quorvane_support::faults::point("join.slice_committed");
        if (!settled) rest_after_slice(took, limits);
    }
    return replayed;
}

}  // namespace quorvane_sync::migrate
