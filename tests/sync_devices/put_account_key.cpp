/*
 * Checks the argument count, the hex line and the account before any keychain is set up, so bad
 * input exits with 2 and nothing written, while 1 means the store itself failed.
 */
#include "put_account_key.hpp"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "auth/key_slots.hpp"
#include "auth/keyring.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/services/secret_service.hpp"

namespace quorvane::testing {

namespace {

// Empty text gives an empty vector, not nullopt, so the key's length is left to
// AccountKey::from_bytes.
std::optional<std::vector<std::uint8_t>> from_hex(const std::string& text) {
    if (text.size() % 2) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::string pair = text.substr(i, 2);
        // stoul alone would take a sign or leading space, reading "+f" as 15; this check also
        // refuses uppercase digits.
        if (pair.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return out;
}

}  // namespace

int put_account_key_main(int argc, char** argv) {
    // argv[1] is the mode flag, which is not checked here.
    if (argc != 4) return 2;
    std::string hex;
    std::getline(std::cin, hex);
    const auto bytes = from_hex(hex);
    const auto account = auth::AccountId::parse(argv[3]);
    if (!bytes || !account) return 2;
    const auto key = auth::AccountKey::from_bytes(*bytes);
    if (!key) return 2;
    shell::headless::HeadlessPlatform platform;
    platform.use_keychain(std::make_unique<shell::SecretServiceKeychain>());
    auth::Keyring keyring = auth::Keyring::for_api_base(platform, argv[2]);
    if (auto stored = auth::store_account_key(keyring, *account, *key); !stored) {
        std::fprintf(stderr, "storing the account key: %s\n", stored.error().display().c_str());
        return 1;
    }
    return 0;
}

}  // namespace quorvane::testing
