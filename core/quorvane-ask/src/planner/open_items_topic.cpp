/*
 * Decides whether a text mentions a topic and writes the topic back in the question's own
 * spelling. carried_by breaks the text into normalised words and needs one alternative whose words
 * are all matched by topic_word_matches, which allows for Korean particles and Russian endings.
 * named_in uses carried_by to keep the alternatives found in at least one entry. Words with an
 * inner apostrophe are gathered separately through apostrophe_words and added to the plain words
 * on both paths.
 */
#include "quorvane_ask/planner/open_items_topic.hpp"

#include <algorithm>
#include <array>

#include "planner/normalize.hpp"
#include "planner/status_chars.hpp"
#include "planner/status_columns.hpp"
#include "planner/words.hpp"

namespace quorvane_ask::planner::status {

namespace {

using quorvane_support::utf8::decode;

bool all_cyrillic(std::string_view s) {
    for (std::size_t at = 0; at < s.size();) {
        const auto d = decode(s, at);
        if (d.scalar < 0x400 || d.scalar > 0x4FF) return false;
        at += d.length;
    }
    return true;
}

// Lists the word itself and every stem left by removing one ending, so two inflected forms can
// meet in a common stem: "счета" and "счетами" both yield "счет". The views point into word, whose
// storage must outlive them.
std::vector<std::string_view> russian_forms(std::string_view word) {
    static constexpr std::array<std::string_view, 25> kEndings = {
        "ами", "ями", "ия", "ию", "ие", "ий", "ой", "ей", "ою", "ею", "ом", "ем", "ам",
        "ям",  "ах",  "ях", "а",  "я",  "ы",  "и",  "у",  "ю",  "е",  "й",  "ь"};
    std::vector<std::string_view> out{word};
    for (std::string_view ending : kEndings) {
        if (!word.ends_with(ending)) continue;
        const std::string_view stem = word.substr(0, word.size() - ending.size());
        // Stems under three letters are dropped, since unrelated short words would otherwise
        // match.
        if (quorvane_support::utf8::scalar_count(stem) > 2) out.push_back(stem);
    }
    return out;
}

std::vector<std::string> text_words(std::string_view text) {
    std::vector<std::string> out;
    // Kept in a named variable because the pieces below are views into it.
    const std::string content = normalize::content_words(text);
    for (std::string_view piece : words::spaced(content)) out.emplace_back(piece);
    for (std::string_view piece : apostrophe_words(text))
        out.push_back(normalize::normalized_name(piece));
    return out;
}

}  // namespace

// Splits at characters that are neither word characters nor apostrophes, and returns only the
// pieces with an apostrophe inside. The results are views into text.
std::vector<std::string_view> apostrophe_words(std::string_view text) {
    std::vector<std::string_view> out;
    const auto keep = [&out](std::string_view piece) {
        // Outer apostrophes act as quotation marks and are removed first, so the possessive test
        // below sees the real end of the word.
        while (!piece.empty()) {
            const auto d = decode(piece, 0);
            if (!normalize::is_apostrophe(d.scalar)) break;
            piece.remove_prefix(d.length);
        }
        while (!piece.empty()) {
            const std::size_t at = quorvane_support::utf8::floor_boundary(piece, piece.size() - 1);
            if (!normalize::is_apostrophe(decode(piece, at).scalar)) break;
            piece.remove_suffix(piece.size() - at);
        }
        // Drops a possessive "s" with its apostrophe: "o'clock's" becomes "o'clock" and is kept,
        // while "team's" becomes "team" and is not reported.
        if (!piece.empty() && (piece.back() == 's' || piece.back() == 'S') && piece.size() >= 2) {
            const std::size_t at = quorvane_support::utf8::floor_boundary(piece, piece.size() - 2);
            if (normalize::is_apostrophe(decode(piece, at).scalar)) piece = piece.substr(0, at);
        }
        for (std::size_t at = 0; at < piece.size();) {
            const auto d = decode(piece, at);
            if (normalize::is_apostrophe(d.scalar)) {
                out.push_back(piece);
                return;
            }
            at += d.length;
        }
    };
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = decode(text, at);
        if (!chars::is_word_char(d.scalar) && !normalize::is_apostrophe(d.scalar)) {
            keep(text.substr(start, at - start));
            start = at + d.length;
        }
        at += d.length;
    }
    // The last piece has no separator after it, so it is handed over here; an empty one adds
    // nothing.
    keep(text.substr(start));
    return out;
}

// The Hangul rule is one-sided: t is the bare topic word and x the word from the text, which may
// carry extra particles.
bool topic_word_matches(std::string_view t, std::string_view x) {
    if (x == t) return true;
    if (t.empty()) return false;
    const char32_t first = decode(t, 0).scalar;
    if (first >= 0xAC00 && first <= 0xD7AF) {
        if (!x.starts_with(t)) return false;
        std::string_view rest = x.substr(t.size());
        const auto& particles = hangul_particles();
        // What follows the stem must consist wholly of particles. With 에서 and 는 listed, 결제에서는
        // matches 결제, but a remainder that is no particle makes it a different word.
        while (!rest.empty()) {
            const auto particle =
                std::find_if(particles.begin(), particles.end(),
                             [rest](const auto& p) { return !p.empty() && rest.starts_with(p); });
            if (particle == particles.end()) return false;
            rest.remove_prefix(particle->size());
        }
        return true;
    }
    // Both words must be fully Cyrillic; a mixed one can match only exactly.
    if (all_cyrillic(t) && all_cyrillic(x)) {
        const auto a = russian_forms(t);
        const auto b = russian_forms(x);
        return std::any_of(a.begin(), a.end(), [&b](std::string_view f) {
            return std::find(b.begin(), b.end(), f) != b.end();
        });
    }
    return false;
}

bool OpenItemsTopic::carried_by(std::string_view text) const {
    if (alternatives.empty()) return false;
    const std::vector<std::string> words = text_words(text);
    if (words.empty()) {
        return std::any_of(alternatives.begin(), alternatives.end(),
                           [](const auto& a) { return a.empty(); });
    }
    // One alternative is enough, but all its words must occur. Their order and distance in the
    // text do not matter.
    return std::any_of(alternatives.begin(), alternatives.end(), [&words](const auto& alternative) {
        return std::all_of(alternative.begin(), alternative.end(), [&words](const std::string& t) {
            return std::any_of(words.begin(), words.end(),
                               [&t](const std::string& x) { return topic_word_matches(t, x); });
        });
    });
}

std::string OpenItemsTopic::named_in(std::string_view question,
                                     const std::vector<std::string>& entries) const {
    // Pairs each piece as typed with its normalised form. Plain runs come before apostrophe
    // pieces, so the first match found below prefers them.
    std::vector<std::pair<std::string_view, std::string>> typed;
    for (std::string_view piece : words::alphanumeric_runs(question)) {
        typed.emplace_back(piece, normalize::normalized(piece));
    }
    for (std::string_view piece : apostrophe_words(question))
        typed.emplace_back(piece, normalize::normalized(piece));

    std::string out;
    for (const auto& alternative : alternatives) {
        // A topic holding just this alternative lets carried_by judge it separately from the
        // others.
        const OpenItemsTopic alone{{alternative}};
        if (std::none_of(entries.begin(), entries.end(),
                         [&alone](const std::string& e) { return alone.carried_by(e); })) {
            continue;
        }
        std::string written;
        for (const auto& word : alternative) {
            if (!written.empty()) written += ' ';
            const auto found = std::find_if(typed.begin(), typed.end(),
                                            [&word](const auto& p) { return p.second == word; });
            // Restores the typed spelling, so "warehouse" is written "Warehouse" if the question
            // had it so. A word with no equal piece, such as a Korean stem typed with its
            // particle, is written in its normalised form.
            written += found == typed.end() ? word : std::string(found->first);
        }
        if (!out.empty()) out += " / ";
        out += written;
    }
    // Empty when none of the alternatives is carried by an entry.
    return out;
}

}  // namespace quorvane_ask::planner::status
