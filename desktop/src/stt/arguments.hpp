// The language and model arguments of the voice, dictation and preload
// commands, checked before anything opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::stt {

// The nine decode languages, in the order the refusal lists them.
inline constexpr std::string_view kLanguages[] = {"en", "es", "pt", "fr", "de",
                                                  "ru", "ko", "zh", "ja"};

// None for the automatic language (absent, "" or "auto"); otherwise one of
// the nine codes exactly as given: no trimming, no case folding.
quorvane_support::Result<std::optional<std::string>, error::BridgeError> requested_language(
    const std::optional<std::string>& language);

// Accepts absent, blank, "auto", "automatic" and the catalogue keys, after
// trimming white space.
quorvane_support::Result<void, error::BridgeError> known_model(
    const std::optional<std::string>& model);

// True for a model text that asks for the automatic choice.
bool is_automatic(std::string_view model);

}  // namespace quorvane::stt
