/*
 * Keeps the daily counters and turns them into JSON text and back. `bump` raises one count in the
 * nested map of day, metric and bucket; `serialize` writes that map with the other fields, and
 * `parse_persisted` reads it again. Reading is all or nothing: a field of the wrong type gives no
 * value for the whole document, while a missing field keeps its default.
 */
#include "telemetry/persisted.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "quorvane_support/strict_json.hpp"

namespace quorvane::telemetry {

namespace {

constexpr std::uint32_t kCountMax = std::numeric_limits<std::uint32_t>::max();

// Accepts whole numbers from zero up, in either of the library's integer forms. Negative numbers,
// floating-point ones such as 1.0, and other types give nothing.
std::optional<std::uint64_t> unsigned_of(const nlohmann::json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

std::optional<Days> days_of(const nlohmann::json& v) {
    if (!v.is_object()) return std::nullopt;
    Days days;
    for (const auto& [day, metrics] : v.items()) {
        if (!metrics.is_object()) return std::nullopt;
        // Made before the metrics are read, so a day with an empty object is kept as an empty day.
        auto& out_metrics = days[day];
        for (const auto& [metric, buckets] : metrics.items()) {
            if (!buckets.is_object()) return std::nullopt;
            auto& out_buckets = out_metrics[metric];
            for (const auto& [bucket, count] : buckets.items()) {
                const auto n = unsigned_of(count);
                // Checked before the narrowing below: 4,294,967,295 is kept, while 4,294,967,296
                // would wrap to 0 and so refuses the document.
                if (!n || *n > kCountMax) return std::nullopt;
                out_buckets[bucket] = static_cast<std::uint32_t>(*n);
            }
        }
    }
    return days;
}

}  // namespace

void bump(Days& days, const Cell& cell, std::uint64_t time_ms) {
    // Each missing level is created on the way down, and a new count starts at zero.
    std::uint32_t& count = days[day_key(time_ms)][cell.metric][cell.bucket];
    // The count stays at its maximum instead of wrapping to zero, which also keeps it within the
    // range days_of accepts.
    if (count < kCountMax) ++count;
}

std::string serialize(const Persisted& p) {
    // The ordered form keeps keys in the order they are added here, rather than sorting them by
    // name.
    nlohmann::ordered_json doc;
    nlohmann::ordered_json days = nlohmann::ordered_json::object();
    for (const auto& [day, metrics] : p.days) {
        nlohmann::ordered_json m = nlohmann::ordered_json::object();
        for (const auto& [metric, buckets] : metrics) {
            nlohmann::ordered_json b = nlohmann::ordered_json::object();
            for (const auto& [bucket, count] : buckets) b[bucket] = count;
            m[metric] = std::move(b);
        }
        days[day] = std::move(m);
    }
    doc["days"] = std::move(days);
    doc["lastFlushMs"] = p.last_flush_ms;
    // An unset time is written as null, which parse_persisted reads back as unset.
    doc["installedAtMs"] = p.installed_at_ms ? nlohmann::ordered_json(*p.installed_at_ms) : nullptr;
    doc["firstUsed"] = nlohmann::ordered_json::array();
    for (const auto& f : p.first_used) doc["firstUsed"].push_back(f);
    // Compact output on one line. The replace handler puts a substitute character where a string
    // is not valid UTF-8; the default handler would throw.
    return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Persisted> parse_persisted(std::string_view text) {
    auto parsed = quorvane_support::json::parse_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& doc = *parsed;
    Persisted p;
    if (auto it = doc.find("days"); it != doc.end()) {
        auto days = days_of(*it);
        if (!days) return std::nullopt;
        p.days = std::move(*days);
    }
    if (auto it = doc.find("lastFlushMs"); it != doc.end()) {
        auto n = unsigned_of(*it);
        if (!n) return std::nullopt;
        p.last_flush_ms = *n;
    }
    // Null is accepted for this field alone; a null lastFlushMs, for example, refuses the
    // document.
    if (auto it = doc.find("installedAtMs"); it != doc.end() && !it->is_null()) {
        auto n = unsigned_of(*it);
        if (!n) return std::nullopt;
        p.installed_at_ms = *n;
    }
    if (auto it = doc.find("firstUsed"); it != doc.end()) {
        if (!it->is_array()) return std::nullopt;
        for (const auto& f : *it) {
            if (!f.is_string()) return std::nullopt;
            p.first_used.insert(f.get<std::string>());
        }
    }
    return p;
}

}  // namespace quorvane::telemetry
