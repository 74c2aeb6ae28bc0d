/*
 * Tests by their words whether two texts concern the same thing. distinctive_words reduces a text
 * to the words that are long and uncommon enough to count, and words_match compares two of them
 * loosely; the anchor, rescue and band tests are built on that pair. raw_words and tokens take
 * another path: they split at white space only, and raw_words also keeps the case and the clause
 * starts, which the search for names needs.
 */
#include "quorvane_ask/rerank/guards.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "localization/text.hpp"
#include "planner/normalize.hpp"
#include "planner/words.hpp"
#include "quorvane_support/utf8.hpp"
#include "search/script.hpp"

namespace quorvane_ask::rerank::guards {

namespace {

// Words too common in questions and notes to tie one to the other.
constexpr std::array<std::string_view, 43> kEnglishCommon = {
    "note",       "notes",     "noted",     "reminder", "reminders", "remind",  "todo",  "todos",
    "task",       "tasks",     "item",      "items",    "entry",     "entries", "thing", "things",
    "today",      "tomorrow",  "yesterday", "tonight",  "week",      "month",   "year",  "monday",
    "tuesday",    "wednesday", "thursday",  "friday",   "saturday",  "sunday",  "dont",  "didnt",
    "havent",     "whats",     "thats",     "isnt",     "arent",     "wasnt",   "cant",  "wont",
    "everything", "nothing",   "right",
};

// Question words, possessives, auxiliaries, day words and weekdays of
// Spanish, Portuguese, French, German, Russian and Korean.
constexpr std::array<std::string_view, 170> kOtherCommon = {
    "cuándo",    "cuando",      "dónde",    "donde",       "cuál",      "cual",       "cuáles",
    "cuales",    "cómo",        "como",     "quién",       "quien",     "cuánto",     "cuánta",
    "cuántos",   "cuántas",     "tengo",    "tiene",       "tienes",    "para",       "este",
    "esta",      "esto",        "estos",    "estas",       "algo",      "mañana",     "ayer",
    "anteayer",  "lunes",       "martes",   "miércoles",   "miercoles", "jueves",     "viernes",
    "sábado",    "sabado",      "domingo",  "quando",      "onde",      "qual",       "quais",
    "quem",      "quanto",      "quanta",   "quantos",     "tenho",     "temos",      "hoje",
    "ontem",     "amanhã",      "amanha",   "feira",       "segunda",   "terça",      "terca",
    "quarta",    "quinta",      "sexta",    "quand",       "quelle",    "quel",       "quels",
    "quelles",   "comment",     "pourquoi", "combien",     "notre",     "votre",      "demain",
    "hier",      "aujourd",     "lundi",    "mardi",       "mercredi",  "jeudi",      "vendredi",
    "samedi",    "dimanche",    "wann",     "welche",      "welcher",   "welches",    "welchen",
    "welchem",   "warum",       "wieso",    "wieviel",     "meine",     "mein",       "meinem",
    "meiner",    "meinen",      "habe",     "hast",        "haben",     "hatte",      "noch",
    "schon",     "bitte",       "heute",    "morgen",      "gestern",   "übermorgen", "vorgestern",
    "montag",    "dienstag",    "mittwoch", "donnerstag",  "freitag",   "samstag",    "sonnabend",
    "sonntag",   "когда",       "какой",    "какая",       "какие",     "какое",      "каком",
    "какую",     "каких",       "какими",   "куда",        "откуда",    "почему",     "зачем",
    "сколько",   "надо",        "нужно",    "сегодня",     "завтра",    "вчера",      "послезавтра",
    "позавчера", "понедельник", "вторник",  "среда",       "среду",     "четверг",    "пятница",
    "пятницу",   "суббота",     "субботу",  "воскресенье", "моей",      "моего",      "моих",
    "언제",      "어디",        "누구",     "뭐야",        "뭐지",      "뭐가",       "어떻게",
    "무슨",      "몇시",        "오늘",     "내일",        "어제",      "모레",       "이번",
    "다음",      "지난",        "월요일",   "화요일",      "수요일",    "목요일",     "금요일",
    "토요일",    "일요일",
};

}  // namespace

// The comparison is exact, with no folding of case or accents: "cuando" is caught only because it
// is listed beside "cuándo".
bool common_word(std::string_view word) {
    const auto is = [word](std::string_view w) { return w == word; };
    return std::any_of(kEnglishCommon.begin(), kEnglishCommon.end(), is) ||
           std::any_of(kOtherCommon.begin(), kOtherCommon.end(), is);
}

bool meets_length_floor(std::string_view word) {
    if (word.empty()) return false;
    const char32_t first = quorvane_support::utf8::decode(word, 0).scalar;
    // The range is that of Hangul syllables, each of which holds several letters, so two are
    // enough there. The first character alone decides: "회의" passes with two graphemes, while "bus"
    // fails with three.
    const std::size_t floor = (first >= 0xAC00 && first <= 0xD7AF) ? 2 : 4;
    return planner::normalize::grapheme_count(word) >= floor;
}

// Repeated words are kept, in text order, so a caller that counts words has to remove duplicates
// itself.
std::vector<std::string> distinctive_words(std::string_view text) {
    std::vector<std::string> out;
    const std::string content = planner::normalize::content_words(text);
    for (std::string_view word : planner::words::spaced(content)) {
        if (meets_length_floor(word) && !common_word(word)) out.emplace_back(word);
    }
    return out;
}

}  // namespace quorvane_ask::rerank::guards

namespace quorvane_ask::rerank::guards {
namespace {

namespace text = localization::text;
using search::script::Script;

// The piece must not be empty, because its last character is read. A hyphen ends a clause only
// when it stands alone as a dash, not at the end of a word.
bool ends_clause(std::u32string_view piece) {
    if (piece == U"-") return true;
    switch (piece.back()) {
        case U'.': case U'!': case U'?': case U':': case U';': case U'\u2013': case U'\u2014': return true;
        default: return false;
    }
}

// Strips punctuation at both ends but leaves it inside, so "10:30" stays whole. Trailing
// apostrophes survive the first pass so that the possessive can be seen: "(Anna's)," becomes
// "Anna's" and then "Anna".
std::u32string trimmed_word(std::u32string piece) {
    std::size_t start = 0;
    while (start < piece.size() && !text::is_alphanumeric(piece[start])) ++start;
    std::size_t end = piece.size();
    while (end > start && !text::is_alphanumeric(piece[end - 1]) && piece[end - 1] != U'\'') --end;
    std::u32string word = piece.substr(start, end - start);
    // Contractions lose their ending as well: "it's" leaves here as "it". What remains of a plural
    // possessive such as "James'" is the work of the next loop.
    if (word.size() >= 2 && word[word.size() - 2] == U'\'' && (word.back() == U's' || word.back() == U'S'))
        word.resize(word.size() - 2);
    while (!word.empty() && word.back() == U'\'') word.pop_back();
    return word;
}

// Scripts written without spaces between words, where splitting at spaces does not give words to
// compare.
bool unspaced(Script script) {
    return script == Script::Myanmar || script == Script::Thai || script == Script::Han || script == Script::Kana;
}

// Length in code points of the longest stretch that both texts contain: "abcd" and "xbcy" share 2.
std::size_t longest_common_run(std::string_view a, std::string_view b) {
    const auto x = quorvane_support::utf8::to_utf32(a);
    const auto y = quorvane_support::utf8::to_utf32(b);
    // Two rows are enough, since a cell needs only its upper left neighbour. Column 0 stays zero
    // in both rows, and the other cells of the current row are all overwritten, so what the swap
    // leaves behind does no harm.
    std::vector<std::size_t> previous(y.size() + 1, 0), current(y.size() + 1, 0);
    std::size_t best = 0;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        for (std::size_t j = 1; j <= y.size(); ++j) {
            current[j] = x[i - 1] == y[j - 1] ? previous[j - 1] + 1 : 0;
            best = std::max(best, current[j]);
        }
        std::swap(previous, current);
    }
    return best;
}

bool any_match(const std::vector<std::string>& words, std::string_view word) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return words_match(word, w); });
}

}  // namespace

std::vector<RawWord> raw_words(std::string_view input) {
    std::u32string folded = quorvane_support::utf8::to_utf32(input);
    // Done before the trimming, which recognises only the plain apostrophe.
    for (auto& c : folded) c = planner::normalize::fold_apostrophes(c);
    std::vector<RawWord> out;
    bool clause = true;
    std::size_t at = 0;
    while (at < folded.size()) {
        if (text::is_white_space(folded[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < folded.size() && !text::is_white_space(folded[end])) ++end;
        const std::u32string piece = folded.substr(at, end - at);
        // The flag from the previous piece is read before this piece replaces it. A piece that
        // trims to nothing still sets it: in "Moved - Anna" the dash yields no word, yet "Anna"
        // starts a clause.
        const bool starts = clause;
        clause = ends_clause(piece);
        auto word = trimmed_word(piece);
        if (!word.empty()) out.push_back({quorvane_support::utf8::from_utf32(word), starts});
        at = end;
    }
    return out;
}

std::vector<std::string> tokens(std::string_view input) {
    std::vector<std::string> out;
    for (const auto& raw : raw_words(input)) out.push_back(text::lower(raw.word));
    return out;
}

// Three steps, each looser in form but stricter in length, counted in graphemes. "plan" and
// "plans" do not match, as "plan" has only 4; "hotel" and "hotels" match as a prefix; "zahnarzt"
// matches inside "kinderzahnarzt" because the contained word has at least 6.
bool words_match(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const std::size_t ga = planner::normalize::grapheme_count(a);
    const std::size_t gb = planner::normalize::grapheme_count(b);
    if (ga >= 5 && gb >= 5 && (a.starts_with(b) || b.starts_with(a))) return true;
    if (ga >= 6 && b.find(a) != std::string_view::npos) return true;
    return gb >= 6 && a.find(b) != std::string_view::npos;
}

bool shares_distinctive_word(std::string_view a, std::string_view b) {
    const auto from_a = distinctive_words(a);
    // Saves reducing the second text when the first has nothing to match with.
    if (from_a.empty()) return false;
    const auto from_b = distinctive_words(b);
    return std::any_of(from_a.begin(), from_a.end(), [&](const std::string& x) { return any_match(from_b, x); });
}

bool shares_anchor(std::string_view a, std::string_view b) {
    if (shares_distinctive_word(a, b)) return true;
    // Used when both texts are mostly in a script without word spaces: four equal code points in a
    // row stand in for a shared word.
    return unspaced(Script::dominant(a)) && unspaced(Script::dominant(b)) && longest_common_run(a, b) >= 4;
}

std::vector<std::size_t> lexical_rescue(std::string_view question, const std::vector<std::string>& texts,
                                        std::size_t limit) {
    std::vector<std::size_t> out;
    const auto wanted = distinctive_words(question);
    // all_of is true for an empty list, so without this return a question with no distinctive
    // words would accept every text up to the limit.
    if (wanted.empty()) return out;
    // The result holds indexes into texts in their given order, and the scan stops once the limit
    // is reached. Every distinctive word of the question has to match in a text: one that holds
    // two words of three is passed over.
    for (std::size_t i = 0; i < texts.size() && out.size() < limit; ++i) {
        const auto held = distinctive_words(texts[i]);
        if (std::all_of(wanted.begin(), wanted.end(), [&](const std::string& q) { return any_match(held, q); }))
            out.push_back(i);
    }
    return out;
}

// True only when the whole band can be compared with the question by words and no note in it
// shares one. Whatever makes that comparison unreliable gives false.
bool confident_band_lacks_anchor(std::string_view question, const std::vector<std::string>& band,
                                 const std::function<AskLanguage(std::string_view)>& language_of) {
    if (band.empty()) return false;
    const Script script = Script::dominant(question);
    if (unspaced(script) || script == Script::Hangul) return false;
    const auto listed = distinctive_words(question);
    // Distinct words are counted, so "dentist dentist" is one. A question with none, or with three
    // or more, is not judged.
    const std::size_t words = std::set<std::string>(listed.begin(), listed.end()).size();
    if (words != 1 && words != 2) return false;
    const AskLanguage language = language_of(question);
    for (const auto& note : band) {
        // A note in another script or language can be about the same thing without sharing a word,
        // so a single one in the band settles the answer as false.
        if (Script::dominant(note) != script || language_of(note) != language) return false;
        if (shares_distinctive_word(question, note)) return false;
    }
    return true;
}

}  // namespace quorvane_ask::rerank::guards
