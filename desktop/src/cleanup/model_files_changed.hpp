// What local clean-up does when the model store changes its file.
#pragma once

#include <string_view>

#include "models/model_hooks.hpp"

namespace quorvane::cleanup {

// The sentence a newly installed clean-up model is tried on.
inline constexpr std::string_view kSmokeTestText = "um so this is a short test of the cleanup";

// Fills the clean-up slots of the model stores' hooks: before the model file
// goes the engine unloads it; after a new one is installed the engine loads
// it and cleans `kSmokeTestText` once (the smoke test), logging a failure as
// "cleanup.prepare_failed", an absent local cleaner as "unsupported".
void listen_to_models(models::ModelHooks& hooks);

}  // namespace quorvane::cleanup
