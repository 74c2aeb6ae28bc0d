// A relay that forwards every call to another one, with a hook in front of
// the keyset put and counts of the calls, so a test can play another device
// that changes the keyset in between, or an answer lost on the way back.
#pragma once

#include <functional>

#include "quorvane_sync/wire/sync_relay.hpp"

namespace quorvane_sync::testing {

class HookedRelay : public relay::SyncRelay {
public:
    using PutHook = std::function<relay::RelayResult<std::uint64_t>(const relay::SealedKeyset&, std::uint64_t)>;

    explicit HookedRelay(const relay::SyncRelay& inner) : inner_(inner) {}

    mutable int calls = 0;
    mutable int puts = 0;
    // Runs in place of the put when set; `inner()` still reaches the relay.
    PutHook on_put;
    // Runs in place of the keyset fetch when set.
    std::function<relay::RelayResult<std::optional<relay::SealedKeyset>>()> on_fetch_keyset;
    const relay::SyncRelay& inner() const { return inner_; }

    relay::RelayResult<std::uint64_t> push(const relay::PushRequest& r) const override { return count(), inner_.push(r); }
    relay::RelayResult<relay::PullResponse> pull(const relay::PullRequest& r) const override {
        return count(), inner_.pull(r);
    }
    relay::RelayResult<std::vector<relay::StagedChunk>> staged_snapshot_chunks(std::uint64_t g) const override {
        return count(), inner_.staged_snapshot_chunks(g);
    }
    relay::RelayResult<void> put_snapshot_chunk(std::uint64_t g, const relay::SealedSnapshotChunk& c) const override {
        return count(), inner_.put_snapshot_chunk(g, c);
    }
    relay::RelayResult<std::uint64_t> commit_snapshot(const relay::CommitSnapshotRequest& r) const override {
        return count(), inner_.commit_snapshot(r);
    }
    relay::RelayResult<std::optional<relay::RelayManifest>> fetch_snapshot_manifest() const override {
        return count(), inner_.fetch_snapshot_manifest();
    }
    relay::RelayResult<relay::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t g, std::uint32_t i) const override {
        return count(), inner_.fetch_snapshot_chunk(g, i);
    }
    relay::RelayResult<std::optional<relay::SealedKeyset>> fetch_keyset() const override {
        count();
        return on_fetch_keyset ? on_fetch_keyset() : inner_.fetch_keyset();
    }
    relay::RelayResult<std::uint64_t> put_keyset(const relay::SealedKeyset& k, std::uint64_t g) const override {
        count();
        ++puts;
        return on_put ? on_put(k, g) : inner_.put_keyset(k, g);
    }
    relay::RelayResult<relay::RelayDeviceId> register_device(std::span<const std::uint8_t> l) const override {
        return count(), inner_.register_device(l);
    }
    relay::RelayResult<std::vector<relay::RelayDevice>> devices() const override { return count(), inner_.devices(); }
    relay::RelayResult<relay::Removed> remove_device(const relay::RelayDeviceId& d) const override {
        return count(), inner_.remove_device(d);
    }
    relay::RelayResult<relay::RelayState> state() const override { return count(), inner_.state(); }
    relay::RelayResult<void> post_event(std::span<const std::uint8_t> e) const override {
        return count(), inner_.post_event(e);
    }
    relay::RelayResult<std::vector<relay::Bytes>> events() const override { return count(), inner_.events(); }

private:
    void count() const { ++calls; }
    const relay::SyncRelay& inner_;
};

}  // namespace quorvane_sync::testing
