// The vocabulary prompt and the repetition filter the whisper variant call
// needs around it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::stt {

// The user's terms split at spaces, line feeds, tabs and commas, the first
// 30 joined by single spaces; none when there is no term.
std::optional<std::string> vocabulary_prompt(std::string_view vocabulary);

// A unit of 1 to 32 bytes repeated 12 or more times in a row is kept once,
// so a decoding loop does not reach the transcript.
std::string collapse_repetition(std::string_view text);

}  // namespace quorvane::stt
