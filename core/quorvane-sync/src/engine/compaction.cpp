/*
 * Answers whether this device should compact the log now. Facts are gathered first, by
 * inputs_from_local, from the relay's counters and the local tables; decide then turns them into a
 * verdict without touching storage, so the same inputs give the same answer. The marks supply the
 * last attempt and the seed that spreads the cooldown.
 */
#include "quorvane_sync/engine/compaction.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "quorvane_sync/wire/position.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"

namespace quorvane_sync::compaction {

namespace {

using quorvane_support::fail;
using Kind = CompactDecision::Kind;

// The first output of a SplitMix64 generator seeded with `seed`.
constexpr std::uint64_t splitmix_first(std::uint64_t seed) noexcept {
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

// The later of the two marks, or the one that is set. With neither set it is empty, which decide
// takes as no cooldown to wait for.
std::optional<Timestamp> CompactionMarks::last_attempt_at() const {
    if (attempt_a && attempt_b) return std::max(*attempt_a, *attempt_b);
    return attempt_a ? attempt_a : attempt_b;
}

// Between 0 and 59, and the same for a given seed, so the ready time does not move between calls.
std::uint64_t jitter_minutes(std::uint64_t seed) noexcept { return splitmix_first(seed) % 60; }

Timestamp cooldown_ready_at(Timestamp last, std::uint64_t seed) noexcept {
    using Micros = Timestamp::duration;
    const auto wait = std::chrono::duration_cast<Micros>(std::chrono::seconds(kCooldownSeconds) +
                                                         std::chrono::minutes(jitter_minutes(seed)));
    // Compared by subtraction because last + wait could overflow; a time too near the end
    // saturates at the maximum.
    if (last > Timestamp::max() - wait) return Timestamp::max();
    return last + wait;
}

quorvane_support::Result<CompactionInputs, SyncError> inputs_from_local(quorvane_storage::Connection& conn,
                                                                        const relay::RelayState& relay_state,
                                                                        bool right_after_seed,
                                                                        const CompactionMarks& marks, Timestamp now) {
    const auto row = QV_TRY(store::cursor::load(conn));
    if (!row) return fail(SyncError(SyncError::NotInstalled{}));
    CompactionInputs inputs;
    inputs.marks = marks;
    inputs.op_count = relay_state.op_count;
    inputs.compact_at = relay_state.compact_at;
    inputs.relay_generation = relay_state.generation;
    inputs.local_generation = static_cast<std::uint64_t>(row->generation);
    inputs.now = now;
    inputs.right_after_seed = right_after_seed;
    inputs.outbox = QV_TRY(store::outbox::len(conn));
    inputs.delete_above_cursor = QV_TRY(relay::delete_not_pulled_back(conn));
    inputs.restore_held = QV_TRY(relay::restore_held(conn));
    inputs.records = QV_TRY(store::meta::count(conn));
    return inputs;
}

// The first matching check wins. The first four hold even right after a seed; that flag skips only
// the threshold, the ratio and the cooldown. With op_count 1000, 500 records pass the ratio and
// 501 give TooFewOps. A now equal to the ready time already compacts.
CompactDecision decide(const CompactionInputs& in) noexcept {
    if (in.outbox > 0) return {Kind::OutboxNotDrained, std::nullopt};
    if (in.delete_above_cursor) return {Kind::DeleteNotPulledBack, std::nullopt};
    if (in.restore_held) return {Kind::RestoreHeld, std::nullopt};
    if (in.local_generation != in.relay_generation) return {Kind::GenerationMismatch, std::nullopt};
    if (in.right_after_seed) return {Kind::Compact, std::nullopt};
    if (in.op_count < in.compact_at) return {Kind::BelowThreshold, std::nullopt};
    // A log that is mostly one op per record gains little from a snapshot.
    if (in.records > in.op_count / 2) return {Kind::TooFewOps, std::nullopt};
    const auto last = in.marks.last_attempt_at();
    if (!last) return {Kind::Compact, std::nullopt};
    const auto ready = cooldown_ready_at(*last, in.marks.seed);
    if (in.now < ready) return {Kind::CoolingDown, ready};
    return {Kind::Compact, std::nullopt};
}

}  // namespace quorvane_sync::compaction
