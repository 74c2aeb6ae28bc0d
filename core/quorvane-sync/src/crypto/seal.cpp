/*
 * Derives 32-byte keys with HKDF, seals and opens data with ChaCha20-Poly1305, and pads payloads
 * to a limited set of sizes so that the length tells little about the content. Neither seal nor
 * open pads by itself, so padding before the one and unpadding after the other is up to the
 * caller.
 */
#include "quorvane_sync/crypto/seal.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "quorvane_sync/crypto_primitives.hpp"

namespace quorvane_sync::crypto {

using quorvane_support::fail;

namespace {

// Each seal uses this same nonce, so a key may encrypt only one message; a second one under the
// same key would repeat the keystream.
constexpr std::array<std::uint8_t, 12> kZeroNonce{};

}  // namespace

Key hkdf32(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
           std::span<const std::uint8_t> info) {
    std::array<std::uint8_t, 32> out{};
    primitives::hkdf_sha256(ikm, salt, info, out);
    Key key = Key::of(out);
    wipe(out);
    return key;
}

std::vector<std::uint8_t> seal(const Secret32& key, std::span<const std::uint8_t> aad,
                               std::span<const std::uint8_t> plaintext) {
    return primitives::chacha20_poly1305_seal(key.bytes(), kZeroNonce, aad, plaintext);
}

CryptoResult<SecretBytes> open(const Secret32& key, std::span<const std::uint8_t> aad,
                               std::span<const std::uint8_t> sealed) {
    if (sealed.size() < kTagSize) return fail(CryptoError::truncated(kTagSize, sealed.size()));
    SecretBytes plain(sealed.size() - kTagSize);
    if (!primitives::chacha20_poly1305_open(key.bytes(), kZeroNonce, aad, sealed, plain.span()))
        return fail(CryptoError::of(CryptoError::Kind::NotAuthentic));
    return plain;
}

std::size_t bucket_length(std::size_t payload_size) {
    // Four bytes go to the length header. A 252-byte payload needs 256 and fits the first bucket,
    // 253 moves up to 512, and 4093 goes to 8192, from where the buckets double.
    const std::size_t need = payload_size + 4;
    if (need <= 4096) return (need + 255) / 256 * 256;
    std::size_t bucket = 8192;
    while (bucket < need) bucket *= 2;
    return bucket;
}

SecretBytes pad(std::span<const std::uint8_t> payload) {
    if (payload.size() >= (std::uint64_t{1} << 32)) {
        std::fputs("a padded payload of 4 GiB or more cannot occur\n", stderr);
        std::abort();
    }
    SecretBytes out(bucket_length(payload.size()));
    const auto n = static_cast<std::uint32_t>(payload.size());
    // Big-endian. The tail needs no filling, because a new SecretBytes is zeroed.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    std::copy(payload.begin(), payload.end(), out.data() + 4);
    return out;
}

CryptoResult<std::span<const std::uint8_t>> unpad(std::span<const std::uint8_t> padded) {
    if (padded.size() < 4) return fail(CryptoError::of(CryptoError::Kind::PaddingHeader));
    std::uint64_t n = 0;
    for (int i = 0; i < 4; ++i) n = (n << 8) | padded[i];
    if (n + 4 > padded.size()) return fail(CryptoError::of(CryptoError::Kind::PaddingHeader));
    // Only the smallest bucket that fits is accepted, so each payload has one padded form.
    if (bucket_length(n) != padded.size())
        return fail(CryptoError::of(CryptoError::Kind::PaddingBucket));
    const auto rest = padded.subspan(4 + n);
    if (!std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; }))
        return fail(CryptoError::of(CryptoError::Kind::PaddingNonZero));
    // A view into padded, which must outlive it.
    return padded.subspan(4, n);
}

}  // namespace quorvane_sync::crypto
