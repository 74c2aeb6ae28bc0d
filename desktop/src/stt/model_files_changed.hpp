// Telling the speech side that model files were installed or removed.
#pragma once

#include <future>
#include <memory>
#include <optional>

#include "dispatch/state_registry.hpp"
#include "models/model_hooks.hpp"
#include "models/stt_models.hpp"

namespace quorvane::stt {

class SttState;

// Drops the engine so that the next transcription reopens a model; in the
// launch mode the wanted model is loaded again at once.
std::optional<std::shared_future<void>> model_files_changed(dispatch::StateRegistry& states);

// Fills the speech slots of the model stores' hooks: before a speech model
// file goes the engine lets go of it, and after any change
// `model_files_changed`.
void listen_to_models(models::ModelHooks& hooks);

// The speech state's memory budget and missing processor features, as the
// "stt_models" rows read them.
stt_models::SpeechRoom room_of(std::shared_ptr<SttState> speech);

}  // namespace quorvane::stt
