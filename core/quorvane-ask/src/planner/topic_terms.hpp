// The topic a question names, and the readers that tidy topic texts.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/category_ref.hpp"

namespace quorvane_ask::planner::v2 {

// One language's words that are never topic words.
struct TopicScaffolding {
    std::vector<std::string> unspaced;  // Han or Kana rows, longest first
    std::vector<std::string> whole_words;
    std::set<std::string> words;  // spaced rows and the money and unit words
    std::set<std::string> money_and_units;
};

// Every language, built once; a money or unit row of an unspaced script
// throws Panic("moneyAndUnits.<code>: \"<row>\" is not a spaced word").
const std::map<AskLanguage, TopicScaffolding>& topic_scaffolding();

// The topic terms of `text` in the order they stand there, joined by single
// spaces; none when only cue words, scaffolding or nothing is left.
// `vote_text` is the question as typed.
std::optional<std::string> broad_topic_terms_of(std::string_view text, std::string_view vote_text,
                                                AskLanguage language);

// A chunk of Chinese or Japanese without its scaffolding and particles.
std::string unspaced_topic(std::string_view word, const std::vector<std::string>& rows);
// Rows cut off the head or the tail of `chunk`, never out of its middle.
std::string strip_unspaced_scaffolding(std::string_view chunk,
                                       const std::vector<std::string>& rows);

// Where `word` first stands as a whole word, else first occurs; the largest
// position when it does not occur.
std::size_t first_place(std::string_view text, std::string_view word);

// `topic` without a trailing reference to the category `category_id`.
std::string topic_without_category(std::string_view topic, std::string_view category_id,
                                   const std::vector<AskCategoryRef>& categories);
// The category that `text` is no more than a reference to.
std::optional<AskCategoryRef> category_tail(std::string_view text,
                                            const std::vector<AskCategoryRef>& categories);

// The start of a window moved back over a preposition that leads it
// (Spanish "en este mes"), when content stands before that.
std::size_t window_lead(const std::vector<std::string>& words, std::size_t start,
                        std::string_view question);

// The topic names its subject only through the conversation ("that").
bool topic_points_back(std::string_view topic);

}  // namespace quorvane_ask::planner::v2
