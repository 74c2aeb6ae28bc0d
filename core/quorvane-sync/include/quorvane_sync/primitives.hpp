// The cryptographic primitives of the sync library, all through libcrypto.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quorvane_sync::primitives {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 digest of `bytes`.
Sha256Digest sha256(std::span<const std::uint8_t> bytes);

}  // namespace quorvane_sync::primitives
