// The history view's seven commands: list, search, star, delete, clear, and
// read or set the retention. Each decodes its arguments, runs the store on
// the blocking pool and answers the store's value as JSON.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::dictation::history {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::dictation::history
