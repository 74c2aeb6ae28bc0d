// Small questions about a word that several stages ask of the CLDR tables.
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

#include "quorvane_parser/cldr.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::words {

// Whether the word is short enough to be a key of the table at all: lower-
// casing never shortens a text in characters, so a longer word is no key.
// Spares the lookups of words that run on for a whole line in scripts
// written without spaces.
template <class V>
bool may_be_key(const cldr::tables::WordTable<V>& table, std::string_view word) {
    static const std::size_t longest = [&] {
        std::size_t n = 0;
        for (const auto& list : table) {
            for (const auto& row : list) n = std::max(n, quorvane_support::utf8::scalar_count(row.key));
        }
        return n;
    }();
    // Trimmed white space may surround the word; allow for a little of it.
    return quorvane_support::utf8::scalar_count(word) <= longest + 8;
}

inline std::optional<unsigned> spelled_number(std::string_view word) {
    if (!may_be_key(cldr::tables::SPELLED_NUMBERS, word)) return std::nullopt;
    const auto hit = cldr::lookup(cldr::tables::SPELLED_NUMBERS, word);
    if (!hit) return std::nullopt;
    return hit->second;
}

inline bool is_month_name(std::string_view word) {
    return may_be_key(cldr::tables::MONTHS, word) && cldr::lookup(cldr::tables::MONTHS, word).has_value();
}

inline bool is_weekday_name(std::string_view word) {
    return may_be_key(cldr::tables::WEEKDAYS, word) && cldr::lookup(cldr::tables::WEEKDAYS, word).has_value();
}

inline bool is_relative_day(std::string_view word) {
    return may_be_key(cldr::tables::RELATIVE_DAYS, word) && cldr::lookup_relative_day(word).has_value();
}

inline bool has_sense(std::string_view word, cldr::MeaningKind kind) {
    const cldr::Collision* c = cldr::collision(word);
    if (!c) return false;
    for (const auto& sense : c->senses) {
        if (sense.meaning.kind == kind) return true;
    }
    return false;
}

// A word that collides with anything but a number ("sept" is also a month).
inline bool has_sense_other_than_number(std::string_view word) {
    const cldr::Collision* c = cldr::collision(word);
    if (!c) return false;
    for (const auto& sense : c->senses) {
        if (sense.meaning.kind != cldr::MeaningKind::Number) return true;
    }
    return false;
}

}  // namespace quorvane_parser::words
