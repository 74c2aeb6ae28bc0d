// The ten commands of signing in: the Google and Apple browser flows, the
// confirmations, cancelling, and the answers to a link offer. All but
// "auth_cancel_sign_in" run on the blocking pool.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::auth {

quorvane_support::Result<void, std::string> register_sign_in_commands(
    dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::auth
