// The parser's entry point: a captured line becomes its kind, category, due
// date, has-time flag, stripped text and tokens, through a fixed order of
// stages and one merge rule for the dates they offer.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "quorvane_parser/grammar.hpp"
#include "quorvane_parser/quotes.hpp"
#include "quorvane_parser/types.hpp"

namespace quorvane_parser::pipeline {

types::ParseResult parse(std::string_view text, const types::KeywordSet& keywords,
                         const types::ParseConfig& config);

// `scanning` is handed to the weekend and holiday finders; results do not
// depend on it.
types::ParseResult parse_scanning(std::string_view text, const types::KeywordSet& keywords,
                                  const types::ParseConfig& config, bool scanning);

// The grammar scanner's matches over the normalized text, mapped back onto
// `text`; a match that does not map back or overlaps a protected span is dropped.
std::vector<grammar::DateMatch> grammar_matches(std::string_view text, const types::ParseConfig& config,
                                                std::span<const quotes::Span> protected_spans);

// Whether a word names a day or a month ("Friday,", "tmrw", "3月"); one or
// two cased letters ("am", "on") never do.
bool names_a_day(std::string_view word);

}  // namespace quorvane_parser::pipeline
