/*
 * Offers an in-memory snapshot to the relay through the shared offering steps: open, put the
 * chunks not yet staged, commit. The first two can end the offer early with an answer, which is
 * returned as it stands.
 */
#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "snapshot_offering.hpp"

namespace quorvane_sync::relay {

// A chunk limit that sealing rejects ends the offer before any relay call.
quorvane_support::Result<Offered, DriveError> offer(const SyncRelay& relay, const AccountKey& key,
                                                    const engine::Compaction& compaction, std::uint64_t chunk_limit,
                                                    std::uint64_t size_limit) {
    const ChunkedSnapshot sealed = QV_TRY(seal_snapshot_chunked(key, compaction.snapshot, chunk_limit));
    return offer_sealed(relay, compaction, sealed, size_limit);
}

quorvane_support::Result<Offered, DriveError> offer_sealed(const SyncRelay& relay,
                                                           const engine::Compaction& compaction,
                                                           const ChunkedSnapshot& sealed, std::uint64_t size_limit) {
    const auto opened = QV_TRY(offering::open(relay, compaction, sealed.sealed_bytes(), size_limit));
    if (const auto* answer = std::get_if<Offered>(&opened)) return *answer;
    // This refers into opened, which therefore has to outlive the loop.
    const auto& staged = std::get<std::vector<StagedChunk>>(opened);
    for (std::size_t i = 0; i < sealed.chunks.size(); ++i) {
        // Chunk and commit entry are paired by position, so both lists must keep the same order.
        const auto answer =
            QV_TRY(offering::put_unless_staged(relay, compaction, staged, sealed.chunks[i], sealed.commit[i]));
        if (answer) return *answer;
    }

    CommitSnapshotRequest request;
    request.manifest = sealed.manifest;
    request.chunks = sealed.commit;
    request.expect_generation = compaction.expected_generation;
    request.watermark = sealed.watermark;
    request.total_plain_bytes = sealed.total;
    request.collect_floor = compaction.collected_watermark;
    // The commit names all the chunks, including those skipped above as already staged.
    return offering::commit(relay, request);
}

}  // namespace quorvane_sync::relay
