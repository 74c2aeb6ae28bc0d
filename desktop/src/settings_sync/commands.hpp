// "settings_set", registered by the application's command table. Until
// settings sync is built it keeps only the two type-shortcut words, which
// the notebook's shortcut check must see, and answers null.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::settings_sync {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::settings_sync
