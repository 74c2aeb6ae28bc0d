/*
 * Finds where a query's words occur in a text and cuts a window around the first hit. snippet
 * tokenizes the query, splits the text into grapheme clusters, lets ranges_in match token terms
 * against text terms, and has windowed trim the text. Matching uses case-folded keys, and CJK runs
 * are compared as overlapping pairs because they have no spaces between words. Ranges are
 * half-open and count grapheme clusters, not bytes. Clusters are views, so the string behind them
 * must stay alive.
 */
#include "quorvane_ask/search/highlight.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "localization/text.hpp"
#include "planner/graphemes.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::search::highlight {
namespace {

namespace utf8 = quorvane_support::utf8;
namespace text = localization::text;

using Graphemes = std::vector<std::string_view>;

constexpr std::string_view kEllipsis = "\u2026";

// Both ends of each pair belong to the range.
constexpr std::array<std::pair<char32_t, char32_t>, 11> kCjkRanges = {{
    {0x1100, 0x11FF},
    {0x3040, 0x309F},
    {0x30A0, 0x30FF},
    {0x3130, 0x318F},
    {0x31F0, 0x31FF},
    {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},
    {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},
    {0xFF66, 0xFF9D},
    {0x20000, 0x2A6DF},
}};

bool is_cjk_char(char32_t c) {
    return std::any_of(kCjkRanges.begin(), kCjkRanges.end(),
                       [c](const auto& r) { return c >= r.first && c <= r.second; });
}

// Such characters are left out of keys, so they do not affect equality, yet a cluster holding one
// ends its term in terms().
bool is_variation_selector(char32_t c) {
    return (c >= 0x180B && c <= 0x180D) || c == 0x180F || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

template <class Test>
bool any_char(std::string_view s, Test test) {
    for (std::size_t at = 0; at < s.size();) {
        const auto d = utf8::decode(s, at);
        if (test(d.scalar)) return true;
        at += d.length;
    }
    return false;
}

// The first character decides for the whole cluster, so a letter with combining marks still counts
// as a letter.
bool starts_alphanumeric(std::string_view grapheme) {
    return !grapheme.empty() && text::is_alphanumeric(utf8::decode(grapheme, 0).scalar);
}

bool holds_variation_selector(std::string_view grapheme) {
    return any_char(grapheme, is_variation_selector);
}

// Folds character by character, so the key of a joined text equals the joined keys of its parts.
// Both forms of small sigma become U+03C3, and so "ΣΑΣ" and "σας" share one key.
void append_key(std::u32string& out, std::string_view s) {
    for (std::size_t at = 0; at < s.size();) {
        const auto d = utf8::decode(s, at);
        at += d.length;
        const char32_t c = d.scalar;
        if (is_variation_selector(c)) continue;
        if (c < 0x80) {
            out.push_back(c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c);
            continue;
        }
        // Final sigma is already lower case and takes this branch, so it has to be mapped here as
        // well as after lowering.
        if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) {
            out.push_back(c == 0x03C2 ? U'\u03C3' : c);
            continue;
        }
        // One character at a time, so a capital sigma never reads as final.
        icu::UnicodeString lowered(static_cast<UChar32>(c));
        lowered.toLower(icu::Locale::getRoot());
        // One character may lower to several, as U+0130 becomes "i" plus a combining dot, so a key
        // can be longer than its source.
        for (int32_t i = 0; i < lowered.length();) {
            const UChar32 l = lowered.char32At(i);
            out.push_back(l == 0x03C2 ? U'\u03C3' : static_cast<char32_t>(l));
            i += U16_LENGTH(l);
        }
    }
}

// The key of every cluster of a text, built on first need.
class Keys {
public:
    // Keeps a reference to the clusters, which must outlive this object.
    explicit Keys(const Graphemes& g) : g_(g) {}
    const std::u32string& at(std::size_t i) {
        // Builds the keys in one go, so references handed out earlier stay valid on later calls.
        if (keys_.empty() && !g_.empty()) {
            keys_.reserve(g_.size());
            for (const auto grapheme : g_) keys_.push_back(key(grapheme));
        }
        return keys_[i];
    }
    std::u32string joined(std::size_t start, std::size_t end) {
        std::u32string out;
        for (std::size_t i = start; i < end; ++i) out += at(i);
        return out;
    }

private:
    const Graphemes& g_;
    std::vector<std::u32string> keys_;
};

// A query token prepared for matching. `terms` and `latin` share one index, `g` and `keys`
// another. `g` views the token string, which must outlive this.
struct QueryToken {
    Graphemes g;
    std::vector<std::u32string> keys;  // per grapheme
    std::vector<Term> terms;
    std::vector<std::u32string> latin;  // per term; empty for a CJK term
    bool all_latin = true;
    bool cjk_tail = false;
    bool cjk_head = false;
};

QueryToken read_token(std::string_view token) {
    QueryToken q;
    q.g = graphemes(token);
    for (const auto grapheme : q.g) q.keys.push_back(key(grapheme));
    q.terms = terms(q.g);
    for (const Term& t : q.terms) {
        std::u32string latin;
        if (!t.cjk)
            for (std::size_t i = t.start; i < t.end; ++i) latin += q.keys[i];
        q.latin.push_back(std::move(latin));
    }
    q.all_latin = !any_char(token, is_cjk_char);
    const std::size_t n = q.g.size();
    if (n >= 2) {
        // Marks a token ending in one CJK cluster after a non-CJK one, as in "iphone手". That
        // cluster forms a single-cluster term, whereas the text "iphone手机" holds the pair 手机, so
        // the two need a special comparison. The head flag covers the mirrored case "机iphone".
        q.cjk_tail = is_cjk_grapheme(q.g[n - 1]) && !is_cjk_grapheme(q.g[n - 2]);
        q.cjk_head = is_cjk_grapheme(q.g[0]) && !is_cjk_grapheme(q.g[1]);
    }
    return q;
}

bool starts_with(const std::u32string& s, const std::u32string& prefix) {
    return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin());
}

}  // namespace

// Cuts the text at consecutive bounds, which must hold at least one position or the reserve size
// would wrap. The views point into `text`.
std::vector<std::string_view> graphemes(std::string_view text) {
    const auto bounds = planner::graphemes::bounds(text);
    std::vector<std::string_view> out;
    out.reserve(bounds.size() - 1);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        out.push_back(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
    return out;
}

bool is_cjk_grapheme(std::string_view grapheme) {
    return any_char(grapheme, is_cjk_char);
}

std::u32string key(std::string_view text) {
    std::u32string out;
    append_key(out, text);
    return out;
}

// Splits the lowered query at every cluster that does not start with a letter or digit: "Foo-bar
// 12" gives "foo", "bar" and "12". The tokens own their text, since the lowered copy ends with the
// call.
std::vector<std::string> tokenize(std::string_view query) {
    const std::string lowered = text::lower(query);
    std::vector<std::string> out;
    std::string run;
    for (const auto grapheme : graphemes(lowered)) {
        if (starts_alphanumeric(grapheme)) {
            run.append(grapheme);
        } else if (!run.empty()) {
            out.push_back(std::move(run));
            // Brings the moved-from string back to a known empty state.
            run.clear();
        }
    }
    if (!run.empty()) out.push_back(std::move(run));
    return out;
}

// Splits clusters into runs that are wholly CJK or wholly not, dropping the rest. A CJK run of two
// or more becomes overlapping pairs: 東京都 gives [0,2) and [1,3). Other runs and a lone CJK cluster
// make one term each.
std::vector<Term> terms(const std::vector<std::string_view>& g) {
    std::vector<Term> out;
    const std::size_t n = g.size();
    for (std::size_t i = 0; i < n;) {
        if (!starts_alphanumeric(g[i])) {
            ++i;
            continue;
        }
        const bool cjk = is_cjk_grapheme(g[i]);
        std::size_t end = i + 1;
        // A first cluster with a variation selector is a run of its own; a later one is still
        // taken in and then closes the run.
        if (!holds_variation_selector(g[i])) {
            while (end < n && starts_alphanumeric(g[end]) && is_cjk_grapheme(g[end]) == cjk) {
                const bool closes = holds_variation_selector(g[end]);
                ++end;
                if (closes) break;
            }
        }
        if (cjk && end - i >= 2) {
            for (std::size_t k = i; k + 2 <= end; ++k) out.push_back({k, k + 2, true});
        } else {
            out.push_back({i, end, cjk});
        }
        i = end;
    }
    return out;
}

std::u32string latin_text(const std::vector<std::string_view>& g) {
    std::u32string out;
    for (const auto grapheme : g) append_key(out, grapheme);
    return out;
}

// The result is parallel to `ts`. CJK terms and terms that do not fit `g` get an empty optional,
// so the indexes still line up.
std::vector<std::optional<std::u32string>> latin_texts(const std::vector<Term>& ts,
                                                       const std::vector<std::string_view>& g) {
    std::vector<std::optional<std::u32string>> out;
    out.reserve(ts.size());
    for (const Term& t : ts) {
        if (t.cjk || t.end > g.size() || t.start > t.end) {
            out.emplace_back();
            continue;
        }
        std::u32string latin;
        for (std::size_t i = t.start; i < t.end; ++i) append_key(latin, g[i]);
        out.emplace_back(std::move(latin));
    }
    return out;
}

std::vector<Range> merge(std::vector<Range> ranges) {
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const Range& a, const Range& b) { return a.start < b.start; });
    std::vector<Range> out;
    for (const Range& r : ranges) {
        // Touching ranges join too: [0,2) and [2,3) become [0,3), just as the overlapping pairs of
        // one CJK word do.
        if (!out.empty() && r.start <= out.back().end) {
            out.back().end = std::max(out.back().end, r.end);
        } else {
            out.push_back(r);
        }
    }
    return out;
}

// Looks for each token on its own and merges the hits of them all. A token matches where its terms
// equal consecutive text terms; these follow each other in the term list, so spaces or punctuation
// may lie between them in the text.
std::vector<Range> ranges_in(const std::vector<std::string_view>& g,
                             const std::vector<std::string>& tokens) {
    const std::vector<Term> text_terms = terms(g);
    Keys keys(g);
    std::optional<std::vector<std::optional<std::u32string>>> text_latin;
    std::vector<Range> found;
    for (const std::string& token : tokens) {
        const QueryToken q = read_token(token);
        // A single CJK cluster has no pair to compare, so it is sought as the first or last
        // cluster of the text's CJK terms. Inner clusters of a run are found twice, which the
        // final merge evens out.
        if (q.g.size() == 1 && is_cjk_grapheme(q.g[0])) {
            const std::u32string& lone = q.keys[0];
            for (const Term& t : text_terms) {
                if (!t.cjk) continue;
                if (keys.at(t.start) == lone) found.push_back({t.start, t.start + 1});
                if (t.end - t.start >= 2 && keys.at(t.end - 1) == lone)
                    found.push_back({t.end - 1, t.end});
            }
            continue;
        }
        const std::size_t nq = q.terms.size();
        // More query terms than text terms cannot match.
        if (nq == 0 || nq > text_terms.size()) continue;
        const bool any_latin =
            std::any_of(q.terms.begin(), q.terms.end(), [](const Term& t) { return !t.cjk; });
        // Built at most once and kept for later tokens; a purely CJK query never needs it.
        if (any_latin && !text_latin) text_latin = latin_texts(text_terms, g);
        const auto term_matches = [&](std::size_t k, const Term& tt) {
            const Term& qt = q.terms[k];
            if (qt.cjk != tt.cjk) return false;
            if (!qt.cjk) {
                // The index comes from the address of `tt`, so it must be a reference into
                // text_terms; a copy would give a meaningless offset.
                const std::u32string& held =
                    *(*text_latin)[static_cast<std::size_t>(&tt - text_terms.data())];
                // The last term of a token without CJK matches as a prefix, so "pho" finds "phone"
                // and the whole word is marked.
                if (k + 1 == nq && q.all_latin) return starts_with(held, q.latin[k]);
                return held == q.latin[k];
            }
            // A lone cluster at the token's end is compared with the start of the text term, one
            // at its front with the term's end, because the text may hold it inside a pair.
            if (k + 1 == nq && q.cjk_tail) return keys.at(tt.start) == q.keys.back();
            if (k == 0 && q.cjk_head) return keys.at(tt.end - 1) == q.keys.front();
            if (qt.end - qt.start != tt.end - tt.start) return false;
            for (std::size_t i = 0; i < qt.end - qt.start; ++i) {
                if (keys.at(tt.start + i) != q.keys[qt.start + i]) return false;
            }
            return true;
        };
        for (std::size_t w = 0; w + nq <= text_terms.size(); ++w) {
            bool all = true;
            for (std::size_t k = 0; k < nq && all; ++k) all = term_matches(k, text_terms[w + k]);
            if (!all) continue;
            for (std::size_t k = 0; k < nq; ++k) {
                const Term& tt = text_terms[w + k];
                // Marks just the cluster that was compared at a lone head or tail, not the other
                // half of the text's pair.
                if (k == 0 && q.cjk_head) {
                    found.push_back({tt.end - 1, tt.end});
                } else if (k + 1 == nq && q.cjk_tail) {
                    found.push_back({tt.start, tt.start + 1});
                } else {
                    found.push_back({tt.start, tt.end});
                }
            }
        }
    }
    return merge(std::move(found));
}

// `ranges` must be sorted, since the front one places the window with about a third of it as lead.
// For 100 clusters, a window of 30 and a first hit at 50, the cut is [40,70). A hit at 95 would
// start at 85, so the window slides back to [70,100).
Snippet windowed(std::string_view whole, const std::vector<std::string_view>& g,
                 const std::vector<Range>& ranges, std::size_t window) {
    const std::size_t n = g.size();
    // Without a hit, or when the text fits, the whole text comes back uncut.
    if (ranges.empty() || n <= window) return {std::string(whole), ranges};
    const std::size_t first = ranges.front().start;
    const std::size_t lead = window / 3;
    const std::size_t s0 = first < lead ? 0 : first - lead;
    const bool runs_past = s0 >= n || n - s0 <= window;  // s0 + window >= n, without overflow
    const std::size_t end = runs_past ? n : s0 + window;
    const std::size_t start = std::min(s0, end - window);  // end >= window since n > window

    Snippet out;
    if (start > 0) out.text.append(kEllipsis);
    for (std::size_t i = start; i < end; ++i) out.text.append(g[i]);
    if (!runs_past) out.text.append(kEllipsis);
    // An ellipsis followed by a combining mark is one cluster with it.
    const std::size_t shift =
        start > 0 && planner::graphemes::after_first(out.text, 1) == kEllipsis.size() ? 1 : 0;
    // Clips each range to the window and counts from its start, plus one for a leading ellipsis
    // that forms its own cluster. In the window [40,70), a range [68,75) becomes [29,31).
    for (const Range& r : ranges) {
        if (r.start >= end) continue;
        const std::size_t from = std::max(r.start, start);
        const std::size_t to = std::min(r.end, end);
        if (to <= from) continue;
        out.ranges.push_back({from - start + shift, to - start + shift});
    }
    return out;
}

Snippet snippet(std::string_view text, std::string_view query, std::size_t window) {
    const std::vector<std::string> tokens = tokenize(query);
    // A query without letters or digits leaves nothing to mark, so the text is returned whole,
    // whatever the window.
    if (tokens.empty()) return {std::string(text), {}};
    const auto g = graphemes(text);
    return windowed(text, g, ranges_in(g, tokens), window);
}

}  // namespace quorvane_ask::search::highlight
