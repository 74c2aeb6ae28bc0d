// Instants as they cross the command bridge: RFC 3339 text with any offset in,
// UTC with three fractional digits and "Z" out.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "quorvane_support/result.hpp"

namespace quorvane::dto {

// A UTC instant. Microseconds cover the years 0000 to 9999 (nanoseconds end
// in 2262) and lose nothing the millisecond rounding needs: a fraction rounds
// up exactly when its first six digits reach 500 microseconds.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// Reads an RFC 3339 date-time ("2025-03-01T09:30:00.0004+01:00"): a "T" (or
// "t") between date and time, any number of fractional digits, "Z" or a
// numeric offset. The instant is returned in UTC, digits beyond microseconds
// dropped. A leap second (":60") is refused: the stored form counts seconds
// 00 to 59 and its reader refuses 60, so a leap second could only be kept by
// turning it into another instant, never as read. The error is the reader's
// short reason.
quorvane_support::Result<Instant, std::string> parse_rfc3339(std::string_view text);

// Rounds to the nearest millisecond, a remainder of exactly half going up
// (carrying into the next second, day, month or year).
Instant round_to_millis(Instant at);

// The notebook keeps instants of the years 0000 to 9999 (UTC) only: its
// stored texts have four-digit years, and one outside them would not read
// back. Checked once the offset is applied and, for a stored instant, after
// the rounding: "9999-12-31T23:59:59.9996Z" rounds into the year 10000.
bool in_notebook_range(Instant at);
inline constexpr std::string_view out_of_notebook_range = "is outside the years 0000 to 9999";

// "2025-03-01T08:30:00.000Z": UTC, exactly three fractional digits (any finer
// part is dropped, not rounded).
std::string format_utc_millis(Instant at);

}  // namespace quorvane::dto
