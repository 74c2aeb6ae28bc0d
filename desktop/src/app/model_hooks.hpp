// Connecting the model stores to the parts that use their files: the speech
// engine, local clean-up and the question pipeline subscribe to the stores'
// hooks, and the speech state's room is registered for the "stt_models"
// rows. The set-up calls it once, after the speech state is registered.
#pragma once

#include "dispatch/state_registry.hpp"

namespace quorvane::app {

void connect_model_hooks(dispatch::StateRegistry& states);

}  // namespace quorvane::app
