/*
 * Seals and opens ops, snapshot chunks and snapshot manifests under keys derived from the account
 * key. An op's key comes from its idem, which is itself made from the op's stamp, so sealing
 * starts with the idem and opening ends by checking it. Chunks and manifest share one salt, hashed
 * from the snapshot they belong to; the manifest carries it in front of its sealed body, so a
 * reader opens the manifest first and then the chunks. Failures come back as results, not
 * exceptions.
 */
#include "quorvane_sync/wire/envelope.hpp"

#include "domain_labels.hpp"
#include "quorvane_sync/crypto_primitives.hpp"

namespace quorvane_sync::crypto::envelope {

using quorvane_support::fail;

namespace {

// The label goes first and the index fills bytes 26 to 29, high byte first: index 258 ends in 00
// 00 01 02. The label must fit in the 26 bytes before it, or the index overwrites its tail.
std::array<std::uint8_t, 30> chunk_key_info(std::uint32_t index) {
    std::array<std::uint8_t, 30> info{};
    std::copy(labels::kChunkKey.begin(), labels::kChunkKey.end(), info.begin());
    for (int i = 0; i < 4; ++i) info[26 + i] = static_cast<std::uint8_t>(index >> (24 - 8 * i));
    return info;
}

// The idem travels beside the sealed body, so the opener can derive this same key before it has
// read anything of the op.
Key op_key(const AccountKey& key, const Idem& idem) {
    return hkdf32(key.bytes(), idem, as_bytes(labels::kOpKey));
}

Key manifest_key(const AccountKey& key, const SnapshotSalt& salt) {
    return hkdf32(key.bytes(), salt, as_bytes(labels::kManifestKey));
}

// The key every op's idem is made with; one account key always gives the
// same, so a batch derives it once.
Key op_id_key(const AccountKey& key) { return hkdf32(key.bytes(), {}, as_bytes(labels::kOpId)); }

// Keeps the first 16 of the HMAC's 32 bytes. Only the stamp goes in, not the op's content, so ops
// with equal stamps get equal idems and with them the same op key; stamps must differ between
// different ops.
Idem idem_with(const Key& id_key, const Op& op) {
    const auto stamp = op.stamp().bytes();
    auto mac = primitives::hmac_sha256(id_key.bytes(), stamp);
    Idem idem{};
    std::copy(mac.begin(), mac.begin() + 16, idem.begin());
    wipe(mac);
    return idem;
}

// The idem must be made before the key, which depends on it. Callers pass `id_key` in so that a
// batch does not derive it again for each op.
SealedOp seal_with(const AccountKey& key, const Key& id_key, const Op& op) {
    SealedOp out;
    out.idem = idem_with(id_key, op);
    const Key one_time = op_key(key, out.idem);
    std::vector<std::uint8_t> encoded = op.encode();
    const SecretBytes padded = pad(encoded);
    // The plain encoding sits in an ordinary vector, so it is wiped once the padded copy exists.
    wipe(encoded);
    out.body = seal(one_time, as_bytes(labels::kOpData), padded.span());
    return out;
}

// Undoes seal_with in reverse: open, unpad, decode, each step returning its own error before the
// next one runs.
CryptoResult<Op> open_with(const AccountKey& key, const Key& id_key, const SealedOp& sealed) {
    const Key one_time = op_key(key, sealed.idem);
    // A body shorter than the tag cannot be a sealed one; it is reported with both sizes instead
    // of as a failed opening.
    if (sealed.body.size() < kTagSize)
        return fail(CryptoError::truncated(kTagSize, sealed.body.size()));
    auto plain = open(one_time, as_bytes(labels::kOpData), sealed.body);
    if (!plain) return fail(std::move(plain).error());
    auto payload = unpad(plain->span());
    if (!payload) return fail(std::move(payload).error());
    auto op = Op::decode(*payload);
    if (!op) return fail(CryptoError::op_codec(op.error()));
    // The idem is made again from the decoded op's stamp, so an op is accepted only under the idem
    // that its own stamp gives.
    const Idem again = idem_with(id_key, *op);
    if (!equal_in_constant_time(again, sealed.idem))
        return fail(CryptoError::of(CryptoError::Kind::IdemMismatch));
    return std::move(*op);
}

}  // namespace

Idem idem_for(const AccountKey& key, const Op& op) { return idem_with(op_id_key(key), op); }

SealedOp seal_op(const AccountKey& key, const Op& op) { return seal_with(key, op_id_key(key), op); }

CryptoResult<Op> open_op(const AccountKey& key, const SealedOp& sealed) { return open_with(key, op_id_key(key), sealed); }

SnapshotSalt snapshot_chunked_salt(std::uint64_t generation, std::uint32_t plain_chunk_size,
                                   std::span<const std::uint8_t> encoded_snapshot) {
    return snapshot_chunked_salt_fed(generation, plain_chunk_size,
                                     [&](primitives::Sha256Stream& digest) { digest.add(encoded_snapshot); });
}

// Hashes the label, the 12 number bytes and then whatever `feed` adds, and keeps the first 16
// bytes. SHA-256 does not depend on how its input is split, so a snapshot fed in pieces gives the
// same salt as one passed whole.
SnapshotSalt snapshot_chunked_salt_fed(std::uint64_t generation, std::uint32_t plain_chunk_size,
                                       const std::function<void(primitives::Sha256Stream&)>& feed) {
    std::array<std::uint8_t, 12> numbers{};
    // Both numbers are written high byte first, so the salt does not depend on the machine's byte
    // order.
    for (int i = 0; i < 8; ++i) numbers[i] = static_cast<std::uint8_t>(generation >> (56 - 8 * i));
    for (int i = 0; i < 4; ++i)
        numbers[8 + i] = static_cast<std::uint8_t>(plain_chunk_size >> (24 - 8 * i));
    primitives::Sha256Stream stream;
    stream.add(as_bytes(labels::kChunkSalt));
    stream.add(numbers);
    feed(stream);
    const auto digest = stream.finish();
    SnapshotSalt salt{};
    std::copy(digest.begin(), digest.begin() + 16, salt.begin());
    return salt;
}

std::vector<std::uint8_t> seal_snapshot_chunk(const AccountKey& key, const SnapshotSalt& salt,
                                              std::uint32_t index,
                                              std::span<const std::uint8_t> plain_chunk) {
    // The index is part of the key, so a chunk has to be opened under the index it was sealed
    // with.
    const Key chunk_key = hkdf32(key.bytes(), salt, chunk_key_info(index));
    return seal(chunk_key, as_bytes(labels::kChunkData), plain_chunk);
}

CryptoResult<SecretBytes> open_snapshot_chunk(const AccountKey& key, const SnapshotSalt& salt,
                                              std::uint32_t index,
                                              std::span<const std::uint8_t> sealed_chunk) {
    if (sealed_chunk.size() < kTagSize)
        return fail(CryptoError::truncated(kTagSize, sealed_chunk.size()));
    const Key chunk_key = hkdf32(key.bytes(), salt, chunk_key_info(index));
    return open(chunk_key, as_bytes(labels::kChunkData), sealed_chunk);
}

SealedManifest seal_snapshot_manifest(const AccountKey& key, std::uint64_t generation,
                                      std::uint32_t plain_chunk_size,
                                      std::span<const std::uint8_t> encoded_snapshot,
                                      std::span<const std::uint8_t> encoded_manifest) {
    // The salt is computed again here, so generation, chunk size and snapshot bytes must equal
    // those used for the chunks, or the manifest names a salt that does not open them.
    return seal_snapshot_manifest_salted(key, snapshot_chunked_salt(generation, plain_chunk_size, encoded_snapshot),
                                         encoded_manifest);
}

SealedManifest seal_snapshot_manifest_salted(const AccountKey& key, const SnapshotSalt& salt,
                                             std::span<const std::uint8_t> encoded_manifest) {
    SealedManifest out;
    out.salt = salt;
    const Key mkey = manifest_key(key, out.salt);
    const auto body = seal(mkey, as_bytes(labels::kManifestData), encoded_manifest);
    out.sealed.reserve(1 + out.salt.size() + body.size());
    // Layout: version byte 1, the 16-byte salt in the clear, then the sealed manifest from offset
    // 17.
    out.sealed.push_back(1);
    out.sealed.insert(out.sealed.end(), out.salt.begin(), out.salt.end());
    out.sealed.insert(out.sealed.end(), body.begin(), body.end());
    return out;
}

CryptoResult<OpenedManifest> open_snapshot_manifest(const AccountKey& key,
                                                    std::span<const std::uint8_t> sealed) {
    // The least accepted is 33 bytes: 1 of version, 16 of salt and 16 of sealed body.
    if (sealed.size() <= 32) return fail(CryptoError::truncated(33, sealed.size()));
    if (sealed[0] != 1) return fail(CryptoError::snapshot("unknown snapshot seal version"));
    OpenedManifest out;
    std::copy(sealed.begin() + 1, sealed.begin() + 17, out.salt.begin());
    const Key mkey = manifest_key(key, out.salt);
    auto plain = open(mkey, as_bytes(labels::kManifestData), sealed.subspan(17));
    if (!plain) return fail(std::move(plain).error());
    out.manifest = std::move(*plain);
    return out;
}

quorvane_support::Result<std::vector<Op>, relay::DriveError> open_page(
    const AccountKey& key, std::span<const SealedOp> page) {
    std::vector<Op> ops;
    ops.reserve(page.size());
    const Key id_key = op_id_key(key);
    for (const auto& sealed : page) {
        auto op = open_with(key, id_key, sealed);
        // One op that does not open fails the whole page; the ops opened before it are dropped.
        if (!op) return fail(relay::DriveError(relay::DriveError::Crypto{std::move(op).error()}));
        ops.push_back(std::move(*op));
    }
    return ops;
}

std::vector<SealedOp> seal_batch(const AccountKey& key, std::span<const Op> batch) {
    std::vector<SealedOp> out;
    out.reserve(batch.size());
    const Key id_key = op_id_key(key);
    for (const auto& op : batch) out.push_back(seal_with(key, id_key, op));
    return out;
}

// Keeps the batch's order, so entry i belongs to entry i of what seal_batch returns for the same
// batch.
std::vector<Stamp> batch_stamps(std::span<const Op> batch) {
    std::vector<Stamp> out;
    out.reserve(batch.size());
    for (const auto& op : batch) out.push_back(op.stamp());
    return out;
}

}  // namespace quorvane_sync::crypto::envelope
