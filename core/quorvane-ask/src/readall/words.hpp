// The word machinery of the read-all readings: words and their byte spans,
// where a cue occurs, blanking found phrases out, the language whose rows
// read a question, and French and German past participles.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/readall/table.hpp"

namespace quorvane_ask::readall::plan {

using Span = std::pair<std::size_t, std::size_t>;  // bytes, end exclusive
using Spans = std::vector<Span>;

// Runs of letters, digits, "-" and "'", without leading or trailing "-"
// and "'".
Spans word_spans(std::string_view text);
// A substring cue without overlap; a word cue at every start that fits.
Spans occurrences(std::string_view text, const Cue& cue);
bool any_occurs(std::string_view text, const Cues& cues);
Spans blank_cues(std::string_view text, const Cues& cues);
// Each character whose first byte lies in a span becomes one space.
std::string blank(std::string_view text, const Spans& spans);

bool is_participle(std::string_view word, AskLanguage language);

// How strongly a language's rows fit the text.
std::size_t evidence(std::string_view text, const std::vector<std::string>& words,
                     const LangTables& tables);
std::size_t measure_cues(const LangTables& tables, std::string_view text);
// The language whose rows read the question: the detected one, unless it is
// English without an English word, when the Latin languages vote.
AskLanguage planner_language(std::string_view question, std::string_view normalized);

}  // namespace quorvane_ask::readall::plan
