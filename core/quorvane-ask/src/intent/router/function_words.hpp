// The intent router's own reading of data/vocab.json: only
// ownContent.functionWords, independent of the planner's Vocab, so a
// document may serve one reader and fail the other.
#pragma once

#include <set>
#include <string>

namespace quorvane_ask::intent::router::function_words {

struct OwnContent {
    std::set<std::string> function_words;
};

struct Vocab {
    OwnContent own_content;
};

// The function words, read on first use; a document without them throws
// Panic("data/vocab.json carries ownContent.functionWords: <fault>").
const std::set<std::string>& words();

}  // namespace quorvane_ask::intent::router::function_words
