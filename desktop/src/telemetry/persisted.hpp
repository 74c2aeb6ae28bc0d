// The counters file, "telemetry.json": the counts not yet sent, the time of
// the last answered upload, the install time and the features whose first
// use was counted. Written compactly with its keys in a fixed order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "telemetry/cell.hpp"

namespace quorvane::telemetry {

// bucket -> count, metric -> buckets, day key -> metrics; all in byte order.
using Buckets = std::map<std::string, std::uint32_t>;
using Metrics = std::map<std::string, Buckets>;
using Days = std::map<std::string, Metrics>;

struct Persisted {
    Days days;
    std::uint64_t last_flush_ms = 0;
    std::optional<std::uint64_t> installed_at_ms;
    std::set<std::string> first_used;
};

// Adds one to the cell on the day of `time_ms`; a count at the 32-bit
// maximum stays there.
void bump(Days& days, const Cell& cell, std::uint64_t time_ms);

std::string serialize(const Persisted& persisted);

// None for a document that does not parse as a whole (bad JSON, a repeated
// key, a count beyond 32 bits, a negative or fractional number, a wrong
// type); missing keys take their defaults and unknown keys are ignored.
std::optional<Persisted> parse_persisted(std::string_view text);

}  // namespace quorvane::telemetry
