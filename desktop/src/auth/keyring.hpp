// The secret store on the platform keychain. Its service name follows the
// service base address, so a build pointed at another service host never
// mixes items with the default one. Holds no lock: callers that must order
// keychain writes hold their own.
#pragma once

#include <string>
#include <string_view>

#include "auth/secret_store.hpp"
#include "shell/platform.hpp"

namespace quorvane::auth {

inline constexpr std::string_view kKeychainService = "app.quorvane.desktop";

class Keyring final : public SecretStore {
public:
    Keyring(shell::Platform& platform, std::string service)
        : platform_(platform), service_(std::move(service)) {}
    static Keyring for_api_base(shell::Platform& platform, std::string_view base);
    // The service name for a base address.
    static std::string service_for(std::string_view base);

    const std::string& service() const noexcept { return service_; }

    AuthResult<std::optional<SecretBytes>> get(std::string_view item) override;
    AuthResult<void> set(std::string_view item, std::span<const std::uint8_t> value) override;
    AuthResult<void> remove(std::string_view item) override;

private:
    shell::Platform& platform_;
    std::string service_;
};

}  // namespace quorvane::auth
