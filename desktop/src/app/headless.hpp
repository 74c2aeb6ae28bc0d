// The application without a display, for the command runner and tests: the
// same set-up step and command handlers on the headless platform, against
// one data folder. Every event, whether a command handler or the shell
// emitted it, reaches the given sink once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::app {

// Runs the set-up step with `data` as the data folder (the log under its
// "logs"), registering the shared state in `states` and every command
// handler on `dispatcher`, whose services must be `states` and `events`.
// The platform and the application handle it builds live until the process
// ends. The service clients reach `api_base`, none when it is empty. With
// `test_sign_in` (the test seam, checked by the caller against a loopback
// base) sign-ins go through the test providers and keys live on the session
// bus's Secret Service, so they outlive this process. Fails with the set-up
// step's error.
quorvane_support::Result<void, std::string> set_up_headless(const std::filesystem::path& data,
                                                           dispatch::StateRegistry& states,
                                                           dispatch::EventSink& events,
                                                           dispatch::Dispatcher& dispatcher,
                                                           std::vector<std::string> args = {"quorvane"},
                                                           std::string api_base = {},
                                                           bool test_sign_in = false);

}  // namespace quorvane::app
