// A read position in an account's relay log, and its text form (the cursor
// token kept in the sync state row): generation and position in plain
// decimal, joined by one colon, for example "3:1250".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane_sync::relay {

struct Cursor {
    std::uint64_t generation = 0;  // the snapshot generation the position belongs to
    std::uint64_t position = 0;    // the last log entry read; 0 before any

    // The empty text is (0, 0). Otherwise split at the first colon: both parts
    // are non-empty decimal numbers that fit 64 bits, each with at most one
    // leading "+". Anything else (a second colon, a "-", spaces, an overflow)
    // is no cursor.
    static std::optional<Cursor> parse(std::string_view token);
    // "generation:position", without signs or leading zeros; (0, 0) is "0:0".
    std::string to_token() const;

    friend bool operator==(const Cursor&, const Cursor&) = default;
};

}  // namespace quorvane_sync::relay
