// The three accessibility commands of the dictation settings: the status,
// the request (the desktop's form of asking the user) and opening the
// desktop's accessibility settings.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"
#include "shell/desk.hpp"

namespace quorvane::dictation::deliver {

const char* word(shell::AccessStatus status);

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::dictation::deliver
