// A relay that gives the notebook's writer back while a push is on the
// wire: each push runs inside the engine's writer lend, so a note saved
// meanwhile waits for no relay round trip of a long catch-up. Only the push
// lends: it runs outside any transaction and touches neither the engine nor
// the connection, and what a save queues meanwhile waits in the outbox for
// the next batch. Every other call goes straight through.
#pragma once

#include "quorvane_sync/engine.hpp"
#include "quorvane_sync/relay/sync_relay.hpp"

namespace quorvane_sync::backup {

class LendingRelay final : public relay::SyncRelay {
public:
    LendingRelay(const relay::SyncRelay& inner, const engine::Engine& engine) : inner_(inner), engine_(engine) {}

    relay::RelayResult<std::uint64_t> push(const relay::PushRequest& request) const override {
        std::optional<relay::RelayResult<std::uint64_t>> pushed;
        engine_.lend_writer([&] { pushed.emplace(inner_.push(request)); });
        return std::move(*pushed);
    }
    relay::RelayResult<relay::PullResponse> pull(const relay::PullRequest& request) const override {
        return inner_.pull(request);
    }
    relay::RelayResult<std::vector<relay::StagedChunk>> staged_snapshot_chunks(std::uint64_t generation) const override {
        return inner_.staged_snapshot_chunks(generation);
    }
    relay::RelayResult<void> put_snapshot_chunk(std::uint64_t generation,
                                                const relay::SealedSnapshotChunk& chunk) const override {
        return inner_.put_snapshot_chunk(generation, chunk);
    }
    relay::RelayResult<std::uint64_t> commit_snapshot(const relay::CommitSnapshotRequest& request) const override {
        return inner_.commit_snapshot(request);
    }
    relay::RelayResult<std::optional<relay::RelayManifest>> fetch_snapshot_manifest() const override {
        return inner_.fetch_snapshot_manifest();
    }
    relay::RelayResult<relay::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t generation,
                                                                         std::uint32_t index) const override {
        return inner_.fetch_snapshot_chunk(generation, index);
    }
    relay::RelayResult<std::optional<relay::SealedKeyset>> fetch_keyset() const override { return inner_.fetch_keyset(); }
    relay::RelayResult<std::uint64_t> put_keyset(const relay::SealedKeyset& keyset,
                                                 std::uint64_t expect_generation) const override {
        return inner_.put_keyset(keyset, expect_generation);
    }
    relay::RelayResult<relay::RelayDeviceId> register_device(std::span<const std::uint8_t> label) const override {
        return inner_.register_device(label);
    }
    relay::RelayResult<std::vector<relay::RelayDevice>> devices() const override { return inner_.devices(); }
    relay::RelayResult<relay::Removed> remove_device(const relay::RelayDeviceId& device) const override {
        return inner_.remove_device(device);
    }
    relay::RelayResult<relay::RelayState> state() const override { return inner_.state(); }
    relay::RelayResult<void> post_event(std::span<const std::uint8_t> event) const override {
        return inner_.post_event(event);
    }
    relay::RelayResult<std::vector<relay::Bytes>> events() const override { return inner_.events(); }

private:
    const relay::SyncRelay& inner_;
    const engine::Engine& engine_;
};

}  // namespace quorvane_sync::backup
