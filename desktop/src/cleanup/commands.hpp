// The clean-up run's commands: "cleanup_instructions_size" (its work on the
// blocking pool) and "cleanup_model_unload", which only lets the local
// worker go and never waits for it.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::cleanup {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::cleanup
