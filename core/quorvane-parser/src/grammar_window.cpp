// Table probes, boundaries and the languages a line attests.

#include <algorithm>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "grammar.hpp"
#include "grammar_chars.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::grammar {

namespace utf8 = quorvane_support::utf8;
using cldr::Lang;
using cldr::tables::Row;
using cldr::tables::WordTable;

namespace {

constexpr Row<std::int8_t> kIdiomsEn[] = {
    {"day after tomorrow", 2},
    {"day before yesterday", -2},
    {"the day after tomorrow", 2},
    {"the day before yesterday", -2},
};

template <class V>
std::size_t longest_key(const WordTable<V>& table) {
    std::size_t longest = 0;
    for (const auto& list : table) {
        for (const auto& row : list) longest = std::max(longest, utf8::scalar_count(row.key));
    }
    return longest;
}

template <class V>
struct Found {
    Lang lang;
    const Row<V>* row;
};

// A table's rows grouped by the first character of their keys; within a
// group, in language order and then in key order, the order in which a
// search of each language's sorted list meets them.
template <class Key, class Value>
const Value* find_sorted(const std::vector<std::pair<Key, Value>>& entries, Key key) {
    const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const auto& entry, Key k) { return entry.first < k; });
    if (it == entries.end() || it->first != key) return nullptr;
    return &it->second;
}

template <class V>
struct LeadGroup {
    std::vector<Found<V>> rows;
    // The rows again by the byte that follows the lead character, each list
    // in the group's order; keys of the lead character alone are in none.
    std::vector<std::pair<unsigned char, std::vector<Found<V>>>> by_next;
};

template <class V>
struct LeadIndex {
    std::vector<std::pair<char32_t, LeadGroup<V>>> by_lead;  // sorted by character

    const LeadGroup<V>* find(char32_t lead) const { return find_sorted(by_lead, lead); }
};

template <class V>
LeadIndex<V> build_lead_index(const WordTable<V>& table) {
    std::map<char32_t, std::vector<Found<V>>> groups;
    for (const Lang lang : cldr::tables::ALL_LANGS) {
        for (const auto& row : table[static_cast<std::size_t>(lang)]) {
            if (!row.key.empty()) groups[utf8::decode(row.key, 0).scalar].push_back({lang, &row});
        }
    }
    LeadIndex<V> index;
    for (auto& [lead, rows] : groups) {
        const std::size_t lead_len = utf8::encode(lead).size();
        std::map<unsigned char, std::vector<Found<V>>> by_next;
        for (const auto& found : rows) {
            if (found.row->key.size() > lead_len) {
                by_next[static_cast<unsigned char>(found.row->key[lead_len])].push_back(found);
            }
        }
        LeadGroup<V> group{std::move(rows), {}};
        for (auto& [next, list] : by_next) group.by_next.emplace_back(next, std::move(list));
        index.by_lead.emplace_back(lead, std::move(group));
    }
    return index;
}

template <const auto* Table>
const auto* index_of() {
    static const auto index = build_lead_index(*Table);
    return &index;
}

// The index of one of the tables the scanner probes, built once on first
// use; none for any other table, which is searched language by language.
template <class V>
const LeadIndex<V>* lead_index(const WordTable<V>& table) {
    using namespace cldr::tables;
    if constexpr (std::is_same_v<V, std::uint8_t>) {
        if (&table == &MONTHS) return index_of<&MONTHS>();
        if (&table == &WEEKDAYS) return index_of<&WEEKDAYS>();
    } else if constexpr (std::is_same_v<V, std::int8_t>) {
        if (&table == &RELATIVE_DAYS) return index_of<&RELATIVE_DAYS>();
        if (&table == &EN_DAY_IDIOMS) return index_of<&EN_DAY_IDIOMS>();
    } else if constexpr (std::is_same_v<V, std::string_view>) {
        if (&table == &DAY_PERIODS) return index_of<&DAY_PERIODS>();
    } else if constexpr (std::is_same_v<V, RelativeWeekday>) {
        if (&table == &RELATIVE_WEEKDAYS) return index_of<&RELATIVE_WEEKDAYS>();
    }
    return nullptr;
}

template <class V>
std::optional<Probe<V>> probe_table(const Window& w, const WordTable<V>& table) {
    if (w.char_count < 2) return std::nullopt;  // keys have two or more characters
    const std::string_view folded = w.folded();
    const std::string_view first = folded.substr(0, w.first_len);

    // Keys that are whole prefixes of the window, found among the keys that
    // start with the window's first character.
    std::array<Found<V>, 64> found;  // only the first `count` are read
    std::size_t count = 0;
    auto consider = [&](Lang lang, const Row<V>& row) {
        const std::string_view key = row.key;
        // The keys of a group share their first character and mostly part at the next byte.
        if (key.size() > folded.size() || (key.size() > 1 && key[1] != folded[1])) return;
        if (folded.substr(0, key.size()) != key) return;
        if (!w.whole_prefix_end(key.size()) || utf8::scalar_count(key) < 2) return;
        if (count < found.size()) found[count++] = {lang, &row};
    };
    if (const LeadIndex<V>* index = lead_index(table)) {
        // A key that starts with the window's first character starts with
        // its first code point: most positions of a line have no such key.
        const auto lead = utf8::decode(first, 0);
        const auto* group = index->find(lead.scalar);
        if (!group) return std::nullopt;
        if (first.size() == lead.length) {
            // The first character folds to the lead alone, which every key of
            // the group starts with; a key of two or more characters goes on
            // with the window's next byte.
            if (folded.size() <= first.size()) return std::nullopt;
            const auto* rows = find_sorted(group->by_next, static_cast<unsigned char>(folded[first.size()]));
            if (!rows) return std::nullopt;
            for (const auto& [lang, row] : *rows) consider(lang, *row);
        } else {
            for (const auto& [lang, row] : group->rows) {
                if (row->key.substr(0, first.size()) == first) consider(lang, *row);
            }
        }
    } else {
        for (const Lang lang : cldr::tables::ALL_LANGS) {
            const auto& list = table[static_cast<std::size_t>(lang)];
            auto it = std::lower_bound(list.begin(), list.end(), first,
                                       [](const Row<V>& row, std::string_view key) { return row.key < key; });
            for (; it != list.end() && it->key.substr(0, first.size()) == first; ++it) consider(lang, *it);
        }
    }
    // Longest first, equal lengths in the order found; a key that does not
    // end cleanly gives way to shorter ones. Sorted in place: a few keys at
    // most, and a sort that borrowed a buffer would allocate at every date
    // of a pasted page.
    for (std::size_t i = 1; i < count; ++i) {
        const Found<V> moving = found[i];
        std::size_t j = i;
        for (; j > 0 && found[j - 1].row->key.size() < moving.row->key.size(); --j) found[j] = found[j - 1];
        found[j] = moving;
    }
    for (std::size_t i = 0; i < count;) {
        const std::size_t len = found[i].row->key.size();
        const std::string_view prefix = folded.substr(0, len);
        const std::size_t end = *w.whole_prefix_end(len);
        Probe<V> probe;
        std::size_t j = i;
        for (; j < count && found[j].row->key.size() == len; ++j) {
            probe.hits[probe.hit_count++] = {found[j].lang, found[j].row->value};
        }
        // Equal lengths hold the same key, so the hits stay in language order.
        if (ends_cleanly(w.source, end, prefix)) {
            probe.key = prefix;
            probe.end = end;
            return probe;
        }
        i = j;
    }
    return std::nullopt;
}

}  // namespace

const WordTable<std::int8_t> EN_DAY_IDIOMS{std::span<const Row<std::int8_t>>(kIdiomsEn)};

std::size_t max_key_chars() {
    static const std::size_t value = [] {
        using namespace cldr::tables;
        return std::min(Window::kMaxChars,
                        std::max({longest_key(MONTHS), longest_key(WEEKDAYS), longest_key(RELATIVE_DAYS),
                                  longest_key(DAY_PERIODS), longest_key(RELATIVE_WEEKDAYS),
                                  longest_key(EN_DAY_IDIOMS)}));
    }();
    return value;
}

bool boundary_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return true;
    const char32_t c = utf8::decode(text, pos).scalar;
    return chars::is_cjk_letter(c) || !chars::is_alphanumeric(c);
}

bool ends_cleanly(std::string_view text, std::size_t end, std::string_view word) {
    if (boundary_at(text, end)) return true;
    if (word.empty()) return false;
    const char32_t after = utf8::decode(text, end).scalar;
    const char32_t last = utf8::decode(word, utf8::floor_boundary(word, word.size() - 1)).scalar;
    return chars::is_digit_like(after) && chars::is_cjk_letter(last);
}

bool is_short_form(std::string_view word) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < word.size();) {
        const auto d = utf8::decode(word, i);
        if (chars::is_cjk_letter(d.scalar)) return false;
        ++count;
        i += d.length;
    }
    return count <= 3;
}

std::optional<Probe<std::uint8_t>> probe_with(const Window& w, const WordTable<std::uint8_t>& table) {
    return probe_table(w, table);
}
std::optional<Probe<std::int8_t>> probe_with(const Window& w, const WordTable<std::int8_t>& table) {
    return probe_table(w, table);
}
std::optional<Probe<std::string_view>> probe_with(const Window& w,
                                                  const WordTable<std::string_view>& table) {
    return probe_table(w, table);
}
std::optional<Probe<cldr::tables::RelativeWeekday>> probe_with(
    const Window& w, const WordTable<cldr::tables::RelativeWeekday>& table) {
    return probe_table(w, table);
}

namespace {

// Each key of the month, weekday, relative-day and day-period tables with
// the languages whose lists hold it, built once on first use.
const std::unordered_map<std::string_view, std::uint16_t>& attesting_keys() {
    static const auto keys = [] {
        using namespace cldr::tables;
        std::unordered_map<std::string_view, std::uint16_t> out;
        auto add = [&](const auto& table) {
            for (const Lang lang : ALL_LANGS) {
                for (const auto& row : table[static_cast<std::size_t>(lang)]) out[row.key] |= lang_bit(lang);
            }
        };
        add(MONTHS);
        add(WEEKDAYS);
        add(RELATIVE_DAYS);
        add(DAY_PERIODS);
        return out;
    }();
    return keys;
}

}  // namespace

std::uint16_t attest(const FoldedLine& line) {
    const std::string_view text = line.text();
    const auto& langs = attesting_keys();
    const std::size_t longest = max_key_chars();
    std::uint16_t mask = 0;
    for (std::size_t i = 0; i < text.size();) {
        // The words are the runs of characters that are not white space.
        const auto first = utf8::decode(text, i);
        if (chars::is_whitespace(first.scalar)) {
            i += first.length;
            continue;
        }
        std::size_t s = i;
        for (i += first.length; i < text.size();) {
            const auto d = utf8::decode(text, i);
            if (chars::is_whitespace(d.scalar)) break;
            i += d.length;
        }
        std::size_t e = i;
        if (e - s < 4) continue;  // fewer than four characters
        while (s < e && !chars::is_alphanumeric(utf8::decode(text, s).scalar)) {
            s += utf8::decode(text, s).length;
        }
        while (e > s) {
            const std::size_t prev = utf8::floor_boundary(text, e - 1);
            if (chars::is_alphanumeric(utf8::decode(text, prev).scalar)) break;
            e = prev;
        }
        const std::string_view word = text.substr(s, e - s);
        const std::size_t chars_in_word = utf8::scalar_count(word);
        if (chars_in_word < 4) continue;
        // A word longer than the window cannot be a key of these tables.
        if (chars_in_word > longest) continue;
        // The word's fold as the line holds it, or folded alone when its
        // ends are not where the line's characters begin.
        std::string alone;
        std::string_view folded;
        if (const auto in_line = line.folded_between(s, e)) {
            folded = *in_line;
        } else {
            alone = folded_copy(word);
            folded = alone;
        }
        if (const auto it = langs.find(folded); it != langs.end()) mask |= it->second;
    }
    return mask;
}

}  // namespace quorvane_parser::grammar
