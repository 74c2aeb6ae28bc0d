// The planner's reading of data/vocab.json.
#pragma once

#include <set>
#include <string>

#include "planner/bare_window.hpp"
#include "planner/normalize.hpp"

namespace quorvane_ask::planner {

struct Vocab {
    bare_window::BareWindowFillers bare_window_fillers;
    normalize::ContentWordsTable content_words;
    normalize::HasContentWordsTable has_content_words;
    std::set<std::string> period_vocabulary_tokens;
};

// Parsed on first use and shared read-only; a document that does not match
// throws Panic("data/vocab.json matches Vocab: <fault>").
const Vocab& vocab();

}  // namespace quorvane_ask::planner
