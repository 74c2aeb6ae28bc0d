/*
 * Passes each read, write and deletion to the platform keychain under one service name, and turns
 * the keychain's failures into sync errors that say which step failed. The name is worked out from
 * the API base address once, when for_api_base builds the object, and stays fixed for its life.
 */
#include "auth/keyring.hpp"

#include "net/api_base.hpp"
#include "quorvane_support/faults.hpp"

namespace quorvane::auth {

using quorvane_support::fail;

namespace {

// Drops the scheme and everything from the first "/" on. A port stays part of the host, so two
// ports on one machine get separate service names.
std::string_view host_of(std::string_view base) {
    if (auto scheme = base.find("://"); scheme != std::string_view::npos)
        base.remove_prefix(scheme + 3);
    return base.substr(0, base.find('/'));
}

// The keychain's text never carries a value, only what went wrong.
error::BridgeError keychain_error(const shell::KeychainFailure& failure, std::string_view step) {
    // An unavailable keychain is reported as such whatever was being done; otherwise the step
    // passed in, such as " read: ", leads the text.
    const std::string_view said = failure.step == shell::KeychainFailure::Step::Unavailable
                                      ? std::string_view(" unavailable: ")
                                      : step;
    return error::BridgeError::sync("keychain" + std::string(said) + failure.text);
}

}  // namespace

std::string Keyring::service_for(std::string_view base) {
    const std::string_view host = host_of(base);
    // The default host gets the plain name without "@", and only the host is compared, so a
    // different path on it finds the same items.
    if (host == host_of(net::kDefaultApiBase)) return std::string(kKeychainService);
    return std::string(kKeychainService) + "@" + std::string(host);
}

Keyring Keyring::for_api_base(shell::Platform& platform, std::string_view base) {
    return Keyring(platform, service_for(base));
}

AuthResult<std::optional<SecretBytes>> Keyring::get(std::string_view item) {
    auto read = platform_.keychain().get(service_, item);
    if (!read) return fail(keychain_error(read.error(), " read: "));
    return std::move(read).value();
}

AuthResult<void> Keyring::set(std::string_view item, std::span<const std::uint8_t> value) {
    // The fault point comes before the keychain call, so an injected error leaves the stored item
    // unchanged.
    if (auto e = quorvane_support::faults::point_error("keyring.set")) return fail(error::BridgeError::sync("keychain write: " + e.message()));
    auto written = platform_.keychain().set(service_, item, value);
    if (!written) return fail(keychain_error(written.error(), " write: "));
    return {};
}

AuthResult<void> Keyring::remove(std::string_view item) {
    if (auto e = quorvane_support::faults::point_error("keyring.remove")) return fail(error::BridgeError::sync("keychain delete: " + e.message()));
    auto removed = platform_.keychain().remove(service_, item);
    if (!removed) return fail(keychain_error(removed.error(), " delete: "));
    return {};
}

}  // namespace quorvane::auth
