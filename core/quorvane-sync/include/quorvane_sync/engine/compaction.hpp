// Whether this device should compact the account's relay log now: the
// refusals that protect data (ops still waiting here, a pushed delete not yet
// read back, the month after a merge back, a snapshot generation this device
// has not caught up with), the relay's threshold, and a cooldown of six hours
// plus a per-notebook jitter between attempts, so that devices of one account
// do not all compact at once.
//
//   auto inputs = compaction::inputs_from_local(conn, relay_state, false, marks, now);
//   if (inputs && compaction::decide(*inputs).is(CompactDecision::Kind::Compact)) {
//       relay::compact_once(engine, conn, relay, key);   // snapshot_upload.hpp
//   }
//
// The marks are the caller's to keep between runs; nothing here writes.
#pragma once

#include <cstdint>
#include <optional>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/wire/records.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::compaction {

using quorvane_storage::domain::Timestamp;

// The wait after an attempt before the jitter: six hours.
inline constexpr std::int64_t kCooldownSeconds = 21'600;

// Two recorded attempts, kept by the caller.
struct CompactionMarks {
    std::uint64_t seed = 0;  // fixed once per notebook, never 0 there
    std::optional<Timestamp> attempt_a;
    std::optional<Timestamp> attempt_b;
    // A compaction owed right after a seed or a bootstrap that could not run
    // then (its outbox not yet drained): tried as such by the next
    // caught-up pass, without the cooldown, until a try reaches the relay.
    bool first_owed = false;

    // The later of the two; none when neither is recorded.
    std::optional<Timestamp> last_attempt_at() const;

    friend bool operator==(const CompactionMarks&, const CompactionMarks&) = default;
};

// Whole minutes from 0 to 59, the same for a seed on every device.
std::uint64_t jitter_minutes(std::uint64_t seed) noexcept;

// The instant before which no scheduled compaction starts after `last`; the
// latest representable instant when the sum leaves the range.
Timestamp cooldown_ready_at(Timestamp last, std::uint64_t seed) noexcept;

struct CompactionInputs {
    CompactionMarks marks;
    std::uint64_t op_count = 0;          // the relay's
    std::uint64_t compact_at = 0;        // the relay's threshold
    std::uint64_t relay_generation = 0;  // the relay's snapshot generation
    std::uint64_t local_generation = 0;  // the notebook's
    std::uint64_t outbox = 0;            // ops waiting here
    std::uint64_t records = 0;           // synced records held here
    Timestamp now{};
    bool right_after_seed = false;  // just seeded into the account or bootstrapped
    bool delete_above_cursor = false;
    bool restore_held = false;
};

// Reads the notebook's side of the inputs. NotInstalled without a sync state
// row; every other read's failure as it is.
quorvane_support::Result<CompactionInputs, SyncError> inputs_from_local(quorvane_storage::Connection& conn,
                                                                        const relay::RelayState& relay,
                                                                        bool right_after_seed,
                                                                        const CompactionMarks& marks, Timestamp now);

struct CompactDecision {
    enum class Kind {
        Compact,
        BelowThreshold,
        TooFewOps,
        OutboxNotDrained,
        DeleteNotPulledBack,
        RestoreHeld,
        GenerationMismatch,
        CoolingDown,
    };
    Kind kind = Kind::Compact;
    std::optional<Timestamp> until;  // CoolingDown: when the wait ends

    bool is(Kind k) const noexcept { return kind == k; }
    friend bool operator==(const CompactDecision&, const CompactDecision&) = default;
};

// The first rule that applies: the refusals that protect data, then the
// generation, then (unless right after a seed) the threshold, the share of
// ops to records and the cooldown. No I/O.
CompactDecision decide(const CompactionInputs& inputs) noexcept;

}  // namespace quorvane_sync::compaction
