// The relay a move's commit and landing talk through: every call first
// reads the run's stop flag and, once it is up, answers Transport "stopped"
// without reaching the relay, so a stop takes effect at the next call.
#pragma once

#include "quorvane_sync/relay.hpp"
#include "sync_client/hub/flag.hpp"

namespace quorvane::sync_client::moves {

// Carried as the text of the error a refused call returns, which marks it as a stop for code that
// has just the error in hand.
inline constexpr const char* kStoppedCall = "stopped";

// Can be passed wherever a SyncRelay is taken by reference, so the code that talks to the relay
// needs no stop checks of its own between calls. It does need to give up on an error, or it would
// go on collecting refusals.
class StoppableRelay final : public quorvane_sync::relay::SyncRelay {
public:
    // `inner` must outlive the wrapper.
    StoppableRelay(const quorvane_sync::relay::SyncRelay& inner, Flag stop) : inner_(inner), stop_(std::move(stop)) {}

    // An operation added to SyncRelay needs an override here too: a pure virtual would leave this
    // class abstract, and one with a default body would run without the stop check.
    quorvane_sync::relay::RelayResult<std::uint64_t> push(const quorvane_sync::relay::PushRequest& request) const override;
    // Reads are refused like writes, so a loop pulling page after page also ends at its next call.
    quorvane_sync::relay::RelayResult<quorvane_sync::relay::PullResponse> pull(
        const quorvane_sync::relay::PullRequest& request) const override;
    quorvane_sync::relay::RelayResult<std::vector<quorvane_sync::relay::StagedChunk>> staged_snapshot_chunks(
        std::uint64_t expect_generation) const override;
    quorvane_sync::relay::RelayResult<void> put_snapshot_chunk(
        std::uint64_t expect_generation, const quorvane_sync::relay::SealedSnapshotChunk& chunk) const override;
    quorvane_sync::relay::RelayResult<std::uint64_t> commit_snapshot(
        const quorvane_sync::relay::CommitSnapshotRequest& request) const override;
    quorvane_sync::relay::RelayResult<std::optional<quorvane_sync::relay::RelayManifest>> fetch_snapshot_manifest()
        const override;
    quorvane_sync::relay::RelayResult<quorvane_sync::relay::SealedSnapshotChunk> fetch_snapshot_chunk(
        std::uint64_t generation, std::uint32_t index) const override;
    quorvane_sync::relay::RelayResult<std::optional<quorvane_sync::relay::SealedKeyset>> fetch_keyset() const override;
    quorvane_sync::relay::RelayResult<std::uint64_t> put_keyset(const quorvane_sync::relay::SealedKeyset& keyset,
                                                                std::uint64_t expect_generation) const override;
    quorvane_sync::relay::RelayResult<quorvane_sync::relay::RelayDeviceId> register_device(
        std::span<const std::uint8_t> sealed_label) const override;
    quorvane_sync::relay::RelayResult<std::vector<quorvane_sync::relay::RelayDevice>> devices() const override;
    quorvane_sync::relay::RelayResult<quorvane_sync::relay::Removed> remove_device(const quorvane_sync::relay::RelayDeviceId& device) const override;
    quorvane_sync::relay::RelayResult<quorvane_sync::relay::RelayState> state() const override;
    quorvane_sync::relay::RelayResult<void> post_event(std::span<const std::uint8_t> sealed_event) const override;
    quorvane_sync::relay::RelayResult<std::vector<quorvane_sync::relay::Bytes>> events() const override;

private:
    // Asked anew in each call, so if the flag is lowered again, later calls reach the relay.
    bool raised() const;
    // Held by reference and not owned: a temporary passed to the constructor would dangle after
    // that statement, so give the wrapped relay a name first.
    const quorvane_sync::relay::SyncRelay& inner_;
    // The handle is kept, not the value it had at construction, so a flag raised after the wrapper
    // was made still counts.
    Flag stop_;
};

}  // namespace quorvane::sync_client::moves
