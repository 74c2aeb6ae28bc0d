// The replay of a join in slices: planned once over the account's merged
// state (read on a reader), then the held seeds' saves a slice per write
// transaction, the kept notes shown as merged in the slices after them, and
// the carried deletions and the carried list's drop in the last one.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>

#include "quorvane_storage/write.hpp"
#include "quorvane_support/faults.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/join/join_sliced.hpp"
#include "quorvane_sync/engine/materialise.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "join/join_merged_view.hpp"
#include "migrate/migrate_sliced_writers.hpp"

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

// The lists and the clock on the writer, in one short turn; then the merged
// state on a reader, record by record, holding only what the steps and the
// carried deletions need of it. A write between the two turns is someone
// else's to the slices (the start is taken before it).
SyncResult<ReplayPlan> plan_replay(const LendWriter& lend, const LendReader& read,
                                   std::span<const SeedOutline> outlines, SlicedWriters& writers) {
    ReplayPlan plan;
    std::vector<backup::CarriedDeletion> carried;
    std::optional<DeviceId> here;
    std::uint64_t clock_ms = 0;
    QV_TRY_VOID(lend([&](engine::Engine& engine, quorvane_storage::Connection& conn) -> SyncResult<void> {
        plan.kept = QV_TRY(store::kept::ids(conn));
        carried = QV_TRY(backup::waiting_carried_deletions(conn));
        const SeedingStart start = QV_TRY(seeding_start(engine, conn));
        writers.started_at = start.clock;
        writers.after_last_slice = start.mark;
        here = engine.clock().device();
        clock_ms = physical_of(engine.clock().last());
        return {};
    }));
    std::set<RecordKey> seed_keys;
    for (const auto& outline : outlines)
        if (outline.key) seed_keys.insert(*outline.key);
    std::set<RecordKey> carried_keys;
    for (const auto& deletion : carried) carried_keys.insert(RecordKey{deletion.id, deletion.doc});
    MergedView merged;
    QV_TRY_VOID(read([&](quorvane_storage::Connection& reader) -> SyncResult<void> {
        merged = QV_TRY(read_merged_view(reader, seed_keys, carried_keys, clock_ms));
        return {};
    }));
    plan.steps = reconcile(outlines, merged.newest);
    for (auto& step : plan.steps) {
        if (step.doc.is_category() && merged.newest.contains(RecordKey{step.id, step.doc})) {
            step.kind = ReplayKind::Skip;
        }
    }
    plan.carried = plan_carried_deletions(carried, merged.whole, seed_keys, *here);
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

// The carried deletions the plan applies, in the mutation of the last slice:
// a record someone else wrote since the replay began holds its deletion back.
SyncResult<void> remove_carried(engine::Mutation& mutation, quorvane_storage::Connection& conn,
                                const ReplayPlan& plan, SlicedWriters& writers, std::vector<RecordKey>& removed,
                                CarriedReport& carried) {
    for (const auto& key : plan.carried.planned) {
        if (QV_TRY(writers.written_by_others(conn, key))) {
            ++carried.held_back;
        } else if (QV_TRY(mutation.remove_at(key.doc, key.id, std::nullopt))) {
            removed.push_back(key);
        }
    }
    return {};
}

// The last slice's settling, once every kept note is shown as merged: the
// keep list taken, the applied deletions counted and the carried list
// dropped.
SyncResult<void> settle(quorvane_storage::Connection& conn, std::span<const RecordKey> removed,
                        CarriedReport& carried) {
    (void)QV_TRY(store::kept::take(conn));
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

// Where the slices stand: the next step to replay, the next kept note to
// show as merged, and whether the last slice has settled.
struct Progress {
    std::size_t next = 0;
    std::size_t shown = 0;
    bool settled = false;
};

// What one slice writes, counted once it stands.
struct SliceDone {
    Progress at;
    ReplayReport report;
    CarriedReport carried;
};

// One slice inside its write transaction, while it has room (the events
// and the time of the limits): the steps replayed; once every step is, the
// kept notes shown as merged; once every one is, the carried deletions
// applied and the replay settled.
SyncResult<void> write_slice(engine::Engine& engine, quorvane_storage::Connection& inside, const ReplayPlan& plan,
                             const Bodies& bodies, SlicedWriters& writers, quorvane_storage::domain::Timestamp now,
                             const SliceLimits& limits, SteadyClock::time_point began, SliceDone& done) {
    QV_TRY(backup::admit(inside, *engine.session()));
    const auto& steps = plan.steps;
    const std::size_t per_slice = std::max<std::size_t>(limits.events, 1);
    std::size_t written = 0;
    const auto room = [&] {
        return written < per_slice && (written == 0 || SteadyClock::now() - began < limits.budget);
    };
    Progress& at = done.at;
    // With no kept notes to show, the slice that replays the last step settles.
    const auto settles_with_the_steps = [&] { return at.next == steps.size() && plan.kept.empty(); };
    std::vector<RecordKey> removed;
    if (at.next < steps.size()) {
        QV_TRY_VOID(engine.mutate_in(inside, now, [&](engine::Mutation& mutation) -> SyncResult<void> {
            for (; at.next < steps.size() && room(); ++at.next, ++written)
                QV_TRY_VOID(replay_step(mutation, inside, steps[at.next], bodies, writers, done.report));
            if (!settles_with_the_steps()) return {};
            return remove_carried(mutation, inside, plan, writers, removed, done.carried);
        }));
        if (!settles_with_the_steps()) return {};
    } else {
        for (; at.shown < plan.kept.size() && room(); ++at.shown, ++written)
            QV_TRY_VOID(engine::show_merged(inside, std::span(&plan.kept[at.shown], 1), now));
        if (at.shown < plan.kept.size()) return {};
        QV_TRY_VOID(engine.mutate_in(inside, now, [&](engine::Mutation& mutation) {
            return remove_carried(mutation, inside, plan, writers, removed, done.carried);
        }));
    }
    QV_TRY_VOID(settle(inside, removed, done.carried));
    at.settled = true;
    return {};
}

}  // namespace

SyncResult<StashReplayed> replay_join_sliced(const LendWriter& lend, const LendReader& read, const SeedWindows& held,
                                             quorvane_storage::domain::Timestamp now, SliceLimits limits) {
    SlicedWriters writers;
    const ReplayPlan plan = QV_TRY(plan_replay(lend, read, held.outlines, writers));
    const std::vector<ReplayStep>& steps = plan.steps;
    const std::size_t per_slice = std::max<std::size_t>(limits.events, 1);
    StashReplayed replayed;
    replayed.carried.held_back = plan.carried.held_back;
    Bodies bodies;
    Progress at;
    while (!at.settled) {
        const auto wanted = wanted_from(steps, at.next, per_slice, bodies);
        if (!wanted.empty()) QV_TRY_VOID(held.read(held.outlines, wanted, bodies));
        SteadyClock::duration took{};
        const auto slice = [&](engine::Engine& engine, quorvane_storage::Connection& conn) -> SyncResult<void> {
            const auto began = SteadyClock::now();
            QV_TRY_VOID(writers.look(conn));
            SliceDone done{at, {}, {}};
            QV_TRY_VOID(quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) -> SyncResult<void> {
                return write_slice(engine, inside, plan, bodies, writers, now, limits, began, done);
            }));
            // Counted once the slice stands: a failed one fails the call.
            for (std::size_t step = at.next; step < done.at.next; ++step) bodies.erase(steps[step].seed);
            add_to(replayed.replay, done.report);
            replayed.carried.applied += done.carried.applied;
            replayed.carried.held_back += done.carried.held_back;
            at = done.at;
            writers.after_last_slice = QV_TRY(quorvane_storage::write_marks::now(conn));
            took = SteadyClock::now() - began;
            return {};
        };
        QV_TRY_VOID(lend(slice));
        (void)quorvane_support::faults::point("join.slice_committed");
        if (!at.settled) rest_after_slice(took, limits);
    }
    return replayed;
}

}  // namespace quorvane_sync::migrate
