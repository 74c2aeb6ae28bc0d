#include "quorvane_sync/primitives.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace quorvane_sync::primitives {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        // Only an allocation failure inside libcrypto can get here.
        std::fputs("SHA-256 through libcrypto failed\n", stderr);
        std::abort();
    }
    return digest;
}

}  // namespace quorvane_sync::primitives
