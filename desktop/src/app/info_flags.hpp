// The two questions any program on the desktop answers without starting:
// "--help" and "--version". Either prints to standard output and the
// process ends with status 0 before anything else happens: no window, no
// folders, no hand-over to a copy that already runs.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace quorvane::app {

// The text to print when `args` (the program's own name first) asks
// "--help" or "--version", the first of them winning; none otherwise.
std::optional<std::string> info_answer(std::span<const std::string> args);

}  // namespace quorvane::app
