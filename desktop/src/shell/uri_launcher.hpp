// Starting the system's link handler as a child process that can neither
// read our input nor keep our files or sockets: no shell, stdin and stdout
// and stderr on /dev/null, every descriptor above 2 closed in the child, and
// the child reaped by a short-lived thread so it never lingers as a zombie.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane::shell {

// The opener of this desktop ("xdg-open"), found on PATH by the spawn.
inline constexpr const char* kDefaultOpener = "xdg-open";

// How long `launch_with` waits for the opener to say it found nothing to
// run: an opener with no application for the link ends at once with a
// failure, while one that hands the link over ends with success or keeps
// running the application in the foreground.
inline constexpr std::chrono::milliseconds kOpenerAnswer{1500};

// Starts `opener` with `link` as its single argument. Fails with the start
// failure's text, or when the opener ends within `answer_wait` with a
// failure of its own (nothing on this desktop opens such links); an opener
// still running then is left to run, reaped when it ends.
quorvane_support::Result<void, std::string> launch_with(
    const std::string& opener, std::string_view link,
    std::chrono::milliseconds answer_wait = kOpenerAnswer);

// Starts `argv[0]` (found on PATH) with the rest as its arguments, the same
// way; does not wait for it. Fails with the start failure's text.
quorvane_support::Result<void, std::string> launch_program(std::vector<std::string> argv);

}  // namespace quorvane::shell
