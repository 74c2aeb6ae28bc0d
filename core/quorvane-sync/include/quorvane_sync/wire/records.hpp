// The records that cross the relay interface. Every body in them is sealed
// with the account key before it gets here: the relay sees opaque bytes.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/wire/cursor.hpp"

namespace quorvane_sync::relay {

using Bytes = std::vector<std::uint8_t>;

// The relay's handle of one registered device (the sync state's relayDevice).
struct RelayDeviceId {
    std::string value;

    friend auto operator<=>(const RelayDeviceId&, const RelayDeviceId&) = default;
};

// An op as the relay holds it: the sealed body and its idempotency id.
using SealedOp = crypto::envelope::SealedOp;

struct PushRequest {
    RelayDeviceId device;
    std::vector<SealedOp> ops;  // in outbox order
    Cursor cursor;              // how far this device has merged
};

struct PullRequest {
    RelayDeviceId device;
    // How long the relay may hold the request waiting for new entries; none
    // answers at once.
    std::optional<std::chrono::milliseconds> wait;
    Cursor cursor;  // read strictly after this
    std::uint32_t limit = 0;
};

struct PullResponse {
    std::vector<SealedOp> ops;  // in log order
    // After the last op served; the asked cursor when nothing was served.
    Cursor cursor;
    bool has_more = false;
    bool snapshot_required = false;  // carried, not acted on
};

struct RelayState {
    std::uint64_t op_count = 0;
    std::uint64_t bytes_used = 0;
    std::uint64_t quota_bytes = 0;
    std::uint64_t quota_ops = 0;
    std::uint64_t generation = 0;  // the current snapshot's
    std::uint64_t watermark = 0;   // the log position the current snapshot covers
    std::uint64_t compact_at = 0;  // the op count at which the relay asks for compaction
    std::uint64_t snapshot_chunk_bytes = 0;  // largest sealed chunk; 0 when not said
    std::uint64_t max_snapshot_bytes = 0;    // largest sealed snapshot; 0 for no limit
    std::uint32_t device_limit = 0;

    friend bool operator==(const RelayState&, const RelayState&) = default;
};

// A chunk the relay already holds for the upload in progress.
struct StagedChunk {
    std::uint32_t index = 0;
    std::array<std::uint8_t, 32> sha256{};
    friend bool operator==(const StagedChunk&, const StagedChunk&) = default;
};

struct SealedSnapshotChunk {
    Bytes bytes;
    std::uint32_t index = 0;
    friend bool operator==(const SealedSnapshotChunk&, const SealedSnapshotChunk&) = default;
};

struct CommitChunk {
    std::uint32_t index = 0;
    std::uint32_t sealed_len = 0;
    std::array<std::uint8_t, 32> sha256{};  // of the sealed chunk
    friend bool operator==(const CommitChunk&, const CommitChunk&) = default;
};

struct CommitSnapshotRequest {
    Bytes manifest;                  // sealed
    std::vector<CommitChunk> chunks;  // in index order
    std::uint64_t expect_generation = 0;
    std::uint64_t watermark = 0;
    std::uint64_t total_plain_bytes = 0;
    std::uint64_t collect_floor = 0;
};

// The relay's description of its current snapshot.
struct RelayManifest {
    Bytes manifest;  // sealed
    std::uint64_t generation = 0;
    std::uint64_t watermark = 0;
    std::uint64_t total_plain_bytes = 0;
    std::uint32_t chunk_count = 0;
    friend bool operator==(const RelayManifest&, const RelayManifest&) = default;
};

struct SealedKeyset {
    std::uint64_t generation = 0;
    Bytes body;  // the sealed account keyset
    friend bool operator==(const SealedKeyset&, const SealedKeyset&) = default;
};

struct RelayDevice {
    RelayDeviceId id;
    Bytes label;                  // sealed device label
    std::uint64_t cursor = 0;     // the log position the relay recorded for it
    std::int64_t last_seen = 0;   // ms since the epoch, as the relay reported it
    friend bool operator==(const RelayDevice&, const RelayDevice&) = default;
};

}  // namespace quorvane_sync::relay
