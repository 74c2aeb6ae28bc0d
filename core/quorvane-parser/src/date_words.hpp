// Small questions about a word that several stages ask of the CLDR tables.
#pragma once

#include <optional>
#include <string_view>

#include "cldr.hpp"

namespace quorvane_parser::words {

inline std::optional<unsigned> spelled_number(std::string_view word) {
    const auto hit = cldr::lookup(cldr::tables::SPELLED_NUMBERS, word);
    if (!hit) return std::nullopt;
    return hit->second;
}

inline bool is_month_name(std::string_view word) {
    return cldr::lookup(cldr::tables::MONTHS, word).has_value();
}

inline bool is_weekday_name(std::string_view word) {
    return cldr::lookup(cldr::tables::WEEKDAYS, word).has_value();
}

inline bool is_relative_day(std::string_view word) {
    return cldr::lookup_relative_day(word).has_value();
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
