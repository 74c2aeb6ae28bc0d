#include "dictation/device_stt/device_stt.hpp"

#include "dictation/pipeline/dictation_state.hpp"
#include "dictation/rules/unicode.hpp"
#include "models/stt_models.hpp"
#include "stt/resolve.hpp"

namespace quorvane::dictation::device_stt {

using error::BridgeError;
using quorvane_support::fail;

namespace {

bool upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool marker_body(char c) {
    return upper(c) || (c >= '0' && c <= '9') || c == '_' || c == ' ';
}

// The length of the marker at `at`, 0 when none starts there.
std::size_t marker_at(std::string_view text, std::size_t at) {
    if (text[at] != '[' || at + 2 >= text.size() || !upper(text[at + 1])) return 0;
    for (std::size_t end = at + 2; end < text.size(); ++end) {
        if (text[end] == ']') return end - at + 1;
        if (!marker_body(text[end])) return 0;
    }
    return 0;
}

quorvane_support::Result<stt::Resolution, BridgeError> resolved(
    const models::ModelState& catalogue, const stt::SttState& speech,
    const std::optional<std::string>& language, const std::optional<std::string>& model,
    const std::vector<std::string>& languages) {
    switch (stt::model_state(catalogue, speech, language, model, languages)) {
        case stt::OnDevice::Downloading:
            return fail(BridgeError::no_local_model("downloading"));
        case stt::OnDevice::NotInstalled:
            return fail(BridgeError::no_local_model("notInstalled"));
        case stt::OnDevice::Installed:
            break;
    }
    return stt::resolve_model(catalogue, speech, language, model, languages);
}

}  // namespace

std::string strip_non_speech_markers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t length = marker_at(text, at)) {
            at += length;
            continue;
        }
        out.push_back(text[at++]);
    }
    return std::string(rules::unicode::trim_white_space(out));
}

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
    if (!speech || !catalogue) return fail(pipeline::unavailable());
    const auto resolution =
        QV_TRY(resolved(*catalogue, *speech, language, model, device_languages(states)));
    stt::DecodeRequest request{std::move(samples), vocabulary, resolution.heard_in,
                               resolution.model};
    auto decoded = stt::transcribe_blocking(*speech, std::move(request));
    if (!decoded) return fail(decoded.error().error);
    pipeline::Transcribed out;
    out.text = strip_non_speech_markers(decoded->text);
    out.language = decoded->language ? decoded->language : resolution.heard_in;
    out.model = std::string(resolution.model->key);
    return out;
}

}  // namespace quorvane::dictation::device_stt
