// The keychain on the freedesktop Secret Service (libsecret over the
// session bus). It needs no display, so the headless test program and the
// GTK backend use the same code.
//
// libsecret's own lookups hide a locked item: they try an unlock prompt,
// which fails without a display, and then answer "no item" with no error.
// Every operation here searches without unlocking first, so a locked match
// is a failure and never "absent" or "deleted".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "shell/keychain.hpp"

namespace quorvane::shell::secret_service {

KeychainValue<std::optional<KeychainBytes>> get(std::string_view service, std::string_view account);
KeychainValue<void> set(std::string_view service, std::string_view account,
                        std::span<const std::uint8_t> value);
KeychainValue<void> remove(std::string_view service, std::string_view account);

}  // namespace quorvane::shell::secret_service

namespace quorvane::shell {

// The keychain door over these calls; it holds nothing of its own.
class SecretServiceKeychain final : public Keychain {
public:
    KeychainValue<std::optional<KeychainBytes>> get(std::string_view service, std::string_view account) override {
        return secret_service::get(service, account);
    }
    KeychainValue<void> set(std::string_view service, std::string_view account,
                            std::span<const std::uint8_t> value) override {
        return secret_service::set(service, account, value);
    }
    KeychainValue<void> remove(std::string_view service, std::string_view account) override {
        return secret_service::remove(service, account);
    }
};

}  // namespace quorvane::shell
