// The consent marker "sync-consent" beside the notebook: present means the
// person agreed, on the consent screen, that notes may leave this device
// for the relay. Only its existence is ever read.
#pragma once

#include <filesystem>
#include <string_view>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync::consent {

inline constexpr const char* kMarker = "sync-consent";
inline constexpr std::string_view kContent = "agreed by the user\n";

// True when the marker's metadata can be read; any error counts as none.
bool has_consent(const std::filesystem::path& notebook);
// Writes the marker whole. Fails "could not record your sync choice: CAUSE"
// (kind sync), the marker as it was.
quorvane_support::Result<void, error::BridgeError> grant(const std::filesystem::path& notebook);
// Removes the marker; a missing one is no error. Fails as `grant` does.
quorvane_support::Result<void, error::BridgeError> withdraw(const std::filesystem::path& notebook);

}  // namespace quorvane::sync::consent
