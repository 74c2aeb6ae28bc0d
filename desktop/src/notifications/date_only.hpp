// Date-only reminders ring on their day at the configured local time. One
// row per entry remembers what was planned for the entry's day and whether
// that day's last alert rang, so a moved entry, a changed time or zone, or a
// missed day neither loses the ring nor rings twice.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notifications/candidate.hpp"
#include "notifications/config.hpp"
#include "notifications/instant.hpp"

namespace quorvane::notifications::date_only {

struct Row {
    Millis sentinel_ms = 0;     // the due instant the row was planned for
    std::uint32_t minutes = 0;  // the ring time of day it was planned with
    Millis ring_ms = 0;         // the day's last alert: ring minus the smallest offset
    bool rang = false;          // a rung row is never planned again

    friend bool operator==(const Row&, const Row&) = default;
};

using Rows = std::map<std::string, Row>;

struct Base {
    bool late = false;  // true: `at` is one overdue fire handed over unchanged
    Instant at;         // else the ring instant the offsets count back from
};

struct Settled {
    std::map<std::string, Base> bases;
    Rows rows;
    Instant now;
    std::optional<Instant> seen;

    std::vector<Instant> fires_of(const Candidate& candidate, const RememberedConfig& config) const;
};

// The local day of `due` at `minute` past midnight in `zone`: the earlier
// instant of a repeated wall time, the due instant itself for a skipped one
// or a minute above 1439. None when the day lies out of range.
std::optional<Instant> ring_on(Instant due, std::uint32_t minute, const date::time_zone* zone);

Settled settle(const std::vector<Candidate>& candidates, const RememberedConfig& config,
               const date::time_zone* zone, Instant now, const Rows& rows,
               std::optional<Instant> seen, const KeySet& fired);

// Whether a fire at `fire_ms` is the row's last alert or later (whole minutes).
bool rings_row(const Row& row, Millis fire_ms);

std::string rows_text(const Rows& rows);
// None unless every row has the four keys with their types; other keys are
// ignored and an id given twice keeps its last row.
std::optional<Rows> read_rows_text(std::string_view text);

}  // namespace quorvane::notifications::date_only
