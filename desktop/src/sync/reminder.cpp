/*
 * Keeps the reminder records and judges when the question falls due. The four setters each hand
 * `change` a rule that turns the stored record, or none, into the next one; `change` reads the
 * whole map, applies the rule and writes the map back. The `_with` forms wrap two setters and log
 * a failure instead of returning it. `due` touches no file and judges only the record it is given.
 */
#include "sync/reminder.hpp"

#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "diag/log.hpp"
#include "quorvane_support/strict_json.hpp"
#include "sync/candidate.hpp"
#include "sync/marker_io.hpp"

namespace quorvane::sync::reminder {

namespace fs = std::filesystem;

namespace {

fs::path reminders_file(const fs::path& notebook) { return marker::beside(notebook, candidate::kRemindersMarker); }

// A time within the signed 64-bit range, as the file must hold it.
std::optional<std::optional<std::int64_t>> time_of(const nlohmann::json& item, const char* key) {
    // The outer optional says whether the value is acceptable, the inner one whether there is a
    // time. A missing key is acceptable and gives an inner none; null, a string or a fraction
    // gives an outer none, and `parse` then rejects the whole text.
    const auto found = item.find(key);
    if (found == item.end()) return std::optional<std::int64_t>();
    if (found->is_number_integer() && !found->is_number_unsigned())
        return std::optional<std::int64_t>(found->get<std::int64_t>());
    // The JSON library parses non-negative integers as unsigned, so ordinary times arrive here.
    // The range check must come before the cast: 9223372036854775808 is one too many and is
    // refused.
    if (found->is_number_unsigned()) {
        const auto u = found->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::optional<std::int64_t>(static_cast<std::int64_t>(u));
    }
    return std::nullopt;
}

template <class Change>
Result<void> change(const fs::path& notebook, const std::string& digest, Change&& make) {
    // The lock spans the read and the write, so two changes at once cannot both start from the old
    // map and lose one entry. `read_all` takes no lock itself, which lets it run here.
    std::lock_guard lock(candidate::files());
    Map map = QV_TRY(read_all(notebook));
    const auto found = map.find(digest);
    const std::optional<Record> stored =
        found == map.end() ? std::nullopt : std::optional<Record>(found->second);
    const Record next = make(stored);
    // An unchanged record costs no write. A first record is written even when it equals the
    // defaults, because `stored` is then empty.
    if (stored && *stored == next) return {};
    map[digest] = next;
    auto written = marker::write(reminders_file(notebook), serialise(map));
    if (!written) return quorvane_support::fail(marker::failed(marker::kWriting, written.error()));
    return {};
}

// Clamping to the greatest value fits the use here, where `b` is the positive `kNotNowMs` and the
// sum can only overflow upwards.
std::int64_t plus_saturated(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::int64_t>::max();
    return sum;
}

}  // namespace

std::optional<Map> parse(std::string_view text) {
    auto doc = quorvane_support::json::parse_strict(text, 8);
    if (!doc || !doc->is_object()) return std::nullopt;
    Map map;
    for (const auto& [digest, item] : doc->items()) {
        if (!item.is_object()) return std::nullopt;
        Record r;
        const auto anchor = time_of(item, "anchorMs");
        const auto until = time_of(item, "notNowUntilMs");
        if (!anchor || !until) return std::nullopt;
        r.anchor_ms = *anchor;
        r.not_now_until_ms = *until;
        if (const auto off = item.find("off"); off != item.end()) {
            if (!off->is_boolean()) return std::nullopt;
            r.off = off->get<bool>();
        }
        map.emplace(digest, r);
    }
    return map;
}

std::string serialise(const Map& map) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const auto& [digest, r] : map) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        if (r.anchor_ms) item["anchorMs"] = *r.anchor_ms;
        if (r.not_now_until_ms) item["notNowUntilMs"] = *r.not_now_until_ms;
        item["off"] = r.off;
        doc[digest] = std::move(item);
    }
    return marker::compact(doc);
}

Result<Map> read_all(const fs::path& notebook) {
    auto bytes = marker::read(reminders_file(notebook));
    // A failed read is an error and not an empty map, so `change` stops before writing and the
    // stored records are not replaced.
    if (!bytes) return quorvane_support::fail(marker::failed(marker::kReading, bytes.error()));
    if (!*bytes) return Map{};
    return parse(**bytes).value_or(Map{});
}

Result<void> stamp(const fs::path& notebook, const std::string& digest, std::int64_t now_ms) {
    return change(notebook, digest, [&](const std::optional<Record>& stored) {
        if (!stored) return Record{now_ms, std::nullopt, false};
        Record r = *stored;
        // The anchor only moves forward: with 100 stored, a stamp at 50 changes nothing and one at
        // 150 gives 150. The put-off time and `off` are kept.
        if (!r.anchor_ms || *r.anchor_ms < now_ms) r.anchor_ms = now_ms;
        return r;
    });
}

Result<void> start(const fs::path& notebook, const std::string& digest, std::int64_t now_ms) {
    return change(notebook, digest, [&](const std::optional<Record>& stored) {
        Record r = stored.value_or(Record{});
        // Unlike `stamp`, this leaves an existing anchor alone, so repeated calls do not push the
        // due time back.
        if (!r.anchor_ms) r.anchor_ms = now_ms;
        return r;
    });
}

Result<void> not_now(const fs::path& notebook, const std::string& digest, std::int64_t now_ms) {
    return change(notebook, digest, [&](const std::optional<Record>& stored) {
        Record r = stored.value_or(Record{});
        r.not_now_until_ms = plus_saturated(now_ms, kNotNowMs);
        return r;
    });
}

Result<void> set_off(const fs::path& notebook, const std::string& digest, bool off) {
    return change(notebook, digest, [&](const std::optional<Record>& stored) {
        Record r = stored.value_or(Record{});
        r.off = off;
        return r;
    });
}

void not_now_with(const fs::path& notebook, const std::optional<std::string>& current_digest,
                  std::int64_t now_ms) {
    if (!current_digest) return;
    if (auto kept = not_now(notebook, *current_digest, now_ms); !kept)
        diag::warn("sync", "not_now_wasnt_kept", {{"error", diag::Value::error(kept.error().display())}});
}

void set_off_with(const fs::path& notebook, const std::optional<std::string>& current_digest, bool off) {
    if (!current_digest) return;
    if (auto kept = set_off(notebook, *current_digest, off); !kept)
        diag::warn("sync", "dont_remind_me_wasnt_kept",
                   {{"error", diag::Value::error(kept.error().display())}});
}

bool due(const Record& record, std::int64_t now_ms) {
    if (record.off || !record.anchor_ms) return false;
    std::int64_t falls_due = 0;
    if (__builtin_add_overflow(*record.anchor_ms, kDueAfterMs, &falls_due)) return false;
    if (now_ms < falls_due) return false;
    // Both bounds are inclusive. With an anchor of 0 the question falls due at 15'724'800'000; put
    // off at 15'000'000'000, it stays quiet until 17'592'000'000.
    return !record.not_now_until_ms || now_ms >= *record.not_now_until_ms;
}

}  // namespace quorvane::sync::reminder
