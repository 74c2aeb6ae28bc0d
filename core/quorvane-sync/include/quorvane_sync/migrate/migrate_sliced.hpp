// The first seeding of a large notebook without holding its writer: the
// seeds' events go in, in order, in slices that each take the writer for
// one short write transaction and give it back, so a note saved in the
// window waits for at most one slice.
//
//   const auto start = QV_TRY(seeding_start(engine, writer));  // on the writer
//   auto seeds = ...;                                          // on a reader
//   auto report = QV_TRY(import_records_sliced(lend, seeds, now, start));
//
// What the window writes between slices stands. The seeder leaves alone
// every record whose sync metadata holds a write it did not make itself: a
// note saved, deleted or created through the engine while the seeding runs
// is already an op of its own, so it is neither lost (its later state is
// never written over by the older seed) nor seeded twice.
//
// A seeding cut short (a crash, a failed slice, a sign-out between slices)
// keeps the slices it committed; the caller keeps the seeds (the join
// stash) until the call answers, and the join's reconcile finishes from
// there: what committed reads as already on the account, the rest is sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/write_marks.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/migrate/migrate.hpp"
#include "quorvane_sync/seed_record.hpp"

namespace quorvane_sync::migrate {

// One slice's turn: `body` runs with the engine and the writer connection,
// outside any transaction; the lender answers what the body answered (or
// why it could not lend, e.g. no engine installed any more).
using SliceBody = std::function<SyncResult<void>(engine::Engine&, quorvane_storage::Connection&)>;
using LendWriter = std::function<SyncResult<void>(const SliceBody&)>;

struct SliceLimits {
    std::size_t events = 1'000;             // the most events one slice writes
    // A slice stops once it has run this long; its commit (and the WAL
    // checkpoint it may run) comes on top, so the budget is well under the
    // second a sync step may hold the writer.
    std::chrono::milliseconds budget{60};
    // After each slice the seeder stays off the writer for this share of
    // the slice's own time (at least a millisecond): a lock that is not
    // fair would otherwise go straight back to the seeder, and a save
    // waiting for it could wait out the whole seeding.
    double rest_share = 0.1;
};

// Where a seeding starts from, taken on the writer before the seeds are
// read: the engine's clock (every write after it that the seeder did not
// make is someone else's) and the writer's write mark (a write between the
// read and the first slice shows in it).
struct SeedingStart {
    Hlc clock = 0;
    quorvane_storage::write_marks::WriteMark mark;
    // When not 0: the notebook's clock stands at or above it from the start
    // on, so the seeding's ops are stamped below it on a clock of their own,
    // at the records' times, whatever is saved meanwhile.
    Hlc ceiling = 0;
};
SyncResult<SeedingStart> seeding_start(const engine::Engine& engine, quorvane_storage::Connection& writer);
// The same for a seeding at `now` whose ops keep the records' own times: the
// notebook's clock is raised past now first (and saved), which sets the
// ceiling.
SyncResult<SeedingStart> seeding_start(engine::Engine& engine, quorvane_storage::Connection& writer, Timestamp now);

// `import_records` in slices: each slice is admitted (a sign-out between
// slices stops the seeding), the first drops the carried deletions, the
// last raises the clock to now; each commits on its own.
SyncResult<SeedReport> import_records_sliced(const LendWriter& lend, std::span<const SeedRecord> seeds,
                                             Timestamp now, const SeedingStart& start, SliceLimits limits = {});

// What a seed's events are made of, without its body: the record it stands
// for (none for a seed that is skipped, reported under `skipped_name`) and
// the times it was created and last changed.
struct SeedOutline {
    std::optional<RecordKey> key;
    Timestamp record_created_at{};
    Timestamp record_updated_at{};
    std::string skipped_name;
    friend bool operator==(const SeedOutline&, const SeedOutline&) = default;
};
SeedOutline outline_of(const SeedRecord& seed);

// `import_events` from the seeds' outlines alone: the same events in the
// same order.
std::vector<Event> import_events(std::span<const SeedOutline> seeds, Timestamp now, const OnTheAccountMap& on_account,
                                 const Floors& floors, SeedReport& report);

// Seeds whose bodies are read a window at a time: every seed's outline is
// known up front (the events are ordered from those alone), and a body is
// read just before the slice that needs it, outside the writer, and let go
// once the seed's last event is written. A note created and changed later
// keeps the body its first event read until its second, so both of its ops
// carry the same values.
struct SeedWindows {
    std::vector<SeedOutline> outlines;
    // The bodies of the seeds at `positions` (ascending, no repeats) into
    // `into`, keyed by position; a seed whose row is no longer there is
    // left out (nothing is seeded for it).
    std::function<SyncResult<void>(std::span<const SeedOutline> outlines, std::span<const std::size_t> positions,
                                   std::map<std::size_t, SeedRecord>& into)>
        read;
    // Which seeds' bodies `read` takes from the notebook's own rows, as they
    // stand when read (empty: none does). The slices then leave such a row
    // as it is without reading it back, when their save would write it
    // alike: a row the window changes meanwhile is changed through the
    // engine, and its record is left alone.
    std::vector<bool> from_rows;
};

// The notebook's notes then its categories as `seed_records_from_store`
// reads them, in the same order, as windows over `reader`: the notes'
// times are read now (every row is decoded, so a malformed one fails here
// as it does there), their bodies as the slices come to them. The reader
// must outlive the windows.
SyncResult<SeedWindows> seed_windows_from_store(quorvane_storage::Connection& reader, Timestamp now);

// The same seeding as the list form, the seeds read a window at a time:
// the same events in the same order at the same stamping times, so the
// same ops.
SyncResult<SeedReport> import_records_sliced(const LendWriter& lend, const SeedWindows& seeds, Timestamp now,
                                             const SeedingStart& start, SliceLimits limits = {});

}  // namespace quorvane_sync::migrate
