/*
 * Offers a sealed snapshot to the relay and turns its refusals into answers. The steps depend on
 * their order: the size limit is tested locally, the staged chunks are read, the absent ones are
 * put, and the commit comes last because it names all the chunks. A generation conflict can arise
 * at any of the three relay calls and becomes the offer's result rather than an error.
 */
#include <algorithm>

#include "quorvane_sync/relay/snapshot_upload.hpp"

namespace quorvane_sync::relay {

namespace {

using quorvane_support::fail;
using Kind = RelayError::Kind;

// Whether the relay already holds chunk `entry` as sealed here.
bool already_staged(const std::vector<StagedChunk>& staged, const CommitChunk& entry) {
    // Index and digest must both match: a chunk staged at the same index with other bytes is put
    // again.
    return std::any_of(staged.begin(), staged.end(), [&](const StagedChunk& held) {
        return held.index == entry.index && held.sha256 == entry.sha256;
    });
}

bool refused_with(const RelayError& error, Kind kind) { return error.kind == kind; }

}  // namespace

// Seals the whole snapshot in memory before the relay is contacted.
quorvane_support::Result<Offered, DriveError> offer(const SyncRelay& relay, const AccountKey& key,
                                                    const engine::Compaction& compaction, std::uint64_t chunk_limit,
                                                    std::uint64_t size_limit) {
    const ChunkedSnapshot sealed = QV_TRY(seal_snapshot_chunked(key, compaction.snapshot, chunk_limit));
    return offer_sealed(relay, compaction, sealed, size_limit);
}

quorvane_support::Result<Offered, DriveError> offer_sealed(const SyncRelay& relay,
                                                           const engine::Compaction& compaction,
                                                           const ChunkedSnapshot& sealed, std::uint64_t size_limit) {
    // A limit of 0 means no limit. A snapshot of exactly size_limit bytes is still offered.
    if (size_limit != 0 && sealed.sealed_bytes() > size_limit) {
        return fail(DriveError(RelayError::too_large(size_limit)));
    }
    const std::uint64_t expected = compaction.expected_generation;

    auto staged = relay.staged_snapshot_chunks(expected);
    if (!staged) {
        // The error's value travels in the Conflict, so the caller gets the number the relay sent.
        if (refused_with(staged.error(), Kind::GenerationConflict)) return Offered{Offered::Conflict{staged.error().value}};
        return fail(std::move(staged).error());
    }
    for (std::size_t i = 0; i < sealed.chunks.size(); ++i) {
        // commit[i] must describe chunks[i]; the two lists are filled side by side when sealing.
        if (already_staged(*staged, sealed.commit[i])) continue;
        auto put = relay.put_snapshot_chunk(expected, sealed.chunks[i]);
        if (put) continue;
        if (refused_with(put.error(), Kind::GenerationConflict)) return Offered{Offered::Conflict{put.error().value}};
        return fail(std::move(put).error());
    }

    CommitSnapshotRequest request;
    request.manifest = sealed.manifest;
    request.chunks = sealed.commit;
    request.expect_generation = expected;
    request.watermark = sealed.watermark;
    request.total_plain_bytes = sealed.total;
    // The floor comes from the compaction, while the watermark above comes from the sealed
    // snapshot.
    request.collect_floor = compaction.collected_watermark;
    auto committed = relay.commit_snapshot(request);
    if (committed) return Offered{Offered::Committed{*committed}};
    if (refused_with(committed.error(), Kind::GenerationConflict)) {
        return Offered{Offered::Conflict{committed.error().value}};
    }
    // Only the commit carries a collect floor, so this refusal is looked for here and not at the
    // earlier calls.
    if (refused_with(committed.error(), Kind::CollectFloor)) {
        return Offered{Offered::FloorRefused{committed.error().value}};
    }
    return fail(std::move(committed).error());
}

}  // namespace quorvane_sync::relay
