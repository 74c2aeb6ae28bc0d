// How a question leans on the conversation, and the phrase strippers and
// word set of the recap routes (data/planner-phrases.json, data/vocab.json).
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/regex.hpp"

namespace quorvane_ask::planner {

// Some word of `text` is a deixis word ("it", "those"), or `text` starts
// with a follow-up lead ("what about", "and "). Neither lower-cases nor
// counts words: callers pass normalised text.
bool points_back_at_conversation(std::string_view text);

// The words the noted-recap route does not count as content: every token of
// the noted-recap phrases and the period vocabulary.
const std::set<std::string>& noted_recap_excluded_tokens();

// The status readers leave a phrase of an unspaced script without a tail.
enum class StripperForm { Plain, Status };

// One pattern per phrase, in order: the phrase as a literal, and when it
// ends in a letter, up to `periodScopedRecapTailLetters` more letters of any
// script. No boundaries: a stripper also matches inside longer words. A
// stripper is applied by replacing each of its matches with one space.
std::vector<Regex> strippers(const std::vector<std::string>& phrases, StripperForm form);

// The strippers of "recapPhrases" and "periodScopedRecapPhrases", plain form.
const std::vector<Regex>& recap_strippers();
const std::vector<Regex>& period_scoped_strippers();

}  // namespace quorvane_ask::planner
