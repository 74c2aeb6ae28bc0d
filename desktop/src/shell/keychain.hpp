// The keychain: generic passwords named by (service, account), raw bytes.
// One door per platform, living as long as it. An item that exists but
// cannot be read (a locked collection, a refused prompt) is a failure, never
// absent. Calls may block on the user; make them off the event-loop thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane::shell {

// A keychain failure: whether the keychain could not be reached at all or
// the operation itself failed, with the keychain's own text (never a value).
struct KeychainFailure {
    enum class Step { Unavailable, Operation };
    Step step = Step::Operation;
    std::string text;
    friend bool operator==(const KeychainFailure&, const KeychainFailure&) = default;
};
template <class T>
using KeychainValue = quorvane_support::Result<T, KeychainFailure>;
using KeychainBytes = std::vector<std::uint8_t>;

class Keychain {
public:
    virtual ~Keychain() = default;
    virtual KeychainValue<std::optional<KeychainBytes>> get(std::string_view service, std::string_view account) = 0;
    virtual KeychainValue<void> set(std::string_view service, std::string_view account,
                                    std::span<const std::uint8_t> value) = 0;
    // Deleting an absent item succeeds.
    virtual KeychainValue<void> remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace quorvane::shell
