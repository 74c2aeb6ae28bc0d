// The words and phrases by which a note says that something changed (moved,
// cancelled, no longer, new...), read once from data/change-cues.json. Every
// language's cues are tested against every note.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane_ask::rerank::select {

struct ChangeCues {
    // In search form: " cue " for a whole-word cue, " stem" for a cue that
    // ends in "-", to be found in a note's tokens joined as " a b c ".
    std::vector<std::string> spaced;
    std::vector<std::string> unspaced;        // plain substrings
    std::vector<std::string> compound_tails;  // inside a word, after its first character
};

// Built on first use and shared for the life of the process; a document that
// does not read throws Panic("data/change-cues.json parses: ...") and the
// next use reads it again.
const ChangeCues& change_cues();

// The pieces between characters that are neither alphabetic nor numeric,
// empty pieces dropped, in order.
std::vector<std::string> note_tokens(std::string_view text);

bool has_change_cue(std::string_view text);

}  // namespace quorvane_ask::rerank::select
