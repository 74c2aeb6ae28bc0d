/*
 * Builds the reminder configuration from command arguments and converts it to and from its JSON
 * text. Values from a command are capped and normalised on the way in. Values from a text are
 * checked for type and integer range but handed back as stored, so a caller that needs the
 * invariants must pass them through config_from.
 */
#include "notifications/config.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "quorvane_support/strict_json.hpp"

namespace quorvane::notifications {

// At most one offset is held whenever the comparison runs, so checking the front is enough to keep
// the two distinct. [-5, 10, 10, 0, 30] gives [10, 0]: -5 and the second 10 are skipped, and 30 is
// not reached.
std::vector<AlertOffset> normalize_alerts(const std::vector<std::int64_t>& offsets) {
    std::vector<AlertOffset> out;
    for (std::int64_t offset : offsets) {
        if (offset < 0) continue;
        if (!out.empty() && offset == out.front()) continue;
        out.push_back(offset);
        if (out.size() == 2) break;
    }
    if (out.empty()) out.push_back(0);
    return out;
}

RememberedConfig config_from(bool enabled, std::uint32_t hour, std::uint32_t minute,
                             const std::optional<std::vector<std::int64_t>>& offsets) {
    RememberedConfig config;
    config.enabled = enabled;
    // Out-of-range times are capped, not refused: 25:75 becomes 23:59.
    config.reminderHour = std::min<std::uint32_t>(hour, 23);
    config.reminderMinute = std::min<std::uint32_t>(minute, 59);
    config.alertMinutes = offsets ? normalize_alerts(*offsets) : std::vector<AlertOffset>{0};
    return config;
}

std::string config_text(const RememberedConfig& config) {
    nlohmann::ordered_json doc;
    doc["enabled"] = config.enabled;
    doc["reminderHour"] = config.reminderHour;
    doc["reminderMinute"] = config.reminderMinute;
    doc["alertMinutes"] = config.alertMinutes;
    return doc.dump();
}

namespace {

// The JSON library holds unsigned and signed integers apart, so each form needs its own bound:
// 4294967296 and -1 both give none, and so does 17.0, which is a float.
std::optional<std::uint32_t> u32(const nlohmann::json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    const auto n = value.get<std::int64_t>();
    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

}  // namespace

std::optional<RememberedConfig> read_config_text(std::string_view text) {
    auto parsed = quorvane_support::json::parse_strict(text, 4);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto& doc = *parsed;
    const auto enabled = doc.find("enabled");
    const auto hour = doc.find("reminderHour");
    const auto minute = doc.find("reminderMinute");
    const auto alerts = doc.find("alertMinutes");
    if (enabled == doc.end() || hour == doc.end() || minute == doc.end() || alerts == doc.end())
        return std::nullopt;
    if (!enabled->is_boolean() || !alerts->is_array()) return std::nullopt;
    auto h = u32(*hour);
    auto m = u32(*minute);
    if (!h || !m) return std::nullopt;
    RememberedConfig config;
    config.enabled = enabled->get<bool>();
    config.reminderHour = *h;
    config.reminderMinute = *m;
    // A new config starts with the default offset 0. Without the clear, a stored [10] would read
    // back as [0, 10].
    config.alertMinutes.clear();
    for (const auto& item : *alerts) {
        // An unsigned beyond the signed range is no offset the file can hold.
        if (!item.is_number_integer() ||
            (item.is_number_unsigned() &&
             item.get<std::uint64_t>() >
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
            return std::nullopt;
        config.alertMinutes.push_back(item.get<std::int64_t>());
    }
    return config;
}

}  // namespace quorvane::notifications
