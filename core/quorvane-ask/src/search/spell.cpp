#include "quorvane_ask/search/spell.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <deque>
#include <set>
#include <span>
#include <thread>
#include <unordered_map>

#include "localization/text.hpp"
#include "quorvane_ask/search/highlight.hpp"
#include "quorvane_support/utf8.hpp"
#include "rerank/change_cues.hpp"

namespace quorvane_ask::search::spell {
namespace {

namespace text = localization::text;
namespace utf8 = quorvane_support::utf8;

char32_t first_scalar(std::string_view s) {
    return s.empty() ? 0 : utf8::decode(s, 0).scalar;
}

// A scalar that is a cluster of its own beside any other such scalar: the
// letters of Latin, Greek and Cyrillic without combining marks, Han, kana
// and precomposed Hangul. Words made only of these are counted and split
// without a segmenter, which keeps the vocabulary walk cheap.
bool lone_cluster(char32_t c) {
    return (c < 0x300 && c != '\r') || (c >= 0x370 && c < 0x483) || (c >= 0x48A && c < 0x530) ||
           (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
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
                            : u_hasBinaryProperty(static_cast<UChar32>(d.scalar),
                                                  UCHAR_CHANGES_WHEN_LOWERCASED))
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
template <class Cluster>
std::size_t bounded_osa(std::span<const Cluster> a, std::span<const Cluster> b, std::size_t limit,
                        std::vector<std::size_t>& rows) {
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
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, two[j - 2] + 1);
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

// The scalars of `s` when each is a cluster of its own.
bool lone_scalars(std::string_view s, std::u32string& out) {
    out.clear();
    for (std::size_t at = 0; at < s.size();) {
        const auto d = utf8::decode(s, at);
        if (!lone_cluster(d.scalar)) return false;
        out.push_back(d.scalar);
        at += d.length;
    }
    return true;
}

// A query's clusters as one scalar each, and whether every cluster is a lone
// scalar (then distances are taken over the scalars).
struct QueryScalars {
    std::u32string scalars;
    bool lone = true;
};

QueryScalars query_scalars(const std::vector<std::string_view>& g) {
    QueryScalars q;
    for (const auto cluster : g) {
        const auto d = utf8::decode(cluster, 0);
        q.lone = q.lone && d.length == cluster.size() && lone_cluster(d.scalar);
        q.scalars.push_back(d.scalar);
    }
    return q;
}

// The vocabulary lowered and laid out flat once per suggestion, on the first
// word that needs it: most words are already lower case and made of
// clusters of one scalar each, so the walk compares scalars in one buffer
// and reaches the segmenter only for the rest.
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

    std::optional<std::string_view> closest_word(const std::vector<std::string_view>& g) {
        const auto best = closest(g);
        if (!best) return std::nullopt;
        return std::string_view(*best->word);
    }

    std::optional<Candidate> closest(const std::vector<std::string_view>& g) {
        prepare();
        const std::size_t n = g.size();
        const std::size_t allowed = n < 7 ? 1 : 2;
        const auto [query, query_lone] = query_scalars(g);
        std::optional<Candidate> best;
        for (const Flat& e : words_) {
            if ((e.length > n ? e.length - n : n - e.length) > allowed) continue;
            std::size_t d;
            if (query_lone && e.lone) {
                const std::span<const char32_t> held(scalars_.data() + e.begin, e.length);
                d = bounded_osa(std::span<const char32_t>(query), held, allowed, rows_);
            } else {
                const auto clusters = highlight::graphemes(e.lowered);
                d = bounded_osa(std::span<const std::string_view>(g),
                                std::span<const std::string_view>(clusters), allowed, rows_);
            }
            if (d < 1 || d > allowed) continue;
            if (!best || d < best->distance || (d == best->distance && e.count > best->count)) {
                best = Candidate{e.word, d, e.count};
            }
        }
        return best;
    }

private:
    struct Flat {
        const std::string* word = nullptr;
        std::int64_t count = 0;
        std::string_view lowered;
        std::size_t begin = 0;   // into scalars_, for a word of lone clusters
        std::size_t length = 0;  // clusters
        bool lone = false;
    };

    void prepare() {
        if (prepared_) return;
        prepared_ = true;
        words_.reserve(vocabulary_.size());
        std::u32string scalars;
        for (const auto& [word, count] : vocabulary_) {
            Flat e{&word, count, word};
            if (changes_when_lowered(word)) {
                changed_.push_back(text::lower(word));
                changed_words_.insert(changed_.back());
                e.lowered = changed_.back();
            }
            e.lone = lone_scalars(e.lowered, scalars);
            if (e.lone) {
                e.begin = scalars_.size();
                e.length = scalars.size();
                scalars_.append(scalars);
            } else {
                e.length = highlight::graphemes(e.lowered).size();
            }
            words_.push_back(e);
        }
    }

    const Vocabulary& vocabulary_;
    bool prepared_ = false;
    std::vector<Flat> words_;          // in vocabulary order
    std::deque<std::string> changed_;  // the lowered forms of the words lowering changes; stable
    std::set<std::string> changed_words_;
    std::u32string scalars_;
    std::vector<std::size_t> rows_;
};

// Each word of the query the vocabulary does not know replaced by its
// closest word; `lookup` answers `known` and `closest_word`.
template <class Lookup>
std::optional<std::string> corrected(std::string_view query, Lookup& lookup) {
    const auto words = words_of(query);
    if (words.empty()) return std::nullopt;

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
        if (g.size() > 3 && !digits && !lookup.known(lw) && !lookup.known(letters)) {
            const auto best = lookup.closest_word(g);
            if (best && text::lower(*best) != lw) {
                chosen = *best;
                changed = true;
            }
        }
        if (!out.empty()) out += ' ';
        out.append(chosen);
    }
    if (!changed) return std::nullopt;
    return out;
}

// The scalars present in a word, folded into 64 bits. One edit changes at
// most two of them (a substitution takes one away and brings another), so
// two words of lone clusters within distance d differ in at most 2d bits.
std::uint64_t letter_signature(std::u32string_view scalars) {
    std::uint64_t out = 0;
    for (const char32_t c : scalars) out |= std::uint64_t{1} << ((c * 0x9E3779B1u) >> 26);
    return out;
}

}  // namespace

void add_words(Vocabulary& vocabulary, std::string_view source, std::size_t min_graphemes) {
    for (auto& word : rerank::select::note_tokens(text::lower(source))) {
        if (cluster_count(word) >= min_graphemes) ++vocabulary[std::move(word)];
    }
}

Vocabulary vocabulary(const std::vector<std::string>& texts, std::size_t min_graphemes) {
    Vocabulary out;
    for (const auto& t : texts) add_words(out, t, min_graphemes);
    return out;
}

std::size_t osa_distance(const std::vector<std::string_view>& a,
                         const std::vector<std::string_view>& b) {
    std::vector<std::size_t> rows;
    return bounded_osa(std::span<const std::string_view>(a), std::span<const std::string_view>(b),
                       std::max(a.size(), b.size()), rows);
}

std::optional<std::string> suggest(std::string_view query, const Vocabulary& vocabulary) {
    Lowered lowered(vocabulary);
    return corrected(query, lowered);
}

Index Index::of(const Vocabulary& vocabulary) {
    Index out(0);
    for (const auto& [word, count] : vocabulary) out.count(word, count);
    return out;
}

void Index::add(std::string_view text) {
    for (auto& word : rerank::select::note_tokens(text::lower(text))) {
        if (cluster_count(word) >= min_graphemes_) count(std::move(word), 1);
    }
}

void Index::remove(std::string_view text) {
    for (auto& word : rerank::select::note_tokens(text::lower(text))) {
        if (cluster_count(word) >= min_graphemes_) count(std::move(word), -1);
    }
}

void Index::add_all(const std::vector<std::string>& texts, unsigned threads) {
    constexpr std::size_t kTextsPerThread = 2048;
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, texts.size() / kTextsPerThread));
    if (threads < 2) {
        for (const auto& t : texts) add(t);
        return;
    }
    std::vector<std::unordered_map<std::string, std::int64_t>> parts(threads);
    const std::size_t share = (texts.size() + threads - 1) / threads;
    {
        std::vector<std::jthread> workers;
        workers.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) {
            workers.emplace_back([&, i] {
                const std::size_t end = std::min(texts.size(), (i + 1) * share);
                for (std::size_t k = i * share; k < end; ++k) {
                    for (auto& word : rerank::select::note_tokens(text::lower(texts[k]))) {
                        if (cluster_count(word) >= min_graphemes_) ++parts[i][std::move(word)];
                    }
                }
            });
        }
    }
    for (auto& part : parts) {
        while (!part.empty()) {
            auto node = part.extract(part.begin());
            count(std::move(node.key()), node.mapped());
        }
    }
}

Vocabulary Index::vocabulary() const {
    Vocabulary out;
    for (const auto& [word, form] : words_) out.emplace(word, form.count);
    return out;
}

void Index::count(std::string word, std::int64_t by) {
    auto at = words_.find(word);
    if (at == words_.end()) {
        if (by <= 0) return;
        at = words_.emplace(std::move(word), Form{}).first;
        Form& form = at->second;
        std::string_view lowered = at->first;
        if (changes_when_lowered(at->first)) {
            form.changed = true;
            form.lowered = text::lower(at->first);
            lowered = form.lowered;
            ++lowered_[form.lowered];
        }
        form.lone = lone_scalars(lowered, form.scalars);
        if (form.lone) {
            form.length = form.scalars.size();
            form.signature = letter_signature(form.scalars);
        } else {
            form.scalars.clear();
            form.length = highlight::graphemes(lowered).size();
        }
        if (by_length_.size() <= form.length) by_length_.resize(form.length + 1);
        auto& bucket = by_length_[form.length];
        form.slot = bucket.size();
        bucket.push_back(Slot{form.signature, &at->first, &form});
    }
    Form& form = at->second;
    form.count += by;
    if (form.count > 0) return;
    auto& bucket = by_length_[form.length];
    bucket[form.slot] = bucket.back();
    bucket[form.slot].form->slot = form.slot;
    bucket.pop_back();
    if (form.changed) {
        auto made = lowered_.find(form.lowered);
        if (--made->second == 0) lowered_.erase(made);
    }
    words_.erase(at);
}

bool Index::known(const std::string& word) const {
    return words_.find(word) != words_.end() || lowered_.find(word) != lowered_.end();
}

// The closest word within the distance allowed for the query's length; a tie
// goes to the larger count, then to the word first in byte order, as the
// walk of the vocabulary in its order finds it.
std::optional<std::string_view> Index::closest_word(const std::vector<std::string_view>& g) const {
    const std::size_t n = g.size();
    const std::size_t allowed = n < 7 ? 1 : 2;
    const auto [query, query_lone] = query_scalars(g);
    const std::uint64_t signature = query_lone ? letter_signature(query) : 0;
    struct Best {
        const std::string* word;
        std::size_t distance;
        std::int64_t count;
    };
    std::optional<Best> best;
    std::vector<std::size_t> rows;
    for (std::size_t length = n > allowed ? n - allowed : 0;
         length <= n + allowed && length < by_length_.size(); ++length) {
        for (const Slot& slot : by_length_[length]) {
            // A word of lone clusters is the one with a signature; the test
            // comes before the word's own record is read.
            const bool lone = slot.signature != 0;
            if (query_lone && lone &&
                static_cast<std::size_t>(std::popcount(slot.signature ^ signature)) > 2 * allowed)
                continue;
            const Form& form = *slot.form;
            std::size_t d;
            if (query_lone && lone) {
                d = bounded_osa(std::span<const char32_t>(query),
                                std::span<const char32_t>(form.scalars), allowed, rows);
            } else {
                const auto clusters = highlight::graphemes(
                    form.changed ? std::string_view(form.lowered) : std::string_view(*slot.word));
                d = bounded_osa(std::span<const std::string_view>(g),
                                std::span<const std::string_view>(clusters), allowed, rows);
            }
            if (d < 1 || d > allowed) continue;
            if (!best || d < best->distance ||
                (d == best->distance && (form.count > best->count || (form.count == best->count &&
                                                                      *slot.word < *best->word)))) {
                best = Best{slot.word, d, form.count};
            }
        }
    }
    if (!best) return std::nullopt;
    return std::string_view(*best->word);
}

std::optional<std::string> Index::suggest(std::string_view query) const {
    return corrected(query, *this);
}

}  // namespace quorvane_ask::search::spell
