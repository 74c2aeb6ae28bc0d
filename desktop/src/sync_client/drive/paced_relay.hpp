// The relay the drive's passes push through: it keeps the pushes to the
// pace the relay asked for (push_pace.hpp).
//
// A push the relay refused and left waiting (too many requests, unavailable,
// no whole answer in time, one op too large) holds every push back for the
// wait it asked (Retry-After, at most kMostAsked) or the drive loop's
// back-off for its health word, whichever is longer; the back-off grows with
// each refusal of the same kind in a row. Passes run meanwhile and read on
// to the head: only the push waits, answered the held refusal without
// reaching the relay, so that no pass, nudge or save ends the wait. A batch
// at or above a size the relay refused as too large is answered too large
// without asking, so the drain halves it to what fits.
//
//   const PacedRelay paced(relay, sync.push_pace());
//   quorvane_sync::relay::sync_once(engine, conn, paced, ...);
#pragma once

#include <chrono>
#include <cstdint>

#include "quorvane_sync/relay.hpp"
#include "sync_client/hub/push_pace.hpp"

namespace quorvane::sync_client {

// The longest wait a relay may ask for.
inline constexpr std::chrono::seconds kMostAsked{600};

// The wait a refusal asks: its Retry-After (at most kMostAsked) or the drive
// loop's back-off for its health word with `streak` refusals before it,
// whichever is longer.
std::chrono::milliseconds asked_wait(const quorvane_sync::relay::RelayError& refusal, std::uint32_t streak,
                                     std::chrono::system_clock::time_point wall);

// A relay whose pushes keep to a PushPace; every other call passes through.
class PacedRelay final : public quorvane_sync::relay::SyncRelay {
public:
    using SteadyNow = std::chrono::steady_clock::time_point (*)();
    using WallNow = std::chrono::system_clock::time_point (*)();
    // `inner` and `pace` must outlive the wrapper.
    PacedRelay(const quorvane_sync::relay::SyncRelay& inner, PushPace& pace,
               SteadyNow steady = &std::chrono::steady_clock::now, WallNow wall = &std::chrono::system_clock::now)
        : inner_(inner), pace_(pace), steady_(steady), wall_(wall) {}

    quorvane_sync::relay::RelayResult<std::uint64_t> push(const quorvane_sync::relay::PushRequest& request) const override;
    quorvane_sync::relay::RelayResult<quorvane_sync::relay::PullResponse> pull(
        const quorvane_sync::relay::PullRequest& request) const override {
        return inner_.pull(request);
    }
    quorvane_sync::relay::RelayResult<std::vector<quorvane_sync::relay::StagedChunk>> staged_snapshot_chunks(
        std::uint64_t expect_generation) const override {
        return inner_.staged_snapshot_chunks(expect_generation);
    }
    quorvane_sync::relay::RelayResult<void> put_snapshot_chunk(
        std::uint64_t expect_generation, const quorvane_sync::relay::SealedSnapshotChunk& chunk) const override {
        return inner_.put_snapshot_chunk(expect_generation, chunk);
    }
    quorvane_sync::relay::RelayResult<std::uint64_t> commit_snapshot(
        const quorvane_sync::relay::CommitSnapshotRequest& request) const override {
        return inner_.commit_snapshot(request);
    }
    quorvane_sync::relay::RelayResult<std::optional<quorvane_sync::relay::RelayManifest>> fetch_snapshot_manifest()
        const override {
        return inner_.fetch_snapshot_manifest();
    }
    quorvane_sync::relay::RelayResult<quorvane_sync::relay::SealedSnapshotChunk> fetch_snapshot_chunk(
        std::uint64_t generation, std::uint32_t index) const override {
        return inner_.fetch_snapshot_chunk(generation, index);
    }
    quorvane_sync::relay::RelayResult<std::optional<quorvane_sync::relay::SealedKeyset>> fetch_keyset() const override {
        return inner_.fetch_keyset();
    }
    quorvane_sync::relay::RelayResult<std::uint64_t> put_keyset(const quorvane_sync::relay::SealedKeyset& keyset,
                                                                std::uint64_t expect_generation) const override {
        return inner_.put_keyset(keyset, expect_generation);
    }
    quorvane_sync::relay::RelayResult<quorvane_sync::relay::RelayDeviceId> register_device(
        std::span<const std::uint8_t> sealed_label) const override {
        return inner_.register_device(sealed_label);
    }
    quorvane_sync::relay::RelayResult<std::vector<quorvane_sync::relay::RelayDevice>> devices() const override {
        return inner_.devices();
    }
    quorvane_sync::relay::RelayResult<quorvane_sync::relay::Removed> remove_device(
        const quorvane_sync::relay::RelayDeviceId& device) const override {
        return inner_.remove_device(device);
    }
    quorvane_sync::relay::RelayResult<quorvane_sync::relay::RelayState> state() const override {
        return inner_.state();
    }
    quorvane_sync::relay::RelayResult<void> post_event(std::span<const std::uint8_t> sealed_event) const override {
        return inner_.post_event(sealed_event);
    }
    quorvane_sync::relay::RelayResult<std::vector<quorvane_sync::relay::Bytes>> events() const override {
        return inner_.events();
    }

private:
    const quorvane_sync::relay::SyncRelay& inner_;
    PushPace& pace_;
    SteadyNow steady_;
    WallNow wall_;
};

}  // namespace quorvane::sync_client
