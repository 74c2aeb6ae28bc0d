// What a snapshot's offers share, whether its chunks were sealed beforehand
// or are sealed one at a time from a spool: the size refused and the chunks
// the relay already holds read before any is put, each chunk put unless it
// is held, a refusal read as the offer's answer, and the commit.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "quorvane_sync/relay/snapshot_upload.hpp"

namespace quorvane_sync::relay::offering {

// Whether the relay already holds chunk `index` with the digest `sha256`.
inline bool already_staged(const std::vector<StagedChunk>& staged, std::uint32_t index,
                           const std::array<std::uint8_t, 32>& sha256) {
    return std::any_of(staged.begin(), staged.end(),
                       [&](const StagedChunk& held) { return held.index == index && held.sha256 == sha256; });
}

// A generation the relay moved past answers the offer; every other error
// fails it.
inline std::optional<Offered> conflict_of(const RelayError& error) {
    if (error.kind == RelayError::Kind::GenerationConflict) return Offered{Offered::Conflict{error.value}};
    return std::nullopt;
}

// An offer's start: a snapshot sealed larger than `size_limit` (0: none) is
// refused, then the chunks the relay holds staged for the generation the
// compaction expects are read. A generation the relay moved past is the
// offer's answer instead.
using Opened = std::variant<std::vector<StagedChunk>, Offered>;
inline quorvane_support::Result<Opened, DriveError> open(const SyncRelay& relay, const engine::Compaction& compaction,
                                                         std::uint64_t sealed_bytes, std::uint64_t size_limit) {
    if (size_limit != 0 && sealed_bytes > size_limit)
        return quorvane_support::fail(DriveError(RelayError::too_large(size_limit)));
    auto staged = relay.staged_snapshot_chunks(compaction.expected_generation);
    if (staged) return Opened{std::move(staged).value()};
    if (auto answer = conflict_of(staged.error())) return Opened{*answer};
    return quorvane_support::fail(std::move(staged).error());
}

// Puts `chunk` (whose commit entry is `entry`) unless the relay holds it
// already; a generation the relay moved past is the offer's answer.
inline quorvane_support::Result<std::optional<Offered>, DriveError> put_unless_staged(
    const SyncRelay& relay, const engine::Compaction& compaction, const std::vector<StagedChunk>& staged,
    const SealedSnapshotChunk& chunk, const CommitChunk& entry) {
    if (already_staged(staged, entry.index, entry.sha256)) return std::optional<Offered>{};
    auto put = relay.put_snapshot_chunk(compaction.expected_generation, chunk);
    if (put) return std::optional<Offered>{};
    if (auto answer = conflict_of(put.error())) return answer;
    return quorvane_support::fail(std::move(put).error());
}

// The commit of every chunk put, and its answer: committed, a conflict, or
// the collect floor refused.
inline quorvane_support::Result<Offered, DriveError> commit(const SyncRelay& relay,
                                                            const CommitSnapshotRequest& request) {
    auto committed = relay.commit_snapshot(request);
    if (committed) return Offered{Offered::Committed{*committed}};
    if (auto answer = conflict_of(committed.error())) return *answer;
    if (committed.error().kind == RelayError::Kind::CollectFloor)
        return Offered{Offered::FloorRefused{committed.error().value}};
    return quorvane_support::fail(std::move(committed).error());
}

}  // namespace quorvane_sync::relay::offering
