// The faithfulness guard: may a model's rewrite of a dictated transcript
// replace the rule-cleaned text? It compares the two word by word, explains
// what it can (fillers dropped, self-corrections applied, restarts and
// repeats removed, words joined or split, spoken signs written as signs,
// Korean and Japanese particles dropped, a very short word added) and
// refuses any other change, and any change to a number, a negation, a time
// word, a question or the blank and bullet lines.
#pragma once

#include <optional>
#include <string_view>

#include "cleanup/guard/reason.hpp"

namespace quorvane::cleanup::guard {

// No reason: the candidate may replace the source. `language` is the
// dictation language code (an unknown or absent one means every word list
// applies for classes and questions, and no fillers or cues are known).
// Pure and deterministic; every pair of texts gets an answer.
std::optional<Reason> check(std::string_view source, std::string_view candidate,
                            std::optional<std::string_view> language);

}  // namespace quorvane::cleanup::guard
