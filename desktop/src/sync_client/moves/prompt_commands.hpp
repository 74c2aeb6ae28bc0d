// The move page's commands around a move: the sign-in prompt and its
// answer, the merge-back tap, stopping the move under way and closing a
// join it asked for.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync_client::moves {

quorvane_support::Result<void, std::string> register_prompt_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::moves
