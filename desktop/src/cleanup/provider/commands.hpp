// The settings view's commands of the provider clean-up:
// "cleanup_provider_status", "cleanup_provider_save" and
// "cleanup_provider_remove". Each runs its work on the blocking pool.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::cleanup::provider {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::cleanup::provider
