// Turning notebook rows into ops: a notebook that already holds notes,
// categories and synced settings when sync is installed seeds them, each at
// times close to when it was really created and last changed, so the other
// devices receive a faithful history. The join works with the same pieces:
// `reconcile` decides per seed whether the account already holds something as
// new, `replay_with` sends the seeds that must go.
//
//   auto seeds = QV_TRY(seed_records_from_store(conn, now));
//   for (const auto& setting : settings) seeds.push_back(setting.record());
//   auto report = QV_TRY(import_records(engine, conn, seeds, now));
//
// A seed that does not stand for a synced record (a setting that is not
// synced, or has a value of the wrong kind) is never a failure: it is counted
// as skipped and named in the report, and the rest go on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/seed_record.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::migrate {

// A note the account already holds whose local copy is written over the
// account's by a merge into that account.
struct OnTheAccount {
    // Created, or CreatedWithBase with `base_hlc` as the base of the text
    // register's write.
    engine::UpsertMode::Selector selector = engine::UpsertMode::Selector::Created;
    Hlc base_hlc = 0;
    Timestamp updated_at{};  // the local change: the event's time and step time
    Timestamp floor{};       // as in the floors map
    Timestamp created_at{};  // the local creation; its ms are the mode's creation time

    friend bool operator==(const OnTheAccount&, const OnTheAccount&) = default;
};

using OnTheAccountMap = std::map<RecordId, OnTheAccount>;
// For a record the account already holds: the latest time its ops may be
// stamped at, even when that lies after now.
using Floors = std::map<RecordKey, Timestamp>;
// A deletion to send again, at (or just below) the stamp it had.
using Resend = std::tuple<DocType, RecordId, Stamp>;

// A seed the import could not read as a synced record.
struct SkippedSeed {
    std::size_t seed = 0;  // position in the input list
    std::string name;      // the setting name, or the record id
    friend bool operator==(const SkippedSeed&, const SkippedSeed&) = default;
};

struct SeedReport {
    std::optional<Stamp> last_stamp;  // of the last op emitted
    std::uint64_t seeded = 0;         // seeds that had a key
    std::uint64_t ops = 0;            // upserts and re-sent deletions that emitted an op
    std::uint64_t skipped = 0;        // seeds without a key
    std::vector<SkippedSeed> skipped_seeds;  // the same, in input order
    friend bool operator==(const SeedReport&, const SeedReport&) = default;
};

// One timed step of an import.
struct Event {
    RecordId id;
    std::uint64_t at_ms = 0;
    std::uint8_t doc_code = 0;
    std::uint8_t later = 0;  // 0 the creation, 1 the later change (and an account note)
    std::size_t seed = 0;
    const OnTheAccount* account = nullptr;  // for an account note
    Timestamp step_time{};                  // what the stamping time derives from
    // The later of the seed's floor and now; when present it takes the place
    // of now as the latest time the event may be stamped at.
    std::optional<Timestamp> floor;
};

// The events of `seeds`, sorted by ms, doc code, record id (bytewise), then
// `later`; counts seeded and skipped seeds into `report`.
std::vector<Event> import_events(std::span<const SeedRecord> seeds, Timestamp now, const OnTheAccountMap& on_account,
                                 const Floors& floors, SeedReport& report);

// A deletion to re-send, at the clock value it goes out with.
struct ResendAt {
    Hlc hlc = 0;
    DocType doc;
    RecordId id;
    friend bool operator==(const ResendAt&, const ResendAt&) = default;
};

// The resend list at the values it is sent with: each just below its stamp
// when this device's id sorts at or after the stamp's, capped at now, then
// sorted and spread so that values above 0 strictly increase.
std::vector<ResendAt> resend_at(std::span<const Resend> resend, const DeviceId& device, Timestamp now);

// The notebook's notes, then its categories, as seeds (settings are never
// read here; they come in as SettingSeed values). A row that does not read
// fails with Corrupt "entry row is malformed" or "category row is malformed".
SyncResult<std::vector<SeedRecord>> seed_records_from_store(quorvane_storage::Connection& conn, Timestamp now);
// The same seeds in the same order, each note with its id and times alone
// (for a caller that reads a note's text again when it comes to it), its
// categories whole. Only a note's id and times are read: a row whose id or
// times do not parse fails Corrupt "entry row is malformed", damage
// elsewhere in it is not seen.
SyncResult<std::vector<SeedRecord>> timed_seeds_from_store(quorvane_storage::Connection& conn, Timestamp now);

// The first seeding, in one write transaction of its own: admission, the
// carried deletions dropped, then `import_records_in` with nothing on the
// account.
SyncResult<SeedReport> import_records(engine::Engine& engine, quorvane_storage::Connection& conn,
                                      std::span<const SeedRecord> seeds, Timestamp now);

// Seeds inside the caller's open transaction (refused outside one), as one
// engine mutation at `now`; the clock is raised to now and saved even when
// there is nothing to seed. Any failing step fails the whole import.
SyncResult<SeedReport> import_records_in(engine::Engine& engine, quorvane_storage::Connection& conn,
                                         std::span<const SeedRecord> seeds, Timestamp now,
                                         const OnTheAccountMap& on_account, const Floors& floors,
                                         std::span<const Resend> resend);

enum class ReplayKind : std::uint8_t {
    Absent = 0,  // the account holds no record with this key
    Newer = 1,   // the local copy changed after the account's newest write
    Skip = 2,
};

struct ReplayStep {
    RecordId id;
    std::size_t seed = 0;
    DocType doc;
    ReplayKind kind = ReplayKind::Absent;
    friend bool operator==(const ReplayStep&, const ReplayStep&) = default;
};

struct ReplayReport {
    std::uint64_t added = 0;      // absent, an op was emitted
    std::uint64_t updated = 0;    // newer, an op was emitted
    std::uint64_t skipped = 0;    // skip, not replayed
    std::uint64_t unchanged = 0;  // replayed, but the save emitted no op
    friend bool operator==(const ReplayReport&, const ReplayReport&) = default;
};

// One step per seed that has a key, in input order, against the account's
// merged state.
std::vector<ReplayStep> reconcile(std::span<const SeedRecord> seeds, const State& merged);

// Saves the seed of every step that is not a skip through the mutation; the
// first failing save stops the replay with its error.
SyncResult<ReplayReport> replay_with(engine::Mutation& mutation, std::span<const SeedRecord> seeds,
                                     std::span<const ReplayStep> steps);

// Every record as stored, without the tombstones compaction would collect at
// floor 0, with the text conflict copies. Reads only.
SyncResult<State> merged_state(const engine::Engine& engine, quorvane_storage::Connection& conn);

}  // namespace quorvane_sync::migrate
