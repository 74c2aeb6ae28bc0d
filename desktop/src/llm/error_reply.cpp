/*
 * Derives the text of a failed reply and the pause before the next try. The functions keep no
 * state, and the clock time is passed in, so equal inputs give equal waits. busy_wait builds on
 * jittered_backoff and can only lengthen its result.
 */
#include "llm/error_reply.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "quorvane_support/utf8.hpp"
#include "quorvane_support/white_space.hpp"

namespace quorvane::llm {

namespace {

namespace utf8 = quorvane_support::utf8;

std::string first_scalars(std::string_view text, std::size_t count) {
    return std::string(text.substr(0, utf8::prefix_bytes(text, count)));
}


}  // namespace

std::optional<std::string> error_body_text(std::string_view body,
                                           const net::UpstreamRateLimit& limit) {
    if (limit.kind != net::UpstreamRateLimit::Kind::NotRateLimited) return "upstream_rate_limited";
    if (body.empty()) return std::nullopt;
    const std::string text = utf8::sanitize(body);
    // Parsing without exceptions gives a discarded value for bad JSON, which is no object, so the
    // plain text is used.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_object()) {
        // The first key holding a string wins; an object under "error" is passed over for
        // "message".
        for (const char* key : {"error", "message", "detail"}) {
            const auto value = doc.find(key);
            if (value != doc.end() && value->is_string())
                return first_scalars(value->get<std::string>(), 200);
        }
    }
    return first_scalars(quorvane_support::white_space::trim(text), 200);
}

Millis jittered_backoff(Millis base, unsigned attempt,
                        std::chrono::system_clock::time_point wall_now) {
    // With base 400, attempt 2 gives 1,600 ms, while attempt 7 would give 51,200 and is held to
    // 30,000.
    const auto cap = std::min<std::int64_t>(base.count() << std::min(attempt, 10u), 30'000);
    double fraction = 0;
    const auto since = wall_now.time_since_epoch();
    if (since.count() >= 0) {
        const auto nanos =
            std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
        // At 123,456,789 ns the fraction is 0.456789, so a cap of 1,600 ms gives 730 ms.
        fraction = std::min(static_cast<double>(nanos % 1'000'000) / 1'000'000.0, 0.999);
    }
    return Millis(static_cast<std::int64_t>(fraction * static_cast<double>(cap)));
}

Millis busy_wait(Millis base, unsigned attempt, std::optional<std::uint64_t> retry_after,
                 std::chrono::system_clock::time_point wall_now) {
    const Millis jitter = jittered_backoff(base, attempt, wall_now);
    if (!retry_after) return jitter;
    // Capping before the multiplication keeps a huge header value from overflowing.
    const Millis asked(
        static_cast<std::int64_t>(std::min(*retry_after, kLongestRetryAfterSeconds)) * 1000);
    return std::max(asked, jitter);
}

}  // namespace quorvane::llm
