// Where every keychain item of the program is read, written and deleted.
// Values are raw bytes; a read of an item that is not there is absent, not
// an error, and deleting it succeeds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::auth {

using SecretBytes = std::vector<std::uint8_t>;
template <class T>
using AuthResult = quorvane_support::Result<T, error::BridgeError>;

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual AuthResult<std::optional<SecretBytes>> get(std::string_view item) = 0;
    virtual AuthResult<void> set(std::string_view item, std::span<const std::uint8_t> value) = 0;
    virtual AuthResult<void> remove(std::string_view item) = 0;
};

}  // namespace quorvane::auth
