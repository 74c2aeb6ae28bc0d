// The reminder configuration: whether reminders ring, the local time at
// which date-only reminders ring, and the alert offsets, with the file
// "reminders-config.json" that keeps it.
//
// Invariants of every configuration built here: hour <= 23, minute <= 59,
// one or two offsets, each >= 0, never two equal ones, in arrival order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::notifications {

// Minutes before the ring instant; 0 rings at it.
using AlertOffset = std::int64_t;

struct RememberedConfig {
    bool enabled = true;
    std::uint32_t reminderHour = 17;
    std::uint32_t reminderMinute = 0;
    std::vector<AlertOffset> alertMinutes{0};

    friend bool operator==(const RememberedConfig&, const RememberedConfig&) = default;
};

inline constexpr std::string_view kConfigFile = "reminders-config.json";

// The first non-negative offset, then the next non-negative one that differs
// from it; [0] when there is none.
std::vector<AlertOffset> normalize_alerts(const std::vector<std::int64_t>& offsets);

// Capped and normalised; an absent list gives [0].
RememberedConfig config_from(bool enabled, std::uint32_t hour, std::uint32_t minute,
                             const std::optional<std::vector<std::int64_t>>& offsets);

// The compact file form, keys in field order.
std::string config_text(const RememberedConfig& config);

// The file's four keys, each present once with its JSON type (other keys
// ignored), as stored: not yet capped or normalised. None for anything else.
std::optional<RememberedConfig> read_config_text(std::string_view text);

}  // namespace quorvane::notifications
