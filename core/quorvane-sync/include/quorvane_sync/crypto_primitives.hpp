// The cryptographic primitives of the sync library, all through libcrypto.
// Failures that ordinary input cannot cause (an allocation failure inside
// libcrypto, a length no caller can pass) end the process with a message.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane_sync::primitives {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 digest of `bytes`.
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
// The SHA-256 digest of the parts, one after the other.
Sha256Digest sha256_of(std::initializer_list<std::span<const std::uint8_t>> parts);

// A SHA-256 digest taken over bytes given in pieces: the same digest as
// sha256 of the pieces one after the other.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void add(std::span<const std::uint8_t> bytes);
    // The digest of everything added; the stream is spent.
    Sha256Digest finish();

private:
    void* ctx_;  // the libcrypto digest context
};

// HMAC-SHA256 of `message` under `key`.
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// HKDF-SHA256: extract with `salt` (an empty salt is the hash length of
// zeros), then expand `info` into all of `out` (at most 8160 bytes).
void hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

// ChaCha20-Poly1305: the ciphertext followed by the 16-byte tag. The cipher
// state holding the key is wiped when it is freed.
std::vector<std::uint8_t> chacha20_poly1305_seal(std::span<const std::uint8_t, 32> key,
                                                 std::span<const std::uint8_t, 12> nonce,
                                                 std::span<const std::uint8_t> aad,
                                                 std::span<const std::uint8_t> plaintext);
// Opens `sealed` (at least 16 bytes) into `out` (16 bytes shorter): false when
// the tag does not match, and then `out` holds zeros.
bool chacha20_poly1305_open(std::span<const std::uint8_t, 32> key,
                            std::span<const std::uint8_t, 12> nonce,
                            std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed,
                            std::span<std::uint8_t> out);

// The X25519 public key of a secret scalar (clamped as the function does).
std::array<std::uint8_t, 32> x25519_public(std::span<const std::uint8_t, 32> secret);

enum class X25519Refusal {
    // The shared secret is all zeros: the peer's key has a small order.
    NonContributory,
    // libcrypto refused the keys for another reason.
    Failed,
};
// The X25519 shared secret of `secret` and `peer` into `shared`.
quorvane_support::Result<void, X25519Refusal> x25519(std::span<const std::uint8_t, 32> secret,
                                                     std::span<const std::uint8_t, 32> peer,
                                                     std::span<std::uint8_t, 32> shared);

// Fills `out` from the operating system's generator; false when it cannot.
bool random_bytes(std::span<std::uint8_t> out);

}  // namespace quorvane_sync::primitives
