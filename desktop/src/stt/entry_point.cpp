/*
 * Chooses the whisper call for one decode, switching detection on exactly when no language is
 * given.
 */
#include "stt/entry_point.hpp"

namespace quorvane::stt {

WhisperCall entry_point(const std::optional<std::string>& language,
                        const std::optional<std::string>& prompt, bool no_text_context) {
    if (!language) return {WhisperCall::Kind::Variant, "", prompt, true, no_text_context};
    // A prompt that is present but empty still selects the variant call.
    if (prompt || no_text_context)
        return {WhisperCall::Kind::Variant, *language, prompt, false, no_text_context};
    return {WhisperCall::Kind::Plain, *language, std::nullopt, false, false};
}

}  // namespace quorvane::stt
