// Starting the system's link handler as a child process that can neither
// read our input nor keep our files or sockets: no shell, stdin and stdout
// and stderr on /dev/null, every descriptor above 2 closed in the child, and
// the child reaped by a short-lived thread so it never lingers as a zombie.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane::shell {

// The opener of this desktop ("xdg-open"), found on PATH by the spawn.
inline constexpr const char* kDefaultOpener = "xdg-open";

// Starts `opener` with `link` as its single argument; does not wait for it.
// Fails with the start failure's text.
quorvane_support::Result<void, std::string> launch_with(const std::string& opener,
                                                       std::string_view link);

// Starts `argv[0]` (found on PATH) with the rest as its arguments, the same
// way; does not wait for it. Fails with the start failure's text.
quorvane_support::Result<void, std::string> launch_program(std::vector<std::string> argv);

}  // namespace quorvane::shell
