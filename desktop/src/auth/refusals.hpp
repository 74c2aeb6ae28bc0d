// Remembered refusals of keychain reads: a user who refused the prompt is
// not asked again at once. The first refusal waits 300,000 ms, each further
// one without a success in between twice the last, at most 3,600,000 ms.
#pragma once

#include <cstdint>
#include <optional>

namespace quorvane::auth {

inline constexpr std::int64_t kFirstRefusalWaitMs = 300'000;
inline constexpr std::int64_t kLongestRefusalWaitMs = 3'600'000;

struct ReadRefusal {
    std::int64_t retry_at_ms = 0;
    std::int64_t backoff_ms = 0;
    friend bool operator==(const ReadRefusal&, const ReadRefusal&) = default;
};

// The refusal that follows `previous` at `now_ms` (never below 0).
ReadRefusal next_refusal(const std::optional<ReadRefusal>& previous, std::int64_t now_ms);

struct ItemRefusal {
    std::optional<ReadRefusal> refusal;
    bool ask_again = false;
};

// a + b without overflow.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

}  // namespace quorvane::auth
