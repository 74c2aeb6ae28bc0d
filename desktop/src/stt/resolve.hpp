// From the catalogue's choice to the model that will decode, or to a
// message that tells the user what to do. Pure over the catalogue state and
// the speech memory budget.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "error/bridge_error.hpp"
#include "models/model_state.hpp"
#include "quorvane_stt/catalogue.hpp"
#include "quorvane_support/result.hpp"
#include "speech/on_device.hpp"
#include "speech/transcript_dto.hpp"

namespace quorvane::stt {

class SttState;

struct Resolution {
    const quorvane_stt::catalogue::SttModel* model = nullptr;
    std::optional<speech::SubstitutionDto> substitution;
    // The language the catalogue settled on; none when the engine detects it.
    std::optional<std::string> heard_in;
};

// `model` is absent, automatic or a catalogue key (the callers checked it);
// `device_languages` are the system's preferred languages.
speech::OnDevice model_state(const models::ModelState& catalogue, const SttState& speech,
                             const std::optional<std::string>& language,
                             const std::optional<std::string>& model,
                             std::span<const std::string> device_languages = {});

quorvane_support::Result<Resolution, error::BridgeError> resolve_model(
    const models::ModelState& catalogue, const SttState& speech,
    const std::optional<std::string>& language, const std::optional<std::string>& model,
    std::span<const std::string> device_languages = {});

// The same, over the catalogue's "stt_models" answer.
speech::OnDevice state_of_choice(const nlohmann::ordered_json& answer, bool downloading);
quorvane_support::Result<Resolution, error::BridgeError> resolution_of(
    const nlohmann::ordered_json& answer);

}  // namespace quorvane::stt
