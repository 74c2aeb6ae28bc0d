/*
 * Builds the metric and bucket pairs that are counted and decides which of them are allowed.
 * `checked` goes through `allowed`, which reads a list parsed from the compiled-in document, while
 * `of` and `first_use` skip that check. The clock helpers supply the time and the UTC day under
 * which a pair is counted.
 */
#include "telemetry/cell.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

namespace quorvane::telemetry {

// The extern matters: a const array at namespace scope would otherwise have internal linkage and
// could not name a definition in another source file.
extern const char kAllowlistDocument[];

namespace {

Allowlist parse_allowlist() {
    Allowlist list;
    // With exceptions turned off, broken JSON gives a discarded value, which is no object and so
    // reaches the abort below like any other wrong shape.
    const auto doc = nlohmann::json::parse(kAllowlistDocument, nullptr, false);
    bool shaped = doc.is_object();
    if (shaped) {
        for (const auto& [metric, buckets] : doc.items()) {
            if (!buckets.is_array()) {
                shaped = false;
                break;
            }
            // The entry is made before its buckets are read, so a metric with an empty array is
            // listed but allows no bucket.
            auto& set = list[metric];
            for (const auto& bucket : buckets) {
                if (!bucket.is_string()) {
                    shaped = false;
                    break;
                }
                set.insert(bucket.get<std::string>());
            }
        }
    }
    if (!shaped) {
        // A fault of the build itself, never of anything outside it.
        std::fputs("telemetry-allowlist.json is a map of metric to buckets\n", stderr);
        std::abort();
    }
    return list;
}

}  // namespace

Cell Cell::of(std::string_view metric, std::string_view bucket) {
    return Cell{std::string(metric), std::string(bucket)};
}

std::optional<Cell> Cell::checked(std::string_view metric, std::string_view bucket) {
    if (!allowed(metric, bucket)) return std::nullopt;
    return of(metric, bucket);
}

Cell Cell::first_use(Feature feature, std::uint64_t days) {
    std::string bucket = feature == Feature::Ask ? "ask_" : "voice_";
    // 0 days gives d0, 1 and 7 give d1_7, and 8 gives d8_plus.
    bucket += days == 0 ? "d0" : days <= 7 ? "d1_7" : "d8_plus";
    return Cell{"first_use", std::move(bucket)};
}

const Allowlist& allowlist() {
    // A function-local static is initialised once even when several threads arrive together, so
    // later readers need no lock.
    static const Allowlist list = parse_allowlist();
    return list;
}

bool allowed(std::string_view metric, std::string_view bucket) {
    const auto& list = allowlist();
    const auto it = list.find(std::string(metric));
    return it != list.end() && it->second.contains(std::string(bucket));
}

std::string day_key(std::uint64_t time_ms) {
    using namespace std::chrono;
    const std::uint64_t max_ms = 253'402'300'799'999ULL;  // 9999-12-31T23:59:59.999Z
    // The bound is applied before the conversion to signed milliseconds, and floor cuts to the
    // day: 86,399,999 stays 1970-01-01 and 86,400,000 becomes 1970-01-02.
    const auto day =
        floor<days>(sys_time<milliseconds>(milliseconds(time_ms > max_ms ? 0 : time_ms)));
    const year_month_day ymd(day);
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return out;
}

std::uint64_t now_ms() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace quorvane::telemetry
