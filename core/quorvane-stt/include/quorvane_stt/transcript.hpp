// The text a speech run produced.
#pragma once

#include <optional>
#include <string>

namespace quorvane_stt {

struct Transcript {
    std::string text;  // UTF-8, untrimmed: callers tidy it
    // Whisper: the language asked for, or the one it detected. Parakeet:
    // absent. A cloud reply: the request's language hint.
    std::optional<std::string> language;
    friend bool operator==(const Transcript&, const Transcript&) = default;
};

}  // namespace quorvane_stt
