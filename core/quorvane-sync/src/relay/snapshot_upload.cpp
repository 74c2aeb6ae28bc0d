#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "snapshot_offering.hpp"

namespace quorvane_sync::relay {

namespace {

using quorvane_support::fail;

}  // namespace

quorvane_support::Result<Offered, DriveError> offer(const SyncRelay& relay, const AccountKey& key,
                                                    const engine::Compaction& compaction, std::uint64_t chunk_limit,
                                                    std::uint64_t size_limit) {
    const ChunkedSnapshot sealed = QV_TRY(seal_snapshot_chunked(key, compaction.snapshot, chunk_limit));
    return offer_sealed(relay, compaction, sealed, size_limit);
}

quorvane_support::Result<Offered, DriveError> offer_sealed(const SyncRelay& relay,
                                                           const engine::Compaction& compaction,
                                                           const ChunkedSnapshot& sealed, std::uint64_t size_limit) {
    if (size_limit != 0 && sealed.sealed_bytes() > size_limit) {
        return fail(DriveError(RelayError::too_large(size_limit)));
    }
    const std::uint64_t expected = compaction.expected_generation;

    auto staged = relay.staged_snapshot_chunks(expected);
    if (!staged) {
        if (auto answer = offering::conflict_of(staged.error())) return *answer;
        return fail(std::move(staged).error());
    }
    for (std::size_t i = 0; i < sealed.chunks.size(); ++i) {
        if (offering::already_staged(*staged, sealed.commit[i].index, sealed.commit[i].sha256)) continue;
        auto put = relay.put_snapshot_chunk(expected, sealed.chunks[i]);
        if (put) continue;
        if (auto answer = offering::conflict_of(put.error())) return *answer;
        return fail(std::move(put).error());
    }

    CommitSnapshotRequest request;
    request.manifest = sealed.manifest;
    request.chunks = sealed.commit;
    request.expect_generation = expected;
    request.watermark = sealed.watermark;
    request.total_plain_bytes = sealed.total;
    request.collect_floor = compaction.collected_watermark;
    return offering::commit(relay, request);
}

}  // namespace quorvane_sync::relay
