#include "cldr.hpp"

#include <algorithm>
#include <bitset>
#include <map>
#include <type_traits>
#include <unordered_map>

#include <unicode/uchar.h>

#include "ascii.hpp"
#include "quorvane_support/utf8.hpp"
#include "quorvane_support/white_space.hpp"
#include "unicode_lower.hpp"

namespace quorvane_parser::cldr {

namespace utf8 = quorvane_support::utf8;

std::string_view trim(std::string_view word) { return quorvane_support::white_space::trim(word); }

namespace {

// One scalar folded as keys are compared: lower-cased (up to three
// scalars), an apostrophe typed as U+0027 read as the keys' U+2019.
std::size_t fold_scalar(char32_t c, char32_t (&out)[3]) {
    const std::size_t n = detail::lower_scalar(c, out);
    if (out[0] == U'\'') out[0] = U'\u2019';
    return n;
}

}  // namespace

int compare_folded(std::string_view key, std::string_view word) {
    std::size_t k = 0;
    std::size_t w = 0;
    char32_t folded[3];
    std::size_t folded_len = 0;
    std::size_t folded_at = 0;
    while (true) {
        // ASCII on both sides needs no decoding: the common case.
        if (folded_at == folded_len && k < key.size() && w < word.size()) {
            const unsigned char kc = static_cast<unsigned char>(key[k]);
            unsigned char wc = static_cast<unsigned char>(word[w]);
            if (kc < 0x80 && wc < 0x80 && wc != '\'') {
                wc = ascii_lower(wc);
                if (kc != wc) return kc < wc ? -1 : 1;
                ++k;
                ++w;
                continue;
            }
        }
        if (folded_at == folded_len && w < word.size()) {
            const auto d = utf8::decode(word, w);
            w += d.length;
            // Keys write the apostrophe as U+2019; keyboards type U+0027.
            folded_len = fold_scalar(d.scalar, folded);
            folded_at = 0;
        }
        const bool word_done = folded_at == folded_len;
        const bool key_done = k >= key.size();
        if (key_done || word_done) return key_done && word_done ? 0 : (key_done ? -1 : 1);
        const auto d = utf8::decode(key, k);
        k += d.length;
        const char32_t c = folded[folded_at++];
        if (d.scalar != c) return d.scalar < c ? -1 : 1;
    }
}

std::optional<DayPeriod> day_period_from_cldr(std::string_view type_name) {
    static constexpr std::pair<std::string_view, DayPeriod> names[] = {
        {"am", DayPeriod::Am},
        {"pm", DayPeriod::Pm},
        {"midnight", DayPeriod::Midnight},
        {"noon", DayPeriod::Noon},
        {"morning1", DayPeriod::Morning1},
        {"morning2", DayPeriod::Morning2},
        {"afternoon1", DayPeriod::Afternoon1},
        {"afternoon2", DayPeriod::Afternoon2},
        {"evening1", DayPeriod::Evening1},
        {"night1", DayPeriod::Night1},
        {"night2", DayPeriod::Night2},
    };
    for (const auto& [name, period] : names)
        if (name == type_name) return period;
    return std::nullopt;
}

bool fold_key(std::string_view word, FoldedKey& out) {
    out.size = 0;
    auto put = [&](char c) {
        if (out.size == out.bytes.size()) return false;
        out.bytes[out.size++] = c;
        return true;
    };
    for (std::size_t at = 0; at < word.size();) {
        const unsigned char b = static_cast<unsigned char>(word[at]);
        if (b < 0x80 && b != '\'') {
            if (!put(static_cast<char>(ascii_lower(b)))) return false;
            ++at;
            continue;
        }
        const auto d = utf8::decode(word, at);
        at += d.length;
        char32_t folded[3];
        const std::size_t n = fold_scalar(d.scalar, folded);
        for (std::size_t i = 0; i < n; ++i) {
            char encoded[4];
            const std::size_t len = utf8::encode_into(folded[i], encoded);
            for (std::size_t j = 0; j < len; ++j)
                if (!put(encoded[j])) return false;
        }
    }
    return true;
}

namespace {

// The keys of one table across its languages, each with the first language
// (in Lang order) that holds it, and the characters keys begin with.
template <class V>
struct KeyIndex {
    std::unordered_map<std::string_view, std::pair<Lang, V>> first_lang;
    std::vector<char32_t> leading;  // sorted, unique
    std::array<std::uint64_t, 2> ascii_leading{};  // `leading` below U+0080, as bits
    std::bitset<1 << 16> leading_pairs;            // the first two bytes of every key
    // The first three bytes of every key that opens with three ASCII letters.
    std::bitset<26 * 26 * 26> leading_letter_triples;
    std::size_t longest_bytes = 0;

    static bool is_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
    static std::size_t triple(unsigned char a, unsigned char b, unsigned char c) {
        return ((std::size_t((a | 0x20) - 'a') * 26) + std::size_t((b | 0x20) - 'a')) * 26 + std::size_t((c | 0x20) - 'a');
    }
    // A word opening with three ASCII letters folds them to their lower
    // case and nothing else: a key equal to its fold opens with them.
    bool may_open_with_letters(std::string_view word) const {
        if (word.size() < 3) return true;
        const auto a = static_cast<unsigned char>(word[0]), b = static_cast<unsigned char>(word[1]),
                   c = static_cast<unsigned char>(word[2]);
        if (!is_letter(a) || !is_letter(b) || !is_letter(c)) return true;
        return leading_letter_triples.test(triple(a, b, c));
    }

    // A word opening with two ASCII bytes other than the apostrophe (which
    // folds to U+2019) folds them to their lower case and nothing else.
    static std::optional<std::size_t> ascii_pair(std::string_view word) {
        if (word.size() < 2) return std::nullopt;
        const auto a = static_cast<unsigned char>(word[0]);
        const auto b = static_cast<unsigned char>(word[1]);
        if (a >= 0x80 || b >= 0x80 || a == '\'' || b == '\'') return std::nullopt;
        auto lower = [](unsigned char c) { return unsigned{ascii_lower(c)}; };
        return (lower(a) << 8) | lower(b);
    }

    bool may_lead(char32_t c) const {
        if (c < 0x80) return (ascii_leading[c >> 6] >> (c & 63)) & 1;
        return std::binary_search(leading.begin(), leading.end(), c);
    }
};

template <class V>
KeyIndex<V> build_key_index(const tables::WordTable<V>& table) {
    KeyIndex<V> index;
    for (const Lang lang : tables::ALL_LANGS) {
        for (const auto& row : table[std::size_t(lang)]) {
            index.first_lang.try_emplace(row.key, lang, row.value);
            index.longest_bytes = std::max(index.longest_bytes, row.key.size());
            if (!row.key.empty()) index.leading.push_back(utf8::decode(row.key, 0).scalar);
            if (row.key.size() >= 2) {
                index.leading_pairs.set((static_cast<unsigned char>(row.key[0]) << 8) |
                                        static_cast<unsigned char>(row.key[1]));
            }
            if (row.key.size() >= 3) {
                const auto a = static_cast<unsigned char>(row.key[0]), b = static_cast<unsigned char>(row.key[1]),
                           c = static_cast<unsigned char>(row.key[2]);
                // Keys are stored lower-case; a key with an upper-case letter
                // is set as if lower, which passes more words, never fewer.
                if (KeyIndex<V>::is_letter(a) && KeyIndex<V>::is_letter(b) && KeyIndex<V>::is_letter(c))
                    index.leading_letter_triples.set(KeyIndex<V>::triple(a, b, c));
            }
        }
    }
    std::sort(index.leading.begin(), index.leading.end());
    index.leading.erase(std::unique(index.leading.begin(), index.leading.end()), index.leading.end());
    for (const char32_t c : index.leading) {
        if (c < 0x80) index.ascii_leading[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
    return index;
}

template <const auto* Table>
const auto* index_of() {
    static const auto index = build_key_index(*Table);
    return &index;
}

// The index of one of the lookup tables, built once on first use; none for
// any other table, which is searched row by row.
template <class V>
const KeyIndex<V>* key_index(const tables::WordTable<V>& table) {
    using namespace tables;
    if constexpr (std::is_same_v<V, std::uint8_t>) {
        if (&table == &MONTHS) return index_of<&MONTHS>();
        if (&table == &WEEKDAYS) return index_of<&WEEKDAYS>();
        if (&table == &SPELLED_NUMBERS) return index_of<&SPELLED_NUMBERS>();
    } else if constexpr (std::is_same_v<V, std::int8_t>) {
        if (&table == &RELATIVE_DAYS) return index_of<&RELATIVE_DAYS>();
    }
    return nullptr;
}

template <class V>
std::optional<std::pair<Lang, V>> lookup_in(const tables::WordTable<V>& table, std::string_view word) {
    word = trim(word);
    if (word.empty()) return std::nullopt;
    // A key equals the word exactly when it equals the word folded the way
    // compare_folded folds it; a fold longer than every key is none.
    if (const KeyIndex<V>* index = key_index(table)) {
        // Most words begin with a character no key begins with: refused
        // before the rest of the word is folded.
        char32_t first[3];
        fold_scalar(utf8::decode(word, 0).scalar, first);
        if (!index->may_lead(first[0])) return std::nullopt;
        if (const auto pair = KeyIndex<V>::ascii_pair(word); pair && !index->leading_pairs.test(*pair)) {
            return std::nullopt;
        }
        if (!index->may_open_with_letters(word)) return std::nullopt;
        FoldedKey folded;
        if (fold_key(word, folded)) {
            if (folded.size > index->longest_bytes) return std::nullopt;
            const auto it = index->first_lang.find(folded.view());
            if (it == index->first_lang.end()) return std::nullopt;
            return it->second;
        }
        // The fold outgrew the buffer; only a key longer still could match.
        if (index->longest_bytes <= folded.bytes.size()) return std::nullopt;
    }
    for (const Lang lang : tables::ALL_LANGS) {
        const auto& rows = table[std::size_t(lang)];
        if (const auto at = find_trimmed_row<V>(rows, word)) return std::pair{lang, rows[*at].value};
    }
    return std::nullopt;
}

}  // namespace

bool may_begin_key(const tables::WordTable<std::uint8_t>& table, char32_t c) {
    if (const auto* index = key_index(table)) return index->may_lead(c);
    for (const auto& rows : table)
        for (const auto& row : rows)
            if (!row.key.empty() && utf8::decode(row.key, 0).scalar == c) return true;
    return false;
}

std::optional<std::pair<Lang, std::uint8_t>> lookup(const tables::WordTable<std::uint8_t>& table,
                                                    std::string_view word) {
    return lookup_in(table, word);
}

std::optional<std::pair<Lang, std::int8_t>> lookup_relative_day(std::string_view word) {
    return lookup_in(tables::RELATIVE_DAYS, word);
}

std::vector<Collision> build_collisions() {
    std::map<std::string_view, std::map<Meaning, std::vector<Lang>>> words;
    auto add = [&](std::string_view key, Meaning meaning, Lang lang) {
        auto& langs = words[key][meaning];
        if (langs.empty() || langs.back() != lang) langs.push_back(lang);
    };
    for (const Lang lang : tables::ALL_LANGS) {
        const auto l = std::size_t(lang);
        for (const auto& row : tables::MONTHS[l])
            add(row.key, {MeaningKind::Month, std::int8_t(row.value)}, lang);
        for (const auto& row : tables::WEEKDAYS[l])
            add(row.key, {MeaningKind::Weekday, std::int8_t(row.value)}, lang);
        for (const auto& row : tables::RELATIVE_DAYS[l])
            add(row.key, {MeaningKind::RelativeDay, row.value}, lang);
        for (const auto& row : tables::SPELLED_NUMBERS[l])
            add(row.key, {MeaningKind::Number, std::int8_t(row.value)}, lang);
        for (const auto& row : tables::DAY_PERIODS[l])
            if (const auto period = day_period_from_cldr(row.value))
                add(row.key, {MeaningKind::DayPeriod, std::int8_t(*period)}, lang);
    }
    std::vector<Collision> out;
    for (auto& [word, meanings] : words) {
        if (meanings.size() < 2) continue;
        Collision c{word, {}};
        for (auto& [meaning, langs] : meanings) c.senses.push_back({meaning, std::move(langs)});
        out.push_back(std::move(c));
    }
    return out;
}

const std::vector<Collision>& collisions() {
    // Built once, on first use; concurrent first callers wait for that build.
    static const std::vector<Collision> cache = build_collisions();
    return cache;
}

const Collision* collision(std::string_view word) {
    const auto& list = collisions();
    word = trim(word);
    if (word.empty()) return nullptr;
    // The words are table keys, sorted by bytes: compared with the folded
    // word byte by byte, they sort as compare_folded sorts them.
    FoldedKey folded;
    if (fold_key(word, folded)) {
        const auto it = std::lower_bound(list.begin(), list.end(), folded.view(),
                                         [](const Collision& c, std::string_view w) { return c.word < w; });
        if (it == list.end() || it->word != folded.view()) return nullptr;
        return &*it;
    }
    std::size_t lo = 0;
    std::size_t hi = list.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const int c = compare_folded(list[mid].word, word);
        if (c == 0) return &list[mid];
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

}  // namespace quorvane_parser::cldr
