// Whether a date read from a line still means the same day when read again,
// and re-placing it where the reading depends on when it is done: year-less
// dates move to their coming occurrence, a passed day ordinal to next month.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_parser/calendar.hpp"
#include "quorvane_parser/types.hpp"

namespace quorvane_parser::stability {

struct DateReading {
    std::optional<calendar::ZonedDateTime> when;
    std::optional<std::string> source;  // the words the date was read from
    bool has_time = false;
};

struct Resolved {
    std::optional<calendar::ZonedDateTime> when;
    bool has_time = false;
};

// Which reading is used, and with `settle`, the fresh one re-placed.
Resolved resolve(bool settle, bool refresh, const DateReading& stored, const DateReading& fresh,
                 const calendar::ZonedDateTime& fallback, const types::ParseConfig& config);

// "March 3", "3/4": a calendar date without a year, independent of today.
bool is_year_less_absolute_date(std::string_view text);

// Two groups of one or two digits (3/4), or with `with_year` three groups
// whose last has two to four digits (3/4/27), with clean edges.
bool has_numeric_date(std::string_view text, bool with_year);

// The letter runs of the text, each joined to a digit run right before it
// ("3rd", "5pm"); lone digit runs are dropped.
std::vector<std::string_view> date_words(std::string_view text);

// "3rd", "２１st", "third", "tercero": a day of the month 1..31.
std::optional<unsigned> day_ordinal(std::string_view word);

}  // namespace quorvane_parser::stability
