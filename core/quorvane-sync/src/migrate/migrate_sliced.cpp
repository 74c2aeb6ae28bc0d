// Seeding in slices: the events of `import_records`, in the same order and
// at the same stamping times, written a slice per write transaction.
#include "quorvane_sync/migrate/migrate_sliced.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <utility>

#include "quorvane_storage/deferred_log_sync.hpp"
#include "quorvane_storage/wide_cache.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_storage/write_marks.hpp"
#include "quorvane_support/faults.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "migrate/migrate_long_log.hpp"
#include "migrate/migrate_sliced_writers.hpp"

namespace quorvane_sync::migrate {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Records whose metadata a slice reads together: one grouped statement's.
constexpr std::size_t kKeysReadAtOnce = 64;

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

namespace {

// One seeding in slices: its events, how many of each seed's events are
// still to be written, the bodies read ahead of the slices that reach them,
// and the report, kept as the slices go (a failing slice fails the whole
// call).
class SlicedImport {
public:
    SlicedImport(const SeedWindows& seeds, Timestamp now, const SeedingStart& start, SliceLimits limits)
        : seeds_(seeds), outlines_(seeds.outlines), now_(now), start_(start), limits_(limits),
          per_slice_(std::max<std::size_t>(limits.events, 1)) {
        events_ = import_events(outlines_, now, {}, {}, report_);
        to_come_.assign(outlines_.size(), 0);
        last_event_.assign(outlines_.size(), 0);
        for (std::size_t at = 0; at < events_.size(); ++at) {
            ++to_come_[events_[at].seed];
            last_event_[events_[at].seed] = at;
        }
        writers_.started_at = start.clock;
        writers_.after_last_slice = start.mark;
    }

    bool done() const { return next_ == events_.size(); }
    SteadyClock::duration took() const { return took_; }
    SeedReport report() && { return std::move(report_); }

    // The bodies the next slice may reach, read before it takes the writer.
    SyncResult<void> read_ahead() {
        took_ = {};
        std::vector<std::size_t> wanted;
        for (std::size_t at = next_; at < events_.size() && at - next_ < per_slice_; ++at)
            if (!bodies_.contains(events_[at].seed)) wanted.push_back(events_[at].seed);
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        if (wanted.empty()) return {};
        QV_TRY_VOID(seeds_.read(outlines_, wanted, bodies_));
        note_rows_read(wanted);
        return {};
    }

    // The next slice on the lent writer, in one write transaction.
    SyncResult<void> slice(engine::Engine& engine, quorvane_storage::Connection& conn, bool first,
                           HeldLongLog& long_log) {
        const auto began = SteadyClock::now();
        long_log.open(conn);
        QV_TRY_VOID(writers_.look(conn));
        // A slice's commit leaves the log's sync to later: the next commit
        // at full sync (a save between two slices, or the push, which syncs
        // the log before the relay sees an op), at the latest the last
        // slice's, synced before the seeding answers and the stash goes.
        // Lost to a power cut, the slices since the last sync are as a stop
        // between slices. The setting is back before the writer is lent, so
        // no other write commits at it.
        auto lazy = QV_TRY(quorvane_storage::DeferredLogSync::open(conn));
        // A slice writes a few megabytes of metadata, outbox and held rows:
        // with the wide cache none of it is spilled to the log before its
        // commit. The connection's own size is back before the writer is
        // lent.
        const auto wide = QV_TRY(quorvane_storage::WideCache::open(conn));
        QV_TRY_VOID(quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) -> SyncResult<void> {
            return write_slice(engine, inside, first, began);
        }));
        if (done()) {
            QV_TRY_VOID(lazy.sync_now());
            long_log.end_in(conn);
        }
        writers_.after_last_slice = QV_TRY(quorvane_storage::write_marks::now(conn));
        took_ = SteadyClock::now() - began;
        return {};
    }

private:
    SyncResult<void> write_slice(engine::Engine& engine, quorvane_storage::Connection& inside, bool first,
                                 SteadyClock::time_point began) {
        QV_TRY(backup::admit(inside, *engine.session()));
        if (first) QV_TRY_VOID(backup::drop_carried_deletions(inside));
        std::size_t at = next_;
        QV_TRY_VOID(engine.mutate_in(inside, now_, [&](engine::Mutation& mutation) -> SyncResult<void> {
            if (start_.ceiling != 0) {
                if (!own_clock_) own_clock_.emplace(engine.clock().device(), start_.clock);
                mutation.stamping_on(*own_clock_, start_.ceiling);
            }
            mutation.gather_seeded_rows(per_slice_);
            if (!rows_read_.empty()) {
                mutation.rows_read([this](std::string_view id) -> const quorvane_storage::repository::Entry* {
                    const auto found = rows_read_.find(id);
                    return found == rows_read_.end() ? nullptr : found->second;
                });
            }
            QV_TRY_VOID(write_events(mutation, inside, at, began));
            if (at == events_.size()) mutation.raise_clock_to(seed_ms(now_));
            return {};
        }));
        release_written(at);
        return {};
    }

    // The slice's events from `at` on, up to its count or its time budget;
    // `at` ends past the last one written.
    SyncResult<void> write_events(engine::Mutation& mutation, quorvane_storage::Connection& inside, std::size_t& at,
                                  SteadyClock::time_point began) {
        SliceReads reads;
        for (std::size_t written = 0; at < events_.size() && written < per_slice_; ++at, ++written) {
            if (written > 0 && SteadyClock::now() - began >= limits_.budget) break;
            if (at >= reads.to) QV_TRY_VOID(read_ahead_of(mutation, inside, at, reads));
            const Event& event = events_[at];
            const RecordKey& key = *outlines_[event.seed].key;
            const auto body = bodies_.find(event.seed);
            if (body == bodies_.end()) continue;  // the row is gone
            if (writers_.decided_by_others(key)) continue;
            mutation.stamping_exactly(std::min(now_, event.step_time));
            mutation.row_follows_later(at < last_event_[event.seed]);
            const auto stamp = QV_TRY(mutation.upsert_with(key.doc, key.id, body->second.registers(), sliced_mode()));
            if (!stamp) continue;
            ++report_.ops;
            report_.last_stamp = *stamp;
            writers_.own[key] = stamp->hlc;
        }
        return {};
    }

    // The records this slice has read the metadata of, and the event up to
    // which they cover the records reached.
    struct SliceReads {
        std::set<RecordKey> keys;
        std::size_t to = 0;
    };

    // Who else wrote the records of the next events from `at` on, and their
    // stored metadata for the saves to take, read a statement's worth at a
    // time just before the first of them is written, so that a slice whose
    // budget ends it early has read no record it does not reach. Nobody else
    // writes while the slice holds the writer, and its own saves change only
    // records it read before, so each read finds what the slice's start held.
    SyncResult<void> read_ahead_of(engine::Mutation& mutation, quorvane_storage::Connection& inside, std::size_t at,
                                   SliceReads& reads) {
        const std::size_t end = std::min({events_.size(), next_ + per_slice_, at + kKeysReadAtOnce});
        std::vector<RecordKey> keys;
        for (std::size_t ahead = at; ahead < end; ++ahead) {
            const RecordKey& key = *outlines_[events_[ahead].seed].key;
            if (reads.keys.insert(key).second) keys.push_back(key);
        }
        reads.to = end;
        std::vector<RecordKey> read;
        State stored = QV_TRY(writers_.decide(inside, keys, read));
        mutation.known_stored(std::move(stored), read);
        return {};
    }

    // The bodies just read at `positions` that are the notebook's own rows,
    // noted by id while they are held.
    void note_rows_read(std::span<const std::size_t> positions) {
        if (seeds_.from_rows.empty()) return;
        for (const std::size_t at : positions) {
            if (at >= seeds_.from_rows.size() || !seeds_.from_rows[at]) continue;
            const auto body = bodies_.find(at);
            if (body == bodies_.end()) continue;
            if (const auto* entry = std::get_if<quorvane_storage::repository::Entry>(&body->second.body))
                rows_read_.emplace(std::string_view(entry->id.text()), entry);
        }
    }
    void let_go(std::size_t seed) {
        const auto body = bodies_.find(seed);
        if (body == bodies_.end()) return;
        if (const auto* entry = std::get_if<quorvane_storage::repository::Entry>(&body->second.body))
            rows_read_.erase(std::string_view(entry->id.text()));
        bodies_.erase(body);
    }

    // Counts the events before `at` as written: a seed's body goes once
    // none of its events is left.
    void release_written(std::size_t at) {
        for (std::size_t done = next_; done < at; ++done)
            if (--to_come_[events_[done].seed] == 0) let_go(events_[done].seed);
        next_ = at;
    }

    const SeedWindows& seeds_;
    const std::span<const SeedOutline> outlines_;
    const Timestamp now_;
    const SeedingStart& start_;
    const SliceLimits limits_;
    const std::size_t per_slice_;
    SeedReport report_;
    std::vector<Event> events_;
    std::vector<std::uint8_t> to_come_;
    // Where each seed's last event stands: a note's row is written by that
    // one alone, and left as the notebook holds it before.
    std::vector<std::size_t> last_event_;
    std::map<std::size_t, SeedRecord> bodies_;
    // The held bodies that are the notebook's rows, by id (a view of the
    // body's own id: a body stays put in `bodies_` while it is held).
    std::unordered_map<std::string_view, const quorvane_storage::repository::Entry*> rows_read_;
    SlicedWriters writers_;
    std::size_t next_ = 0;
    std::optional<HlcState> own_clock_;  // made at the first slice, with the engine's device
    SteadyClock::duration took_{};
};

}  // namespace

SyncResult<SeedReport> import_records_sliced(const LendWriter& lend, const SeedWindows& seeds, Timestamp now,
                                             const SeedingStart& start, SliceLimits limits) {
    SlicedImport import(seeds, now, start, limits);
    HeldLongLog long_log = seeding_long_log(lend);
    bool first = true;
    do {
        // The next slice's rows are read off the writer, so their read is
        // part of the rest the slice before owes.
        const auto took = import.took();
        const auto reading = SteadyClock::now();
        QV_TRY_VOID(import.read_ahead());
        if (!first) rest_after_slice(took, limits, SteadyClock::now() - reading);
        QV_TRY_VOID(lend([&](engine::Engine& engine, quorvane_storage::Connection& conn) {
            return import.slice(engine, conn, first, long_log);
        }));
        first = false;
        (void)quorvane_support::faults::point("seed.slice_committed");
    } while (!import.done());
    return std::move(import).report();
}

}  // namespace quorvane_sync::migrate
