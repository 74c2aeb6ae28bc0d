// The account commands of the sign-in status: "auth_status",
// "auth_retry_session_read" and "auth_sign_out". Each answers the status
// object, or the missing-state error when no account state exists.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::auth {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::auth
