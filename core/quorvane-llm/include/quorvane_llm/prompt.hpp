// The clean-up prompt: a ChatML conversation of the instructions and three
// worked examples (the prefix, evaluated once per instructions text), then
// one user turn per request that holds the dictation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane_llm {

// The system text whenever the caller gives none or only white space.
extern const std::string_view builtin_instructions;

// The instructions when present and not blank, else the built-in ones.
std::string_view system_or_default(std::optional<std::string_view> instructions);

// "<dictation>\n" + text + "\n</dictation>".
std::string wrap_dictation(std::string_view text);

// The system turn, then each worked example's user turn, answer and answer
// end; it ends with "<|im_end|>\n" after the third answer.
std::string chat_prefix(std::optional<std::string_view> instructions);

// The user turn of a wrapped dictation (ending in an empty thinking block,
// so that the next tokens are the answer) is these two around the text. They
// are tokenized apart from the text, with the ChatML tags read as special
// tokens; the text itself never is, so a transcript cannot end its turn.
extern const std::string_view user_turn_before_text;
extern const std::string_view user_turn_after_text;

// user_turn_before_text + text + user_turn_after_text.
std::string user_turn(std::string_view text);

// True for the characters Unicode counts as white space.
bool is_white_space(char32_t c) noexcept;
// `text` without the white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace quorvane_llm
