/*
 * Finds the time zone for a parse, from a given name or from the host, and turns the date
 * library's exceptions into results.
 */
#include "parse/zone.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "error/debug_text.hpp"

namespace quorvane::parse {
namespace {

using error::BridgeError;

quorvane_support::Result<const date::time_zone*, BridgeError> locate(std::string_view name) {
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return quorvane_support::fail(
            BridgeError::invalid("timezone", error::debug_quoted(name) + " is not an IANA zone"));
    }
}

std::optional<std::string> tz_variable() {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr) return std::nullopt;
    std::string_view name(tz);
    // The colon goes first, so ":Europe/Paris" gives "Europe/Paris" and ":/etc/localtime" is still
    // seen as a path and left to the system lookup.
    if (name.starts_with(':')) name.remove_prefix(1);
    if (name.empty() || name.starts_with('/')) return std::nullopt;
    return std::string(name);
}

}  // namespace

quorvane_support::Result<const date::time_zone*, BridgeError> resolve_zone(
    std::optional<std::string_view> name) {
    // A given name never falls back to the host's zone: a misspelt one is an error, whereas an
    // unknown TZ value is passed over.
    if (name) return locate(*name);
    if (auto tz = tz_variable()) {
        try {
            return date::locate_zone(*tz);
        } catch (const std::exception&) {
            // A POSIX rule such as "CET-1" names no IANA zone: the system's
            // own zone applies then.
        }
    }
    try {
        return date::current_zone();
    } catch (const std::exception& e) {
        return quorvane_support::fail(
            BridgeError::invalid("timezone", std::string("host zone unavailable: ") + e.what()));
    }
}

}  // namespace quorvane::parse
