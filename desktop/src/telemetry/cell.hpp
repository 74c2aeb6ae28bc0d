// Counted pairs of the usage counters: a metric and a bucket, both code
// words from the allow-list compiled into the program, counted per UTC day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quorvane::telemetry {

enum class Feature { Ask, Voice };

struct Cell {
    std::string metric;
    std::string bucket;

    // No allow-list check: for pairs the program itself builds.
    static Cell of(std::string_view metric, std::string_view bucket);
    // None when the pair is not on the allow-list.
    static std::optional<Cell> checked(std::string_view metric, std::string_view bucket);
    // "first_use" with "ask_d0", "ask_d1_7" or "ask_d8_plus" (voice alike).
    static Cell first_use(Feature feature, std::uint64_t days_since_first);

    bool operator==(const Cell&) const = default;
};

using Allowlist = std::unordered_map<std::string, std::unordered_set<std::string>>;

// Parsed once, on first use; never changes afterwards.
const Allowlist& allowlist();
bool allowed(std::string_view metric, std::string_view bucket);

// YYYY-MM-DD of the UTC date of `time_ms` (1970-01-01 beyond the calendar).
std::string day_key(std::uint64_t time_ms);

// The wall clock in milliseconds since 1970 (0 before it).
std::uint64_t now_ms();

}  // namespace quorvane::telemetry
