// Sealed ops, snapshot chunks and manifests: padding, sizes, every refusal
// in its order, and determinism.
#include <gtest/gtest.h>

#include <set>

#include "crypto_fixtures.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "domain_labels.hpp"

namespace {

using namespace quorvane_sync;
using namespace quorvane_sync::crypto;
using namespace quorvane_sync::crypto::envelope;
using Kind = CryptoError::Kind;
using quorvane_sync::testing::fixture_device;
using quorvane_sync::testing::fixture_key;

// Checks how ops, snapshot chunks and manifests are sealed under an account key and opened again.
// Small builders make fixed ops and hand-made plaintexts, which go through pad, seal and open and
// are then held to exact byte counts and error kinds. Rules that sit behind authentication are
// reached by sealing a bad plaintext under the right one-time key, because a changed byte in a
// finished body is refused earlier as NotAuthentic. The tests share no state, so each builds its
// own key and inputs.
Op env_note_op(Hlc hlc, std::string text) {
    const auto record = *RecordId::parse("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    return Op{hlc, fixture_device(), record, DocType::note(), false,
              {{1, std::nullopt, RegisterValue::text(std::move(text))}}};
}

// An op whose encoding is exactly `size` bytes.
Op env_op_of_size(std::size_t size) {
    // The empty text measures the fixed cost of the encoding, and each 'x' must then add exactly
    // one byte. The size asked for has to be at least that cost, since the subtraction is
    // unsigned. The EXPECT catches an encoding whose length field grows with the text.
    Op op = env_note_op(5, "");
    const std::size_t base = op.encode().size();
    op = env_note_op(5, std::string(size - base, 'x'));
    EXPECT_EQ(op.encode().size(), size);
    return op;
}

// What a faulty peer holding the account key could send: any padded
// plaintext sealed under the one-time key of `idem`.
SealedOp env_forged(const AccountKey& key, const Idem& idem, std::span<const std::uint8_t> padded) {
    // This must repeat the derivation open_op relies on, with the id as salt and the same two
    // labels. With either label changed, the body would fail as NotAuthentic and the checks on the
    // plaintext would not be reached.
    const Key one_time = hkdf32(key.bytes(), idem, as_bytes(labels::kOpKey));
    return SealedOp{seal(one_time, as_bytes(labels::kOpData), padded), idem};
}

// Gives zeros with a big-endian length in the first four bytes, whether or not that length fits. A
// header of 300 is written as 00 00 01 2C. The length must be at least 4, as the header is written
// without a check.
std::vector<std::uint8_t> env_padded(std::size_t length, std::uint32_t header) {
    std::vector<std::uint8_t> out(length, 0);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(header >> (24 - 8 * i));
    return out;
}

TEST(Padding, BucketsPayloadsAndRefusesNonCanonicalPlaintexts) {
    const SecretBytes empty = pad({});
    EXPECT_EQ(empty.size(), 256u);
    // The length header of an empty payload is zero too, so the whole bucket is zeros.
    for (std::uint8_t b : empty.span()) ASSERT_EQ(b, 0);
    // The four header bytes count towards the bucket: 252 + 4 fills 256 exactly, while 253 + 4 =
    // 257 moves up to 512. The other pairs test the same edge at 4096 and 8192.
    const std::pair<std::size_t, std::size_t> table[] = {
        {252, 256}, {253, 512}, {4092, 4096}, {4093, 8192}, {8188, 8192}, {8189, 16384}};
    for (auto [payload, bucket] : table) {
        std::vector<std::uint8_t> bytes(payload, 0x5A);
        const auto padded = pad(bytes);
        EXPECT_EQ(padded.size(), bucket) << payload;
        auto back = unpad(padded.span());
        ASSERT_TRUE(back) << payload;
        EXPECT_EQ(back->size(), payload);
    }
    struct Refusal {
        std::vector<std::uint8_t> plain;
        Kind kind;
    };
    // A payload of 10 occupies bytes 4 to 13, so byte 200 lies in the fill, which has to be zero.
    auto nonzero = env_padded(256, 10);
    nonzero[200] = 1;
    // Three bytes cannot hold a header, and 256 bytes leave room for 252, so 300 and 253 both
    // overrun. A payload of 10 belongs in 256, which makes 512 a wrong bucket although everything
    // fits, and 300 is no bucket size at all.
    const Refusal refusals[] = {
        {std::vector<std::uint8_t>(3, 0), Kind::PaddingHeader},
        {env_padded(256, 300), Kind::PaddingHeader},
        {env_padded(256, 253), Kind::PaddingHeader},
        {env_padded(512, 10), Kind::PaddingBucket},
        {env_padded(300, 10), Kind::PaddingBucket},
        {nonzero, Kind::PaddingNonZero},
    };
    for (const auto& r : refusals) {
        auto got = unpad(r.plain);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, r.kind) << got.error().debug();
    }
}

TEST(SealedOps, SealToTheirBucketAndOpenBack) {
    const auto key = fixture_key();
    // Sealing adds 16 bytes to the padded size: 252 gives 256 + 16 = 272, 253 gives 512 + 16 =
    // 528, and 5000 gives 8192 + 16 = 8208.
    const std::pair<std::size_t, std::size_t> sizes[] = {{252, 272}, {253, 528}, {5000, 8208}};
    for (auto [encoded, sealed_size] : sizes) {
        const Op op = env_op_of_size(encoded);
        const SealedOp sealed = seal_op(key, op);
        EXPECT_EQ(sealed.body.size(), sealed_size) << encoded;
        EXPECT_EQ(sealed.idem, idem_for(key, op));
        auto opened = open_op(key, sealed);
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_EQ(*opened, op);
    }
}

TEST(SealedOps, RefuseInTheOrderOfTheirChecks) {
    const auto key = fixture_key();
    const Op op = env_note_op(40, "hello");
    const SealedOp good = seal_op(key, op);

    SealedOp short_body = good;
    // One byte less than the 16 that sealing adds, so the body is refused by its length and the
    // error carries both the needed and the found count.
    short_body.body.resize(15);
    auto truncated = open_op(key, short_body);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error(), CryptoError::truncated(16, 15));

    // Another op's id gives another key: the body does not authenticate.
    SealedOp moved = good;
    moved.idem = idem_for(key, env_note_op(41, "hello"));
    EXPECT_EQ(open_op(key, moved).error().kind, Kind::NotAuthentic);
    EXPECT_EQ(open_op(fixture_key(0x02), good).error().kind, Kind::NotAuthentic);

    // A body sealed for its id but holding another stamp's op.
    const Op other = env_note_op(41, "hello");
    // The forged body authenticates, because it is sealed under the key for stamp 40. Only
    // comparing the id of the decoded op, stamp 41, with the id it came under can show the swap.
    const auto other_plain = pad(other.encode());
    auto mismatch = open_op(key, env_forged(key, good.idem, other_plain.span()));
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().kind, Kind::IdemMismatch);

    // Padding faults under the right key, and a payload that is no op.
    auto nonzero = env_padded(256, 10);
    nonzero[200] = 1;
    // The header says 3 and the fill is zero, so unpadding succeeds and hands on the bytes 9, 0,
    // 0. The refusal therefore comes from decoding the op.
    auto garbage = env_padded(256, 3);
    garbage[4] = 9;
    const std::pair<std::vector<std::uint8_t>, Kind> faults[] = {
        {env_padded(256, 300), Kind::PaddingHeader},
        {env_padded(512, 10), Kind::PaddingBucket},
        {nonzero, Kind::PaddingNonZero},
        {garbage, Kind::Op},
    };
    for (const auto& [plain, kind] : faults) {
        auto got = open_op(key, env_forged(key, good.idem, plain));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, kind) << got.error().debug();
    }

    // Every flipped byte of the body is refused.
    for (std::size_t i = 0; i < good.body.size(); ++i) {
        SealedOp flipped = good;
        flipped.body[i] ^= 0x01;
        ASSERT_EQ(open_op(key, flipped).error().kind, Kind::NotAuthentic) << i;
    }
}

TEST(SealedOps, AreDeterministicAndDistinctPerStamp) {
    const auto key = fixture_key();
    const Op op = env_note_op(7, "same");
    EXPECT_EQ(seal_op(key, op), seal_op(key, op));
    EXPECT_NE(idem_for(key, op), idem_for(fixture_key(0x02), op));
    // The id depends on the stamp only.
    EXPECT_EQ(idem_for(key, op), idem_for(key, env_note_op(7, "other content")));

    std::set<Idem> ids;
    std::set<std::vector<std::uint8_t>> bodies;
    // The text stays the same, so ids and bodies can differ only through the stamp. The shift
    // leaves the low 16 bits zero, and neighbouring stamps differ only above them.
    for (Hlc hlc = 1; hlc <= 10'000; ++hlc) {
        const SealedOp sealed = seal_op(key, env_note_op(hlc << 16, "the same text"));
        ids.insert(sealed.idem);
        bodies.insert(sealed.body);
    }
    EXPECT_EQ(ids.size(), 10'000u);
    EXPECT_EQ(bodies.size(), 10'000u);
}

TEST(SealedOps, APageOpensWholeOrNotAtAll) {
    const auto key = fixture_key();
    const std::vector<Op> ops = {env_note_op(1, "a"), env_note_op(2, "b"), env_note_op(3, "c")};
    auto page = seal_batch(key, ops);
    ASSERT_EQ(page.size(), 3u);
    // Stamps come back in the order of the ops, so the same index names the same op in both lists.
    const auto stamps = batch_stamps(ops);
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_EQ(stamps[1], ops[1].stamp());

    auto opened = open_page(key, page);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, ops);

    // Only the middle op is damaged, yet the call returns an error in place of the two that would
    // still open.
    page[1].body.resize(15);
    auto failed = open_page(key, page);
    ASSERT_FALSE(failed);
    // The page error wraps the crypto error, and get_if yields null for any other alternative. The
    // null check must therefore stand before the pointer is used.
    const auto* crypto = failed.error().get_if<relay::DriveError::Crypto>();
    ASSERT_NE(crypto, nullptr);
    EXPECT_EQ(crypto->error, CryptoError::truncated(16, 15));
    EXPECT_EQ(failed.error().message(), "crypto: sealed blob truncated: need 16 bytes, found 15");
}

TEST(SnapshotSeals, ChunksAndManifestsOpenOnlyWhereTheyWereSealed) {
    const auto key = fixture_key();
    const std::vector<std::uint8_t> snapshot(1000, 0x33);
    // The salt is a function of both numbers and the snapshot bytes. The inequalities below change
    // one input at a time, the last byte of the snapshot included.
    const auto salt = snapshot_chunked_salt(4, 4080, snapshot);
    EXPECT_EQ(salt, snapshot_chunked_salt(4, 4080, snapshot));
    auto changed = snapshot;
    changed[999] ^= 1;
    EXPECT_NE(salt, snapshot_chunked_salt(4, 4080, changed));
    EXPECT_NE(salt, snapshot_chunked_salt(5, 4080, snapshot));
    EXPECT_NE(salt, snapshot_chunked_salt(4, 4096, snapshot));

    const std::vector<std::uint8_t> chunk(100, 0x44);
    const auto sealed = seal_snapshot_chunk(key, salt, 2, chunk);
    // Chunks are not padded to a bucket: 100 bytes become 100 + 16 = 116.
    EXPECT_EQ(sealed.size(), 116u);
    EXPECT_EQ(sealed, seal_snapshot_chunk(key, salt, 2, chunk));
    auto opened = open_snapshot_chunk(key, salt, 2, sealed);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), opened->data()));
    // The chunk number is bound into the seal, so a chunk moved to another place fails to
    // authenticate, as does one opened under the salt of another snapshot seal.
    EXPECT_EQ(open_snapshot_chunk(key, salt, 3, sealed).error().kind, Kind::NotAuthentic);
    EXPECT_EQ(open_snapshot_chunk(key, snapshot_chunked_salt(5, 4080, snapshot), 2, sealed)
                  .error()
                  .kind,
              Kind::NotAuthentic);
    EXPECT_EQ(open_snapshot_chunk(key, salt, 2, std::span(sealed).first(15)).error(),
              CryptoError::truncated(16, 15));

    const std::vector<std::uint8_t> manifest(40, 0x55);
    const auto m = seal_snapshot_manifest(key, 4, 4080, snapshot, manifest);
    EXPECT_EQ(m.salt, salt);
    // The 33 extra bytes are one version byte, the 16-byte salt and the 16 bytes added by sealing.
    // The salt travels in the blob, which is why opening needs only the key.
    EXPECT_EQ(m.sealed.size(), manifest.size() + 33);
    auto back = open_snapshot_manifest(key, m.sealed);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->salt, salt);
    EXPECT_TRUE(std::equal(manifest.begin(), manifest.end(), back->manifest.data()));

    EXPECT_EQ(open_snapshot_manifest(key, std::span(m.sealed).first(32)).error(),
              CryptoError::truncated(33, 32));
    auto version_two = m.sealed;
    version_two[0] = 2;
    EXPECT_EQ(open_snapshot_manifest(key, version_two).error().message(),
              "sealed snapshot: unknown snapshot seal version");
    // Starts at 1 because a changed byte 0 is refused as an unknown version, as shown just above.
    // Flips in the salt also end as NotAuthentic, since they lead to a different key or binding.
    for (std::size_t i = 1; i < m.sealed.size(); ++i) {
        auto flipped = m.sealed;
        flipped[i] ^= 0x10;
        ASSERT_EQ(open_snapshot_manifest(key, flipped).error().kind, Kind::NotAuthentic) << i;
    }
}

}  // namespace
