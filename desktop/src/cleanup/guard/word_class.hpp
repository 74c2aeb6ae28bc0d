// What kind of word a token is, for the refusals a change of it causes:
// numbers, negations and time words, and the tokens that ask a question.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/guard/cover.hpp"
#include "cleanup/guard/reason.hpp"
#include "cleanup/guard/tokens.hpp"
#include "speech/lang.hpp"

namespace quorvane::cleanup::guard {

// `numbers`, `negation` or `when`; none for every other word.
using TokenClass = std::optional<Reason>;

// The class the word lists alone give one folded word: a numeric word (the
// empty one included) or a CJK numeral, then the number words, the negation
// words and the time words of the applicable languages, all number sets
// before any negation set and all negation sets before any time set.
TokenClass protected_class(std::string_view word, std::optional<speech::Lang> lang);

// The class of every word, adding to `protected_class` the CJK time and
// Japanese negation phrases, the Korean negation and time prefixes, and
// "a", "am", "p", "pm" right after a number.
std::vector<TokenClass> classes(std::span<const std::string> words,
                                std::optional<speech::Lang> lang);

// Which tokens are question cues: question words, CJK question phrases,
// Korean question prefixes, an English opener at the start of a clause, and
// a Japanese final "か".
Flags questions(const std::vector<Token>& tokens, std::span<const std::string> words,
                std::optional<speech::Lang> lang);

// The first character is a Hangul syllable (U+AC00 to U+D7A3).
bool is_hangul(std::string_view word) noexcept;

}  // namespace quorvane::cleanup::guard
