// The reminder side's time: UTC instants at nanosecond precision, and the
// whole milliseconds that name an alert. Every sum over a value that came
// from a file, a command or an entry is checked: an instant that would leave
// the representable range is none, and the caller skips it for the pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <quorvane_storage/domain.hpp>

namespace quorvane::notifications {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;
using Millis = std::int64_t;

// Floor, also before 1970: -1 ns is millisecond -1.
Millis millis_of(Instant at) noexcept;

// None when the instant would fall outside the range within which zone
// conversions and the pass's windows cannot overflow.
std::optional<Instant> from_millis(Millis ms) noexcept;
std::optional<Instant> from_timestamp(quorvane_storage::domain::Timestamp at) noexcept;
quorvane_storage::domain::Timestamp to_timestamp(Instant at) noexcept;

// `at` moved by `by`, checked.
std::optional<Instant> shifted(Instant at, std::chrono::nanoseconds by) noexcept;
// `at` minus `minutes` minutes, checked (any offset size).
std::optional<Instant> minus_minutes(Instant at, std::int64_t minutes) noexcept;

}  // namespace quorvane::notifications
