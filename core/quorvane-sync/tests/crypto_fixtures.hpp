// Shared inputs of the cryptography tests: hexadecimal helpers and the fixed
// account, devices and entropy the golden vectors are made from.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/crypto/key_material.hpp"

namespace quorvane_sync::testing {

// Supplies hexadecimal conversion and fixed identifiers, entropy and keys, so that the tests using
// them get the same bytes on every run. Byte patterns come from counting32, and the typed fixtures
// wrap them or parse constant text, dereferencing the result at once because the constants are
// known to be valid.
inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
    const auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
        return static_cast<std::uint8_t>(c - 'A' + 10);
    };
    std::vector<std::uint8_t> out;
    // Reads whole pairs only, so a single digit left at the end is not used: "abc" gives the one
    // byte 0xAB.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

// 32 bytes counting up from `first`.
inline std::array<std::uint8_t, 32> counting32(std::uint8_t first) {
    std::array<std::uint8_t, 32> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

inline AccountId fixture_account() { return *AccountId::parse("6F1C2B3A-0000-4000-8000-0000000000A1"); }
inline DeviceId fixture_device() { return *DeviceId::parse("0ABC0000-1111-2222-3333-444455556666"); }
// Differs from fixture_device in the last byte only, AA in place of 66.
inline DeviceId fixture_authorizer() {
    return *DeviceId::parse("0ABC0000-1111-2222-3333-4444555566AA");
}
inline Entropy32 fixture_entropy() { return *Entropy32::make(counting32(0x20)); }
// Builds the key straight from the bytes, without Keyset::create. Another start value, such as
// 0x02, serves as the wrong key.
inline AccountKey fixture_key(std::uint8_t first = 0x01) {
    return AccountKey::of(counting32(first));
}

}  // namespace quorvane_sync::testing
