// The pipeline's use of the grammar scanner: its matches mapped back onto the
// line as typed, and the test for a word that names a day, which decides
// whether a bare time found apart from a date joins it.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "grammar.hpp"
#include "quorvane_parser/types.hpp"
#include "quotes.hpp"

namespace quorvane_parser::pipeline {

// The grammar scanner's matches over the normalized text, mapped back onto
// `text`; a match that does not map back or overlaps a protected span is dropped.
std::vector<grammar::DateMatch> grammar_matches(std::string_view text, const types::ParseConfig& config,
                                                std::span<const quotes::Span> protected_spans);
// The first of those matches alone, the rest of the line left unread.
std::optional<grammar::DateMatch> first_grammar_match(std::string_view text, const types::ParseConfig& config,
                                                      std::span<const quotes::Span> protected_spans);

// Whether a word names a day or a month ("Friday,", "tmrw", "3月"); one or
// two cased letters ("am", "on") never do.
bool names_a_day(std::string_view word);

}  // namespace quorvane_parser::pipeline
