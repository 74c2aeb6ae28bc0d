// The desktop's own notification settings: the settings program of the
// running desktop when it is installed, else the first known one that is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane::notifications {

inline constexpr std::string_view kNoSettingsProgram = "not available on this system";

// The command line that opens the notification settings, chosen with
// `desktops` (XDG_CURRENT_DESKTOP: names separated by ":") among the
// programs found on `search_path` (PATH). None when no known one is there.
std::optional<std::vector<std::string>> notification_settings_command(std::string_view desktops,
                                                                      std::string_view search_path);

// Starts that program without waiting for it; fails with the reason
// (`kNoSettingsProgram` when there is none).
quorvane_support::Result<void, std::string> open_notification_settings();

}  // namespace quorvane::notifications
