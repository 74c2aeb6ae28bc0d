// The sealed forms of what the relay stores for the sync pass: ops (padded
// to a bucket length, named by an id the relay sees) and snapshot chunks and
// manifests. Every one is sealed under a key made for that one message.
//
// Sealed manifest: version 1, the 16-byte snapshot salt, the ciphertext and
// tag. A sealed chunk is the ciphertext and tag alone.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "quorvane_sync/crypto/seal.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/crypto_primitives.hpp"
#include "quorvane_sync/wire/drive_error.hpp"

namespace quorvane_sync::crypto::envelope {

using Idem = std::array<std::uint8_t, 16>;
using SnapshotSalt = std::array<std::uint8_t, 16>;

struct SealedOp {
    std::vector<std::uint8_t> body;  // a bucket length + 16 bytes
    Idem idem{};
    friend bool operator==(const SealedOp&, const SealedOp&) = default;
};

// Depends on the account key and the op's stamp only.
Idem idem_for(const AccountKey& key, const Op& op);
SealedOp seal_op(const AccountKey& key, const Op& op);
CryptoResult<Op> open_op(const AccountKey& key, const SealedOp& sealed);

SnapshotSalt snapshot_chunked_salt(std::uint64_t generation, std::uint32_t plain_chunk_size,
                                   std::span<const std::uint8_t> encoded_snapshot);
// The same salt, the encoded snapshot handed over in pieces: `feed` adds
// them all to the digest it is given, in order.
SnapshotSalt snapshot_chunked_salt_fed(std::uint64_t generation, std::uint32_t plain_chunk_size,
                                       const std::function<void(primitives::Sha256Stream&)>& feed);
std::vector<std::uint8_t> seal_snapshot_chunk(const AccountKey& key, const SnapshotSalt& salt,
                                              std::uint32_t index,
                                              std::span<const std::uint8_t> plain_chunk);
CryptoResult<SecretBytes> open_snapshot_chunk(const AccountKey& key, const SnapshotSalt& salt,
                                              std::uint32_t index,
                                              std::span<const std::uint8_t> sealed_chunk);

struct SealedManifest {
    SnapshotSalt salt{};
    std::vector<std::uint8_t> sealed;
};
SealedManifest seal_snapshot_manifest(const AccountKey& key, std::uint64_t generation,
                                      std::uint32_t plain_chunk_size,
                                      std::span<const std::uint8_t> encoded_snapshot,
                                      std::span<const std::uint8_t> encoded_manifest);
// The same sealing with the salt the snapshot's bytes gave.
SealedManifest seal_snapshot_manifest_salted(const AccountKey& key, const SnapshotSalt& salt,
                                             std::span<const std::uint8_t> encoded_manifest);
struct OpenedManifest {
    SnapshotSalt salt{};
    SecretBytes manifest;
};
CryptoResult<OpenedManifest> open_snapshot_manifest(const AccountKey& key,
                                                    std::span<const std::uint8_t> sealed);

// The batch steps of a sync pass. A pulled page opens whole or not at all:
// the first op that fails is the page's error.
quorvane_support::Result<std::vector<Op>, relay::DriveError> open_page(
    const AccountKey& key, std::span<const SealedOp> page);
// One sealed op per pending op, in order.
std::vector<SealedOp> seal_batch(const AccountKey& key, std::span<const Op> batch);
// The stamps that acknowledge the batch after the push, in order.
std::vector<Stamp> batch_stamps(std::span<const Op> batch);

}  // namespace quorvane_sync::crypto::envelope
