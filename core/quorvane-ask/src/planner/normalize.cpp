/*
 * Brings question text to its canonical form, picks out content words and finds whole phrases,
 * using word lists, script ranges and rewrite rows from the phrase and vocabulary tables.
 * Canonical text is lowered, then has its apostrophes folded, then its informal date tokens
 * rewritten. Phrase matching applies one word-character test to both edges. The functions that
 * take an offset first pull it onto a scalar boundary inside the text and then count clusters.
 */
#include "planner/normalize.hpp"

#include <unicode/uchar.h>

#include "document/lazy.hpp"
#include "localization/text.hpp"
#include "panic.hpp"
#include "planner/graphemes.hpp"
#include "planner/phrases.hpp"
#include "planner/trim.hpp"
#include "planner/vocab.hpp"
#include "planner/words.hpp"
#include "quorvane_ask/regex.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::planner::normalize {

namespace {

namespace utf8 = quorvane_support::utf8;
namespace text = localization::text;

struct Rewrite {
    Regex pattern;
    std::string replacement;
};

const std::vector<Rewrite>& informal_rewrites() {
    static document::Lazy<std::vector<Rewrite>> cell(
        "informal-rewrites", "data/planner-phrases.json", [] {
            std::vector<Rewrite> out;
            for (const InformalToken& row : phrases().normalize.informal_date_tokens) {
                // Escaping keeps punctuation in a token literal, and the `\b` on each side stops a
                // short token from matching inside a longer word.
                auto compiled = Regex::compile("(?i)\\b" + Regex::escape(row.from) + "\\b");
                if (!compiled)
                    throw Panic("an escaped literal is a valid pattern: " + compiled.error());
                out.push_back({std::move(*compiled), row.to});
            }
            return out;
        });
    return cell.get();
}

std::string folded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t at = 0; at < s.size();) {
        const auto d = utf8::decode(s, at);
        // Only apostrophe variants are replaced; everything else is copied as its original bytes.
        // U+2019 shrinks from three bytes to one, so offsets into the input do not fit the result.
        if (fold_apostrophes(d.scalar) != d.scalar) {
            out += '\'';
        } else {
            out.append(s.substr(at, d.length));
        }
        at += d.length;
    }
    return out;
}

// In a 4-byte text, offset 10 becomes 4, and an offset inside a character drops back to that
// character's start.
std::size_t clamped(std::string_view s, std::size_t offset) {
    return utf8::floor_boundary(s, offset > s.size() ? s.size() : offset);
}

}  // namespace

// Rewriting comes last, so a token with an apostrophe matches only if the table spells it with
// U+0027.
std::string normalized(std::string_view s) {
    return expanded_informal_date_tokens(normalized_name(s));
}

std::string normalized_name(std::string_view s) {
    return folded(text::lower(s));
}

char32_t fold_apostrophes(char32_t c) {
    return text::fold_apostrophe(c);
}

bool is_apostrophe(char32_t c) {
    // Folding leaves U+0027 as it is, so the plain apostrophe needs a test of its own.
    return c == U'\'' || fold_apostrophes(c) != c;
}

std::string expanded_informal_date_tokens(std::string_view s) {
    std::string out(s);
    // Each row works on the previous row's output: with rows a to b and then b to c, "a" ends as
    // "c". Reordering the table can change results.
    for (const Rewrite& rewrite : informal_rewrites())
        out = rewrite.pattern.replace_all(out, rewrite.replacement);
    return out;
}

std::string content_words(std::string_view s) {
    const std::set<std::string>& stopwords = vocab().content_words.stopwords;
    const std::string lowered = text::lower(s);
    std::string out;
    // The pieces are views into `lowered`, which must stay alive through the loop. Stop words are
    // compared after lowering, so a capitalised entry would never match.
    for (std::string_view piece : words::alphanumeric_runs(lowered)) {
        if (stopwords.count(std::string(piece))) continue;
        if (!out.empty()) out += ' ';
        out.append(piece);
    }
    return out;
}

bool has_content_words(std::string_view s, const std::set<std::string>& excluded) {
    const std::uint64_t floor = vocab().has_content_words.min_token_length;
    const std::set<std::string>& generic = phrases().category.category_generic_words;
    const std::string content = content_words(s);
    for (std::string_view view : words::spaced(content)) {
        const std::string piece(view);
        // One word that passes all three tests is enough. With a minimum of 3, "ab" is skipped,
        // while "abc" counts unless it is excluded or generic.
        if (grapheme_count(piece) < floor || excluded.count(piece) || generic.count(piece))
            continue;
        return true;
    }
    return false;
}

// Order and repeats are lost but case is kept, so comparing against a lower-case list needs
// lowered input.
std::set<std::string> tokens(std::string_view s) {
    std::set<std::string> out;
    for (std::string_view piece : words::alphanumeric_runs(s)) out.emplace(piece);
    return out;
}

bool in_unspaced_range(char32_t c) {
    for (const auto& [first, last] : phrases().word_boundary.unspaced_scalar_ranges) {
        if (c >= first && c <= last) return true;
    }
    return false;
}

bool is_spaced_word_char(char32_t c) {
    return text::is_alphanumeric(c) && !in_unspaced_range(c);
}

// An edge needs a boundary only if the phrase's own character there is a spaced word character.
// For "art" in "start art", the match at 2 fails because "t" precedes it, and the result is the
// span 6 to 9.
std::vector<std::pair<std::size_t, std::size_t>> whole_phrase_spans(std::string_view phrase,
                                                                    std::string_view s) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // An empty phrase has no edge characters to read, and the search below would never advance.
    if (phrase.empty()) return out;
    const bool bounded_left = is_spaced_word_char(*first_char(phrase));
    const bool bounded_right = is_spaced_word_char(*prev_char(phrase, phrase.size()));
    for (std::size_t start = s.find(phrase); start != std::string_view::npos;
         start = s.find(phrase, start + phrase.size())) {
        const std::size_t end = start + phrase.size();
        if (bounded_left && start > 0) {
            const auto before = prev_char(s, start);
            if (before && is_spaced_word_char(*before)) continue;
        }
        if (bounded_right && end < s.size() && is_spaced_word_char(utf8::decode(s, end).scalar))
            continue;
        out.emplace_back(start, end);
    }
    return out;
}

bool contains_whole_phrase(std::string_view phrase, std::string_view s) {
    return !whole_phrase_spans(phrase, s).empty();
}

std::optional<char32_t> first_char(std::string_view s) {
    if (s.empty()) return std::nullopt;
    return utf8::decode(s, 0).scalar;
}

std::optional<char32_t> prev_char(std::string_view s, std::size_t offset) {
    offset = clamped(s, offset);
    if (offset == 0) return std::nullopt;
    const std::string_view before = s.substr(0, offset);
    // The prefix is cut before clusters are counted, so nothing after `offset` affects the result.
    // After an "e" with a combining accent this gives "e", which lets boundary tests see the
    // letter and not the mark.
    return utf8::decode(before, graphemes::before_last(before, 1)).scalar;
}

std::size_t advance_graphemes(std::string_view s, std::size_t offset, std::size_t count) {
    offset = clamped(s, offset);
    // The count runs over the suffix, so `offset` is added back. Retreating works on a prefix that
    // starts at 0 and needs no such step.
    return offset + graphemes::after_first(s.substr(offset), count);
}

std::size_t retreat_graphemes(std::string_view s, std::size_t offset, std::size_t count) {
    offset = clamped(s, offset);
    return graphemes::before_last(s.substr(0, offset), count);
}

std::size_t grapheme_count(std::string_view s) {
    // There is one more offset than there are clusters, and the empty text still gives {0}, so the
    // subtraction cannot wrap.
    return graphemes::bounds(s).size() - 1;
}

bool is_unspaced_token(std::string_view s) {
    const auto c = first_char(s);
    // The alphabetic test keeps out punctuation and digits that lie inside an unspaced range;
    // empty text gives false.
    return c && text::is_alphabetic(*c) && in_unspaced_range(*c);
}

std::string_view trimmed_to_alphanumeric(std::string_view s) {
    // Only the ends are trimmed, so "(q3-plan)?" becomes "q3-plan" with its hyphen kept. The
    // result is a view into `s`.
    return trim::both_if(s, [](char32_t c) { return !text::is_alphanumeric(c); });
}

}  // namespace quorvane_ask::planner::normalize
