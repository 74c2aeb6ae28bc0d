// A relay that gives the notebook's writer back while a call is on the wire:
// each call runs inside the engine's writer lend, so a note saved meanwhile
// waits for no relay round trip, however slowly the relay answers. A call
// made inside a transaction of the connection keeps the writer: a borrower
// would write into that transaction or roll it back.
//
// What a save does meanwhile is the caller's to see once the call is back:
// an op it queued waits in the outbox, and a pass that read the outbox
// before the call counts it again before it moves its cursor (relay/pass.cpp).
// A call inside another lend (a snapshot's download) just runs.
#pragma once

#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <utility>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"

namespace quorvane_sync::backup {

class LendingRelay final : public relay::SyncRelay {
public:
    LendingRelay(const relay::SyncRelay& inner, const engine::Engine& engine, const quorvane_storage::Connection& conn)
        : inner_(inner), engine_(engine), conn_(conn) {}

    relay::RelayResult<std::uint64_t> push(const relay::PushRequest& request) const override {
        return lent([&] { return inner_.push(request); });
    }
    // The push sent from a thread of its own while `meanwhile` runs here with
    // the writer still held; the writer is lent only for the rest of the
    // wait. Inside a transaction, or with no thread to be had, `meanwhile`
    // runs first and the push goes as `push` sends it.
    relay::RelayResult<std::uint64_t> push_meanwhile(const relay::PushRequest& request,
                                                     const std::function<void()>& meanwhile) const override {
        if (!conn_.is_autocommit()) {
            meanwhile();
            return push(request);
        }
        std::future<relay::RelayResult<std::uint64_t>> sent;
        try {
            sent = std::async(std::launch::async, [&] { return inner_.push(request); });
        } catch (const std::system_error&) {
            meanwhile();
            return push(request);
        }
        meanwhile();
        return lent([&] { return sent.get(); });
    }
    relay::RelayResult<relay::PullResponse> pull(const relay::PullRequest& request) const override {
        return lent([&] { return inner_.pull(request); });
    }
    relay::RelayResult<std::vector<relay::StagedChunk>> staged_snapshot_chunks(std::uint64_t generation) const override {
        return lent([&] { return inner_.staged_snapshot_chunks(generation); });
    }
    relay::RelayResult<void> put_snapshot_chunk(std::uint64_t generation,
                                                const relay::SealedSnapshotChunk& chunk) const override {
        return lent([&] { return inner_.put_snapshot_chunk(generation, chunk); });
    }
    relay::RelayResult<std::uint64_t> commit_snapshot(const relay::CommitSnapshotRequest& request) const override {
        return lent([&] { return inner_.commit_snapshot(request); });
    }
    relay::RelayResult<std::optional<relay::RelayManifest>> fetch_snapshot_manifest() const override {
        return lent([&] { return inner_.fetch_snapshot_manifest(); });
    }
    relay::RelayResult<relay::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t generation,
                                                                         std::uint32_t index) const override {
        return lent([&] { return inner_.fetch_snapshot_chunk(generation, index); });
    }
    relay::RelayResult<std::optional<relay::SealedKeyset>> fetch_keyset() const override {
        return lent([&] { return inner_.fetch_keyset(); });
    }
    relay::RelayResult<std::uint64_t> put_keyset(const relay::SealedKeyset& keyset,
                                                 std::uint64_t expect_generation) const override {
        return lent([&] { return inner_.put_keyset(keyset, expect_generation); });
    }
    relay::RelayResult<relay::RelayDeviceId> register_device(std::span<const std::uint8_t> label) const override {
        return lent([&] { return inner_.register_device(label); });
    }
    relay::RelayResult<std::vector<relay::RelayDevice>> devices() const override {
        return lent([&] { return inner_.devices(); });
    }
    relay::RelayResult<relay::Removed> remove_device(const relay::RelayDeviceId& device) const override {
        return lent([&] { return inner_.remove_device(device); });
    }
    relay::RelayResult<relay::RelayState> state() const override {
        return lent([&] { return inner_.state(); });
    }
    relay::RelayResult<void> post_event(std::span<const std::uint8_t> event) const override {
        return lent([&] { return inner_.post_event(event); });
    }
    relay::RelayResult<std::vector<relay::Bytes>> events() const override {
        return lent([&] { return inner_.events(); });
    }

private:
    template <class Call>
    auto lent(Call&& call) const -> decltype(call()) {
        if (!conn_.is_autocommit()) return call();
        std::optional<decltype(call())> answer;
        engine_.lend_writer([&] { answer.emplace(call()); });
        return std::move(*answer);
    }

    const relay::SyncRelay& inner_;
    const engine::Engine& engine_;
    const quorvane_storage::Connection& conn_;
};

}  // namespace quorvane_sync::backup
