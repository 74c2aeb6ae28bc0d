/*
 * Turns a cursor into "generation:position" text and back, refusing as nullopt a token that does
 * not split into two 64-bit decimal numbers.
 */
#include "quorvane_sync/wire/cursor.hpp"

#include <charconv>

namespace quorvane_sync::relay {

namespace {

// One part of a token: an optional single "+", then decimal digits only,
// fitting 64 bits.
std::optional<std::uint64_t> cursor_number(std::string_view part) {
    // from_chars takes no plus sign, so one is dropped here: "+5:7" parses, and to_token writes it
    // back as "5:7".
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    for (const char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Cursor> Cursor::parse(std::string_view token) {
    // An empty token is a default cursor, not an error.
    if (token.empty()) return Cursor{};
    const auto colon = token.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto generation = cursor_number(token.substr(0, colon));
    // Everything after the first colon lands here, so "1:2:3" fails on its second colon.
    const auto position = cursor_number(token.substr(colon + 1));
    if (!generation || !position) return std::nullopt;
    return Cursor{*generation, *position};
}

std::string Cursor::to_token() const { return std::to_string(generation) + ":" + std::to_string(position); }

}  // namespace quorvane_sync::relay
