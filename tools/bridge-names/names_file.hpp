// The front end's lists of command and event names, written as a TypeScript
// module from the dispatcher's tables.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "quorvane_support/result.hpp"

namespace quorvane::bridge_names {

// The module text for these names, in the order given. Fails, naming it,
// for a name holding anything outside [a-z0-9_:/-]: every name is written
// as a quoted literal without escapes, so none can break out of its quotes.
quorvane_support::Result<std::string, std::string> render(std::span<const std::string_view> commands,
                                                          std::span<const std::string_view> events);

// The module for the dispatcher's command table and the event table.
quorvane_support::Result<std::string, std::string> render_native();

}  // namespace quorvane::bridge_names
