// The front end's model commands: start, cancel, inspect and remove the
// speech and clean-up model downloads, and the speech-model rows.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::models {

// "stt_model_download", "stt_model_status", "stt_model_remove",
// "stt_model_cancel_download", "cleanup_model_download",
// "cleanup_model_status", "cleanup_model_remove" and "stt_models"; and the
// search-pack commands (ml_commands.hpp).
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::models
