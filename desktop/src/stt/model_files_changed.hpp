// Telling the speech side that model files were installed or removed.
#pragma once

#include "dispatch/state_registry.hpp"

namespace quorvane::stt {

// When the speech state is registered, drops its engine so that the next
// transcription reopens a model. Nothing is preloaded yet, so no task starts.
void model_files_changed(dispatch::StateRegistry& states);

}  // namespace quorvane::stt
