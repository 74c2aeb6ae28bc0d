/*
 * Shapes a cloud transcription request from user settings and reads the reply. Settings become
 * CloudHints, build turns the hints into text fields, and read_reply takes the same hints again to
 * label the transcript with its language.
 */
#include "quorvane_stt/cloud.hpp"

#include <charconv>
#include <cmath>

#include "quorvane_stt/transcript_text.hpp"
#include "quorvane_support/strict_json.hpp"

namespace quorvane_stt {

namespace {

// Refuses NaN, infinities, zero and negative values.
bool usable_duration(double seconds) {
    return std::isfinite(seconds) && seconds > 0.0;
}

// Three digits after the point whatever the locale: 12.5 is "12.500".
std::string three_decimals(double seconds) {
    char buffer[400];  // the longest finite double in fixed notation fits
    // The end pointer is used unchecked because the buffer holds the at most 309 integer digits,
    // the point and three decimals.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 3);
    return std::string(buffer, written.ptr);
}

}  // namespace

CloudHints CloudHints::from_settings(std::string_view vocabulary, std::string_view language,
                                     double duration_seconds) {
    CloudHints hints;
    hints.prompt = vocabulary_prompt(vocabulary);
    if (const std::string_view trimmed = trim_white_space(language); !trimmed.empty())
        hints.language = std::string(trimmed);
    if (usable_duration(duration_seconds)) hints.duration_seconds = duration_seconds;
    return hints;
}

CloudRequest CloudRequest::build(std::span<const std::uint8_t> audio, std::string_view file_name,
                                 const CloudHints& hints) {
    CloudRequest request;
    // The hints are checked again here because their fields can be set without from_settings.
    if (hints.prompt && !hints.prompt->empty())
        request.text_fields.push_back({"prompt", *hints.prompt});
    if (hints.language && !hints.language->empty())
        request.text_fields.push_back({"language", *hints.language});
    if (hints.duration_seconds && usable_duration(*hints.duration_seconds))
        request.text_fields.push_back(
            {"client_duration_seconds", three_decimals(*hints.duration_seconds)});
    request.file_name = file_name.empty() ? std::string("audio") : std::string(file_name);
    // Only a view is stored, so the caller's bytes must stay alive until the request has been
    // sent.
    request.audio = audio;
    return request;
}

quorvane_support::Result<Transcript, SttError> read_reply(std::uint16_t status,
                                                          std::string_view body,
                                                          const CloudHints& hints) {
    using quorvane_support::fail;
    // Timeouts and server errors are worth a retry; any other status outside 200 to 299 is final,
    // 429 included.
    if (status == 408 || (status >= 500 && status <= 599)) return fail(SttError::cloud(true));
    if (status < 200 || status > 299) return fail(SttError::cloud(false));
    auto parsed = quorvane_support::json::parse_strict(body);
    if (!parsed || !parsed->is_object()) return fail(SttError::cloud(false));
    const auto text = parsed->find("text");
    if (text == parsed->end() || !text->is_string()) return fail(SttError::cloud(false));
    // The language is the one that was asked for, and a language in the reply is ignored.
    return Transcript{text->get<std::string>(), hints.language};
}

}  // namespace quorvane_stt
