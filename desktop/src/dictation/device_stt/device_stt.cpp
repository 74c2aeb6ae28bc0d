/*
 * Turns a dictation take into text with a speech model on the device. Both the check made on its
 * own and the transcription pass through the same resolving step, so they refuse a missing model
 * with the same error. A transcription resolves again for itself, since the model's state may have
 * changed after an earlier check, then hands the samples to the speech worker and waits for the
 * result.
 */
#include "dictation/device_stt/device_stt.hpp"

#include "dictation/pipeline/dictation_state.hpp"
#include "models/stt_models.hpp"
#include "quorvane_stt/transcript_text.hpp"
#include "stt/resolve.hpp"

namespace quorvane::dictation::device_stt {

using error::BridgeError;
using quorvane_support::fail;

namespace {

// The state is judged first, so a model that is absent or still arriving gets its specific reason;
// resolve_model runs for an installed one and may still fail with an error of its own.
quorvane_support::Result<stt::Resolution, BridgeError> resolved(
    const models::ModelState& catalogue, const stt::SttState& speech,
    const std::optional<std::string>& language, const std::optional<std::string>& model,
    const std::vector<std::string>& languages) {
    switch (stt::model_state(catalogue, speech, language, model, languages)) {
        case speech::OnDevice::Downloading:
            return fail(BridgeError::no_local_model("downloading"));
        case speech::OnDevice::NotInstalled:
            return fail(BridgeError::no_local_model("notInstalled"));
        case speech::OnDevice::Installed:
            break;
    }
    return stt::resolve_model(catalogue, speech, language, model, languages);
}

}  // namespace


// An empty list means no reader was registered, or one was registered without a function to call;
// callers get no error for it.
std::vector<std::string> device_languages(dispatch::StateRegistry& states) {
    if (auto languages = states.get<stt_models::DeviceLanguages>(); languages && languages->read)
        return languages->read();
    return {};
}

quorvane_support::Result<void, BridgeError> check_model(const models::ModelState& catalogue,
                                                        const stt::SttState& speech,
                                                        const std::optional<std::string>& language,
                                                        const std::optional<std::string>& model,
                                                        const std::vector<std::string>& languages) {
    // Only success or failure matters here; the resolution itself is thrown away.
    auto resolution = resolved(catalogue, speech, language, model, languages);
    if (!resolution) return fail(resolution.error());
    return {};
}

pipeline::Transcription transcribe_on_device(dispatch::StateRegistry& states,
                                             std::vector<float> samples,
                                             const std::string& vocabulary,
                                             const std::optional<std::string>& language,
                                             const std::optional<std::string>& model) {
    auto speech = states.get<stt::SttState>();
    auto catalogue = states.get<models::ModelState>();
    // Both states must be registered; lacking either, the take fails as unavailable before any
    // model is looked at.
    if (!speech || !catalogue) return fail(pipeline::unavailable());
    const auto resolution =
        QV_TRY(resolved(*catalogue, *speech, language, model, device_languages(states)));
    // The samples are moved, not copied, so the parameter must not be read after this line.
    stt::DecodeRequest request{std::move(samples), vocabulary, resolution.heard_in,
                               resolution.model};
    // Holds the calling thread until the worker has finished the decode.
    auto decoded = stt::transcribe_blocking(*speech, std::move(request));
    if (!decoded) return fail(decoded.error().error);
    pipeline::Transcribed out;
    out.text = quorvane_stt::strip_non_speech_markers(decoded->text);
    // The language reported by the decoder comes first; without one, the language the model was
    // resolved for is used, which may itself be empty.
    out.language = decoded->language ? decoded->language : resolution.heard_in;
    out.model = std::string(resolution.model->key);
    return out;
}

}  // namespace quorvane::dictation::device_stt
