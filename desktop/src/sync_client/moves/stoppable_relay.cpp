/*
 * Puts a stop check in front of a wrapped relay. Each override expands the same macro: raised()
 * reads the flag, a raised flag gives back the error from stopped_call(), and otherwise the call
 * goes to inner_ with the caller's arguments and its result comes back as it is. The check is made
 * once, on entry, so a call already inside the wrapped relay isn't cut short by a flag raised
 * later. Nothing is retried or remembered between calls.
 */
#include "sync_client/moves/stoppable_relay.hpp"

namespace quorvane::sync_client::moves {

namespace wire = quorvane_sync::relay;
using quorvane_support::fail;

namespace {

// A stop has the shape of a lost connection, so code that sorts errors by kind must read the stop
// flag, or this text, to tell the two apart.
wire::RelayError stopped_call() { return wire::RelayError::transport(kStoppedCall); }

}  // namespace

// The null test comes first because it guards the load; an empty Flag counts as not raised, so the
// calls go through.
bool StoppableRelay::raised() const { return stop_ && stop_->load(std::memory_order_seq_cst); }

// Each call: the flag first, then the wrapped relay unchanged.
#define QV_STOPPABLE(call)                     \
    if (raised()) return fail(stopped_call()); \
    return inner_.call

wire::RelayResult<std::uint64_t> StoppableRelay::push(const wire::PushRequest& request) const {
    // The macro is an if followed by a separate return, so it has to be the whole body: placed
    // under an unbraced if, its return would run regardless.
    QV_STOPPABLE(push(request));
}
wire::RelayResult<wire::PullResponse> StoppableRelay::pull(const wire::PullRequest& request) const {
    QV_STOPPABLE(pull(request));
}
wire::RelayResult<std::vector<wire::StagedChunk>> StoppableRelay::staged_snapshot_chunks(
    std::uint64_t expect_generation) const {
    QV_STOPPABLE(staged_snapshot_chunks(expect_generation));
}
wire::RelayResult<void> StoppableRelay::put_snapshot_chunk(std::uint64_t expect_generation,
                                                           const wire::SealedSnapshotChunk& chunk) const {
    // The comma sits inside the call's own parentheses, so the preprocessor still sees one macro
    // argument.
    QV_STOPPABLE(put_snapshot_chunk(expect_generation, chunk));
}
wire::RelayResult<std::uint64_t> StoppableRelay::commit_snapshot(const wire::CommitSnapshotRequest& request) const {
    QV_STOPPABLE(commit_snapshot(request));
}
wire::RelayResult<std::optional<wire::RelayManifest>> StoppableRelay::fetch_snapshot_manifest() const {
    QV_STOPPABLE(fetch_snapshot_manifest());
}
wire::RelayResult<wire::SealedSnapshotChunk> StoppableRelay::fetch_snapshot_chunk(std::uint64_t generation,
                                                                                 std::uint32_t index) const {
    QV_STOPPABLE(fetch_snapshot_chunk(generation, index));
}
wire::RelayResult<std::optional<wire::SealedKeyset>> StoppableRelay::fetch_keyset() const {
    QV_STOPPABLE(fetch_keyset());
}
wire::RelayResult<std::uint64_t> StoppableRelay::put_keyset(const wire::SealedKeyset& keyset,
                                                            std::uint64_t expect_generation) const {
    QV_STOPPABLE(put_keyset(keyset, expect_generation));
}
wire::RelayResult<wire::RelayDeviceId> StoppableRelay::register_device(std::span<const std::uint8_t> sealed_label) const {
    QV_STOPPABLE(register_device(sealed_label));
}
wire::RelayResult<std::vector<wire::RelayDevice>> StoppableRelay::devices() const { QV_STOPPABLE(devices()); }
wire::RelayResult<wire::Removed> StoppableRelay::remove_device(const wire::RelayDeviceId& device) const {
    QV_STOPPABLE(remove_device(device));
}
wire::RelayResult<wire::RelayState> StoppableRelay::state() const { QV_STOPPABLE(state()); }
wire::RelayResult<void> StoppableRelay::post_event(std::span<const std::uint8_t> sealed_event) const {
    QV_STOPPABLE(post_event(sealed_event));
}
wire::RelayResult<std::vector<wire::Bytes>> StoppableRelay::events() const { QV_STOPPABLE(events()); }

#undef QV_STOPPABLE

}  // namespace quorvane::sync_client::moves
