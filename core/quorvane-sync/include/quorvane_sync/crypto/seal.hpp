// The shared pieces of every sealed format: the key derivation, the generic
// seal and open (ChaCha20-Poly1305 under the twelve-byte zero nonce, so each
// key seals one message), and the length-hiding padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/crypto/crypto_error.hpp"
#include "quorvane_sync/crypto/secret_bytes.hpp"
#include "quorvane_sync/crypto/key_material.hpp"

namespace quorvane_sync::crypto {

template <class T>
using CryptoResult = quorvane_support::Result<T, CryptoError>;

inline constexpr std::size_t kTagSize = 16;

inline std::span<const std::uint8_t> as_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// HKDF-SHA256 (an empty salt allowed) expanded to one 32-byte key.
Key hkdf32(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
           std::span<const std::uint8_t> info);

// The ciphertext followed by the 16-byte tag.
std::vector<std::uint8_t> seal(const Secret32& key, std::span<const std::uint8_t> aad,
                               std::span<const std::uint8_t> plaintext);
// Truncated (need 16) below the tag's length, NotAuthentic when the tag does
// not match.
CryptoResult<SecretBytes> open(const Secret32& key, std::span<const std::uint8_t> aad,
                               std::span<const std::uint8_t> sealed);

// The padded length of an n-byte payload: n + 4 rounded up to a multiple of
// 256 up to 4096, the next power of two above that.
std::size_t bucket_length(std::size_t payload_size);
// The payload's length (u32 big-endian), the payload, zeros to the bucket.
SecretBytes pad(std::span<const std::uint8_t> payload);
// The payload inside a padded plaintext: PaddingHeader, PaddingBucket and
// PaddingNonZero in that order.
CryptoResult<std::span<const std::uint8_t>> unpad(std::span<const std::uint8_t> padded);

}  // namespace quorvane_sync::crypto
