#include "quorvane_ask/search/spell.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <set>

#include "localization/text.hpp"
#include "quorvane_ask/search/highlight.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::search::spell {
namespace {

namespace text = localization::text;
namespace utf8 = quorvane_support::utf8;

char32_t first_scalar(std::string_view s) { return s.empty() ? 0 : utf8::decode(s, 0).scalar; }

// Letters and digits of ASCII are clusters of one byte each, so most
// vocabulary words are counted without a segmenter.
bool plain_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

std::size_t cluster_count(std::string_view s) {
    return plain_ascii(s) ? s.size() : highlight::graphemes(s).size();
}

std::vector<std::string_view> clusters(std::string_view s) {
    if (!plain_ascii(s)) return highlight::graphemes(s);
    std::vector<std::string_view> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) out.push_back(s.substr(i, 1));
    return out;
}

std::vector<std::string_view> words_of(std::string_view query) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= query.size(); ++i) {
        if (i < query.size() && query[i] != ' ' && query[i] != '\n' && query[i] != '\t') continue;
        if (i > start) out.push_back(query.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

struct Candidate {
    const std::string* word = nullptr;
    std::size_t distance = 0;
    std::int64_t count = 0;
};

std::optional<Candidate> closest(const std::vector<std::string_view>& g, const Vocabulary& vocabulary) {
    const std::size_t n = g.size();
    const std::size_t allowed = n < 7 ? 1 : 2;
    std::optional<Candidate> best;
    for (const auto& [word, count] : vocabulary) {
        const std::string lowered = text::lower(word);
        const std::size_t length = cluster_count(lowered);
        if ((length > n ? length - n : n - length) > allowed) continue;
        const std::size_t d = osa_distance(g, clusters(lowered));
        if (d < 1 || d > allowed) continue;
        if (!best || d < best->distance || (d == best->distance && count > best->count)) {
            best = Candidate{&word, d, count};
        }
    }
    return best;
}

}  // namespace

void add_words(Vocabulary& vocabulary, std::string_view source, std::size_t min_graphemes) {
    const std::string lowered = text::lower(source);
    std::string piece;
    const auto close = [&] {
        if (!piece.empty() && cluster_count(piece) >= min_graphemes) ++vocabulary[piece];
        piece.clear();
    };
    for (std::size_t at = 0; at < lowered.size();) {
        const auto d = utf8::decode(lowered, at);
        at += d.length;
        if (text::is_alphanumeric(d.scalar)) {
            utf8::append(piece, d.scalar);
        } else {
            close();
        }
    }
    close();
}

Vocabulary vocabulary(const std::vector<std::string>& texts, std::size_t min_graphemes) {
    Vocabulary out;
    for (const auto& t : texts) add_words(out, t, min_graphemes);
    return out;
}

std::size_t osa_distance(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    if (n == 0) return m;
    if (m == 0) return n;
    std::vector<std::size_t> table((n + 1) * (m + 1));
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return table[i * (m + 1) + j]; };
    for (std::size_t i = 0; i <= n; ++i) at(i, 0) = i;
    for (std::size_t j = 0; j <= m; ++j) at(0, j) = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            std::size_t best = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) best = std::min(best, at(i - 2, j - 2) + 1);
            at(i, j) = best;
        }
    }
    return at(n, m);
}

std::optional<std::string> suggest(std::string_view query, const Vocabulary& vocabulary) {
    const auto words = words_of(query);
    if (words.empty()) return std::nullopt;
    std::set<std::string> known;
    for (const auto& [word, count_unused] : vocabulary) known.insert(text::lower(word));

    bool changed = false;
    std::string out;
    for (const std::string_view w : words) {
        const std::string lw = text::lower(w);
        std::vector<std::string_view> g;
        std::string letters;
        for (const auto cluster : highlight::graphemes(lw)) {
            if (!text::is_alphanumeric(first_scalar(cluster))) continue;
            g.push_back(cluster);
            letters.append(cluster);
        }
        const bool digits = std::all_of(g.begin(), g.end(), [](std::string_view c) { return u_isdigit(static_cast<UChar32>(first_scalar(c))); });
        std::string_view chosen = w;
        if (g.size() > 3 && !digits && !known.count(lw) && !known.count(letters)) {
            const auto best = closest(g, vocabulary);
            if (best && text::lower(*best->word) != lw) {
                chosen = *best->word;
                changed = true;
            }
        }
        if (!out.empty()) out += ' ';
        out.append(chosen);
    }
    if (!changed) return std::nullopt;
    return out;
}

}  // namespace quorvane_ask::search::spell
