// Recognising the service's answer that an upstream provider is rate
// limiting it, so that the transcription and answering clients can say how
// long to wait.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane::net {

struct UpstreamRateLimit {
    enum class Kind { NotRateLimited, Wait, NoUsableWait };
    Kind kind = Kind::NotRateLimited;
    std::uint32_t wait_seconds = 0;  // 1..4294967295 when kind is Wait

    friend bool operator==(const UpstreamRateLimit&, const UpstreamRateLimit&) = default;
};

// `header_wait` is the Retry-After header's seconds (absent when missing,
// unreadable or 4294967296 or more). The body's "retry_after", when it reads
// as an integer, wins over the header. Never fails.
UpstreamRateLimit upstream_rate_limit(std::uint16_t status, std::string_view body,
                                      std::optional<std::uint64_t> header_wait);

}  // namespace quorvane::net
