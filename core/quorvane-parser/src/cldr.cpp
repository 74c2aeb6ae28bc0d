#include "quorvane_parser/cldr.hpp"

#include <map>
#include <mutex>

#include <unicode/uchar.h>

#include "quorvane_support/utf8.hpp"
#include "unicode_lower.hpp"

namespace quorvane_parser::cldr {

namespace utf8 = quorvane_support::utf8;

std::string_view trim(std::string_view word) {
    std::size_t begin = 0;
    while (begin < word.size()) {
        const auto d = utf8::decode(word, begin);
        if (!u_isUWhiteSpace(UChar32(d.scalar))) break;
        begin += d.length;
    }
    std::size_t end = word.size();
    while (end > begin) {
        const std::size_t at = utf8::floor_boundary(word, end - 1);
        const auto d = utf8::decode(word, at);
        if (!u_isUWhiteSpace(UChar32(d.scalar))) break;
        end = at;
    }
    return word.substr(begin, end - begin);
}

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
                if (wc >= 'A' && wc <= 'Z') wc = static_cast<unsigned char>(wc + 32);
                if (kc != wc) return kc < wc ? -1 : 1;
                ++k;
                ++w;
                continue;
            }
        }
        if (folded_at == folded_len && w < word.size()) {
            const auto d = utf8::decode(word, w);
            w += d.length;
            folded_len = detail::lower_scalar(d.scalar, folded);
            folded_at = 0;
            // Keys write the apostrophe as U+2019; keyboards type U+0027.
            if (folded[0] == U'\'') folded[0] = U'\u2019';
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

namespace {

template <class V>
std::optional<std::pair<Lang, V>> lookup_in(const tables::WordTable<V>& table, std::string_view word) {
    word = trim(word);
    if (word.empty()) return std::nullopt;
    for (const Lang lang : tables::ALL_LANGS) {
        const auto& rows = table[std::size_t(lang)];
        if (const auto at = find_trimmed_row<V>(rows, word)) return std::pair{lang, rows[*at].value};
    }
    return std::nullopt;
}

}  // namespace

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
