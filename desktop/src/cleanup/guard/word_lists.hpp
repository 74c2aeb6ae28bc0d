// The guard's fixed vocabulary in the nine rule languages: the words whose
// change refuses a rewrite (numbers, negations, time words), the spoken
// phrases a rewrite may drop (fillers, self-corrections), the question cues
// and the particles a Korean or Japanese rewrite may leave out. Entries are
// stored as written; every reader folds and tokenizes them before comparing,
// so an accent or a two-word entry needs no care here.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "speech/lang.hpp"

namespace quorvane::cleanup::guard {

using List = std::span<const std::string_view>;

// One row per rule language, in `Lang` order; a language without entries
// has an empty row.
using PerLang = std::array<List, speech::Lang::count>;

// Exact whole-token matches.
extern const PerLang NUMBER_WORDS;
extern const PerLang NEGATION_WORDS;
// The Korean row also serves as prefixes: a particle may be attached.
extern const PerLang WHEN_WORDS;

// Single characters that count as numbers in Chinese and Japanese text.
extern const List CJK_NUMERALS;
// Phrases whose every token is a time word (zh and ja rows only).
extern const PerLang CJK_WHEN_PHRASES;
extern const List JAPANESE_NEGATION_PHRASES;
// Prefixes of a Korean word that make it a negation.
extern const List KOREAN_NEGATION_STEMS;

// What a speaker says without meaning it, and how they take words back.
extern const PerLang FILLERS;
extern const PerLang CORRECTION_CUES;
// Cues that count only when clause punctuation follows them ("no." but not
// "no problem").
extern const PerLang BARE_NO_CUES;

// Question cues: whole words (en to ru), phrases of CJK tokens (zh, ja),
// prefixes of a Korean word, and words that ask when they open a clause.
extern const PerLang QUESTION_WORDS;
extern const PerLang CJK_QUESTION_WORDS;
extern const List KOREAN_QUESTION_STEMS;
extern const List ENGLISH_QUESTION_OPENERS;

// Endings a rewrite may drop from a Korean word (one or two syllables), and
// single-token particles it may drop from unspaced text.
extern const List KOREAN_PARTICLES;
extern const List JAPANESE_PARTICLES;

}  // namespace quorvane::cleanup::guard
