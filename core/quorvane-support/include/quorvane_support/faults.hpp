// Crash points: named places just before or after a write that matters,
// where a test can make the process stop dead or make the write fail, so
// that every repair is tried against every interruption.
//
// A point costs one relaxed atomic load until the points are armed. Only a
// test seam arms them (a test program's own call, or the command runner and
// the headless test host through `arm_from_environment`); a normal start
// never reads the variables below. Once armed, every point counts from 1:
//   QUORVANE_CRASH_AT=n       the n-th point ends the process with _exit(137)
//   QUORVANE_FAIL_AT=n:errno  the n-th point fails its primitive with errno
//   QUORVANE_FAULT_LOG=path   each point appends "n site\n" to path
// A count or a log that does not parse leaves the points unarmed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvane_support::faults {

struct Plan {
    std::optional<std::uint64_t> crash_at;
    std::optional<std::uint64_t> fail_at;
    int fail_errno = 0;
    std::string log;  // empty: nothing is listed
};

// Arms the points with `plan`; the count starts again at 0.
void arm(const Plan& plan);
// Arms the points from the variables above; false (and unarmed) when one of
// them does not parse. With none of them set nothing is armed.
bool arm_from_environment();
void disarm() noexcept;
bool armed() noexcept;
// How many points were passed since arming.
std::uint64_t passed() noexcept;

// The point `site`: 0 to go on, or the errno the caller fails with.
int point(std::string_view site) noexcept;
// The same as an error code: empty to go on.
inline std::error_code point_error(std::string_view site) noexcept {
    const int err = point(site);
    return err ? std::error_code(err, std::generic_category()) : std::error_code();
}

}  // namespace quorvane_support::faults
