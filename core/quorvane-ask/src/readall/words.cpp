/*
 * Splits text into words, finds where table cues occur, blanks those places out and picks the
 * language whose tables read a question. Spans are byte offsets into the text they were computed
 * from, so they don't fit its blanked copy. Cue words are compared exactly, with no case folding
 * here. planner_language draws on the rest: it collects the words of the normalised question,
 * scores the candidate languages with evidence and measure_cues, and falls back to English when
 * none leads clearly.
 */
#include "readall/words.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "localization/text.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_support/utf8.hpp"
#include "readall/word_chars.hpp"

namespace quorvane_ask::readall::plan {

namespace {

using quorvane_support::utf8::decode;

template <std::size_t N>
bool ends_with_any(std::string_view word, const std::array<std::string_view, N>& endings) {
    return std::any_of(endings.begin(), endings.end(),
                       [word](std::string_view e) { return word.ends_with(e); });
}

// The ending decides, once short words and common words with the same endings are ruled out:
// "acheté" passes on "é", while "plus" ends in "us" but is listed.
bool french_participle(std::string_view word) {
    static constexpr std::array<std::string_view, 22> kNever = {
        "ici",   "qui",   "lui",   "jus",    "plus",     "tous",    "nous",  "vous",
        "sous",  "midi",  "ceci",  "aussi",  "voici",    "parmi",   "merci", "lundi",
        "mardi", "jeudi", "celui", "samedi", "mercredi", "vendredi"};
    static constexpr std::array<std::string_view, 14> kEndings = {
        "é", "ée", "és", "ées", "i", "is", "it", "u", "us", "ue", "ues", "ert", "erte", "eint"};
    // Counted in characters, not bytes: "né" takes three bytes but is two characters long, so it
    // fails.
    if (quorvane_support::utf8::scalar_count(word) < 3) return false;
    if (std::find(kNever.begin(), kNever.end(), word) != kNever.end()) return false;
    return ends_with_any(word, kEndings);
}

// Goes by the shape of the word: "studiert" passes on "iert", "gekauft" on "ge" with "t",
// "eingekauft" on "ein" followed by "ge", and "verkauft" on "ver" with "t".
bool german_participle(std::string_view word) {
    static constexpr std::array<std::string_view, 16> kSeparable = {
        "ab",  "an",  "auf", "aus",    "bei",  "ein", "mit", "nach",
        "vor", "weg", "zu",  "zurück", "fest", "los", "her", "hin"};
    static constexpr std::array<std::string_view, 9> kInseparable = {
        "be", "er", "ver", "zer", "ent", "emp", "miss", "über", "unter"};
    if (quorvane_support::utf8::scalar_count(word) < 5) return false;
    if (word.ends_with("iert")) return true;
    if (word.ends_with("t") || word.ends_with("en")) {
        if (word.starts_with("ge")) return true;
        for (std::string_view prefix : kSeparable) {
            if (word.starts_with(prefix) && word.substr(prefix.size()).starts_with("ge"))
                return true;
        }
    }
    // "en" is not accepted after these prefixes, because the infinitive "verkaufen" has that shape
    // too.
    if (word.ends_with("t")) {
        for (std::string_view prefix : kInseparable) {
            if (word.starts_with(prefix)) return true;
        }
    }
    return false;
}

bool occurs(std::string_view text, const Cue& cue) {
    return !occurrences(text, cue).empty();
}

// Counts cues, not places: a cue found three times in the text adds one.
std::size_t occurring(std::string_view text, const Cues& cues) {
    return static_cast<std::size_t>(
        std::count_if(cues.begin(), cues.end(), [text](const Cue& c) { return occurs(text, c); }));
}

}  // namespace

Spans word_spans(std::string_view text) {
    Spans out;
    std::size_t at = 0;
    while (at < text.size()) {
        auto d = decode(text, at);
        if (!is_word_char(d.scalar)) {
            at += d.length;
            continue;
        }
        const std::size_t start = at;
        while (at < text.size() && is_word_char((d = decode(text, at)).scalar)) at += d.length;
        // Single bytes can be compared here, since "-" and "'" never occur inside a longer UTF-8
        // character. "'gym-days'" is a run from 0 to 10 and gives the span 1 to 9; a run of
        // nothing but these marks is dropped.
        std::size_t first = start;
        std::size_t last = at;
        while (first < last && (text[first] == '-' || text[first] == '\'')) ++first;
        while (last > first && (text[last - 1] == '-' || text[last - 1] == '\'')) --last;
        if (first < last) out.emplace_back(first, last);
    }
    return out;
}

Spans occurrences(std::string_view text, const Cue& cue) {
    Spans out;
    if (const auto* literal = std::get_if<std::string>(&cue.form)) {
        // find matches an empty literal at every position, and a step of zero bytes would never
        // move on.
        if (literal->empty()) return out;
        for (std::size_t at = text.find(*literal); at != std::string_view::npos;
             at = text.find(*literal, at + literal->size())) {
            out.emplace_back(at, at + literal->size());
        }
        return out;
    }
    const auto& words = std::get<std::vector<Cue::Word>>(cue.form);
    const Spans spans = word_spans(text);
    // An empty word cue has to stop here: it would count as a match at i = 0, where the index of
    // its last word wraps below zero.
    if (words.empty() || spans.size() < words.size()) return out;
    // Neighbours in the word list are compared, so spaces and punctuation between them don't
    // matter, and the span covers those gaps. Matches may overlap: the cue "a a" in "a a a" gives
    // 0 to 3 and 2 to 5.
    for (std::size_t i = 0; i + words.size() <= spans.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < words.size() && match; ++j) {
            const auto [s, e] = spans[i + j];
            const std::string_view word = text.substr(s, e - s);
            match = words[j].prefix ? word.starts_with(words[j].text) : word == words[j].text;
        }
        if (match) out.emplace_back(spans[i].first, spans[i + words.size() - 1].second);
    }
    return out;
}

bool any_occurs(std::string_view text, const Cues& cues) {
    return std::any_of(cues.begin(), cues.end(), [text](const Cue& c) { return occurs(text, c); });
}

// Gathers the spans for blank and changes no text itself. They come in cue order and may overlap,
// which blank allows for.
Spans blank_cues(std::string_view text, const Cues& cues) {
    Spans out;
    for (const Cue& cue : cues) {
        const Spans found = occurrences(text, cue);
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

// The result can be shorter than the input: "3月" with its second character covered goes from four
// bytes to two.
std::string blank(std::string_view text, const Spans& spans) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto d = decode(text, at);
        const bool inside = std::any_of(spans.begin(), spans.end(), [at](const Span& s) {
            return at >= s.first && at < s.second;
        });
        if (inside) {
            out += ' ';
        } else {
            out.append(text.substr(at, d.length));
        }
        at += d.length;
    }
    return out;
}

bool is_participle(std::string_view word, AskLanguage language) {
    if (language == AskLanguage::Fr) return french_participle(word);
    if (language == AskLanguage::De) return german_participle(word);
    return false;
}

// A cue adds one for each table it occurs in, however often the text repeats it, while a
// scaffolding word adds one each time it stands in `words`.
std::size_t evidence(std::string_view text, const std::vector<std::string>& words,
                     const LangTables& tables) {
    std::size_t score = measure_cues(tables, text);
    for (const auto& [kind, cues] : tables.kinds) score += occurring(text, cues);
    for (const Cues* list :
         {&tables.neutral, &tables.veto, &tables.frames, &tables.aux_frames, &tables.measure_nouns,
          &tables.since, &tables.when, &tables.quantity_nouns, &tables.price_superlatives,
          &tables.money, &tables.this_year}) {
        score += occurring(text, *list);
    }
    const std::set<std::string>* english = tables_of(AskLanguage::En).scaffolding_words;
    // Words that English scaffolding shares don't tell the two languages apart, so they add
    // nothing. A language that points at the English set itself skips the loop.
    if (tables.scaffolding_words && tables.scaffolding_words != english) {
        for (const auto& word : words) {
            if (tables.scaffolding_words->count(word) && !(english && english->count(word)))
                ++score;
        }
    }
    return score;
}

std::size_t measure_cues(const LangTables& tables, std::string_view text) {
    std::size_t count = 0;
    for (const auto& [measure, cues] : tables.measures) count += occurring(text, cues);
    return count;
}

AskLanguage planner_language(std::string_view question, std::string_view normalized) {
    const AskLanguage detected = localization::detect_question_with(question, std::nullopt);
    if (detected != AskLanguage::En) return detected;
    static const std::set<std::string_view> kEnglish = {
        "the",  "what", "how",  "when", "did",   "does", "do",   "is",   "are",   "was",
        "were", "have", "has",  "had",  "my",    "i",    "me",   "you",  "of",    "in",
        "on",   "for",  "with", "and",  "which", "who",  "many", "much", "where", "why"};
    std::vector<std::string> words;
    for (const auto& [s, e] : word_spans(normalized))
        words.emplace_back(normalized.substr(s, e - s));
    // One listed English word settles the matter before the vote, whatever cues of other languages
    // the text holds.
    if (std::any_of(words.begin(), words.end(),
                    [](const std::string& w) { return kEnglish.count(w) > 0; })) {
        return AskLanguage::En;
    }
    struct Vote {
        AskLanguage language;
        std::size_t evidence;
        std::size_t measures;
    };
    std::vector<Vote> votes;
    for (AskLanguage language :
         {AskLanguage::Es, AskLanguage::Pt, AskLanguage::Fr, AskLanguage::De}) {
        const LangTables& tables = tables_of(language);
        votes.push_back(
            {language, evidence(normalized, words, tables), measure_cues(tables, normalized)});
    }
    std::stable_sort(votes.begin(), votes.end(), [](const Vote& a, const Vote& b) {
        return std::pair(a.evidence, a.measures) > std::pair(b.evidence, b.measures);
    });
    const Vote& first = votes[0];
    const Vote& second = votes[1];
    // The lead must be strict: (3, 1) beats (3, 0), but (3, 1) against (3, 1) gives English, so
    // the order in which the languages are listed never picks the winner. No evidence at all gives
    // English too.
    if (first.evidence > 0 &&
        std::pair(first.evidence, first.measures) > std::pair(second.evidence, second.measures)) {
        return first.language;
    }
    return AskLanguage::En;
}

}  // namespace quorvane_ask::readall::plan
