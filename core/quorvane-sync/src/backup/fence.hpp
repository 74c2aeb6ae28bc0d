// The session fence: relay work admitted for one signed-in account stops
// reaching the relay the moment the host says someone else (or nobody) holds
// the session, and the work then ends as refused whatever it returned.
//
//   auto outcome = fence::fenced(relay, cell, admitted, [&](const fence::FencedRelay& fenced) {
//       return cycle(engine, conn, fenced);   // every relay call through `fenced`
//   });
//
// The check runs at relay calls only: a change after the work's last call is
// not seen. A refusal, once recorded, is never cleared.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/backup_refusal.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup::fence {

class FencedRelay final : public relay::SyncRelay {
public:
    // `inner` is borrowed for the fence's lifetime.
    FencedRelay(const relay::SyncRelay& inner, std::shared_ptr<SessionCell> cell, Session session);

    // True while the cell still holds the admitted session's holder. The
    // first difference seen is recorded (OtherAccount, SignedOut or
    // SessionUnknown, by what the cell holds) and every later call fails
    // without asking the cell again.
    bool pass() const;
    std::optional<BackupRefusal> refusal() const;

    // Each operation: refused, Unauthorized without reaching the inner relay;
    // otherwise the inner relay's answer unchanged.
    relay::RelayResult<std::uint64_t> push(const relay::PushRequest& request) const override;
    relay::RelayResult<std::uint64_t> push_meanwhile(const relay::PushRequest& request,
                                                     const std::function<void()>& meanwhile) const override;
    relay::RelayResult<relay::PullResponse> pull(const relay::PullRequest& request) const override;
    relay::RelayResult<std::vector<relay::StagedChunk>> staged_snapshot_chunks(
        std::uint64_t expect_generation) const override;
    relay::RelayResult<void> put_snapshot_chunk(std::uint64_t expect_generation,
                                                const relay::SealedSnapshotChunk& chunk) const override;
    relay::RelayResult<std::uint64_t> commit_snapshot(const relay::CommitSnapshotRequest& request) const override;
    relay::RelayResult<std::optional<relay::RelayManifest>> fetch_snapshot_manifest() const override;
    relay::RelayResult<relay::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t generation,
                                                                        std::uint32_t index) const override;
    relay::RelayResult<std::optional<relay::SealedKeyset>> fetch_keyset() const override;
    relay::RelayResult<std::uint64_t> put_keyset(const relay::SealedKeyset& keyset,
                                                 std::uint64_t expect_generation) const override;
    relay::RelayResult<relay::RelayDeviceId> register_device(std::span<const std::uint8_t> sealed_label) const override;
    relay::RelayResult<std::vector<relay::RelayDevice>> devices() const override;
    relay::RelayResult<relay::Removed> remove_device(const relay::RelayDeviceId& device) const override;
    relay::RelayResult<relay::RelayState> state() const override;
    relay::RelayResult<void> post_event(std::span<const std::uint8_t> sealed_event) const override;
    relay::RelayResult<std::vector<relay::Bytes>> events() const override;

private:
    Session session_;
    const relay::SyncRelay& inner_;
    std::shared_ptr<SessionCell> cell_;
    // Lock order: this, then the cell's own lock.
    mutable std::mutex lock_;
    mutable std::optional<BackupRefusal> refusal_;
};

// Runs `work` with a fresh fence as its relay. No refusal recorded: the
// work's result as it is. A refusal: NotBackupAccount carrying it, in the
// work's error type (DriveError::Local for relay work), in place of whatever
// the work returned, success included.
template <class Work>
auto fenced(const relay::SyncRelay& relay, std::shared_ptr<SessionCell> cell, Session session, Work&& work)
    -> std::invoke_result_t<Work, const FencedRelay&> {
    using Outcome = std::invoke_result_t<Work, const FencedRelay&>;
    using Error = typename Outcome::error_type;
    static_assert(std::is_constructible_v<Error, SyncError>, "fenced work fails with an error that holds a SyncError");
    const FencedRelay fence(relay, std::move(cell), std::move(session));
    Outcome outcome = std::invoke(std::forward<Work>(work), fence);
    if (const auto refusal = fence.refusal()) {
        return quorvane_support::fail(Error(SyncError(SyncError::NotBackupAccount{*refusal})));
    }
    return outcome;
}

}  // namespace quorvane_sync::backup::fence
