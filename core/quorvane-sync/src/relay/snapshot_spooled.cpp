// Sealing and offering a snapshot whose byte form waits in a spool, one chunk
// at a time.
#include <algorithm>
#include <optional>
#include <vector>

#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/crypto_primitives.hpp"
#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "snapshot_offering.hpp"

namespace quorvane_sync::relay {

namespace {

using quorvane_support::fail;

// The spool is read for the salt in pieces of this size.
constexpr std::uint64_t kSaltPiece = 1u << 20;

// The manifest's shape, known before any chunk is sealed: every chunk's
// sealed length follows from the total and the plain chunk size.
snapshot::SnapshotManifest shaped_manifest(const SpooledSnapshot& spooled) {
    snapshot::SnapshotManifest manifest{spooled.generation, spooled.watermark, spooled.total, spooled.plain_chunk, {}};
    manifest.chunks.reserve(spooled.count);
    for (std::uint64_t at = 0; at < spooled.total; at += spooled.plain_chunk) {
        const auto plain = std::min<std::uint64_t>(spooled.plain_chunk, spooled.total - at);
        // The digest stays zeroed until offer_spooled has sealed the chunk and can fill it in.
        manifest.chunks.push_back(snapshot::ChunkEntry{static_cast<std::uint32_t>(plain + snapshot::kSealOverhead), {}});
    }
    return manifest;
}


}  // namespace

// Prepares an upload without loading the snapshot: it fixes the chunk size and count and reads the
// spool once through for the salt. The spool is owned by the result afterwards.
quorvane_support::Result<SpooledSnapshot, DriveError> spooled_for_upload(snapshot::Spool spool,
                                                                         std::uint64_t generation,
                                                                         std::uint64_t watermark,
                                                                         std::uint64_t chunk_limit) {
    SpooledSnapshot out;
    out.plain_chunk = QV_TRY(plain_chunk_for(chunk_limit));
    out.generation = generation;
    out.watermark = watermark;
    out.total = spool.size();
    // Rounds up, so 2500 bytes at 1000 per chunk make 3 chunks. The sum is 64-bit and is checked
    // against the maximum before it is narrowed to count.
    const std::uint64_t pieces = (out.total + out.plain_chunk - 1) / out.plain_chunk;
    // Refused before anything is sealed: no reader takes such a manifest.
    if (pieces > snapshot::kMaxChunks) {
        return fail(DriveError(snapshot::SnapshotError::of(snapshot::SnapshotError::Kind::ChunkCount,
                                                           snapshot::kMaxChunks, pieces)));
    }
    out.count = static_cast<std::uint32_t>(pieces);
    std::optional<SyncError> unread;
    std::vector<std::uint8_t> piece;
    out.salt = crypto::envelope::snapshot_chunked_salt_fed(generation, out.plain_chunk, [&](primitives::Sha256Stream& digest) {
        // The piece size here only bounds memory; it is unrelated to the chunk size, which goes
        // into the salt separately.
        for (std::uint64_t at = 0; at < out.total && !unread; at += kSaltPiece) {
            if (auto read = spool.read(at, std::min(kSaltPiece, out.total - at), piece); !read) {
                unread = std::move(read).error();
                return;
            }
            digest.add(piece);
        }
    });
    // The digest is fed inside the salt's callback, so a failed read comes
    // out as this optional rather than through QV_TRY.
    if (unread) return fail(DriveError(std::move(*unread)));
    // Moved last, because the salt's callback above reads from the local spool.
    out.spool = std::move(spool);
    return out;
}

// Reads one chunk's plaintext and seals it under the stored salt. The index must be below
// spooled.count, or the remaining length computed below would wrap around.
quorvane_support::Result<SealedSnapshotChunk, DriveError> seal_spooled_chunk(const AccountKey& key,
                                                                             const SpooledSnapshot& spooled,
                                                                             std::uint32_t index) {
    // Widened before multiplying: chunk 5000 of 1048576 bytes starts at 5242880000, beyond 32
    // bits.
    const std::uint64_t at = std::uint64_t{index} * spooled.plain_chunk;
    std::vector<std::uint8_t> piece;
    QV_TRY_VOID(spooled.spool.read(at, std::min<std::uint64_t>(spooled.plain_chunk, spooled.total - at), piece));
    auto sealed = crypto::envelope::seal_snapshot_chunk(key, spooled.salt, index, piece);
    return SealedSnapshotChunk{std::move(sealed), index};
}

// Holds one sealed chunk at a time, so memory does not grow with the snapshot. The manifest starts
// with its lengths known and gains digests as the loop seals chunks.
quorvane_support::Result<Offered, DriveError> offer_spooled(const SyncRelay& relay, const AccountKey& key,
                                                            const engine::Compaction& compaction,
                                                            const SpooledSnapshot& spooled, std::uint64_t size_limit) {
    snapshot::SnapshotManifest manifest = shaped_manifest(spooled);
    // Checked before the relay is contacted; an empty spool gives no chunks and is refused here.
    QV_TRY_VOID(manifest.check_shape());
    const auto opened = QV_TRY(offering::open(relay, compaction, spooled.sealed_bytes(), size_limit));
    if (const auto* answer = std::get_if<Offered>(&opened)) return *answer;
    const auto& staged = std::get<std::vector<StagedChunk>>(opened);
    CommitSnapshotRequest request;
    request.chunks.reserve(spooled.count);
    for (std::uint32_t i = 0; i < spooled.count; ++i) {
        // A chunk is sealed even if the relay already holds it, because its digest is needed both
        // for that comparison and for the manifest.
        const auto chunk = QV_TRY(seal_spooled_chunk(key, spooled, i));
        const auto digest = primitives::sha256(chunk.bytes);
        manifest.chunks[i].sha256 = digest;
        request.chunks.push_back(CommitChunk{i, static_cast<std::uint32_t>(chunk.bytes.size()), digest});
        const auto answer =
            QV_TRY(offering::put_unless_staged(relay, compaction, staged, chunk, request.chunks.back()));
        // A conflict ends the offer at once, leaving the remaining chunks unsealed.
        if (answer) return *answer;
    }
    // Sealed only after the loop, when the digests are complete, and under the same salt as the
    // chunks.
    request.manifest = crypto::envelope::seal_snapshot_manifest_salted(key, spooled.salt, manifest.encode()).sealed;
    request.expect_generation = compaction.expected_generation;
    request.watermark = spooled.watermark;
    request.total_plain_bytes = spooled.total;
    request.collect_floor = compaction.collected_watermark;
    return offering::commit(relay, request);
}

}  // namespace quorvane_sync::relay
