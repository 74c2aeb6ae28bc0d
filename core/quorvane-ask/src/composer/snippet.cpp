/*
 * Shortens a text that exceeds a token limit while keeping the part that best matches a question.
 * The question is split into folded needles and the text is folded the same way, with an owner
 * list that leads from each folded character back to its grapheme. The heaviest needle that occurs
 * decides where the window lies, and the result joins the opening of the text to that window.
 * Without a match the opening alone is kept. Sizes and positions are counted in graphemes, so a
 * cut does not split a visible character.
 */
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <set>

#include "composer/budget.hpp"
#include "composer/utf8.hpp"
#include "quorvane_ask/composer/note_lines.hpp"

namespace quorvane_ask::composer::prompt {
namespace {

// Smallest budget in graphemes, however low the token limit. Together with lead_floor it keeps the
// lead at no more than half the budget, so `budget - lead` in query_snippet cannot wrap below
// zero.
constexpr std::size_t snippet_floor = 80;
constexpr std::size_t lead_floor = 40;
constexpr std::size_t shortest_word = 3;

// Latin-1 letters U+00C0..U+00FF without their marks; 0 leaves one as it is.
constexpr char32_t latin1_base[64] = {
    'A', 'A', 'A', 'A', 'A', 'A', 0,   'C', 'E', 'E', 'E', 'E', 'I', 'I', 'I', 'I',
    0,   'N', 'O', 'O', 'O', 'O', 'O', 0,   0,   'U', 'U', 'U', 'U', 'Y', 0,   0,
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,   0,   'u', 'u', 'u', 'u', 'y', 0,   'y'};

bool is_alnum(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::u32string fold_text(std::string_view text) {
    std::u32string folded;
    for (std::size_t at = 0; at < text.size();) folded += fold_char(utf8::next(text, at));
    return folded;
}

// Splits the question at characters that are neither alphabetic nor numeric. A word's weight is
// its grapheme count, so longer words are tried first; words with CJK characters are cut into
// overlapping pairs of weight 2, because such text has no spaces between words.
std::vector<Needle> needles_of(std::string_view question) {
    std::vector<Needle> needles;
    auto add_word = [&](std::string_view word) {
        const Graphemes g = Graphemes::make(word);
        bool cjk = false;
        for (std::size_t at = 0; at < word.size();) cjk |= budget::is_cjk(utf8::next(word, at));
        if (cjk) {
            if (g.count() < 2) {
                needles.push_back({fold_text(word), 1});
                return;
            }
            // A word of three graphemes ABC gives AB and BC. The pair at i ends at boundaries[i +
            // 2], so the boundary list must hold one entry more than count().
            for (std::size_t i = 0; i + 1 < g.count(); ++i) {
                const std::size_t start = g.boundaries[i];
                needles.push_back({fold_text(word.substr(start, g.boundaries[i + 2] - start)), 2});
            }
            return;
        }
        if (g.count() < shortest_word) return;
        needles.push_back({fold_text(word), static_cast<std::uint32_t>(g.count())});
    };
    std::size_t word_start = std::string_view::npos;
    for (std::size_t at = 0; at < question.size();) {
        const std::size_t here = at;
        const bool letter = is_alnum(utf8::next(question, at));
        if (letter && word_start == std::string_view::npos) word_start = here;
        if (!letter && word_start != std::string_view::npos) {
            add_word(question.substr(word_start, here - word_start));
            word_start = std::string_view::npos;
        }
    }
    // A word that runs to the end of the question meets no separator, so the loop has not added
    // it.
    if (word_start != std::string_view::npos) add_word(question.substr(word_start));
    return needles;
}

std::string with_ellipsis(std::string_view head) { return std::string(head) + "…"; }

}  // namespace

bool is_space(char32_t c) {
    // Line breaks do not count as spaces here, so trimming with this test leaves them in place.
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return false;
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Needles and text both pass through here, which makes matching blind to case and to common
// accents. One character can become several, as ß becomes "ss", so folded positions are not text
// positions.
std::u32string fold_char(char32_t c) {
    if (c == U'\u0401' || c == U'\u0451') c = U'\u0435';
    if (c == U'\u0419' || c == U'\u0439') c = U'\u0438';
    // Entries of 0, ß among them, fall through to the steps below.
    if (c >= 0xC0 && c <= 0xFF && latin1_base[c - 0xC0] != 0) c = latin1_base[c - 0xC0];
    if (c == U'\u00DF' || c == U'\u1E9E') return U"ss";
    icu::UnicodeString lowered(static_cast<UChar32>(c));
    lowered.toLower(icu::Locale::getRoot());
    std::u32string out;
    for (int32_t i = 0; i < lowered.length(); i = lowered.moveIndex32(i, 1)) {
        out.push_back(static_cast<char32_t>(lowered.char32At(i)));
    }
    return out;
}

// Returns a grapheme index, not an offset into `folded`. `owners` must be as long as `folded`.
std::optional<std::size_t> earliest_query_match(const std::vector<Needle>& needles,
                                                const std::u32string& folded,
                                                const std::vector<std::size_t>& owners) {
    // Sorted from heaviest to lightest, so a long word late in the text beats a short one near its
    // start; position decides between needles of equal weight.
    std::set<std::uint32_t, std::greater<>> weights;
    for (const Needle& needle : needles) weights.insert(needle.weight);
    for (const std::uint32_t weight : weights) {
        std::optional<std::size_t> best;
        for (const Needle& needle : needles) {
            // An empty needle would be found at 0, and owners[0] does not exist when the text is
            // empty.
            if (needle.weight != weight || needle.chars.empty()) continue;
            if (needle.chars.size() > folded.size()) continue;
            const std::size_t at = folded.find(needle.chars);
            if (at == std::u32string::npos) continue;
            if (!best || owners[at] < *best) best = owners[at];
        }
        if (best) return best;
    }
    return std::nullopt;
}

std::string query_snippet(std::string_view text, std::string_view question, std::uint64_t limit) {
    const std::uint64_t tokens = budget::estimated_tokens(text);
    if (tokens <= limit) return std::string(text);
    const Graphemes g = Graphemes::make(text);
    const std::uint64_t n = g.count();
    // Dividing first shows whether limit * n would overflow; if so the product is held at the
    // maximum.
    const std::uint64_t scaled =
        limit != 0 && n > std::numeric_limits<std::uint64_t>::max() / limit
            ? std::numeric_limits<std::uint64_t>::max()
            : limit * n;
    // Scales the token limit to graphemes by the text's own ratio. With 1000 graphemes, 500 tokens
    // and a limit of 100, the budget is 200, the lead 40 and the rest 160.
    const std::size_t budget = std::max<std::uint64_t>(snippet_floor, scaled / std::max<std::uint64_t>(tokens, 1));
    const std::size_t lead = std::max<std::size_t>(lead_floor, budget / 5);

    std::u32string folded;
    std::vector<std::size_t> owners;
    for (std::size_t i = 0; i < g.count(); ++i) {
        for (std::size_t at = g.boundaries[i]; at < g.boundaries[i + 1];) {
            for (const char32_t c : fold_char(utf8::next(text, at))) {
                folded.push_back(c);
                owners.push_back(i);
            }
        }
    }
    const auto match = earliest_query_match(needles_of(question), folded, owners);
    if (!match) {
        return restoring_lost_annotations(text, with_ellipsis(clause_trimmed(g.head(budget))));
    }
    const std::size_t rest = budget - lead;
    // A third of the window goes before the match for context. In the example a match at 500 gives
    // 500 - 53 = 447, and the window ends at 607.
    const std::size_t start = *match > rest / 3 ? *match - rest / 3 : 0;
    std::string snippet;
    // A window that starts within the lead would repeat or adjoin it, so one cut from the
    // beginning serves for both.
    if (start <= lead) {
        snippet = n <= budget ? std::string(text) : with_ellipsis(clause_trimmed(g.head(budget)));
    } else {
        const std::size_t end = start + std::min<std::size_t>(rest, n - start);
        snippet = std::string(clause_trimmed(g.head(lead))) + " … ";
        snippet += text.substr(g.boundaries[start], g.boundaries[end] - g.boundaries[start]);
        // No closing ellipsis when the window reaches the end of the text.
        if (end != n) snippet += "…";
    }
    return restoring_lost_annotations(text, std::move(snippet));
}

}  // namespace quorvane_ask::composer::prompt
