// The headless backend's keychain: items in memory, with failures a test
// can inject per operation and item, and a mode in which the user refuses
// every access (as a dismissed prompt does). Each call is recorded by its
// item's name ("keychain get SERVICE ITEM"), never with its value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "shell/keychain.hpp"

namespace quorvane::shell::headless {

enum class KeychainOp { Get, Set, Delete };

class MemoryKeychain final : public Keychain {
public:
    using Record = std::function<void(std::string line)>;
    explicit MemoryKeychain(Record record = {}) : record_(std::move(record)) {}

    KeychainValue<std::optional<KeychainBytes>> get(std::string_view service,
                                                    std::string_view account) override;
    KeychainValue<void> set(std::string_view service, std::string_view account,
                            std::span<const std::uint8_t> value) override;
    KeychainValue<void> remove(std::string_view service, std::string_view account) override;

    // Makes `op` on this item (any service) fail with `text` until cleared.
    void fail_on(KeychainOp op, std::string account, std::string text);
    void clear_failures();
    // Every operation fails as a refused access prompt does.
    void refuse_user(bool refuse);
    // Every operation fails to reach the keychain.
    void make_unavailable(std::optional<std::string> text);

    // The stored value, for tests that look behind the facility.
    std::optional<KeychainBytes> peek(std::string_view service, std::string_view account) const;
    std::size_t size() const;

private:
    std::optional<KeychainFailure> failure(KeychainOp op, std::string_view account) const;
    void note(const char* verb, std::string_view service, std::string_view account) const;

    Record record_;

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, KeychainBytes> items_;
    std::map<std::pair<KeychainOp, std::string>, std::string> failures_;
    bool refused_ = false;
    std::optional<std::string> unavailable_;
};

}  // namespace quorvane::shell::headless
