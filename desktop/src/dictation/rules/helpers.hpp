// The small tests and edits every pass of the dictation rules shares.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dictation/rules/word.hpp"

namespace quorvane::dictation::rules {

// The text lower-cased by the full Unicode mapping, with every right single
// quotation mark read as an apostrophe: "Don’t" and "don't" fold alike.
std::string fold(std::string_view text);

// A filler pattern: each character matches itself once, and one followed by
// "+" matches a run of one or more of itself. Parsed once from its text.
class Pattern {
public:
    explicit Pattern(std::string_view text);
    // The whole folded word, and nothing more, is matched.
    bool matches(std::string_view folded) const;
    bool matches(std::u32string_view folded) const;
    char32_t first() const noexcept { return items_.empty() ? U'\0' : items_.front().c; }

private:
    struct Item {
        char32_t c;
        bool many;
    };
    bool match_from(std::u32string_view word, std::size_t at, std::size_t item) const;
    std::vector<Item> items_;
};

// A list of folded words. An entry ending in an apostrophe also stands for
// every word that starts with it ("d'" lists "d'interrogation").
class WordSet {
public:
    WordSet(std::initializer_list<std::string_view> words);
    bool listed(std::string_view folded) const;

private:
    std::unordered_set<std::string_view> exact_;
    std::vector<std::string_view> prefixes_;
};

// The folded core of token i when it is a word with no lead.
std::optional<std::string_view> bare_at(const Toks& toks, std::size_t i);

// Upper-cases the first character of a core that holds no capital yet, when
// that character is lower case and maps to exactly one capital: "élan" gives
// "Élan", while "iPhone", "NASA" and "ßen" stay.
void capitalize(Word& word);

// The closing quotes and brackets of a text, in their order: they stay with
// the text when the word that carried them goes.
std::string closers(std::string_view text);

// The first sentence-ending mark of a text, unless the text trails off
// (".." or "…"), in which case none.
std::optional<std::string_view> sentence_end_in(std::string_view text);

// Ends a sentence at a trail that is empty or ends in pausing commas or
// semicolons (which the mark replaces); any other trail is left alone.
void end_sentence(std::string& trail, std::string_view mark);

// Whether the text ends with one of . ! ? 。 ！ ？.
bool ends_sentence(std::string_view text);

// Whether the text holds a character of kana or of the CJK ideograph blocks.
bool has_kana_or_ideograph(std::string_view text);

// Whether the text is one or more ASCII digits and nothing else.
bool ascii_digits(std::string_view text);

}  // namespace quorvane::dictation::rules
