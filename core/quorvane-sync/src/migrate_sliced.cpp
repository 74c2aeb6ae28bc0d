// Seeding in slices: the events of `import_records`, in the same order and
// at the same stamping times, written a slice per write transaction.
#include "quorvane_sync/migrate_sliced.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "quorvane_storage/deferred_log_sync.hpp"
#include "quorvane_storage/wide_cache.hpp"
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

SyncResult<SeedingStart> seeding_start(engine::Engine& engine, quorvane_storage::Connection& writer, Timestamp now) {
    const Hlc clock = engine.clock().last();
    const std::uint64_t past_now = seed_ms(now) + 1;
    QV_TRY_VOID(engine.mutate(writer, now, [&](engine::Mutation& mutation) -> SyncResult<void> {
        mutation.raise_clock_to(past_now);
        return {};
    }));
    return SeedingStart{clock, QV_TRY(quorvane_storage::write_marks::now(writer)),
                        std::max(clock + 1, Hlc{past_now} << 16)};
}

SyncResult<SeedReport> import_records_sliced(const LendWriter& lend, std::span<const SeedRecord> seeds,
                                             Timestamp now, const SeedingStart& start, SliceLimits limits) {
    SeedWindows windows;
    windows.outlines.reserve(seeds.size());
    for (const SeedRecord& seed : seeds) windows.outlines.push_back(outline_of(seed));
    windows.read = [seeds](std::span<const SeedOutline>, std::span<const std::size_t> positions,
                           std::map<std::size_t, SeedRecord>& into) -> SyncResult<void> {
        for (const std::size_t at : positions) into.emplace(at, seeds[at]);
        return {};
    };
    return import_records_sliced(lend, windows, now, start, limits);
}

SyncResult<SeedReport> import_records_sliced(const LendWriter& lend, const SeedWindows& seeds, Timestamp now,
                                             const SeedingStart& start, SliceLimits limits) {
    SeedReport report;
    const std::span<const SeedOutline> outlines(seeds.outlines);
    const std::vector<Event> events = import_events(outlines, now, {}, {}, report);
    const std::size_t per_slice = std::max<std::size_t>(limits.events, 1);
    // How many of each seed's events are still to be written: its body goes
    // once the count reaches 0.
    std::vector<std::uint8_t> to_come(outlines.size(), 0);
    // Where each seed's last event stands: a note's row is written by that
    // one alone, and left as the notebook holds it before.
    std::vector<std::size_t> last_event(outlines.size(), 0);
    for (std::size_t at = 0; at < events.size(); ++at) {
        ++to_come[events[at].seed];
        last_event[events[at].seed] = at;
    }
    std::map<std::size_t, SeedRecord> bodies;
    SlicedWriters writers;
    writers.started_at = start.clock;
    writers.after_last_slice = start.mark;
    std::size_t next = 0;
    bool first = true;
    std::optional<HlcState> own_clock;  // made at the first slice, with the engine's device
    do {
        // The bodies the next slice may reach, read before it takes the
        // writer.
        std::vector<std::size_t> wanted;
        for (std::size_t at = next; at < events.size() && at - next < per_slice; ++at)
            if (!bodies.contains(events[at].seed)) wanted.push_back(events[at].seed);
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        if (!wanted.empty()) QV_TRY_VOID(seeds.read(outlines, wanted, bodies));

        SteadyClock::duration took{};
        const auto slice = [&](engine::Engine& engine, quorvane_storage::Connection& conn) -> SyncResult<void> {
            const auto began = SteadyClock::now();
            QV_TRY_VOID(writers.look(conn));
            std::vector<RecordKey> reached;
            for (std::size_t at = next; at < events.size() && at - next < per_slice; ++at)
                reached.push_back(*outlines[events[at].seed].key);
            // A slice's commit leaves the log's sync to later: the next
            // commit at full sync (a save between two slices, or the push,
            // which syncs the log before the relay sees an op), at the latest
            // the last slice's, synced before the seeding answers and the
            // stash goes. Lost to a power cut, the slices since the last sync
            // are as a stop between slices. The setting is back before the
            // writer is lent, so no other write commits at it.
            auto lazy = QV_TRY(quorvane_storage::DeferredLogSync::open(conn));
            // A slice writes a few megabytes of metadata, outbox and held
            // rows: with the wide cache none of it is spilled to the log
            // before its commit. The connection's own size is back before
            // the writer is lent.
            const auto wide = QV_TRY(quorvane_storage::WideCache::open(conn));
            QV_TRY_VOID(quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) -> SyncResult<void> {
                QV_TRY(backup::admit(inside, *engine.session()));
                std::vector<RecordKey> read;
                State stored = QV_TRY(writers.decide(inside, reached, read));
                if (first) QV_TRY_VOID(backup::drop_carried_deletions(inside));
                // A failing slice fails the whole call, so the counts and
                // marks are kept as they go.
                std::size_t at = next;
                QV_TRY_VOID(engine.mutate_in(inside, now, [&](engine::Mutation& mutation) -> SyncResult<void> {
                    if (start.ceiling != 0) {
                        if (!own_clock) own_clock.emplace(engine.clock().device(), start.clock);
                        mutation.stamping_on(*own_clock, start.ceiling);
                    }
                    mutation.gather_seeded_rows(per_slice);
                    mutation.known_stored(std::move(stored), read);
                    for (std::size_t written = 0; at < events.size() && written < per_slice; ++at, ++written) {
                        if (written > 0 && SteadyClock::now() - began >= limits.budget) break;
                        const Event& event = events[at];
                        const RecordKey& key = *outlines[event.seed].key;
                        const auto body = bodies.find(event.seed);
                        if (body == bodies.end()) continue;  // the row is gone
                        if (writers.decided_by_others(key)) continue;
                        mutation.stamping_exactly(std::min(now, event.step_time));
                        mutation.row_follows_later(at < last_event[event.seed]);
                        const auto stamp =
                            QV_TRY(mutation.upsert_with(key.doc, key.id, body->second.registers(), sliced_mode()));
                        if (!stamp) continue;
                        ++report.ops;
                        report.last_stamp = *stamp;
                        writers.own[key] = stamp->hlc;
                    }
                    if (at == events.size()) mutation.raise_clock_to(seed_ms(now));
                    return {};
                }));
                for (std::size_t done = next; done < at; ++done)
                    if (--to_come[events[done].seed] == 0) bodies.erase(events[done].seed);
                next = at;
                return {};
            }));
            if (next == events.size()) QV_TRY_VOID(lazy.sync_now());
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
