// The parser's entry point: a captured line becomes its kind, category, due
// date, has-time flag, stripped text and tokens, through a fixed order of
// stages and one merge rule for the dates they offer.
#pragma once

#include <string_view>

#include "quorvane_parser/types.hpp"

namespace quorvane_parser::pipeline {

types::ParseResult parse(std::string_view text, const types::KeywordSet& keywords,
                         const types::ParseConfig& config);

// `scanning` is handed to the weekend and holiday finders; results do not
// depend on it.
types::ParseResult parse_scanning(std::string_view text, const types::KeywordSet& keywords,
                                  const types::ParseConfig& config, bool scanning);

}  // namespace quorvane_parser::pipeline
