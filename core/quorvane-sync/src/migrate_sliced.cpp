// Seeding in slices: the events of `import_records`, in the same order and
// at the same stamping times, written a slice per write transaction.
#include "quorvane_sync/migrate_sliced.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "quorvane_storage/write.hpp"
#include "quorvane_storage/write_marks.hpp"
#include "quorvane_support/faults.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/backup/carried_deletions.hpp"
#include "migrate_sliced_writers.hpp"

namespace quorvane_sync::migrate {

namespace {

using SteadyClock = std::chrono::steady_clock;

engine::UpsertMode sliced_mode() { return engine::UpsertMode::resave(); }

}  // namespace

SyncResult<SeedingStart> seeding_start(const engine::Engine& engine, quorvane_storage::Connection& writer) {
    return SeedingStart{engine.clock().last(), QV_TRY(quorvane_storage::write_marks::now(writer))};
}

SyncResult<SeedReport> import_records_sliced(const LendWriter& lend, std::span<const SeedRecord> seeds,
                                             Timestamp now, const SeedingStart& start, SliceLimits limits) {
    SeedReport report;
    const std::vector<Event> events = import_events(seeds, now, {}, {}, report);
    const std::size_t per_slice = std::max<std::size_t>(limits.events, 1);
    SlicedWriters writers;
    writers.started_at = start.clock;
    writers.after_last_slice = start.mark;
    std::size_t next = 0;
    bool first = true;
    do {
        SteadyClock::duration took{};
        const auto slice = [&](engine::Engine& engine, quorvane_storage::Connection& conn) -> SyncResult<void> {
            const auto began = SteadyClock::now();
            QV_TRY_VOID(writers.look(conn));
            QV_TRY_VOID(quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) -> SyncResult<void> {
                QV_TRY(backup::admit(inside, *engine.session()));
                if (first) QV_TRY_VOID(backup::drop_carried_deletions(inside));
                // A failing slice fails the whole call, so the counts and
                // marks are kept as they go.
                std::size_t at = next;
                QV_TRY_VOID(engine.mutate_in(inside, now, [&](engine::Mutation& mutation) -> SyncResult<void> {
                    for (std::size_t written = 0; at < events.size() && written < per_slice; ++at, ++written) {
                        if (written > 0 && SteadyClock::now() - began >= limits.budget) break;
                        const Event& event = events[at];
                        const SeedRecord& seed = seeds[event.seed];
                        const RecordKey key = *seed.key();
                        if (QV_TRY(writers.written_by_others(inside, key))) continue;
                        mutation.stamping_exactly(std::min(now, event.step_time));
                        const auto stamp = QV_TRY(mutation.upsert_with(key.doc, key.id, seed.registers(), sliced_mode()));
                        if (!stamp) continue;
                        ++report.ops;
                        report.last_stamp = *stamp;
                        writers.own[key] = stamp->hlc;
                    }
                    if (at == events.size()) mutation.raise_clock_to(seed_ms(now));
                    return {};
                }));
                next = at;
                return {};
            }));
            writers.after_last_slice = QV_TRY(quorvane_storage::write_marks::now(conn));
            took = SteadyClock::now() - began;
            return {};
        };
        QV_TRY_VOID(lend(slice));
        first = false;
        (void)quorvane_support::faults::point("seed.slice_committed");
        if (next < events.size()) rest_after_slice(took, limits);
    } while (next < events.size());
    return report;
}

}  // namespace quorvane_sync::migrate
