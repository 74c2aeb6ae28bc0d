// Whom or what an open-items question is about ("what do I still owe
// Maya?"), and whether an entry's text carries it: whole content words, with
// Korean particles after a Hangul word and a few Russian noun endings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/category_ref.hpp"

namespace quorvane_ask::planner::status {

struct OpenItemsTopic {
    // A text carries the topic when it carries every word of one
    // alternative; words are lower case.
    std::vector<std::vector<std::string>> alternatives;

    bool carried_by(std::string_view text) const;
    // The alternatives the entries carry, spelt as the question writes them,
    // joined by " / ".
    std::string named_in(std::string_view question, const std::vector<std::string>& entries) const;

    friend bool operator==(const OpenItemsTopic&, const OpenItemsTopic&) = default;
};

// The topic an open-items question (as typed) names after a marker word,
// or on a Korean word with a particle; none whenever the reading is in doubt.
std::optional<OpenItemsTopic> open_items_topic(std::string_view question,
                                               const std::vector<AskCategoryRef>& categories);

bool topic_word_matches(std::string_view topic_word, std::string_view text_word);
// The pieces of `text` that keep an inner apostrophe ("o'clock", "l'école").
std::vector<std::string_view> apostrophe_words(std::string_view text);

}  // namespace quorvane_ask::planner::status
