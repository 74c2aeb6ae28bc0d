// dictation/device_stt/: the speech model checks and the one decode of a
// dictation take, on the device's speech worker.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/pipeline/steps.hpp"
#include "dispatch/state_registry.hpp"
#include "error/bridge_error.hpp"
#include "models/model_state.hpp"
#include "quorvane_support/result.hpp"
#include "stt/stt_state.hpp"

namespace quorvane::dictation::device_stt {

// A model still downloading is "noLocalModel: downloading", any other
// state but installed "noLocalModel: notInstalled"; an installed one must
// resolve.
quorvane_support::Result<void, error::BridgeError> check_model(
    const models::ModelState& catalogue, const stt::SttState& speech,
    const std::optional<std::string>& language, const std::optional<std::string>& model,
    const std::vector<std::string>& device_languages);

// The same checks again, then one decode job through the speech worker;
// the transcript comes back with its bracketed non-speech markers removed.
pipeline::Transcription transcribe_on_device(dispatch::StateRegistry& states,
                                             std::vector<float> samples,
                                             const std::string& vocabulary,
                                             const std::optional<std::string>& language,
                                             const std::optional<std::string>& model);

// The system's preferred languages, as the set-up registered them.
std::vector<std::string> device_languages(dispatch::StateRegistry& states);

}  // namespace quorvane::dictation::device_stt
