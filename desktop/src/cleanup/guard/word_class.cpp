/*
 * Gives each word a refusal class and marks the tokens that ask a question. classes() asks
 * protected_class() first and falls back to phrases, Korean stems and the number before a word, so
 * a listed word keeps its list class. questions() works apart from the classes and joins several
 * cues, some of which need the clause ends stored in the tokens. With no language given, the
 * Korean, Japanese and English special rules all run. Words are expected folded and cut the way
 * tokens() does it.
 */
#include "cleanup/guard/word_class.hpp"

#include <algorithm>

#include "cleanup/guard/word_sets.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::cleanup::guard {

namespace {

bool starts_with_any(std::string_view word, const std::vector<std::string>& stems) {
    return std::any_of(stems.begin(), stems.end(),
                       [&](const std::string& stem) { return word.starts_with(stem); });
}

bool korean_rules(std::optional<Lang> lang) {
    return !lang || lang->id == Lang::ko;
}
// False without a language, unlike korean_rules(), so callers add their own test for none.
bool is(std::optional<Lang> lang, Lang::Id id) {
    return lang && lang->id == id;
}

// The zh rows when the language is zh, the ja rows when ja, both when none.
std::vector<Words> cjk_rows(const PhraseTables::PerLang& rows, std::optional<Lang> lang) {
    std::vector<Words> out;
    for (Lang::Id id : {Lang::zh, Lang::ja}) {
        if (!lang || lang->id == id) out.insert(out.end(), rows[id].begin(), rows[id].end());
    }
    return out;
}

bool is_time_marker(std::span<const std::string> words, std::size_t i) {
    if (i == 0) return false;
    const std::string& w = words[i];
    // Only a numeric word counts as the number before: "3 p.m." is cut into "3", "p" and "m" and
    // "p" is marked, while the "pm" of "three pm" is not.
    return (w == "a" || w == "am" || w == "p" || w == "pm") && is_numeric_word(words[i - 1]);
}

}  // namespace

bool is_hangul(std::string_view word) noexcept {
    if (word.empty()) return false;
    const char32_t c = quorvane_support::utf8::decode(word, 0).scalar;
    return c >= 0xAC00 && c <= 0xD7A3;
}

TokenClass protected_class(std::string_view word, std::optional<Lang> lang) {
    if (is_numeric_word(word)) return Reason::numbers;
    if (phrase_tables().cjk_numerals.contains(word)) return Reason::numbers;
    const FoldedTables& t = folded_tables();
    const Applicable range = applicable(lang);
    // Separate loops keep the order across languages: with es and pt both in range, "segunda" is a
    // Spanish number word and a Portuguese weekday, and the number wins.
    for (int l = range.first; l < range.last; ++l) {
        if (t.rows[l].numbers.contains(word)) return Reason::numbers;
    }
    for (int l = range.first; l < range.last; ++l) {
        if (t.rows[l].negations.contains(word)) return Reason::negation;
    }
    for (int l = range.first; l < range.last; ++l) {
        if (t.rows[l].times.contains(word)) return Reason::when;
    }
    return std::nullopt;
}

std::vector<TokenClass> classes(std::span<const std::string> words, std::optional<Lang> lang) {
    const PhraseTables& t = phrase_tables();
    const Flags cjk_when = cover(words, cjk_rows(t.cjk_when, lang));
    // The loop below indexes these flags for every word, so they need the full size even when the
    // rule is off.
    const Flags ja_negation = (!lang || is(lang, Lang::ja)) ? cover(words, t.japanese_negation)
                                                            : Flags(words.size(), false);
    const bool korean = korean_rules(lang);
    std::vector<TokenClass> out(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (const TokenClass c = protected_class(w, lang)) {
            out[i] = c;
        } else if (ja_negation[i]) {
            out[i] = Reason::negation;
        } else if (korean && is_hangul(w) && starts_with_any(w, t.korean_negation_stems)) {
            out[i] = Reason::negation;
        } else if (is_time_marker(words, i) || cjk_when[i]) {
            out[i] = Reason::when;
        } else if (korean && is_hangul(w) && starts_with_any(w, t.korean_when_stems)) {
            out[i] = Reason::when;
        }
    }
    return out;
}

Flags questions(const std::vector<Token>& tokens, std::span<const std::string> words,
                std::optional<Lang> lang) {
    const PhraseTables& t = phrase_tables();
    const Flags cjk = cover(words, cjk_rows(t.cjk_questions, lang));
    const WordSet* question_words = nullptr;
    if (!lang) {
        question_words = &t.question_words_any;
    } else if (lang->id <= Lang::ru) {
        // Rests on the order of Lang::Id, where the ids up to ru have a word set. For later ids
        // the pointer stays null and the test below skips it.
        question_words = &t.question_words[lang->id];
    }
    const bool korean = korean_rules(lang);
    const bool openers = !lang || is(lang, Lang::en);
    const bool japanese_final = !lang || is(lang, Lang::ja);

    Flags out(tokens.size(), false);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& w = words[i];
        // In "ready, is it" the comma ends a clause after "ready", so "is" counts as an opener; in
        // "this is it" it does not.
        const bool opens_clause = i == 0 || tokens[i - 1].clause_end;
        const bool ends_text = i + 1 == tokens.size() || tokens[i].clause_end;
        out[i] = cjk[i] || (question_words && question_words->contains(w)) ||
                 (korean && is_hangul(w) && starts_with_any(w, t.korean_question_stems)) ||
                 (openers && opens_clause && t.english_openers.contains(w)) ||
                 (japanese_final && w == "か" && ends_text);
    }
    return out;
}

}  // namespace quorvane::cleanup::guard
