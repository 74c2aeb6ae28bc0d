/*
 * Answers keychain operations from an in-memory map keyed by service and account, unless an
 * injected failure applies. Get, set and remove share one sequence: record the call, take the
 * lock, look for a failure, and only then touch the items. A failed call is therefore still
 * recorded but changes nothing.
 */
#include "shell/headless/memory_keychain.hpp"

namespace quorvane::shell::headless {

using quorvane_support::fail;

namespace {
std::pair<std::string, std::string> key(std::string_view service, std::string_view account) {
    return {std::string(service), std::string(account)};
}
}  // namespace

// Expects the caller to hold mutex_. The first match wins: unavailable, then refused by the user,
// then the failure set for this operation and account. The service is no part of that last key, so
// a Get failure on "token" hits "token" under every service.
std::optional<KeychainFailure> MemoryKeychain::failure(KeychainOp op,
                                                       std::string_view account) const {
    if (unavailable_) return KeychainFailure{KeychainFailure::Step::Unavailable, *unavailable_};
    if (refused_)
        return KeychainFailure{KeychainFailure::Step::Operation, "the user refused access"};
    auto found = failures_.find({op, std::string(account)});
    if (found != failures_.end())
        return KeychainFailure{KeychainFailure::Step::Operation, found->second};
    return std::nullopt;
}

// Before the item's lock: the recorder takes the platform's own lock.
void MemoryKeychain::note(const char* verb, std::string_view service, std::string_view account) const {
    // The recorder may be empty, as it is by default, and calling an empty std::function throws.
    if (record_) record_(std::string("keychain ") + verb + " " + std::string(service) + " " + std::string(account));
}

KeychainValue<std::optional<KeychainBytes>> MemoryKeychain::get(std::string_view service,
                                                                std::string_view account) {
    note("get", service, account);
    std::lock_guard lock(mutex_);
    if (auto failed = failure(KeychainOp::Get, account)) return fail(std::move(*failed));
    auto found = items_.find(key(service, account));
    // A missing item is a success holding an empty optional, which callers can tell apart from a
    // failure.
    if (found == items_.end()) return std::optional<KeychainBytes>{};
    return std::optional<KeychainBytes>(found->second);
}

KeychainValue<void> MemoryKeychain::set(std::string_view service, std::string_view account,
                                        std::span<const std::uint8_t> value) {
    note("set", service, account);
    std::lock_guard lock(mutex_);
    if (auto failed = failure(KeychainOp::Set, account)) return fail(std::move(*failed));
    items_[key(service, account)] = KeychainBytes(value.begin(), value.end());
    return {};
}

KeychainValue<void> MemoryKeychain::remove(std::string_view service, std::string_view account) {
    note("delete", service, account);
    std::lock_guard lock(mutex_);
    if (auto failed = failure(KeychainOp::Delete, account)) return fail(std::move(*failed));
    // Erasing an absent key does nothing, so removing a missing item also succeeds.
    items_.erase(key(service, account));
    return {};
}

void MemoryKeychain::fail_on(KeychainOp op, std::string account, std::string text) {
    std::lock_guard lock(mutex_);
    failures_[{op, std::move(account)}] = std::move(text);
}

// Leaves the user's refusal and the unavailable state in force; those are lifted by
// refuse_user(false) and make_unavailable(std::nullopt).
void MemoryKeychain::clear_failures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

void MemoryKeychain::refuse_user(bool refuse) {
    std::lock_guard lock(mutex_);
    refused_ = refuse;
}

void MemoryKeychain::make_unavailable(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    unavailable_ = std::move(text);
}

std::optional<KeychainBytes> MemoryKeychain::peek(std::string_view service,
                                                  std::string_view account) const {
    std::lock_guard lock(mutex_);
    auto found = items_.find(key(service, account));
    if (found == items_.end()) return std::nullopt;
    return found->second;
}

std::size_t MemoryKeychain::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace quorvane::shell::headless
