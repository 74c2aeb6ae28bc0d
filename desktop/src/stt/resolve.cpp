/*
 * Turns the catalogue's answer about a language and a model into either an install state or the
 * model to decode with. Both entry points build that answer through the same helper, from the
 * files on disk, the speech memory and the device languages, and then only read its JSON. Memory
 * is probed anew on each call, so two calls in a row can give different answers. Fields are read
 * with at, so an answer that lacks one throws instead of giving a message.
 */
#include "stt/resolve.hpp"

#include "models/stt_models.hpp"
#include "stt/stt_state.hpp"

namespace quorvane::stt {

namespace {

using quorvane_stt::catalogue::model_for;
using quorvane_stt::catalogue::SttModel;

constexpr std::string_view kDownloadHint =
    " — Settings ▸ Voice & AI ▸ Transcription model ▸ Download";

nlohmann::ordered_json ask(const models::ModelState& catalogue, const SttState& speech,
                           const std::optional<std::string>& language,
                           const std::optional<std::string>& model,
                           std::span<const std::string> device_languages) {
    const auto as_view = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    auto on_disk = stt_models::states_on_disk(catalogue);
    // Overrides the disk before the choice is made, so the choice itself takes the same path with
    // a scripted engine.
    if (speech.every_model_installed())
        for (auto& [entry, state] : on_disk) state.installed = true;
    return stt_models::assemble_with(on_disk, as_view(language), as_view(model),
                                     speech.speech_memory(), device_languages);
}

// Every key in a choice names a catalogue entry; a key that does not is a
// fault of the catalogue, reported rather than followed.
const SttModel* entry(const nlohmann::ordered_json& key) {
    return key.is_string() ? model_for(key.get<std::string>()) : nullptr;
}

// Falls back to the raw key for a model the catalogue does not know, so that a message still names
// something; a key that is not text gives an empty name.
std::string display_name(const nlohmann::ordered_json& key) {
    if (const auto* model = entry(key)) return std::string(model->display_name);
    return key.is_string() ? key.get<std::string>() : std::string();
}

std::optional<std::string> optional_text(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

quorvane_support::Failure<error::BridgeError> fail_stt(std::string text) {
    return quorvane_support::fail(error::BridgeError::stt(std::move(text)));
}

}  // namespace

// Installed does not mean it can run now: an unavailable model with notInstalled false lacks only
// memory, so it counts as installed even while a download runs. The answers left after that depend
// on the download flag alone.
speech::OnDevice state_of_choice(const nlohmann::ordered_json& answer, bool downloading) {
    const auto& choice = answer.at("choice");
    const auto kind = choice.at("kind").get<std::string>();
    if (kind == "use" || kind == "substituted") return speech::OnDevice::Installed;
    if (kind == "unavailable" && !choice.at("notInstalled").get<bool>())
        return speech::OnDevice::Installed;
    return downloading ? speech::OnDevice::Downloading : speech::OnDevice::NotInstalled;
}

// Only the kinds "use" and "substituted" can yield a model; the other branches return a message.
// For an unavailable model, notInstalled decides between the download hint and the advice to free
// memory.
quorvane_support::Result<Resolution, error::BridgeError> resolution_of(
    const nlohmann::ordered_json& answer) {
    const auto& choice = answer.at("choice");
    const auto kind = choice.at("kind").get<std::string>();
    Resolution out;
    out.heard_in = optional_text(answer.at("heardIn"));
    if (kind == "use") {
        out.model = entry(choice.at("key"));
    } else if (kind == "substituted") {
        out.model = entry(choice.at("used"));
        out.substitution = speech::SubstitutionDto{
            choice.at("used").get<std::string>(), display_name(choice.at("used")),
            choice.at("preferred").get<std::string>(), display_name(choice.at("preferred")),
            optional_text(choice.at("language"))};
    } else if (kind == "unavailable") {
        const auto name = display_name(choice.at("preferred"));
        if (choice.at("notInstalled").get<bool>())
            return fail_stt(name + " is not installed" + std::string(kDownloadHint));
        return fail_stt(
            name +
            " needs more free memory than this device has right now. Pick another model in "
            "Settings ▸ Voice & AI, or close something and try again.");
    } else {
        // Reached by any other kind. With neededFor null the message says no model is installed;
        // with "de" it says none on this device transcribes de.
        const auto needed = optional_text(choice.at("neededFor"));
        if (!needed) return fail_stt("no speech model is installed" + std::string(kDownloadHint));
        return fail_stt("no speech model on this device transcribes " + *needed +
                        std::string(kDownloadHint));
    }
    // Catches a key that entry did not find, so a successful result has a model that is not null.
    if (!out.model) return fail_stt("the speech model catalogue named an unknown model");
    return out;
}

speech::OnDevice model_state(const models::ModelState& catalogue, const SttState& speech,
                             const std::optional<std::string>& language,
                             const std::optional<std::string>& model,
                             std::span<const std::string> device_languages) {
    return state_of_choice(ask(catalogue, speech, language, model, device_languages),
                           catalogue.is_downloading());
}

quorvane_support::Result<Resolution, error::BridgeError> resolve_model(
    const models::ModelState& catalogue, const SttState& speech,
    const std::optional<std::string>& language, const std::optional<std::string>& model,
    std::span<const std::string> device_languages) {
    return resolution_of(ask(catalogue, speech, language, model, device_languages));
}

}  // namespace quorvane::stt
