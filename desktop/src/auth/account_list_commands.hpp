// The commands of the account's sign-in methods and signed-in devices:
// "auth_identities", "auth_devices", "auth_revoke_device" and
// "auth_remove_identity".
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::auth {

quorvane_support::Result<void, std::string> register_account_list_commands(
    dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::auth
