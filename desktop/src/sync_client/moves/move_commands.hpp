// The commands that move this notebook into the signed-in account's backup:
// "sync_move_run" (a move the person chose), "sync_merge_back_auto" (the
// merge back the page asks for while the relay is behind) and
// "sync_move_look" (what the account's relay holds before a move is chosen).
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync_client::moves {

quorvane_support::Result<void, std::string> register_move_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::moves
