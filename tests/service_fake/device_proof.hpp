// The fake's check of "x-quorvane-device-proof": "v=1 ts=T jti=J sig=S",
// an Ed25519 signature (URL-safe Base64, no padding) over the proof label,
// the method, the path as sent, the body's SHA-256 in the same Base64, T and
// J, one per line, by the key the device gave when it signed in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::testing {

using DeviceKey = std::array<std::uint8_t, 32>;

// The key from a sign-in body's "device_pubkey" (standard Base64 with padding).
std::optional<DeviceKey> device_key_of(std::string_view base64);

bool proof_holds(std::string_view header, const DeviceKey& key, std::string_view method, std::string_view target,
                 std::string_view body);

// What fails the request's proof once a key is trusted ("device proof
// missing", "bad device proof"); "" when it holds or no key is trusted.
std::string proof_problem(const std::optional<DeviceKey>& trusted, std::string_view header, std::string_view method,
                          std::string_view target, std::string_view body);

}  // namespace quorvane::testing
