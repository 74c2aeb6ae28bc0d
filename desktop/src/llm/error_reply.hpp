// Reading an error reply of the answering endpoint: the wait it asks for
// and the text its failure carries.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/rate_limit.hpp"

namespace quorvane::llm {

// Error bodies are read up to this many bytes.
inline constexpr std::size_t kErrorBodyCap = 2'048;

// The body text of an Http failure: "upstream_rate_limited" for an upstream
// limit; none for an empty body; else the string under "error", "message"
// or "detail" of a JSON object, or the trimmed body, each cut to 200
// characters.
std::optional<std::string> error_body_text(std::string_view body,
                                           const net::UpstreamRateLimit& limit);

using Millis = std::chrono::milliseconds;

// The jittered back-off before retry `attempt + 1`: a fraction of
// min(base × 2^min(attempt, 10), 30 s) taken from the wall clock's
// sub-second nanoseconds.
Millis jittered_backoff(Millis base, unsigned attempt,
                        std::chrono::system_clock::time_point wall_now);

// The longest "retry-after" honoured: the longest wait the page shows. A
// longer one would hold the process-wide gate, and every question, for it.
inline constexpr std::uint64_t kLongestRetryAfterSeconds = 120;

// The wait before retrying a busy reply: the longer of the header's seconds
// (at most the longest honoured) and the jittered back-off.
Millis busy_wait(Millis base, unsigned attempt, std::optional<std::uint64_t> retry_after,
                 std::chrono::system_clock::time_point wall_now);

}  // namespace quorvane::llm
