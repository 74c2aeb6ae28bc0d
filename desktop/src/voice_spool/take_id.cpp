/*
 * Checks the shape of ids by plain character comparison; whether a take of that id exists is not
 * looked at.
 */
#include "voice_spool/take_id.hpp"

namespace quorvane::voice_spool {

namespace {

// Explicit ranges keep the answer independent of the locale and valid for negative char values,
// unlike isxdigit.
bool is_hex(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool is_uuid_shaped(std::string_view text) noexcept {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
    }
    return true;
}

bool is_dictation_take_id(std::string_view text) noexcept {
    constexpr std::string_view prefix = "take-";
    // At most 20 digits: a u64 take number.
    if (!text.starts_with(prefix) || text.size() == prefix.size() || text.size() > prefix.size() + 20)
        return false;
    // Signs and spaces fail here: "take-12" passes, "take-+1" does not.
    for (const char c : text.substr(prefix.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace quorvane::voice_spool
