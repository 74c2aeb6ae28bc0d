// The words of a topic and the full-text expression that finds them. A short
// word is searched in its exact forms (its plurals, or its Russian endings)
// where the full-text layer would search it as a prefix.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_language.hpp"

namespace quorvane_ask::topic {

struct TopicWord {
    std::string word;        // the token as the tokenizer gave it
    std::string expression;  // the full-text expression matching this word
    std::optional<std::vector<std::string>> forms;
    friend bool operator==(const TopicWord&, const TopicWord&) = default;
};

// The lower-cased word with the suffixes of `language` (Latin), or its
// endings, spelling variants and stems (Cyrillic), in order of first
// addition; none for other scripts.
std::optional<std::vector<std::string>> short_word_forms(std::string_view word,
                                                         AskLanguage language);

// One word per token that is searchable, in token order, repeats kept.
std::vector<TopicWord> words(std::string_view text, AskLanguage language);

// The words' expressions joined with " OR "; none without a word.
std::optional<std::string> expression(std::string_view text, AskLanguage language);

}  // namespace quorvane_ask::topic
