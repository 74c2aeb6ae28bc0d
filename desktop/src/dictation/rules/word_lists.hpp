// The fixed word lists of the filler and stutter passes, built once.
#pragma once

#include <optional>
#include <vector>

#include "dictation/rules/helpers.hpp"
#include "speech/lang.hpp"

namespace quorvane::dictation::rules {
using speech::Lang;
}  // namespace quorvane::dictation::rules

namespace quorvane::dictation::rules::lists {

// Fillers of every language, checked first, then the language's own.
const std::vector<Pattern>& shared_fillers();
const std::vector<Pattern>& fillers_of(Lang lang);
// True when the folded word is a filler with this language (none: shared only).
bool is_filler(std::string_view folded, std::optional<Lang> lang);

// Words that open a sentence after a trailing-off filler; none for ru, zh,
// ja and ko.
const WordSet* openers_of(Lang lang);

// Words whose stuttered repeat collapses: the shared list and the language's.
bool is_stutter_word(std::string_view folded, std::optional<Lang> lang);

}  // namespace quorvane::dictation::rules::lists
