// The relay as the sync library sees it: fifteen operations over one
// account's log, snapshot, keyset, devices and events. The library never
// speaks a transport itself; the desktop's HTTP client, the session fence and
// the test relays all stand behind this interface.
//
// Every operation is const: one relay object is lent to the fence and to the
// nested helpers of one pass, so an implementation keeps whatever it changes
// behind its own locks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/wire/records.hpp"
#include "quorvane_sync/wire/relay_error.hpp"

namespace quorvane_sync::relay {

template <class T>
using RelayResult = quorvane_support::Result<T, RelayError>;

// What removing a device row found: the row, which the relay removed, or none.
enum class Removed { Removed, WasAbsent };

class SyncRelay {
public:
    virtual ~SyncRelay() = default;

    // Appends the ops in order; the log position of the last entry after the
    // append (the head). QuotaExceeded, CursorGone, UnknownDevice.
    virtual RelayResult<std::uint64_t> push(const PushRequest& request) const = 0;
    // The same push, with `meanwhile` run once on the calling thread before
    // the answer is read: a relay that can send from another thread runs it
    // while the request is on the wire; this one runs it first, then pushes.
    // The caller cannot tell which, and counts on neither order.
    virtual RelayResult<std::uint64_t> push_meanwhile(const PushRequest& request,
                                                      const std::function<void()>& meanwhile) const {
        meanwhile();
        return push(request);
    }
    // At most `limit` ops strictly after the request cursor, in log order; the
    // answered cursor never lies below the asked position. CursorGone when the
    // log below the cursor is gone, UnknownDevice for an unknown handle.
    virtual RelayResult<PullResponse> pull(const PullRequest& request) const = 0;
    // The chunks already uploaded for the upload expecting that generation;
    // GenerationConflict when the relay's generation differs.
    virtual RelayResult<std::vector<StagedChunk>> staged_snapshot_chunks(
        std::uint64_t expect_generation) const = 0;
    virtual RelayResult<void> put_snapshot_chunk(std::uint64_t expect_generation,
                                                 const SealedSnapshotChunk& chunk) const = 0;
    // Makes the staged chunks and the manifest the current snapshot; the
    // generation the relay gave it. GenerationConflict, CollectFloor.
    virtual RelayResult<std::uint64_t> commit_snapshot(const CommitSnapshotRequest& request) const = 0;
    // None when the account has no snapshot.
    virtual RelayResult<std::optional<RelayManifest>> fetch_snapshot_manifest() const = 0;
    virtual RelayResult<SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t generation,
                                                                  std::uint32_t index) const = 0;
    // None when the account has no keyset.
    virtual RelayResult<std::optional<SealedKeyset>> fetch_keyset() const = 0;
    // The new keyset generation; GenerationConflict when another device wrote
    // first.
    virtual RelayResult<std::uint64_t> put_keyset(const SealedKeyset& keyset,
                                                  std::uint64_t expect_generation) const = 0;
    // DeviceLimit when the account is full.
    virtual RelayResult<RelayDeviceId> register_device(std::span<const std::uint8_t> sealed_label) const = 0;
    virtual RelayResult<std::vector<RelayDevice>> devices() const = 0;
    virtual RelayResult<Removed> remove_device(const RelayDeviceId& device) const = 0;
    virtual RelayResult<RelayState> state() const = 0;
    virtual RelayResult<void> post_event(std::span<const std::uint8_t> sealed_event) const = 0;
    // Unsupported when the relay keeps no events.
    virtual RelayResult<std::vector<Bytes>> events() const = 0;
};

}  // namespace quorvane_sync::relay
