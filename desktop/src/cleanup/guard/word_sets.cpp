/*
 * Turns the raw vocabulary into two process-wide tables, each a function-local static filled by
 * its own builder on the first call of its accessor. Single words become hashed sets of folded
 * strings, prefixes and endings become plain vectors, and phrases are split into token sequences.
 * The tables are built apart, so a caller that needs just numbers, negations and times does not
 * pay for the rest.
 */
#include "cleanup/guard/word_sets.hpp"

#include "cleanup/guard/fold.hpp"
#include "cleanup/guard/word_lists.hpp"

namespace quorvane::cleanup::guard {

namespace {

// Entries that fold to the same string collapse into one.
WordSet folded_set(List list) {
    WordSet out;
    for (std::string_view entry : list) out.insert(fold(entry));
    return out;
}

// Prefixes and endings cannot be found by a whole-string hash lookup, so these stay a list to
// walk, in the order written and with duplicates kept.
std::vector<std::string> folded_list(List list) {
    std::vector<std::string> out;
    for (std::string_view entry : list) out.push_back(fold(entry));
    return out;
}

PhraseTables::PerLang per_lang_phrases(const PerLang& lists) {
    PhraseTables::PerLang out;
    for (int l = 0; l < Lang::count; ++l) out[l] = phrases(lists[l]);
    return out;
}

FoldedTables build_folded() {
    FoldedTables out;
    for (int l = 0; l < Lang::count; ++l) {
        out.rows[l].numbers = folded_set(NUMBER_WORDS[l]);
        out.rows[l].negations = folded_set(NEGATION_WORDS[l]);
        out.rows[l].times = folded_set(WHEN_WORDS[l]);
    }
    return out;
}

PhraseTables build_phrases() {
    PhraseTables out;
    out.fillers = per_lang_phrases(FILLERS);
    out.correction_cues = per_lang_phrases(CORRECTION_CUES);
    out.bare_no_cues = per_lang_phrases(BARE_NO_CUES);
    out.cjk_when = per_lang_phrases(CJK_WHEN_PHRASES);
    out.cjk_questions = per_lang_phrases(CJK_QUESTION_WORDS);
    out.japanese_negation = phrases(JAPANESE_NEGATION_PHRASES);
    for (int l = 0; l < Lang::count; ++l) {
        out.question_words[l] = folded_set(QUESTION_WORDS[l]);
        for (const std::string& w : out.question_words[l]) {
            // Only the merged set leaves these two out; the per-language row filled above keeps
            // them, so a check with a known language still sees them.
            if (w != "was" && w != "comment") out.question_words_any.insert(w);
        }
    }
    out.cjk_numerals = folded_set(CJK_NUMERALS);
    out.english_openers = folded_set(ENGLISH_QUESTION_OPENERS);
    out.japanese_particles = folded_set(JAPANESE_PARTICLES);
    out.korean_negation_stems = folded_list(KOREAN_NEGATION_STEMS);
    // The same Korean words also sit in `FoldedTables` as a set for whole-token matches.
    out.korean_when_stems = folded_list(WHEN_WORDS[Lang::ko]);
    out.korean_question_stems = folded_list(KOREAN_QUESTION_STEMS);
    out.korean_particles = folded_list(KOREAN_PARTICLES);
    return out;
}

}  // namespace

const FoldedTables& folded_tables() {
    static const FoldedTables tables = build_folded();
    return tables;
}

const PhraseTables& phrase_tables() {
    static const PhraseTables tables = build_phrases();
    return tables;
}

}  // namespace quorvane::cleanup::guard
