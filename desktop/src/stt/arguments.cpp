/*
 * Checks two arguments by comparing text and touches no state, so callers can run it before
 * anything is opened. A refusal names the argument and quotes the rejected text. The language must
 * match byte for byte while the model is trimmed first, so " auto " passes as a model but fails as
 * a language.
 */
#include "stt/arguments.hpp"

#include "error/debug_text.hpp"
#include "quorvane_stt/catalogue.hpp"
#include "quorvane_support/ascii.hpp"

namespace quorvane::stt {

quorvane_support::Result<std::optional<std::string>, error::BridgeError> requested_language(
    const std::optional<std::string>& language) {
    if (!language || language->empty() || *language == "auto") return std::optional<std::string>();
    for (auto code : kLanguages)
        if (*language == code) return std::optional<std::string>(*language);
    std::string message = error::debug_quoted(*language) + " is not one of auto";
    for (auto code : kLanguages) message += ", " + std::string(code);
    return quorvane_support::fail(
        error::BridgeError::invalid_argument("language", std::move(message)));
}

bool is_automatic(std::string_view model) {
    const auto trimmed = quorvane_support::ascii::trim(model);
    return trimmed.empty() || trimmed == "auto" || trimmed == "automatic";
}

quorvane_support::Result<void, error::BridgeError> known_model(
    const std::optional<std::string>& model) {
    // Success carries no value, so the caller still holds the model text as it was given, white
    // space included.
    if (!model || is_automatic(*model)) return {};
    const auto trimmed = quorvane_support::ascii::trim(*model);
    if (quorvane_stt::catalogue::model_for(trimmed)) return {};
    return quorvane_support::fail(error::BridgeError::invalid_argument(
        "model", error::debug_quoted(trimmed) + " is not one of the speech models"));
}

}  // namespace quorvane::stt
