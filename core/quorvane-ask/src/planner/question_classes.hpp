// Three labels a question may carry, each read from a cue table of
// data/planner-v2.json: a fact lookup, a broad "state of play" question and
// a list of the user's own items; and the rules for where a cue stands.
// A class consumes nothing, so a cue may stand anywhere in the question.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "planner/v2.hpp"
#include "quorvane_ask/ask_language.hpp"

namespace quorvane_ask::planner::v2 {

using Span = std::pair<std::size_t, std::size_t>;  // bytes, end exclusive

struct QuestionWord {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string word;
    friend bool operator==(const QuestionWord&, const QuestionWord&) = default;
};

// `vote_text` decides whether a cue of another language counts.
bool fact_lookup_of(std::string_view text, std::string_view vote_text);
bool broad_topic_of(std::string_view text, std::string_view vote_text);
bool list_shaped(std::string_view text);

// Some cue of `table`, of any language, stands in the normalised text.
bool matches(const CueLangTable& table, std::string_view text, AskLanguage language,
             std::string_view vote_text);
// (code, cue) pairs: every language, or only `language`'s.
std::vector<std::pair<std::string_view, std::string_view>> in_language(
    const CueLangTable& table, std::optional<AskLanguage> language);

// Where `cue` (of language `code`) stands as whole words in `text`, with the
// short ending it may take.
std::vector<Span> cue_spans(std::string_view text, std::string_view cue, std::string_view code,
                            AskLanguage language);
// Byte `pos` lies inside a listed compound ("비상상황", also across a space).
bool inside_cue_free_word(std::string_view text, std::size_t pos, std::string_view code);
// The word at `pos` is "resume" after a determiner: a CV, not a cue.
bool resume_is_a_cv(std::string_view text, std::size_t pos, AskLanguage language);
bool stopped_elsewhere(std::string_view word, AskLanguage language);

// The white-space separated words, trimmed of non-alphanumeric ends.
std::vector<QuestionWord> question_words(std::string_view text);

}  // namespace quorvane_ask::planner::v2
