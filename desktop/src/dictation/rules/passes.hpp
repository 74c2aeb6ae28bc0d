// The passes of the dictation rules, in the order clean runs them, and the
// number tests the spoken-command pass shares with the number pass.
#pragma once

#include <optional>
#include <string_view>

#include "dictation/rules/word.hpp"
#include "speech/lang.hpp"

namespace quorvane::dictation::rules {

// The rules name the rule language shared with the clean-up guard as `Lang`.
using speech::Lang;

Toks tokenize(std::string_view text);
// Each pass consumes the list it is given and returns the next one.
Toks drop_fillers(Toks toks, std::optional<Lang> lang);
// The clause-by-clause filler removal inside Chinese and Japanese words:
// the word's text with its filler clauses gone (empty when nothing is left).
std::string drop_cjk_fillers(std::string_view text, std::optional<Lang> lang);
Toks collapse_stutters(Toks toks, std::optional<Lang> lang);
Toks write_numbers(Toks toks);
Toks spoken_commands(Toks toks, Lang lang);
std::string render(const Toks& toks);

// English number words, on folded cores.
std::optional<int> ones(std::string_view folded);
std::optional<int> tens(std::string_view folded);
std::optional<int> under_hundred(std::string_view folded);
bool number_like(std::string_view folded);
// Whether a word says a number in the language, for the spoken decimal comma.
bool says_a_number(std::string_view word, std::optional<Lang> lang);

}  // namespace quorvane::dictation::rules
