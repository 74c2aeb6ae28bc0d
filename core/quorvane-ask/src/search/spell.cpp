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

// A scalar that is a cluster of its own beside any other such scalar: the
// letters of Latin, Greek and Cyrillic without combining marks, Han, kana
// and precomposed Hangul. Words made only of these are counted and split
// without a segmenter, which keeps the vocabulary walk cheap.
bool lone_cluster(char32_t c) {
    return (c < 0x300 && c != '\r') || (c >= 0x370 && c < 0x483) || (c >= 0x48A && c < 0x530) ||
           (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7A3);
}

std::size_t cluster_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < s.size(); ++n) {
        const auto d = utf8::decode(s, at);
        if (!lone_cluster(d.scalar)) return highlight::graphemes(s).size();
        at += d.length;
    }
    return n;
}

bool changes_when_lowered(std::string_view s) {
    for (std::size_t at = 0; at < s.size();) {
        const auto d = utf8::decode(s, at);
        if (d.scalar < 0x80 ? (d.scalar >= 'A' && d.scalar <= 'Z')
                            : u_hasBinaryProperty(static_cast<UChar32>(d.scalar), UCHAR_CHANGES_WHEN_LOWERCASED))
            return true;
        at += d.length;
    }
    return false;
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

// The distance when it is at most `limit`, else limit + 1, over three
// reused rows: a row and the one before it both beyond the limit end it,
// since no later cell can come back under it.
std::size_t bounded_osa(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
                        std::size_t limit, std::vector<std::size_t>& rows) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    if (n == 0 || m == 0) return std::min(std::max(n, m), limit + 1);
    rows.assign(3 * (m + 1), 0);
    std::size_t* two = rows.data();
    std::size_t* one = two + (m + 1);
    std::size_t* cur = one + (m + 1);
    for (std::size_t j = 0; j <= m; ++j) one[j] = j;
    bool previous_over = false;
    for (std::size_t i = 1; i <= n; ++i) {
        cur[0] = i;
        std::size_t row_min = cur[0];
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            std::size_t best = std::min({one[j] + 1, cur[j - 1] + 1, one[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) best = std::min(best, two[j - 2] + 1);
            cur[j] = best;
            row_min = std::min(row_min, best);
        }
        const bool over = row_min > limit;
        if (over && previous_over) return limit + 1;
        previous_over = over;
        std::size_t* spare = two;
        two = one;
        one = cur;
        cur = spare;
    }
    return std::min(one[m], limit + 1);
}

// The vocabulary's words lowered and counted once per suggestion, on the
// first word that needs them; most words are already lower case and are
// neither copied nor mapped.
class Lowered {
public:
    explicit Lowered(const Vocabulary& vocabulary) : vocabulary_(vocabulary) {}

    bool known(const std::string& word) {
        if (vocabulary_.count(word)) return true;
        prepare();
        return changed_words_.count(word) > 0;
    }

    struct Candidate {
        const std::string* word = nullptr;
        std::size_t distance = 0;
        std::int64_t count = 0;
    };

    std::optional<Candidate> closest(const std::vector<std::string_view>& g) {
        prepare();
        const std::size_t n = g.size();
        const std::size_t allowed = n < 7 ? 1 : 2;
        std::optional<Candidate> best;
        std::size_t i = 0;
        for (const auto& [word, count] : vocabulary_) {
            const std::size_t length = lengths_[i];
            const std::uint32_t changed = changed_at_[i++];
            if ((length > n ? length - n : n - length) > allowed) continue;
            const std::string_view lowered = changed == kUnchanged ? std::string_view(word) : changed_[changed];
            split_into(lowered);
            const std::size_t d = bounded_osa(g, word_clusters_, allowed, rows_);
            if (d < 1 || d > allowed) continue;
            if (!best || d < best->distance || (d == best->distance && count > best->count)) {
                best = Candidate{&word, d, count};
            }
        }
        return best;
    }

private:
    void prepare() {
        if (prepared_) return;
        prepared_ = true;
        lengths_.reserve(vocabulary_.size());
        changed_at_.reserve(vocabulary_.size());
        for (const auto& [word, count_unused] : vocabulary_) {
            if (changes_when_lowered(word)) {
                std::string lowered = text::lower(word);
                lengths_.push_back(cluster_count(lowered));
                changed_words_.insert(lowered);
                changed_at_.push_back(static_cast<std::uint32_t>(changed_.size()));
                changed_.push_back(std::move(lowered));
            } else {
                lengths_.push_back(cluster_count(word));
                changed_at_.push_back(kUnchanged);
            }
        }
    }

    void split_into(std::string_view s) {
        word_clusters_.clear();
        for (std::size_t at = 0; at < s.size();) {
            const auto d = utf8::decode(s, at);
            if (!lone_cluster(d.scalar)) {
                word_clusters_ = highlight::graphemes(s);
                return;
            }
            word_clusters_.push_back(s.substr(at, d.length));
            at += d.length;
        }
    }

    static constexpr std::uint32_t kUnchanged = UINT32_MAX;
    const Vocabulary& vocabulary_;
    bool prepared_ = false;
    std::vector<std::size_t> lengths_;       // clusters of each lowered word, in vocabulary order
    std::vector<std::uint32_t> changed_at_;  // per word: its place in `changed_`, or kUnchanged
    std::vector<std::string> changed_;       // the lowered forms of the words lowering changes
    std::set<std::string> changed_words_;
    std::vector<std::string_view> word_clusters_;
    std::vector<std::size_t> rows_;
};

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
    Lowered lowered(vocabulary);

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
        const bool digits = std::all_of(g.begin(), g.end(), [](std::string_view c) {
            return u_isdigit(static_cast<UChar32>(first_scalar(c)));
        });
        std::string_view chosen = w;
        if (g.size() > 3 && !digits && !lowered.known(lw) && !lowered.known(letters)) {
            const auto best = lowered.closest(g);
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
