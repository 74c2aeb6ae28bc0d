// This installation's Ed25519 identity towards the service. The 32-byte
// seed lives in the keychain item "device-binding-seed", made once per
// keychain service and never rotated; the binding signs the proof that
// requests carry in "x-quorvane-device-proof". Immutable once loaded, so it
// may sign from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "auth/randomness.hpp"
#include "auth/secret_store.hpp"

namespace quorvane::auth {

inline constexpr std::string_view kDeviceBindingSeedItem = "device-binding-seed";
// The first line of every signed proof message; the service verifies with
// the same text.
inline constexpr std::string_view kProofLabel = "quorvane-device-proof-v1";
static_assert(kProofLabel.size() == 24);

// Where a binding takes its randomness and its time.
struct BindingSources {
    RandomSource random = os_random();
    WallClock clock = system_wall_clock();
};

class DeviceBinding {
public:
    // None when the seed item is absent.
    static AuthResult<std::optional<DeviceBinding>> load(SecretStore& store,
                                                         BindingSources sources = {});
    static AuthResult<DeviceBinding> load_or_create(SecretStore& store,
                                                    BindingSources sources = {});

    // The header value for this request: method and path as the caller
    // sends them, the exact body bytes.
    std::string proof_now(std::string_view method, std::string_view path,
                          std::span<const std::uint8_t> body) const;

    const std::array<std::uint8_t, 32>& public_key() const noexcept { return public_key_; }

    struct Key;  // the libcrypto key, shared by copies

private:
    DeviceBinding(std::shared_ptr<const Key> key, std::array<std::uint8_t, 32> public_key,
                  BindingSources sources)
        : key_(std::move(key)), public_key_(public_key), sources_(std::move(sources)) {}
    static AuthResult<DeviceBinding> from_seed(std::span<const std::uint8_t> seed,
                                               BindingSources sources);

    std::shared_ptr<const Key> key_;
    std::array<std::uint8_t, 32> public_key_{};
    BindingSources sources_;
};

// Base64 with the URL-safe alphabet and no padding.
std::string base64url(std::span<const std::uint8_t> bytes);
// The body line of a proof: the SHA-256 of the body in that form.
std::string body_digest(std::span<const std::uint8_t> body);

}  // namespace quorvane::auth
