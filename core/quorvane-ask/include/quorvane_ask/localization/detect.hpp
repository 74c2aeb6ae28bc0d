// The language of a question, from the strings pack's detection tables:
// the script ranges decide first, then a vote of the Latin languages' words,
// letters, marks and elisions, backed by the host's own reading. Weak or
// conflicting evidence always gives English. Nothing here fails on any text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_language.hpp"

namespace quorvane_ask::localization {

// One voting language and what anchors it.
struct VoteRow {
    AskLanguage language = AskLanguage::En;
    std::set<std::string, std::less<>> words;
    std::vector<std::string> elisions;
    std::vector<char32_t> letters;
    std::vector<std::string> marks;
    std::vector<std::string> host_anchors;
};

// Built once from the pack's `detect` block; a document whose tables do not
// agree throws Panic with the sentence of the check it fails.
struct VoteTables {
    std::vector<VoteRow> rows;  // in the order of the recognizer languages
    std::uint64_t min_hits = 0;
    std::uint64_t margin = 0;
    std::uint64_t close_margin = 0;
    std::uint64_t close_min_hits = 0;
};

struct VoteScore {
    std::uint64_t score = 0;
    std::uint64_t anchors = 0;
    std::uint64_t own_anchors = 0;  // anchors that are not English words too
    AskLanguage language = AskLanguage::En;
};

struct VoteTally {
    std::uint64_t english_score = 0;
    std::vector<VoteScore> others;  // highest score first, ties in row order
};

const VoteTables& vote_tables();

// The distinct lower-cased words in order of first appearance, apostrophes
// folded; in a text that has a lower-case letter, all-capital words of two
// to four letters are dropped as acronyms.
std::vector<std::string> question_tokens(std::string_view text);

VoteTally vote_tally(std::string_view question);

// The question's language; `hint` is the host's own reading, if it has one.
AskLanguage detect_question_with(std::string_view question, std::optional<AskLanguage> hint);

// The script reading alone: English when no range decides.
AskLanguage detect(std::string_view text);

// The language whose date locale is exactly `locale` ("pt_BR"), if any.
std::optional<AskLanguage> language_for_date_locale(std::string_view locale);
const std::string& date_locale(AskLanguage language);

}  // namespace quorvane_ask::localization
