/*
 * Cuts a snapshot's byte form into plaintext chunks, seals them and builds the manifest that lists
 * them, all in memory. The relay's chunk limit fixes the plaintext size, the salt is taken over
 * the whole byte form, and only then are chunks sealed. The manifest is sealed last, since it
 * holds the digests of the sealed chunks.
 */
#include <algorithm>
#include <span>
#include <string>

#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/crypto_primitives.hpp"
#include "quorvane_sync/relay/snapshot_upload.hpp"

namespace quorvane_sync::relay {

namespace {

using quorvane_support::fail;

}  // namespace

// Counts the chunks only; the sealed manifest is not part of the sum.
std::uint64_t ChunkedSnapshot::sealed_bytes() const noexcept {
    std::uint64_t sum = 0;
    for (const auto& entry : commit) sum += entry.sealed_len;
    return sum;
}

// The limit applies to sealed bytes, so the sealing overhead is subtracted before capping at
// kMaxPlainChunk. The range check comes first because the subtraction is unsigned.
quorvane_support::Result<std::uint32_t, DriveError> plain_chunk_for(std::uint64_t chunk_limit) {
    if (chunk_limit < kMinChunkLimit || chunk_limit > kMaxChunkLimit) {
        return fail(DriveError(RelayError::malformed("the relay advertised a " + std::to_string(chunk_limit) +
                                                     "-byte chunk limit, which cannot hold a sealed chunk")));
    }
    return static_cast<std::uint32_t>(std::min(chunk_limit - snapshot::kSealOverhead, kMaxPlainChunk));
}

quorvane_support::Result<ChunkedSnapshot, DriveError> seal_snapshot_chunked(const AccountKey& key,
                                                                            const snapshot::Snapshot& snapshot,
                                                                            std::uint64_t chunk_limit) {
    const std::uint32_t plain = QV_TRY(plain_chunk_for(chunk_limit));
    const std::vector<std::uint8_t> encoded = snapshot.encode();
    const std::span<const std::uint8_t> bytes(encoded);
    const auto salt = crypto::envelope::snapshot_chunked_salt(snapshot.generation, plain, bytes);

    ChunkedSnapshot out;
    out.generation = snapshot.generation;
    out.watermark = snapshot.watermark;
    out.total = bytes.size();
    out.plain_chunk = plain;
    snapshot::SnapshotManifest manifest{snapshot.generation, snapshot.watermark, out.total, plain, {}};
    // Rounds up: 2500 bytes in chunks of 1000 give 3 pieces, the last of 500.
    const std::uint64_t pieces = (out.total + plain - 1) / plain;
    // Refused before anything is sealed: no reader takes such a manifest.
    if (pieces > snapshot::kMaxChunks) {
        return fail(DriveError(snapshot::SnapshotError::of(snapshot::SnapshotError::Kind::ChunkCount,
                                                           snapshot::kMaxChunks, pieces)));
    }
    manifest.chunks.reserve(pieces);
    out.chunks.reserve(pieces);
    out.commit.reserve(pieces);
    for (std::uint64_t at = 0, index = 0; at < out.total; at += plain, ++index) {
        const auto piece = bytes.subspan(at, std::min<std::uint64_t>(plain, out.total - at));
        const auto i = static_cast<std::uint32_t>(index);
        auto sealed = crypto::envelope::seal_snapshot_chunk(key, salt, i, piece);
        // The digest and length are of the sealed bytes and are taken before those bytes are moved
        // into out.chunks.
        const auto digest = primitives::sha256(sealed);
        const auto length = static_cast<std::uint32_t>(sealed.size());
        manifest.chunks.push_back(snapshot::ChunkEntry{length, digest});
        out.commit.push_back(CommitChunk{i, length, digest});
        out.chunks.push_back(SealedSnapshotChunk{std::move(sealed), i});
    }
    out.count = static_cast<std::uint32_t>(out.chunks.size());
    // Applies the test a reader runs when decoding, so a manifest it would refuse is not sealed.
    QV_TRY_VOID(manifest.check_shape());
    out.manifest =
        crypto::envelope::seal_snapshot_manifest(key, snapshot.generation, plain, bytes, manifest.encode()).sealed;
    return out;
}

}  // namespace quorvane_sync::relay
