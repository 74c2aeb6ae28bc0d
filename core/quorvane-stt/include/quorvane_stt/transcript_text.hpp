// Small pieces of speech text handling that the dictation pipeline, the
// speech worker and the cloud client share. Pure functions; any thread may
// call them at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane_stt {

// Removes every bracketed upper-case marker whisper writes for non-speech
// ("[BLANK_AUDIO]", "[MUSIC PLAYING]"), then trims white space from both
// ends. A bracketed word with lower-case letters is speech and stays; spaces
// around a marker inside the text stay as they were.
std::string strip_non_speech_markers(std::string_view text);

// The user's vocabulary as a decoder prompt: the terms split at spaces, line
// feeds, tabs and commas, the first 30 of them joined by single spaces;
// absent when there are none.
std::optional<std::string> vocabulary_prompt(std::string_view vocabulary);

// The text without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace quorvane_stt
