// The provider setup as "dictation-cleanup-provider.json" holds it, and the
// key item's content. Neither reader fails: a file or item that does not
// read as its record counts as nothing set up, or no key.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/provider/presets.hpp"

namespace quorvane::cleanup::provider {

struct Setup {
    ProviderId provider = ProviderId::Custom;
    std::string url;                   // the normalised base as saved
    std::string model;                 // trimmed, never empty when saved
    std::vector<std::string> noticed;  // origins the user agreed to send dictated text to
};

// Missing, unreadable, not JSON, a key given twice, a required key missing
// or of the wrong type: none. Unknown keys are skipped.
std::optional<Setup> read_setup(const std::filesystem::path& path);
// Pretty-printed with two-space indentation, keys in the record's order.
std::string setup_text(const Setup& setup);

// The API key and the endpoint origin it was given for. The key is sent
// only to that exact origin.
struct StoredKey {
    std::string origin;
    std::string key;
    friend bool operator==(const StoredKey&, const StoredKey&) = default;
};

std::optional<StoredKey> read_stored_key(std::string_view bytes);
// Compact JSON, "origin" before "key".
std::string stored_key_text(const StoredKey& key);

}  // namespace quorvane::cleanup::provider
