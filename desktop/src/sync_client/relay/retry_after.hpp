// The wait a relay's Retry-After asks for: whole seconds, or an HTTP date
// (the IMF-fixdate form, "Sun, 06 Nov 1994 08:49:37 GMT") read against the
// wall clock, a date already past asking for no wait. Anything else asks
// for nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane::sync_client::relay {

std::optional<std::uint64_t> retry_after_secs(std::string_view value, std::chrono::system_clock::time_point now);

// An HTTP date in the IMF-fixdate form, spaces around it allowed; none for
// anything else. A relay's Date header is read with it too.
std::optional<std::chrono::sys_seconds> http_date(std::string_view value);

}  // namespace quorvane::sync_client::relay
