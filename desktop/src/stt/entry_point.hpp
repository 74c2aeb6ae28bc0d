// How the whisper engine is called for one decode: the plain call needs a
// language and no prompt; everything else goes through the variant call.
#pragma once

#include <optional>
#include <string>

namespace quorvane::stt {

struct WhisperCall {
    enum class Kind { Plain, Variant };
    Kind kind = Kind::Plain;
    std::string language;  // empty when the engine detects it
    std::optional<std::string> prompt;
    bool detect = false;
    bool no_text_context = false;
    friend bool operator==(const WhisperCall&, const WhisperCall&) = default;
};

WhisperCall entry_point(const std::optional<std::string>& language,
                        const std::optional<std::string>& prompt, bool no_text_context);

}  // namespace quorvane::stt
