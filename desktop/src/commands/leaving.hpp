// The commands of looking at an account before sync is turned on, and of
// leaving sync: "sync_account_look", "sign_out_question", "sign_out_remove",
// "sync_damaged_remove", "sync_start_over_ask", "sync_start_over_confirmed"
// and "sync_start_backup_over".
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync_client::leaving {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::leaving
