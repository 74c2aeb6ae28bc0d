// "sync_set_consent": the consent screen's answer. A grant writes the
// consent marker; a withdrawal removes it and pauses sync on this device.
// A grant sent while the settings bridge runs counts only when it carries
// the bridge's current session: a page that showed an older session is
// told the status again instead.
#pragma once

#include <optional>
#include <string>

#include "dispatch/dispatcher.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync_client::consent {

inline constexpr const char* kPausedMarker = "sync-paused";
inline constexpr const char* kPausedContent = "paused by the user\n";

// Grants or withdraws consent beside `notebook`; a withdrawal also writes
// the pause marker ("could not record the sync toggle: CAUSE").
quorvane_support::Result<void, error::BridgeError> record_consent(const std::filesystem::path& notebook,
                                                                  bool granted);

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::consent
