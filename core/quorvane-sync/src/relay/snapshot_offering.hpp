// What a snapshot's offers share, whether its chunks were sealed beforehand
// or are sealed one at a time from a spool: which chunks the relay already
// holds, a refusal read as the offer's answer, and the commit.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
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
