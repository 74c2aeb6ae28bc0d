/*
 * Computes an account's digest in a single pass, keeping no state between calls.
 */
#include "settings_sync/account_digest.hpp"

#include <openssl/sha.h>

#include <array>

namespace quorvane::settings_sync::store {

std::string account_digest(std::string_view account_id) {
    std::string lowered(account_id);
    for (char& c : lowered) {
        // Only ASCII capitals change, whatever the locale; other bytes are hashed as they are.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(lowered.data()), lowered.size(), digest.data());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        // High half first: the byte 0x4f becomes 4, then f.
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

}  // namespace quorvane::settings_sync::store
