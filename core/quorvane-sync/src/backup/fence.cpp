/*
 * Wraps a relay so that each operation first checks that the admitted session still holds the
 * cell. If it does, the call goes to the inner relay with its arguments unchanged; if not, it
 * fails at once. The first refusal is kept in shared state under a lock, and the fenced helper
 * reads it after the work to replace the work's result.
 */
#include "backup/fence.hpp"

namespace quorvane_sync::backup::fence {

namespace {

// Callers in the work see an ordinary relay error; the actual reason stays in refusal_.
relay::RelayError fence_refused() { return relay::RelayError::of(relay::RelayError::Kind::Unauthorized); }

}  // namespace

FencedRelay::FencedRelay(const relay::SyncRelay& inner, std::shared_ptr<SessionCell> cell, Session session)
    : session_(std::move(session)), inner_(inner), cell_(std::move(cell)) {}

// The lock covers both the question and the record, so concurrent calls agree on one refusal. If A
// was admitted, one call sees B and A is back before the next, that next call is refused too.
bool FencedRelay::pass() const {
    std::lock_guard hold(lock_);
    if (!refusal_) refusal_ = SessionCell::check_holder(*cell_, session_);
    return !refusal_;
}

// Reports what pass has recorded and does not ask the cell, so a change that no call has noticed
// gives no refusal.
std::optional<BackupRefusal> FencedRelay::refusal() const {
    std::lock_guard hold(lock_);
    return refusal_;
}

relay::RelayResult<std::uint64_t> FencedRelay::push(const relay::PushRequest& request) const {
    // The fence's lock is released before the inner call, so a slow request does not hold up other
    // threads. A change during the request is noticed at the next call.
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.push(request);
}

relay::RelayResult<std::uint64_t> FencedRelay::push_meanwhile(const relay::PushRequest& request,
                                                              const std::function<void()>& meanwhile) const {
    if (!pass()) {
        // The callback runs on the refused path as well, so work the caller placed in it is not
        // skipped.
        meanwhile();
        return quorvane_support::fail(fence_refused());
    }
    return inner_.push_meanwhile(request, meanwhile);
}

relay::RelayResult<relay::PullResponse> FencedRelay::pull(const relay::PullRequest& request) const {
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.pull(request);
}

relay::RelayResult<std::vector<relay::StagedChunk>> FencedRelay::staged_snapshot_chunks(
    std::uint64_t expect_generation) const {
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.staged_snapshot_chunks(expect_generation);
}

relay::RelayResult<void> FencedRelay::put_snapshot_chunk(std::uint64_t expect_generation,
                                                         const relay::SealedSnapshotChunk& chunk) const {
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.put_snapshot_chunk(expect_generation, chunk);
}

// Checked anew after the chunks: if the holder changes midway through an upload, chunks may
// already be stored, but this fence will not commit them.
relay::RelayResult<std::uint64_t> FencedRelay::commit_snapshot(const relay::CommitSnapshotRequest& request) const {
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.commit_snapshot(request);
}

relay::RelayResult<std::optional<relay::RelayManifest>> FencedRelay::fetch_snapshot_manifest() const {
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.fetch_snapshot_manifest();
}

relay::RelayResult<relay::SealedSnapshotChunk> FencedRelay::fetch_snapshot_chunk(std::uint64_t generation,
                                                                                 std::uint32_t index) const {
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.fetch_snapshot_chunk(generation, index);
}

relay::RelayResult<std::optional<relay::SealedKeyset>> FencedRelay::fetch_keyset() const {
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.fetch_keyset();
}

relay::RelayResult<std::uint64_t> FencedRelay::put_keyset(const relay::SealedKeyset& keyset,
                                                          std::uint64_t expect_generation) const {
    // Refusal gives Unauthorized, not GenerationConflict, so a retry loop that repeats on
    // conflicts ends here.
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.put_keyset(keyset, expect_generation);
}

relay::RelayResult<relay::RelayDeviceId> FencedRelay::register_device(std::span<const std::uint8_t> sealed_label) const {
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.register_device(sealed_label);
}

relay::RelayResult<std::vector<relay::RelayDevice>> FencedRelay::devices() const {
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.devices();
}

relay::RelayResult<relay::Removed> FencedRelay::remove_device(const relay::RelayDeviceId& device) const {
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.remove_device(device);
}

relay::RelayResult<relay::RelayState> FencedRelay::state() const {
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.state();
}

relay::RelayResult<void> FencedRelay::post_event(std::span<const std::uint8_t> sealed_event) const {
    // Since this is not Unsupported, a refused post leaves the event owed and does not switch
    // events off for the engine.
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.post_event(sealed_event);
}

relay::RelayResult<std::vector<relay::Bytes>> FencedRelay::events() const {
    if (!pass()) return quorvane_support::fail(fence_refused());
    return inner_.events();
}

}  // namespace quorvane_sync::backup::fence
