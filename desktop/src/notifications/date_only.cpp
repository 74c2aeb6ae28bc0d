/*
 * Plans the rings of date-only reminders and keeps their rows as JSON. A pass calls settle with
 * the stored rows, the seen mark and the fired keys; it returns the rows to keep and a base for
 * entries that may still ring. fires_of then turns a base into fire instants, using the now and
 * seen captured by settle, so it should be given the same configuration. Times are worked out in
 * the zone by ring_on, and an instant that leaves the range drops the entry from the pass.
 */
#include "notifications/date_only.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "quorvane_support/strict_json.hpp"

namespace quorvane::notifications::date_only {

namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;

// Rounds down for negative times too, given a positive divisor: -1 ms by 60'000 is minute -1,
// where plain division would give 0 and merge the minutes on either side of 1970.
Millis floor_div(Millis ms, Millis by) {
    Millis q = ms / by;
    if (ms % by != 0 && ms < 0) --q;
    return q;
}

}  // namespace

// With ring_ms 90'000, a fire at 60'000 counts because both lie in minute 1; one at 59'999 lies in
// minute 0 and does not.
bool rings_row(const Row& row, Millis fire_ms) {
    return floor_div(fire_ms, 60'000) >= floor_div(row.ring_ms, 60'000);
}

std::optional<Instant> ring_on(Instant due, std::uint32_t minute, const date::time_zone* zone) {
    if (minute > 1439) return due;
    if (zone == nullptr) {
        // No zone database at all: the day and the wall time are UTC's.
        return Instant(date::floor<date::days>(due) + minutes(minute));
    }
    try {
        const auto local = zone->to_local(due);
        // The day is taken in local time before the minute is added, so a due instant late in the
        // UTC day can belong to the next local day. Minute 1050 is 17:30 on that day.
        const auto day = date::floor<date::days>(local);
        const date::local_seconds wall = day + minutes(minute);
        const auto info = zone->get_info(wall);
        switch (info.result) {
            case date::local_info::unique:
                return Instant(wall.time_since_epoch() - info.first.offset);
            case date::local_info::ambiguous:
                // The first offset is the one in force before the clocks went
                // back: it gives the earlier of the two instants.
                return Instant(wall.time_since_epoch() - info.first.offset);
            default:
                return due;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Settled settle(const std::vector<Candidate>& candidates, const RememberedConfig& config,
               const date::time_zone* zone, Instant now, const Rows& rows,
               std::optional<Instant> seen, const KeySet& fired) {
    Settled out{{}, {}, now, seen};
    // While reminders are off, the rows are carried over untouched and no base is made, so
    // fires_of gives nothing and the record of what rang survives until they are switched on
    // again.
    if (!config.enabled) {
        out.rows = rows;
        return out;
    }
    const auto offsets = normalize_alerts(config.alertMinutes);
    // The smallest offset marks the day's last alert. Normalising leaves at least one offset, so
    // the dereference has an element to read.
    const AlertOffset smallest = *std::min_element(offsets.begin(), offsets.end());
    const std::uint32_t planned = config.reminderHour * 60 + config.reminderMinute;
    for (const auto& candidate : candidates) {
        if (candidate.has_time || candidate.done) continue;
        const Millis due = millis_of(candidate.due);
        const auto found = rows.find(candidate.id);
        // A row counts only for the due instant it was planned for; once the entry moves to
        // another day, its old row no longer applies and it is planned anew.
        const bool has_row = found != rows.end() && found->second.sentinel_ms == due;
        if (has_row) {
            const Row& row = found->second;
            // Either the flag or a matching fired key proves the last alert rang. The row is kept
            // as rung without a base, which stops a later change of time from ringing the same day
            // again.
            if (row.rang || fired.contains({candidate.id, row.ring_ms})) {
                Row rung = row;
                rung.rang = true;
                out.rows[candidate.id] = rung;
                continue;
            }
        }
        auto ring = ring_on(candidate.due, planned, zone);
        auto last = ring ? minus_minutes(*ring, smallest) : std::nullopt;
        if (!last) continue;  // out of range: skipped for this pass
        // The last alert under the current settings is still ahead, so any earlier plan is
        // replaced. The base holds the ring instant, not the last alert, because fires_of
        // subtracts the offsets itself.
        if (*last > now) {
            out.bases[candidate.id] = Base{false, *ring};
            out.rows[candidate.id] = Row{due, planned, millis_of(*last), false};
            continue;
        }
        if (!has_row) {
            // An entry last changed at or after its last alert was already overdue when saved, so
            // it gets neither a ring nor a row.
            if (candidate.updated_at >= *last) continue;
            const bool was_fired = fired.contains({candidate.id, millis_of(*last)});
            if (!was_fired) out.bases[candidate.id] = Base{true, *last};
            out.rows[candidate.id] = Row{due, planned, millis_of(*last), was_fired};
            continue;
        }
        // The current time of day has passed without a recorded ring, so the remembered one
        // decides. Planned for 18:00 and changed at 17:30 to 09:00, with offset 0, the entry still
        // rings at 18:00; first seen again at 18:05, it gets one late fire for 18:00.
        const Row& row = found->second;
        auto ring2 = ring_on(candidate.due, row.minutes, zone);
        auto last2 = ring2 ? minus_minutes(*ring2, smallest) : std::nullopt;
        if (!last2) continue;
        if (*last2 <= now) {
            out.bases[candidate.id] = Base{true, *last2};
        } else {
            out.bases[candidate.id] = Base{false, *ring2};
        }
        out.rows[candidate.id] = Row{row.sentinel_ms, row.minutes, millis_of(*last2), false};
    }
    return out;
}

std::vector<Instant> Settled::fires_of(const Candidate& candidate,
                                       const RememberedConfig& config) const {
    const auto base = bases.find(candidate.id);
    if (base == bases.end()) return {};
    if (base->second.late) return {base->second.at};
    std::vector<Instant> fires;
    for (AlertOffset offset : normalize_alerts(config.alertMinutes)) {
        auto fire = minus_minutes(base->second.at, offset);
        if (!fire) continue;
        // A past fire is kept only if it came after both the entry's last update and the seen
        // mark. With a ring at 17:00, offsets [10, 0], seen 16:40 and now 16:55, an entry updated
        // at 16:00 yields 16:50 and 17:00.
        if (*fire > now || (*fire > candidate.updated_at && seen && *fire > *seen))
            fires.push_back(*fire);
    }
    return fires;
}

std::string rows_text(const Rows& rows) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const auto& [id, row] : rows) {
        nlohmann::ordered_json one;
        one["sentinel_ms"] = row.sentinel_ms;
        one["minutes"] = row.minutes;
        one["ring_ms"] = row.ring_ms;
        one["rang"] = row.rang;
        doc[id] = std::move(one);
    }
    return doc.dump();
}

namespace {

std::optional<std::int64_t> i64(const nlohmann::json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return v.get<std::int64_t>();
}

}  // namespace

std::optional<Rows> read_rows_text(std::string_view text) {
    // An id given twice keeps its last row, so duplicates are read leniently
    // here; the strict reader still refuses anything malformed.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    Rows rows;
    for (const auto& [id, value] : doc.items()) {
        if (!value.is_object()) return std::nullopt;
        const auto s = value.find("sentinel_ms");
        const auto m = value.find("minutes");
        const auto r = value.find("ring_ms");
        const auto g = value.find("rang");
        if (s == value.end() || m == value.end() || r == value.end() || g == value.end())
            return std::nullopt;
        auto sentinel = i64(*s);
        auto ring = i64(*r);
        auto minute = i64(*m);
        // One bad row refuses the whole text. A minute above 1439 is accepted here, since ring_on
        // answers it with the due instant.
        if (!sentinel || !ring || !minute || *minute < 0 ||
            *minute > std::numeric_limits<std::uint32_t>::max() || !g->is_boolean())
            return std::nullopt;
        rows[id] = Row{*sentinel, static_cast<std::uint32_t>(*minute), *ring, g->get<bool>()};
    }
    return rows;
}

}  // namespace quorvane::notifications::date_only
