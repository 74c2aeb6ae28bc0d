// The search-pack commands: the multilingual files' downloads, status and
// removal, and the pack status and choice.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::models {

// "ask_model_download", "ask_model_status", "ask_model_remove",
// "ask_model_cancel_download", "ask_pack_status" and "ask_set_pack".
quorvane_support::Result<void, std::string> register_ml_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::models
