#include "stt/arguments.hpp"

#include "error/debug_text.hpp"
#include "quorvane_stt/catalogue.hpp"

namespace quorvane::stt {

std::string_view trim_space(std::string_view text) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

quorvane_support::Result<std::optional<std::string>, error::BridgeError> requested_language(
    const std::optional<std::string>& language) {
    if (!language || language->empty() || *language == "auto") return std::optional<std::string>();
    for (auto code : kLanguages)
        if (*language == code) return std::optional<std::string>(*language);
    std::string message = *language + " is not one of auto";
    for (auto code : kLanguages) message += ", " + std::string(code);
    return quorvane_support::fail(
        error::BridgeError::invalid_argument("language", std::move(message)));
}

bool is_automatic(std::string_view model) {
    const auto trimmed = trim_space(model);
    return trimmed.empty() || trimmed == "auto" || trimmed == "automatic";
}

quorvane_support::Result<void, error::BridgeError> known_model(
    const std::optional<std::string>& model) {
    if (!model || is_automatic(*model)) return {};
    const auto trimmed = trim_space(*model);
    if (quorvane_stt::catalogue::model_for(trimmed)) return {};
    return quorvane_support::fail(error::BridgeError::invalid_argument(
        "model", error::debug_quoted(trimmed) + " is not one of the speech models"));
}

}  // namespace quorvane::stt
