// Telling the speech side that model files were installed or removed.
#pragma once

#include <future>
#include <optional>

#include "dispatch/state_registry.hpp"

namespace quorvane::stt {

// Drops the engine so that the next transcription reopens a model; in the
// launch mode the wanted model is loaded again at once.
std::optional<std::shared_future<void>> model_files_changed(dispatch::StateRegistry& states);

}  // namespace quorvane::stt
