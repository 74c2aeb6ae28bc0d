// A text as the guard compares it: folded words in text order, each with
// the punctuation facts the check needs (a clause ends after it, a hyphen
// joins it to the word before) and the currency or percent sign written
// beside a number.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::cleanup::guard {

struct Token {
    // The folded word: letters only, digits only, or one CJK character.
    std::string text;
    // One of "$", "%", "£", "¥", "₩", "€" (full-width forms stored plain).
    std::optional<char32_t> sign;
    // Clause punctuation follows, with at most whitespace between.
    bool clause_end = false;
    // The separator since the previous token is exactly one "-".
    bool after_hyphen = false;

    bool operator==(const Token&) const = default;
};

using Words = std::vector<std::string>;

// Folds the text and splits it: a run of letters or a run of digits is a
// word ('3pm' is '3' and "pm"), every CJK character is a word of its own,
// anything else separates (an apostrophe included: 'don't' is "don", "t").
std::vector<Token> tokens(std::string_view text);

// The texts of the tokens, by position.
Words words_of(const std::vector<Token>& tokens);

// Each entry in the tokenized form it is matched in: "no wait" is the two
// words "no" and "wait", "什么" the two tokens '什' and '么'.
std::vector<Words> phrases(std::span<const std::string_view> entries);

// Hiragana and Katakana, CJK Extension A and the Unified Ideographs.
bool is_cjk(char32_t c) noexcept;
// An ASCII digit or any character with a Unicode numeric type.
bool is_numeric(char32_t c) noexcept;
// Every character numeric; the empty word counts as numeric.
bool is_numeric_word(std::string_view word) noexcept;
// Exactly one character, and a CJK one.
bool is_single_cjk(std::string_view word) noexcept;

}  // namespace quorvane::cleanup::guard
