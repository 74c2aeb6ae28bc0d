// Marks the relative date words inside a stored note with the day they meant
// when the note was written ("tomorrow (= Fri, Jul 10, 2026)"), so that a
// language model reading the note later is not misled by them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvane_parser/calendar.hpp"
#include "quorvane_parser/types.hpp"

namespace quorvane_parser::annotator {

struct Days {
    std::int64_t n = 0;  // days after the written day
};
// The Monday of the written day's week moved by `offset` weeks, plus the
// weekday's distance from Monday when one is given.
struct Week {
    std::optional<unsigned> weekday;  // 1 Monday .. 7 Sunday
    std::int64_t offset = 0;
};
struct MonthEnd {};

using Meaning = std::variant<Days, Week, MonthEnd>;

struct GapPhrase {
    std::string phrase;
    Meaning meaning;
};

// The 130 relative phrases, longest first (a stable sort by characters).
const std::vector<GapPhrase>& gap_phrases();
std::vector<GapPhrase> build_gap_phrases();
// Each row's words folded with accents off, row by row.
const std::vector<std::vector<std::string>>& gap_phrase_words();

struct Hit {
    std::size_t start = 0;
    std::size_t end = 0;
    date::year_month_day day;
};

// `written` and `due` are wall-clock times passed as if they were UTC; the
// configuration's `now` is not used.
std::string annotate(std::string_view text, const calendar::ZonedDateTime& written,
                     const std::optional<calendar::ZonedDateTime>& due, const types::ParseConfig& config);
std::string annotate_scanning(std::string_view text, const calendar::ZonedDateTime& written,
                              const std::optional<calendar::ZonedDateTime>& due,
                              const types::ParseConfig& config, bool scanning);

// Each hit's day, as "(= Fri, Jul 10, 2026)", after the hit's text.
std::string splice(std::string_view text, std::span<const Hit> hits);

}  // namespace quorvane_parser::annotator
