// The generator's command line, apart from main so that its tests run it.
//
//   quorvane_bridge_names --write FILE
//   quorvane_bridge_names --check FILE [--regenerate COMMAND]
//
// "--write" replaces FILE with the module for the native tables; "--check"
// exits 1 when FILE is not exactly that module, telling how to regenerate it
// (COMMAND, or the matching "--write" line of this program).
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace quorvane::bridge_names {

// The exit status; what went wrong is written to `err`.
int run(std::string_view program, std::span<const std::string_view> args, std::ostream& err);

}  // namespace quorvane::bridge_names
