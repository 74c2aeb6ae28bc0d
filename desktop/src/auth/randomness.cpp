/*
 * Supplies random bytes and the wall clock, and builds key entropy, device ids and hexadecimal
 * proof ids on them. Callers pass the source in; fill_random wraps its error text for the
 * functions that draw from it.
 */
#include "auth/randomness.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>

namespace quorvane::auth {

using quorvane_support::fail;

RandomSource os_random() {
    return [](std::span<std::uint8_t> out) -> quorvane_support::Result<void, std::string> {
        if (out.empty()) return {};
        if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return {};
        char text[256] = {};
        // Takes the oldest entry of this thread's libcrypto error queue; the sized call cuts long
        // texts to the buffer and terminates them.
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        return fail(std::string(text));
    };
}

WallClock system_wall_clock() {
    return [] { return std::chrono::system_clock::now(); };
}

AuthResult<void> fill_random(const RandomSource& random, std::span<std::uint8_t> out) {
    auto filled = random(out);
    if (!filled) return fail(error::BridgeError::sync("os entropy: " + filled.error()));
    return {};
}

AuthResult<quorvane_sync::Entropy32> os_entropy32(const RandomSource& random) {
    std::array<std::uint8_t, 32> bytes{};
    // Only bytes that Entropy32::make refuses lead to another attempt. An error from the source
    // itself returns at once.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (auto filled = fill_random(random, bytes); !filled)
            return fail(std::move(filled).error());
        auto entropy = quorvane_sync::Entropy32::make(bytes);
        if (entropy) {
            bytes.fill(0);
            return std::move(*entropy);
        }
    }
    return fail(error::BridgeError::sync("the OS RNG returned degenerate entropy four times"));
}

AuthResult<quorvane_sync::DeviceId> new_device_id(const RandomSource& random) {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = fill_random(random, bytes); !filled) return fail(std::move(filled).error());
    // The high half of byte 6 becomes the version, 4: 0xAB turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become the variant, binary 10: 0xFF turns into 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return quorvane_sync::DeviceId::from_bytes(bytes);
}

std::string proof_jti(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

}  // namespace quorvane::auth
