// The provider clean-up state, as the set-up step assembles it: its settings
// file, the key-removal marker, the request time limit and the keychain
// service of the provider's key. Nothing reads it until clean-up is built.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::cleanup {

struct ProviderCleanup {
    std::filesystem::path settings;   // "dictation-cleanup-provider.json"
    std::filesystem::path key_owed;   // "dictation-cleanup-key-owed"
    std::chrono::seconds request_limit{10};
    std::string keychain_service;     // the program's service name + ".dictation"
    bool key_read = false;
    bool refused = false;

    // Emptying: the key's removal is marked owed, the set-up file goes and
    // the key is forgotten in memory; the key store itself is not reached
    // from this build, so `clear_key_now` only asks for it.
    quorvane_support::Result<void, error::BridgeError> wipe(bool clear_key_now);
};

}  // namespace quorvane::cleanup
