// A question's own phrasing around its topic ("how's … going", the class
// cues): found as whole words, cut out, and the borderline cases decided.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "planner/question_classes.hpp"
#include "quorvane_ask/ask_language.hpp"

namespace quorvane_ask::planner::v2 {

// One span per matched word; a "…" part stands for one or more words.
std::vector<Span> phrase_spans(std::string_view text, std::string_view phrase);

// The class cues of `language`, then its leftover phrases (merged across
// white space); when neither is found, the class cues of every language.
std::vector<Span> question_phrase_spans(std::string_view text, std::string_view vote_text,
                                        AskLanguage language);

// `text` with the class cues cut out longest first (only `language`'s with
// `own_language`, then its leftover phrases too).
std::string strip_question_phrases(std::string_view text, std::string_view vote_text,
                                   AskLanguage language, bool own_language);

// Each span replaced by one space; spans ascending and apart.
std::string cut_out(std::string_view text, const std::vector<Span>& spans);

// A match of another language's cue that is an ordinary word of the
// question's language.
bool stays_a_word(std::string_view vote_text, std::string_view word, std::string_view cue_code,
                  AskLanguage language);

bool starts_a_word(std::string_view text, std::string_view cue);

// The hyphen-separated parts of the phrases that stand in `text` as whole
// words.
std::set<std::string> whole_word_parts(const std::vector<std::string>& phrases,
                                       std::string_view text);

}  // namespace quorvane_ask::planner::v2
