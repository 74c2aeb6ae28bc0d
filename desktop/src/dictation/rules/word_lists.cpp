/*
 * Answers whether a folded word is a filler, a sentence opener or a word whose repeat collapses.
 * The lists are function-local statics, built on first use, so the references and pointers handed
 * out stay valid while the program runs. Callers pass words already folded, since nothing here
 * folds them.
 */
#include "dictation/rules/word_lists.hpp"

#include <array>
#include <unordered_set>

#include <quorvane_support/utf8.hpp>

namespace quorvane::dictation::rules::lists {

namespace {

std::vector<Pattern> patterns(std::initializer_list<std::string_view> texts) {
    std::vector<Pattern> out;
    for (const std::string_view t : texts) out.emplace_back(t);
    return out;
}

}  // namespace

const std::vector<Pattern>& shared_fillers() {
    static const std::vector<Pattern> kShared = patterns({
        "u+h+", "u+h+m+", "umm+", "e+r+m+", "e+u+h+", "e+u+h+m+", "h+e+u+", "ä+h+", "ä+h+m+", "ö+h+", "ö+h+m+",
        "e+h+m+", "э+", "э+м+", "ммм+", "呃+", "えー+", "えー+と", "えっと", "えー+っと", "あのー+", "あのう",
    });
    return kShared;
}

const std::vector<Pattern>& fillers_of(Lang lang) {
    // The rows stand in the order of Lang::Id, because the id is the index. A language added
    // without its row would get an empty list here, not a compile error.
    static const std::array<std::vector<Pattern>, Lang::count> kOwn{
        patterns({"u+m+", "u+h+", "u+h+m+", "e+r+m+"}),
        patterns({"e+h+", "e+h+m+", "e+m+"}),
        patterns({"h+ã+", "ã+h+", "a+h+n+", "h+u+m+"}),
        patterns({"e+u+h+", "h+e+u+", "e+u+h+m+", "bah"}),
        patterns({"ä+h+", "ä+h+m+", "ö+h+", "ö+h+m+"}),
        patterns({"э+", "э+м+", "ммм+"}),
        patterns({"嗯", "呃+"}),
        patterns({"えー+", "えー+と", "えっと", "えー+っと", "あの", "あのー+", "あのう"}),
        patterns({"어+", "음+"}),
    };
    return kOwn[lang.id];
}

bool is_filler(std::string_view folded, std::optional<Lang> lang) {
    // A piece with no letter or digit has an empty core, and the decode below needs a first
    // character.
    if (folded.empty()) return false;
    // Most words start with a character no filler starts with; they are
    // turned away before any pattern runs.
    static const std::unordered_set<char32_t> kFirsts = [] {
        // Gathers first characters over all languages, so one set serves whatever language is
        // passed. A list left out here would have its fillers rejected before matching. Passing
        // proves nothing: "hello" gets through on its h and then matches no pattern.
        std::unordered_set<char32_t> firsts;
        for (const Pattern& p : shared_fillers()) firsts.insert(p.first());
        for (int i = 0; i < Lang::count; ++i) {
            for (const Pattern& p : fillers_of(Lang{static_cast<Lang::Id>(i)})) firsts.insert(p.first());
        }
        return firsts;
    }();
    if (!kFirsts.contains(quorvane_support::utf8::decode(folded, 0).scalar)) return false;
    const std::u32string word = quorvane_support::utf8::to_utf32(folded);
    for (const Pattern& p : shared_fillers()) {
        if (p.matches(std::u32string_view(word))) return true;
    }
    // A word found only in a language's own row needs that language: "bah" is a filler with French
    // and not without a language.
    if (lang) {
        for (const Pattern& p : fillers_of(*lang)) {
            if (p.matches(std::u32string_view(word))) return true;
        }
    }
    return false;
}

// Null means the language has no openers, so callers must test the pointer before reading the set.
const WordSet* openers_of(Lang lang) {
    static const WordSet kEn{"then", "so",   "and",  "but",  "now",  "okay", "ok",     "well",
                             "anyway", "also", "maybe", "we", "you", "he", "she", "it",
                             "they", "the",  "this", "that", "there", "it's", "that's", "let's"};
    static const WordSet kEs{"entonces", "pero", "y", "luego", "después", "yo", "el", "la"};
    static const WordSet kPt{"então", "mas", "e", "depois", "eu", "o", "a"};
    static const WordSet kFr{"alors", "donc", "mais", "et", "puis", "ensuite", "je", "on",
                             "nous",  "il",   "elle", "ils", "elles", "c'est", "ça"};
    static const WordSet kDe{"dann", "also", "aber", "und", "jetzt", "danach", "ich",
                             "wir",  "er",   "es",   "das", "der",   "die"};
    switch (lang.id) {
        case Lang::en: return &kEn;
        case Lang::es: return &kEs;
        case Lang::pt: return &kPt;
        case Lang::fr: return &kFr;
        case Lang::de: return &kDe;
        default: return nullptr;
    }
}

bool is_stutter_word(std::string_view folded, std::optional<Lang> lang) {
    static const WordSet kShared{
        "i",   "i'm", "i've", "i'll", "the", "and", "we",    "it's", "she", "they", "our", "your", "but",
        "if",  "je",  "j'ai", "le",   "les", "des", "du",    "et",   "il",  "c'est", "ce", "dans", "pour",
        "mais", "el", "los",  "las",  "del", "y",   "en",    "pero", "con", "por",  "mi",  "o",    "os",
        "e",   "eu",  "em",   "mas",  "com", "ich", "wir",   "du",   "im",  "mein"};
    static const WordSet kEn{"a", "an"};
    static const WordSet kPt{"da"};
    // The shared words count whatever the language is, even when none is given: "the" passes with
    // French too. "a", "an" and "da" count only with their own language, so "a" without a language
    // is refused.
    if (kShared.listed(folded)) return true;
    if (!lang) return false;
    if (lang->id == Lang::en) return kEn.listed(folded);
    if (lang->id == Lang::pt) return kPt.listed(folded);
    return false;
}

}  // namespace quorvane::dictation::rules::lists
