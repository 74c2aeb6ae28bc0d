/*
 * Decides whether two notes name different things. Identifiers written with "#" are compared
 * first; after that Names::of gathers likely names from capitalised words, under one choice of
 * language for both notes. Each name is looked up among all tokens of the other note, not just its
 * names, so a name written there in lower case still counts as shared.
 */
#include "rerank/names.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "localization/text.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_ask/rerank/guards.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::rerank::guards {
namespace {

namespace text = localization::text;
namespace utf8 = quorvane_support::utf8;

// Pronouns, fillers, articles, possessives, weekdays, months and titles.
constexpr std::array<std::string_view, 120> kNeverNames = {
    "i",       "i'm",     "i've",    "i'll",     "i'd",       "ok",       "okay",     "yes",      "no",
    "not",     "new",     "update",  "updated",  "actually",  "also",     "just",     "still",    "now",
    "note",    "todo",    "reminder", "the",     "a",         "an",       "and",      "but",      "so",
    "then",    "it",      "it's",    "my",       "our",       "we",       "he",       "she",      "they",
    "o",       "os",      "as",      "um",       "uma",       "el",       "la",       "los",      "las",
    "un",      "una",     "uno",     "le",       "les",       "l",        "une",      "des",      "du",
    "de",      "del",     "y",       "e",        "et",        "mi",       "mis",      "mon",      "ma",
    "mes",     "meu",     "minha",   "monday",   "tuesday",   "wednesday", "thursday", "friday",  "saturday",
    "sunday",  "tue",     "wed",     "thu",      "fri",       "sat",      "sun",      "january",  "february",
    "march",   "april",   "may",     "june",     "july",      "august",   "september", "october", "november",
    "december", "jan",    "feb",     "mar",      "apr",       "jun",      "jul",      "aug",      "sep",
    "sept",    "oct",     "nov",     "dec",      "uhr",       "frau",     "herr",     "herrn",    "montag",
    "dienstag", "mittwoch", "donnerstag", "freitag", "samstag", "sonnabend", "sonntag", "januar",  "februar",
    "märz",    "oktober", "dezember",
};

// German pronouns, articles, fillers, weekday and month abbreviations, titles.
constexpr std::array<std::string_view, 42> kGermanNeverNames = {
    "ich", "du",   "er",    "sie",   "es",    "wir",   "ihr",  "der",  "die",   "das",  "den",
    "dem", "des",  "ein",   "eine",  "einen", "einem", "einer", "und", "aber",  "neu",  "neue",
    "neuer", "neues", "jetzt", "noch", "auch", "nicht", "kein", "keine", "mo",  "di",   "mi",
    "do",  "fr",   "sa",    "so",    "mai",   "juni",  "juli", "dr",   "prof",
};

// Common nouns that follow "bei" or "von" without being anyone's name.
constexpr std::array<std::string_view, 25> kGermanCommonNouns = {
    "regen",  "arzt",  "zahnarzt", "termin", "bank",   "post",   "arbeit", "schule", "kita",
    "friseur", "training", "meeting", "sport", "wetter", "hitze", "kälte",  "aktion", "option",
    "region", "nation", "lektion", "version", "union",  "tennis", "tyrannis",
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool has_ascii_digit(std::string_view word) {
    return std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A word after "bei" or "von": a surname, unless it reads as a German noun.
bool name_after_preposition(const std::string& lower) {
    // These go first because they end in "ung" and the suffix test below would take them for
    // nouns.
    static constexpr std::array<std::string_view, 4> known = {"cheung", "hartung", "hornung", "samsung"};
    if (listed(known, lower)) return true;
    if (listed(kGermanCommonNouns, lower)) return false;
    if (lower.size() < 3) return true;
    // Has to precede the suffixes: "johannis" ends in "nis" after five characters and would be
    // refused. "tyrannis" has already been caught by the noun list.
    if (lower.size() >= 5 && lower.ends_with("annis")) return true;
    // Each number is the fewest characters that must precede the suffix for the word to count as a
    // noun. "station" has 4 before "ion" and is one; "marion" has 3 and stays a name. Nouns with a
    // shorter stem, such as "aktion", need their place in the noun list.
    static constexpr std::array<std::pair<std::string_view, std::size_t>, 7> suffixes = {{
        {"ung", 3}, {"heit", 3}, {"keit", 3}, {"ion", 4}, {"schaft", 3}, {"tät", 3}, {"nis", 4}}};
    for (const auto& [suffix, least] : suffixes) {
        if (lower.ends_with(suffix) &&
            utf8::scalar_count(std::string_view(lower).substr(0, lower.size() - suffix.size())) >= least)
            return false;
    }
    return true;
}

bool name_matches(std::string_view name, std::string_view token) {
    if (words_match(name, token)) return true;
    const auto n = utf8::to_utf32(name);
    const auto t = utf8::to_utf32(token);
    std::size_t prefix = 0;
    while (prefix < n.size() && prefix < t.size() && n[prefix] == t[prefix]) ++prefix;
    // Accepts a differing end of up to two characters on the shorter word, after at least four
    // equal ones. "anna" and "annas" match here although "anna" is too short for words_match.
    // "christine" and "christopher" share 6, and 6 + 2 is less than 9, so they stay apart.
    return prefix >= 4 && prefix + 2 >= std::min(n.size(), t.size());
}

bool matches_any(std::string_view name, const std::vector<std::string>& tokens) {
    return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& t) { return name_matches(name, t); });
}

bool is_german(std::string_view text) {
    return localization::detect_question_with(text, std::nullopt) == AskLanguage::De;
}

}  // namespace

std::set<std::string> hash_identifiers(std::string_view input) {
    std::set<std::string> out;
    const auto all = utf8::to_utf32(input);
    auto separator = [](char32_t c) {
        return text::is_white_space(c) || c == U'(' || c == U')' || c == U',' || c == U';';
    };
    for (std::size_t at = 0; at < all.size();) {
        if (separator(all[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < all.size() && !separator(all[end])) ++end;
        // The "#" must open the piece, so "abc#12" is not read. "#PR-12." yields "pr-12", and
        // "#urgent" yields nothing for want of a digit.
        if (all[at] == U'#') {
            std::u32string piece = all.substr(at + 1, end - at - 1);
            while (!piece.empty() && !text::is_alphanumeric(piece.back())) piece.pop_back();
            const std::string held = utf8::from_utf32(piece);
            if (has_ascii_digit(held)) out.insert(text::lower(held));
        }
        at = end;
    }
    return out;
}

bool title_case(std::string_view input) {
    std::size_t words = 0;
    std::size_t capitalised = 0;
    const auto all = utf8::to_utf32(input);
    for (std::size_t at = 0; at < all.size(); ++at) {
        const bool starts = !text::is_white_space(all[at]) && (at == 0 || text::is_white_space(all[at - 1]));
        // Words that open with a digit or a punctuation mark count neither for nor against.
        if (!starts || !text::is_alphabetic(all[at])) continue;
        ++words;
        if (text::is_uppercase(all[at])) ++capitalised;
    }
    // At least two thirds, in whole numbers: of 3 words 2 must be capitalised, of 4 words 3, since
    // 3 * 2 is less than 2 * 4.
    return words >= 3 && 3 * capitalised >= 2 * words;
}

// German capitalises its nouns, so there a capital proves nothing and the word before it has to
// mark a name. Elsewhere a capital inside a clause is enough.
Names Names::of(std::string_view input, bool german) {
    Names out;
    const auto words = raw_words(input);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& word = words[i].word;
        const std::string lower = text::lower(word);
        if (!text::is_uppercase(utf8::decode(word, 0).scalar) || has_ascii_digit(word) || listed(kNeverNames, lower))
            continue;
        if (german && listed(kGermanNeverNames, lower)) continue;
        if (!german) {
            // The opening word is capitalised anyway, so it is kept apart as a weaker sign. Words
            // that open a later clause are dropped: "Call Anna. Maybe Bob" gives leading "call"
            // and the names "anna" and "bob".
            if (i == 0)
                out.leading = lower;
            else if (!words[i].starts_clause)
                out.names.insert(lower);
            continue;
        }
        if (i == 0) continue;
        std::string previous = text::lower(words[i - 1].word);
        while (!previous.empty() && previous.back() == '.') previous.pop_back();
        bool name = false;
        // A title makes the next word a name without further tests. In "Herr Dr. Weber" the "Dr"
        // is skipped as a listed word, and "weber" is then accepted because it follows "dr".
        if (previous == "dr" || previous == "prof" || previous == "frau" || previous == "herr" || previous == "herrn")
            name = true;
        else if (previous == "bei" || previous == "von")
            name = name_after_preposition(lower);
        if (name) out.names.insert(lower);
    }
    return out;
}

bool names_different_things(std::string_view a, std::string_view b) {
    const auto ha = hash_identifiers(a);
    const auto hb = hash_identifiers(b);
    // Only two non-empty sets with nothing in common decide here, as with "#12" and "#13". A
    // shared identifier decides nothing, and the names are still compared.
    if (!ha.empty() && !hb.empty() &&
        std::none_of(ha.begin(), ha.end(), [&](const std::string& h) { return hb.count(h) > 0; }))
        return true;
    std::string joined(a);
    joined += '\n';
    joined += b;
    // Both notes must be read by the same rules, so the language is taken from the joined text.
    const bool german = is_german(joined);
    // Capitals are no guide to names when one note alone reads as German or is written in title
    // case, so the notes are not called different.
    if (!german && (is_german(a) || is_german(b) || title_case(a) || title_case(b))) return false;
    const auto na = Names::of(a, german);
    const auto nb = Names::of(b, german);
    const auto ta = tokens(a);
    const auto tb = tokens(b);
    // One name found in the other note is enough to end with false, whatever other names differ.
    for (const auto& n : na.names)
        if (matches_any(n, tb)) return false;
    for (const auto& n : nb.names)
        if (matches_any(n, ta)) return false;
    if (!na.names.empty() && !nb.names.empty()) return true;
    // Reached when at least one note has no names. "Anna called" and "Bob called" have only
    // leading words, and neither occurs in the other note, so they differ. German notes have no
    // leading word and end here with false.
    return na.leading && nb.leading && !matches_any(*na.leading, tb) && !matches_any(*nb.leading, ta);
}

}  // namespace quorvane_ask::rerank::guards
