// The normalisation, word-boundary and content-word tables
// (data/planner-phrases.json and data/vocab.json).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorvane_ask::planner::normalize {

struct InformalToken {
    std::string from;
    std::string to;
};

struct NormalizeTables {
    std::vector<InformalToken> informal_date_tokens;  // applied in order
};

// Code-point ranges [first, last] of scripts written without spaces; a pair
// whose first exceeds its last holds no character.
struct WordBoundaryTable {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> unspaced_scalar_ranges;
};

struct ContentWordsTable {
    std::set<std::string> stopwords;
};

struct HasContentWordsTable {
    std::uint64_t min_token_length = 0;  // grapheme clusters
};

}  // namespace quorvane_ask::planner::normalize
