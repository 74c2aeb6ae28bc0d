// "dictation_start", "dictation_stop" and "dictation_cancel". Start and stop
// run one at a time under the state's gate; a cancel never waits for them.
// After the reply, a take's progress is reported only on "dictation://state".
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::dictation::pipeline {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::dictation::pipeline
